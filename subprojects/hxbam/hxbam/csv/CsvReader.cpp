#include <hxbam/csv/CsvReader.h>
#include <hxbam/text/FileUtils.h>
#include <hxcopper/utility/StringUtils.h>
#include <hxcopper/utility/TextParsing.h>

#include <algorithm>
#include <array>
#include <sstream>
#include <stdexcept>

namespace Helvix {
namespace CSV {
namespace {

bool IsComment(std::string_view line) { return !line.empty() && line.front() == '#'; }

// The line reader drops the last CR before a line end; the CR of a CR CR LF
// line end that it leaves, which a text-mode writer on Windows makes of
// "\r\n", is no part of the last cell either.
void DropCarriageReturns(std::string& line)
{
    while (line.ends_with('\r'))
        line.pop_back();
}

size_t CountFields(std::string_view line, char delimiter)
{
    size_t count = 1;
    for (const char c : line)
        count += (c == delimiter);
    return count;
}

std::vector<std::string> MakeHeader(std::string_view line, char delimiter)
{
    std::vector<std::string_view> fields;
    Utility::SplitViews(line, delimiter, fields);
    std::vector<std::string> header;
    header.reserve(fields.size());
    for (const std::string_view field : fields)
        header.emplace_back(Utility::Trim(field));
    return header;
}

char DetectDelimiter(const std::filesystem::path& path)
{
    std::vector<std::string> sample;
    {
        BAM::TextFileReader reader{path.string()};
        std::string line;
        while (sample.size() < 3 && reader.GetNext(line)) {
            if (!IsComment(line)) sample.push_back(line);
        }
    }
    if (sample.empty()) {
        std::ostringstream msg;
        msg << "[hxbam] CSV reader ERROR: cannot read records\n"
            << "  file: " << Utility::Quoted(path.string(), '"');
        throw std::runtime_error{msg.str()};
    }

    // A tie goes to the lower code; a candidate scores its field count when
    // every sampled line agrees.
    char best = '\t';
    size_t bestScore = 0;
    for (const char candidate : kDelimiterCandidates) {
        const size_t count = CountFields(sample.front(), candidate);
        bool agree = true;
        for (const auto& line : sample)
            agree = agree && CountFields(line, candidate) == count;
        const size_t score = agree ? count : 0;
        if (score > bestScore) {
            best = candidate;
            bestScore = score;
        }
    }
    return best;
}

std::string_view DelimiterName(char delimiter)
{
    switch (delimiter) {
        case '\t':
            return "tab";
        case ' ':
            return "blank";
        case ',':
            return "comma";
        case '|':
            return "pipe";
        default:
            return "delimiter";
    }
}

std::string HexByte(unsigned char byte)
{
    static constexpr char Hex[] = "0123456789abcdef";
    return {'0', 'x', Hex[byte >> 4], Hex[byte & 0xF]};
}

}  // namespace

CsvReader::CsvReader(const std::filesystem::path& path) : CsvReader{path, DetectDelimiter(path)} {}

CsvReader::CsvReader(const std::filesystem::path& path, char delimiter)
    : lines_{path.string()}, delimiter_{delimiter}
{
    if (!lines_.GetNext(line_)) {
        std::ostringstream msg;
        msg << "[hxbam] CSV reader ERROR: could not read from file\n"
            << "  file: " << Utility::Quoted(path.string(), '"');
        BAM::MaybePrintErrnoReason(msg);
        throw std::runtime_error{msg.str()};
    }
    while (IsComment(line_)) {
        comments_.push_back(line_);
        if (!lines_.GetNext(line_)) line_.clear();
    }
    if (line_.empty()) {
        std::ostringstream msg;
        msg << "[hxbam] CSV reader ERROR: missing header line\n"
            << "  file: " << Utility::Quoted(path.string(), '"');
        throw std::runtime_error{msg.str()};
    }
    DropCarriageReturns(line_);
    header_ = MakeHeader(line_, delimiter_);
    headerLine_ = lines_.LineNumber();

    columnsByName_.resize(header_.size());
    for (size_t i = 0; i < header_.size(); ++i)
        columnsByName_[i] = i;
    // Stable, so that of two columns with one name the later is assigned last.
    std::stable_sort(columnsByName_.begin(), columnsByName_.end(),
                     [this](size_t lhs, size_t rhs) { return header_[lhs] < header_[rhs]; });
}

void CsvReader::RequireUtf8HeaderCell(std::size_t column, std::string_view why) const
{
    const std::string& cell = header_.at(column);
    const std::size_t bad = Utility::InvalidUtf8Offset(cell);
    if (bad == std::string::npos) return;
    throw std::runtime_error{
        "file: " + Utility::Quoted(lines_.Filename()) + ": column " + std::to_string(column + 1) +
        " of the header (line " + std::to_string(headerLine_) + "), " + Utility::Quoted(cell) +
        ", is not UTF-8 text: its byte " + std::to_string(bad + 1) + " is " +
        HexByte(static_cast<unsigned char>(cell[bad])) + ", which begins no UTF-8 character; " +
        std::string{why} + ": save the file as UTF-8"};
}

bool CsvReader::GetNext(CsvRecord& record)
{
    do {
        if (!lines_.GetNext(line_)) return false;
    } while (IsComment(line_));

    ++recordNumber_;
    DropCarriageReturns(line_);
    // Every delimiter cuts, so n delimiters always give n + 1 fields.
    Utility::SplitViews(line_, delimiter_, fields_);
    if (fields_.size() != header_.size()) {
        std::ostringstream msg;
        msg << "[hxbam] CSV reader ERROR: could not parse record, mismatched column/fields:\n"
            << "      file : " << Utility::VisibleText(lines_.Filename()) << '\n'
            << "    record : " << recordNumber_ << '\n'
            << "  expected : " << header_.size() << " columns\n"
            << "  observed : " << fields_.size() << " columns\n";
        // A delimiter left at the end of the header line alone makes a
        // column that no record has.
        if (header_.back().empty() && fields_.size() + 1 == header_.size()) {
            msg << "the header (line " << headerLine_ << ") has an empty last column: it ends in a "
                << DelimiterName(delimiter_) << " that the records do not have\n";
        }
        throw std::runtime_error{msg.str()};
    }
    // Columns are visited in name order, the record's own order, so each
    // lookup starts at the right place. Assigning into the existing entries
    // reuses their storage: a record object reused across rows allocates
    // nothing after the first one.
    auto hint = record.begin();
    for (const size_t column : columnsByName_) {
        const auto entry = record.try_emplace(hint, header_[column]);
        entry->second.assign(fields_[column]);
        hint = std::next(entry);
    }
    return true;
}

}  // namespace CSV
}  // namespace Helvix
