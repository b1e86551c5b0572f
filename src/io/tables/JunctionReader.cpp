/*
 * Turns the lines of a tab-separated junction table into Junction records, taken from a file it
 * opens itself or from a caller's stream. Both constructors end by parsing the header, because the
 * sample names found there are handed to Junction::FromLine with every later row. ReadLine hides
 * which source is in use, and a null in_ means the file. Header and rows pass through the same
 * line_ buffer, so views into it last only until the next read.
 */
#include "io/tables/JunctionReader.h"

#include <hxbam/text/PlainText.h>
#include <hxcopper/utility/StringUtils.h>
#include <hxcopper/utility/TextParsing.h>

#include <cstddef>
#include <stdexcept>
#include <string_view>

namespace Helvix {
namespace Transcript {

namespace {

constexpr std::size_t FixedColumnCount = 22;

}  // namespace

JunctionReader::JunctionReader(const std::string& fileName) : fileName_{fileName}
{
    // A file that cannot be opened has no header to read, and says so.
    file_.Open(fileName);
    ParseHeader();
}

JunctionReader::JunctionReader(std::istream& in) : in_{&in} { ParseHeader(); }

BAM::LineReader::ReadStatus JunctionReader::ReadLine()
{
    using Status = BAM::LineReader::ReadStatus;
    if (in_ == nullptr) return file_.Read(line_);
    // streamLines_ counts the lines already delivered, so the header is asked for with true and 1,
    // the first row with false and 2.
    if (BAM::GetPlainTextLine(*in_, line_, streamLines_ == 0, streamLines_ + 1, {})) {
        ++streamLines_;
        return Status::Line;
    }
    // Reaching the end sets other stream flags, so only bad() counts as a failure here.
    return in_->bad() ? Status::Failed : Status::End;
}

void JunctionReader::ParseHeader()
{
    if (ReadLine() != BAM::LineReader::ReadStatus::Line) {
        std::string message = "could not read junctions file header";
        if (in_ == nullptr) message += "\n  file: " + Utility::VisibleText(fileName_);
        throw std::runtime_error{message};
    }
    // The header is split as read, without trimming: a carriage return ends
    // up after the last "_multi", where it is ignored.
    const auto fields = Utility::SplitViews(line_, '\t');
    // The fixed count is even, so an odd total means a sample column without its partner: 22
    // fields give no samples, 24 give one, 23 are refused.
    if (fields.size() < FixedColumnCount || fields.size() % 2 != 0) {
        throw JunctionIO::JunctionIOException{"unexpected field count", line_};
    }
    for (std::size_t i = FixedColumnCount; i + 1 < fields.size(); i += 2) {
        const auto unique = fields[i].find("_unique");
        const auto multi = fields[i + 1].find("_multi");
        // Both suffixes must start at the same offset, as in "A_unique" and "A_multi" at 1; the
        // prefixes are compared below.
        if (unique == std::string_view::npos || multi == std::string_view::npos ||
            unique != multi) {
            throw JunctionIO::JunctionIOException{"unexpected sample field name format", line_};
        }
        const auto name = fields[i].substr(0, unique);
        if (name != fields[i + 1].substr(0, multi)) {
            throw JunctionIO::JunctionIOException{"sample name pair does not match", line_};
        }
        sampleNames_.emplace_back(std::string{name});
    }
    line_.clear();
}

bool JunctionReader::GetNext(Junction& record)
{
    const BAM::LineReader::ReadStatus status = ReadLine();
    if (status != BAM::LineReader::ReadStatus::Line) {
        // A failing device must not pass for the end of the table.
        if (status == BAM::LineReader::ReadStatus::Failed) {
            std::string message = "could not read junctions file";
            if (in_ == nullptr) message += "\n  file: " + Utility::VisibleText(fileName_);
            throw std::runtime_error{message};
        }
        return false;
    }
    // If FromLine throws, the assignment is never reached and the caller's record keeps its old
    // contents.
    record = Junction::FromLine(line_, sampleNames_);
    line_.clear();
    return true;
}

}  // namespace Transcript
}  // namespace Helvix
