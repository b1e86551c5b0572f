/*
 * Writes a header and then transcripts or genes as GFF lines, either to an OutputFile it owns or
 * to a caller's stream. Both constructors set the same stream pointer, so the writing code does
 * not care which it is; only Check() and Close() tell them apart, by whether a file is held.
 * Records go out parent first, in the order the readers need to group them again.
 */
#include "io/GffWriter.h"

#include "io/OutputFile.h"

#include <stdexcept>

namespace Helvix {
namespace Transcript {

struct GffWriter::GffWriterPrivate
{
    std::unique_ptr<OutputFile> file;  // empty when writing a caller's stream
    std::ostream* out = nullptr;
    std::string line;  // reused for every record
};

GffWriter::GffWriter(const std::string& fileName, const std::vector<std::string>& headerLines,
                     bool omitVersionLine)
    : d_{std::make_unique<GffWriterPrivate>()}
{
    d_->file = std::make_unique<OutputFile>(fileName, "GFF writer");
    d_->out = &d_->file->Stream();
    WriteHeader(headerLines, omitVersionLine);
}

GffWriter::GffWriter(std::ostream& out, const std::vector<std::string>& headerLines,
                     bool omitVersionLine)
    : d_{std::make_unique<GffWriterPrivate>()}
{
    d_->out = &out;
    WriteHeader(headerLines, omitVersionLine);
}

// A file writer dropped without Close() leaves the outcome to OutputFile's destructor, which
// commits without reporting a failure, or discards the file while an exception is being handled.
GffWriter::~GffWriter() = default;
GffWriter::GffWriter(GffWriter&&) noexcept = default;
GffWriter& GffWriter::operator=(GffWriter&&) noexcept = default;

void GffWriter::WriteHeader(const std::vector<std::string>& headerLines, bool omitVersionLine)
{
    std::ostream& out = *d_->out;
    if (!omitVersionLine) {
        out << "##gff-version 3\n";
    }
    // Lines may come with or without their "##": "species x" and "##species x" both give
    // "##species x". A version line among them is dropped even when omitVersionLine is set, and
    // the output then has none.
    for (const auto& line : headerLines) {
        if (line.empty()) {
            out << "##\n";
        } else if (line.find("gff-version") != std::string::npos) {
            // The writer's own version line is the only one.
            continue;
        } else if (line.starts_with("##")) {
            out << line << '\n';
        } else {
            out << "##" << line << '\n';
        }
    }
    Check();
}

// Does not look at the stream's state; the Write() methods do so once per group, since a stream
// that has failed stays failed.
void GffWriter::WriteRecord(const GffRecord& record)
{
    d_->line = FormatGffLine(record);
    d_->line += '\n';
    d_->out->write(d_->line.data(), static_cast<std::streamsize>(d_->line.size()));
}

void GffWriter::Write(const GffTranscript& transcript)
{
    WriteRecord(transcript.record);
    for (const auto& child : transcript.children) {
        WriteRecord(child);
    }
    Check();
}

void GffWriter::Write(const GffGene& gene)
{
    WriteRecord(gene.record);
    for (const auto& transcript : gene.transcripts) {
        Write(transcript);
    }
    // Each transcript was checked as it was written; this covers a gene that has none.
    Check();
}

void GffWriter::Check()
{
    if (d_->file) {
        d_->file->Check();
    } else if (!*d_->out) {
        throw std::runtime_error{"tarsel GFF writer ERROR: could not write to output stream"};
    }
}

void GffWriter::Close()
{
    if (d_->file) {
        d_->file->Commit();
    } else {
        d_->out->flush();
        Check();
    }
}

}  // namespace Transcript
}  // namespace Helvix
