#include "io/tables/JunctionReader.h"

#include <hxcopper/utility/TextParsing.h>

#include <cstddef>
#include <stdexcept>
#include <string_view>

namespace Helvix {
namespace Transcript {

namespace {

constexpr std::size_t FixedColumns = 22;

}  // namespace

JunctionReader::JunctionReader(const std::string& fileName)
    : file_{std::make_unique<std::ifstream>(fileName, std::ios::binary)}
    , in_{file_.get()}
    , fileName_{fileName}
{
    ParseHeader();
}

JunctionReader::JunctionReader(std::istream& in) : in_{&in} { ParseHeader(); }

void JunctionReader::ParseHeader()
{
    if (!std::getline(*in_, line_)) {
        std::string message = "could not read junctions file header";
        if (file_) message += "\n  file: " + fileName_;
        throw std::runtime_error{message};
    }
    // The header is split as read, without trimming: a carriage return ends
    // up after the last "_multi", where it is ignored.
    const auto fields = Utility::SplitViews(line_, '\t');
    if (fields.size() < FixedColumns || fields.size() % 2 != 0) {
        throw JunctionIO::JunctionIOException{"unexpected field count", line_};
    }
    for (std::size_t i = FixedColumns; i + 1 < fields.size(); i += 2) {
        const auto unique = fields[i].find("_unique");
        const auto multi = fields[i + 1].find("_multi");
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
    if (!std::getline(*in_, line_)) {
        // A failing device must not pass for the end of the table.
        if (in_->bad()) {
            std::string message = "could not read junctions file";
            if (file_) message += "\n  file: " + fileName_;
            throw std::runtime_error{message};
        }
        return false;
    }
    record = Junction::FromLine(line_, sampleNames_);
    line_.clear();
    return true;
}

}  // namespace Transcript
}  // namespace Helvix
