#include "classify/JunctionCoverage.h"

#include <hxbam/text/LineReader.h>
#include <hxcopper/utility/Alarm.h>
#include <hxcopper/utility/ConversionError.h>
#include <hxcopper/utility/FileError.h>
#include <hxcopper/utility/StringUtils.h>
#include <hxcopper/utility/TextParsing.h>

#include <cerrno>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace Helvix {
namespace Transcript {

namespace {

// The lines are reached by offset: their numbers in the file are counted
// only now. A line missing at the end is the index's fault, not the file's.
[[noreturn]] void ThrowInvalidLine(
    const BAM::LineReader& in, std::size_t fields, bool empty, bool ended,
    const std::source_location& where = std::source_location::current())
{
    const std::string file = Utility::VisibleText(in.Path());
    std::string message = "invalid format in junction coverage file: '" + file + "'";
    if (ended) {
        message += "\n  reason: the file ends before the lines its index " + file +
                   ".tvi lists for this reference: the index does not match the file (make it "
                   "again with 'tarsel index " +
                   file + "')";
    } else {
        message += "\n  reason: ";
        message += empty ? std::string{"the line is empty"}
                         : std::to_string(fields) + " field" + (fields == 1 ? "" : "s") +
                               " where a junction coverage line has 8 or more";
        const int64_t before = BAM::LineReader::LinesBefore(in.Path(), in.LineOffset());
        if (before >= 0) message += "\n  line: " + std::to_string(before + 1);
    }
    Utility::RaiseAlarm(Utility::AlarmKind::FileFormatError, message, where);
}

}  // namespace

JunctionCoverage::JunctionCoverage(const std::filesystem::path& path, const TviIndexEntry& entry)
{
    BAM::LineReader in;
    if (!in.Open(path.string())) {
        Utility::RaiseAlarm(
            Utility::AlarmKind::FileNotFoundError,
            "could not open junction coverage file: " + Utility::Quoted(path.string()));
    }
    TviEntryLines lines{in, entry, path.string()};

    std::string line;
    std::vector<std::string_view> fields;
    for (;;) {
        // A line missing at the end (or an offset past it) reads as empty
        // and fails the field count below, as a blank line does.
        const TviEntryLines::Status status = lines.Next(line);
        if (status == TviEntryLines::Status::Done) break;
        if (status == TviEntryLines::Status::Failed) {
            // A failing device is no end of input, as for every line reader.
            Utility::ThrowFileError("[hxbam] line reader ERROR: ", "read file", in.Path(), errno);
        }
        const bool ended = status == TviEntryLines::Status::Ended;
        Utility::SplitViews(Utility::Trim(line), "\t ", fields);
        if (fields.size() < 8) {
            ThrowInvalidLine(in, fields.size(), Utility::Trim(line).empty(), ended);
        }
        // The lines are reached by offset, so their numbers in the file are
        // unknown; the file and column name the cell.
        const auto number = [&](const char* column, std::string_view text) {
            try {
                return Utility::ToInt32(text);
            } catch (const std::logic_error&) {
                Utility::RethrowConversionError(text, Utility::CellOrigin(column, path.string()));
            }
        };
        const int32_t start = number("2", fields[1]);
        const int32_t end = number("3", fields[2]);
        SampleCoverage counts;
        counts.unique = number("7", fields[6]);
        counts.multi = number("8", fields[7]);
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
