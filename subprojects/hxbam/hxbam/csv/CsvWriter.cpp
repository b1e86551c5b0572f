/*
 * Joins cells with the delimiter into text lines and passes them to a text file writer. The
 * constructor sends the comments and the header, so records can only follow them, and header and
 * records share one joining step and its buffers. Close comes last.
 */
#include <hxbam/csv/CsvWriter.h>
#include <hxcopper/utility/StringUtils.h>

#include <sstream>
#include <stdexcept>

namespace Helvix {
namespace CSV {

CsvWriter::CsvWriter(const std::string& filename, std::vector<std::string> header, char delimiter,
                     const std::vector<std::string>& comments, Utility::Publication* publication)
    : lines_{filename, BAM::TextFileWriter::Compression::BY_NAME, publication}
    , header_{std::move(header)}
    , delimiter_(1, delimiter)
{
    for (const auto& comment : comments)
        lines_.Write(comment);
    if (header_.empty()) {
        std::ostringstream msg;
        msg << "[hxbam] CSV writer ERROR: cannot write empty header line\n"
            << "  file: " << Utility::Quoted(filename, '"');
        throw std::runtime_error{msg.str()};
    }
    values_.reserve(header_.size());
    // The header goes out like a record; the views point into header_, which outlives them.
    values_.assign(header_.begin(), header_.end());
    WriteValues();
}

void CsvWriter::Write(const CsvRecord& record)
{
    // The views point into the caller's record and are used only until this call returns.
    values_.clear();
    for (const auto& column : header_)
        values_.push_back(record.at(column));
    WriteValues();
}

void CsvWriter::WriteLine(std::string_view line) { lines_.Write(line); }

void CsvWriter::WriteValues()
{
    line_.clear();
    for (size_t i = 0; i < values_.size(); ++i) {
        if (i > 0) line_ += delimiter_;
        line_ += values_[i];
    }
    lines_.Write(line_);
}

void CsvWriter::Close() { lines_.Close(); }

}  // namespace CSV
}  // namespace Helvix
