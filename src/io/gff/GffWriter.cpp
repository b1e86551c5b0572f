/*
 * Formats records as text lines and sends each one through a single private sink, which is either
 * an owned file or a caller's stream. Both constructors pick the sink first and then write the
 * header at once, so header lines precede all records. A gene goes out as its own line followed by
 * its transcripts, each with its children, in the order the vectors hold them; nothing is sorted
 * here.
 */
#include "io/gff/GffWriter.h"

#include <hxbam/text/TextFileWriter.h>

#include <stdexcept>
#include <string_view>

namespace Helvix {
namespace Transcript {

struct GffWriter::GffWriterPrivate
{
    // The owned file, empty when writing a caller's stream. It writes to a
    // temporary name and reports every failed write, flush and rename.
    std::unique_ptr<BAM::TextFileWriter> file;
    // Not owned. Only the stream constructor sets it, and it is used only while file is empty, so
    // one writer has one destination.
    std::ostream* out = nullptr;

    void Emit(std::string_view line)
    {
        if (file) {
            file->Write(line);
            return;
        }
        out->write(line.data(), static_cast<std::streamsize>(line.size()));
        out->put('\n');
        // A stream stays in its failed state, so one check after both calls catches a failure of
        // either.
        if (!*out) {
            throw std::runtime_error{"tarsel GFF writer ERROR: could not write to output stream"};
        }
    }
};

std::vector<std::string> GffHeaderLines(const std::vector<std::string>& headerLines,
                                        bool omitVersionLine)
{
    std::vector<std::string> lines;
    if (!omitVersionLine) {
        lines.emplace_back("##gff-version 3");
    }
    for (const auto& line : headerLines) {
        // An empty line must be handled first: it becomes a bare "##", while "source x" becomes
        // "##source x". The version text is matched anywhere in a line, and such a line is dropped
        // even when omitVersionLine is set.
        if (line.empty()) {
            lines.emplace_back("##");
        } else if (line.find("gff-version") != std::string::npos) {
            // The writer's own version line is the only one.
            continue;
        } else if (line.starts_with("##")) {
            lines.push_back(line);
        } else {
            lines.push_back("##" + line);
        }
    }
    return lines;
}

GffWriter::GffWriter(const std::string& fileName, const std::vector<std::string>& headerLines,
                     bool omitVersionLine, Utility::Publication* publication)
    : d_{std::make_unique<GffWriterPrivate>()}
{
    d_->file = std::make_unique<BAM::TextFileWriter>(
        fileName, BAM::TextFileWriter::Compression::BY_NAME, publication);
    WriteHeader(headerLines, omitVersionLine);
}

GffWriter::GffWriter(std::ostream& out, const std::vector<std::string>& headerLines,
                     bool omitVersionLine)
    : d_{std::make_unique<GffWriterPrivate>()}
{
    d_->out = &out;
    WriteHeader(headerLines, omitVersionLine);
}

GffWriter::~GffWriter() = default;
GffWriter::GffWriter(GffWriter&&) noexcept = default;
GffWriter& GffWriter::operator=(GffWriter&&) noexcept = default;

void GffWriter::WriteHeader(const std::vector<std::string>& headerLines, bool omitVersionLine)
{
    for (const auto& line : GffHeaderLines(headerLines, omitVersionLine)) {
        d_->Emit(line);
    }
}

void GffWriter::Write(const GffTranscript& transcript)
{
    d_->Emit(FormatGffLine(transcript.record));
    for (const auto& child : transcript.children) {
        d_->Emit(FormatGffLine(child));
    }
}

void GffWriter::Write(const GffGene& gene)
{
    d_->Emit(FormatGffLine(gene.record));
    for (const auto& transcript : gene.transcripts) {
        Write(transcript);
    }
}

void GffWriter::Close()
{
    if (d_->file) {
        d_->file->Close();
        return;
    }
    d_->out->flush();
    // Buffered output may fail only when flushed, after each Emit has already passed its own
    // check.
    if (!*d_->out) {
        throw std::runtime_error{"tarsel GFF writer ERROR: could not write to output stream"};
    }
}

}  // namespace Transcript
}  // namespace Helvix
