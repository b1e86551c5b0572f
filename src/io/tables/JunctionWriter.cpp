/*
 * Formats junction rows as tab-separated lines and sends them to either an owned file writer or a
 * caller's stream. The constructors write the header at once, and rows then follow with their
 * sample cells in the order of the same sampleNames_. Header and rows are both built in line_ and
 * leave through Emit, which picks the destination by whether file_ is set.
 */
#include "io/tables/JunctionWriter.h"

#include <hxbam/text/TextFileWriter.h>

#include <stdexcept>
#include <utility>

namespace Helvix {
namespace Transcript {

std::string JunctionHeaderLine(const std::vector<SampleName>& sampleNames)
{
    std::string line;
    for (const auto& name : JunctionFixedColumns()) {
        // An empty line marks the first name, so tabs stand only between columns.
        if (!line.empty()) line += '\t';
        line += name;
    }
    for (const auto& sample : sampleNames) {
        line += '\t';
        line += sample.Get();
        line += "_unique\t";
        line += sample.Get();
        line += "_multi";
    }
    return line;
}

JunctionWriter::JunctionWriter(const std::string& fileName, std::vector<SampleName> sampleNames,
                               Utility::Publication* publication)
    : file_{std::make_unique<BAM::TextFileWriter>(
          fileName, BAM::TextFileWriter::Compression::BY_NAME, publication)}
    , sampleNames_{std::move(sampleNames)}
{
    WriteHeader();
}

JunctionWriter::JunctionWriter(std::ostream& out, std::vector<SampleName> sampleNames)
    : out_{&out}, sampleNames_{std::move(sampleNames)}
{
    WriteHeader();
}

// These are defaulted here because the header only forward-declares TextFileWriter, and unique_ptr
// needs the complete type to delete it.
JunctionWriter::~JunctionWriter() = default;
JunctionWriter::JunctionWriter(JunctionWriter&&) noexcept = default;
JunctionWriter& JunctionWriter::operator=(JunctionWriter&&) noexcept = default;

void JunctionWriter::WriteHeader()
{
    // Reads the member, since the constructor's parameter has been moved from by now.
    line_ = JunctionHeaderLine(sampleNames_);
    Emit();
}

void JunctionWriter::Write(const Junction& row)
{
    line_.clear();
    // The whole row is formatted before Emit, so a throw here leaves the output untouched.
    row.AppendLine(sampleNames_, line_);
    Emit();
}

void JunctionWriter::Write(const std::vector<Junction>& rows)
{
    for (const auto& row : rows) {
        Write(row);
    }
}

void JunctionWriter::Emit()
{
    if (file_) {
        file_->Write(line_);
        return;
    }
    line_ += '\n';
    out_->write(line_.data(), static_cast<std::streamsize>(line_.size()));
    if (!*out_) {
        throw std::runtime_error{"tarsel junction writer ERROR: could not write to output stream"};
    }
}

void JunctionWriter::Close()
{
    if (file_) {
        file_->Close();
        return;
    }
    // Buffered bytes may fail only when flushed, so the stream is tested again afterwards.
    out_->flush();
    if (!*out_) {
        throw std::runtime_error{"tarsel junction writer ERROR: could not write to output stream"};
    }
}

}  // namespace Transcript
}  // namespace Helvix
