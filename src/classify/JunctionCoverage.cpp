#include "classify/JunctionCoverage.h"

#include "io/tables/TableNumbers.h"

#include <hxcopper/utility/Alarm.h>

#include <fstream>
#include <string_view>
#include <vector>

namespace Helvix {
namespace Transcript {

namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && IsSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Every tab and every blank separates: two in a row enclose an empty field.
void SplitFields(std::string_view line, std::vector<std::string_view>& fields)
{
    fields.clear();
    std::size_t start = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\t' || line[i] == ' ') {
            fields.push_back(line.substr(start, i - start));
            start = i + 1;
        }
    }
    fields.push_back(line.substr(start));
}

}  // namespace

JunctionCoverage::JunctionCoverage(const std::filesystem::path& path, const TviIndexEntry& entry)
{
    std::ifstream in{path, std::ios::binary};
    if (!in) {
        throw Utility::AlarmException{
            __FILE__,
            "JunctionCoverage",
            __LINE__,
            Utility::AlarmKind::FileNotFoundError,
            "could not open junction coverage file: '" + path.string() + "'",
            "FATAL",
            "",
            ""};
    }
    in.seekg(entry.offset);

    std::string line;
    std::vector<std::string_view> fields;
    for (int32_t n = 0; n < entry.lineCount; ++n) {
        // A line missing at the end (or an offset past it) reads as empty
        // and fails the field count below, as a blank line does.
        if (!std::getline(in, line)) line.clear();
        SplitFields(Trim(line), fields);
        if (fields.size() < 8) {
            throw Utility::AlarmException{
                __FILE__,
                "JunctionCoverage",
                __LINE__,
                Utility::AlarmKind::FileFormatError,
                "invalid format in junction coverage file: '" + path.string() + "'",
                "FATAL",
                "",
                ""};
        }
        const int32_t start = ParseStoi(fields[1]);
        const int32_t end = ParseStoi(fields[2]);
        SampleCoverage counts;
        counts.unique = ParseStoi(fields[6]);
        counts.multi = ParseStoi(fields[7]);
        const std::string_view strand = fields[3];
        if (strand != "2") plus_.try_emplace({start, end}, counts);
        if (strand != "1") minus_.try_emplace({start, end}, counts);
    }
    name_ = path.stem().string();
}

SampleCoverage JunctionCoverage::Coverage(int32_t start, int32_t end, bool minus) const
{
    const Counts& counts = minus ? minus_ : plus_;
    const auto it = counts.find({start, end});
    return it == counts.end() ? SampleCoverage{} : it->second;
}

SampleCoverage JunctionCoverage::CoverageOf(const Junction& row) const
{
    return Coverage(row.genomic_start_coord, row.genomic_end_coord, row.strand);
}

void JunctionCoverage::AddTo(Junction& row) const
{
    row.coverage[SampleName{name_}] = CoverageOf(row);
}

}  // namespace Transcript
}  // namespace Helvix
