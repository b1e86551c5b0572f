#pragma once

#include <hxbam/text/QueryBase.h>
#include <hxbam/text/TextFileReader.h>
#include <hxcopper/utility/ConversionError.h>

#include <array>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Helvix {
namespace CSV {

// One table row: column name to value.
using CsvRecord = std::map<std::string, std::string>;

// The delimiters a reader detects, in order of character code, which
// decides a tie.
inline constexpr std::array<char, 4> kDelimiterCandidates{'\t', ' ', ',', '|'};

// Reads a delimited table with one header line. Comment lines ("#...") before
// the header are kept; those between records are skipped. There is no quoting:
// every delimiter separates fields. Header cells lose the white space around
// them (a blank left after the last name would otherwise end up in it);
// record cells are handed on as they stand.
class CsvReader : public Utility::QueryBase<CsvRecord>
{
public:
    // Detects the delimiter (tab, comma, space or pipe) from the first lines.
    explicit CsvReader(const std::filesystem::path& path);
    CsvReader(const std::filesystem::path& path, char delimiter);

    const std::vector<std::string>& Header() const { return header_; }
    const std::vector<std::string>& Comments() const { return comments_; }
    char Delimiter() const { return delimiter_; }
    const std::string& Filename() const { return lines_.Filename(); }
    // The file's line (from 1) of the record the last GetNext read.
    int64_t LineNumber() const { return lines_.LineNumber(); }
    // The file's line (from 1) of the header.
    int64_t HeaderLineNumber() const { return headerLine_; }

    // Converts a cell of the record just read (convert: one of the number
    // conversions of TextParsing.h); a failure names the text, the column,
    // the file and the line around the conversion's own text.
    template <typename Convert>
    auto ConvertCell(const std::string& column, std::string_view text, Convert convert) const
        -> decltype(convert(text))
    {
        try {
            return convert(text);
        } catch (const std::logic_error&) {
            Utility::RethrowConversionError(
                text, Utility::CellOrigin(column, lines_.Filename(), lines_.LineNumber()));
        }
    }

    // Refuses a header cell (column from 0) that is not UTF-8 text, naming
    // the file, the column, the line and the first byte that is not;
    // `why` says where the name goes that takes UTF-8 only. A spreadsheet's
    // plain CSV is Latin-1, and a JSON writer would refuse its letters
    // only after all the work, in words of its own.
    void RequireUtf8HeaderCell(std::size_t column, std::string_view why) const;

    // Assigns every header column's value into the record; entries for other
    // names are left as they were.
    bool GetNext(CsvRecord& record) override;

private:
    BAM::TextFileReader lines_;
    std::vector<std::string> header_;
    char delimiter_;
    std::string line_;
    std::vector<std::string_view> fields_;
    int32_t recordNumber_ = 0;
    std::vector<std::string> comments_;
    int64_t headerLine_ = 0;
    // Header positions ordered by column name.
    std::vector<size_t> columnsByName_;
};

}  // namespace CSV
}  // namespace Helvix
