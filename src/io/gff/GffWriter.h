#pragma once

// Writes GFF lines: a header of "##" lines, then whole transcripts or genes,
// one record per line as FormatGffLine gives it.

#include "io/gff/GffRecord.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace Helvix {
namespace Utility {
class Publication;
}

namespace Transcript {

// The header lines a GffWriter writes: "##gff-version 3" unless omitted,
// then the given lines without any version line of their own, each made to
// begin with "##".
std::vector<std::string> GffHeaderLines(const std::vector<std::string>& headerLines,
                                        bool omitVersionLine);

class GffWriter
{
public:
    // Writes to fileName + ".tmp" (gzip for a name ending ".gz") and moves it
    // onto fileName when closed, so the final name never holds a partial
    // file. Throws std::runtime_error naming the file when it cannot be
    // created. Unless omitVersionLine is set, the header begins with
    // "##gff-version 3". `publication` (may be null) is the run's, which
    // takes the finished file over when it lists it.
    GffWriter(const std::string& fileName, const std::vector<std::string>& headerLines,
              bool omitVersionLine = false, Utility::Publication* publication = nullptr);
    // Writes to the caller's stream, which the caller keeps alive and open.
    GffWriter(std::ostream& out, const std::vector<std::string>& headerLines,
              bool omitVersionLine = false);

    // Completes the file quietly if Close() was not called; during exception
    // handling the partial file is removed instead.
    ~GffWriter();

    GffWriter(GffWriter&&) noexcept;
    GffWriter& operator=(GffWriter&&) noexcept;

    // Each throws std::runtime_error naming the file when a write fails.
    void Write(const GffTranscript& transcript);
    void Write(const GffGene& gene);

    // Flushes and, for a file, moves it into place; reports every failure.
    void Close();

private:
    void WriteHeader(const std::vector<std::string>& headerLines, bool omitVersionLine);

    struct GffWriterPrivate;
    std::unique_ptr<GffWriterPrivate> d_;
};

}  // namespace Transcript
}  // namespace Helvix
