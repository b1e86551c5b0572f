#pragma once

// Writes the junction table: the header at construction, then one line per
// row. The sample list decides the per-sample columns and their order.

#include "io/tables/Junction.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace Helvix {
namespace Utility {
class Publication;
}

namespace BAM {
class TextFileWriter;
}

namespace Transcript {

// The header line without its newline: the fixed names, then
// s + "_unique" and s + "_multi" for each sample s.
std::string JunctionHeaderLine(const std::vector<SampleName>& sampleNames);

class JunctionWriter
{
public:
    // Writes to fileName + ".tmp" and moves it onto fileName when closed, so
    // the final name never holds a partial table. A file that cannot be
    // created throws std::runtime_error naming it, here and not at the first
    // row.
    JunctionWriter(const std::string& fileName, std::vector<SampleName> sampleNames,
                   Utility::Publication* publication = nullptr);
    // Writes to the caller's stream, which the caller keeps alive.
    JunctionWriter(std::ostream& out, std::vector<SampleName> sampleNames);

    // Completes the file quietly when Close() was not called; while an
    // exception unwinds, the partial file is removed instead.
    ~JunctionWriter();

    JunctionWriter(JunctionWriter&&) noexcept;
    JunctionWriter& operator=(JunctionWriter&&) noexcept;

    // Each throws std::runtime_error when the write fails; a row lacking a
    // listed sample throws std::out_of_range("map::at") and writes nothing.
    void Write(const Junction& row);
    void Write(const std::vector<Junction>& rows);

    // Flushes and, for a file, moves it into place; reports every failure.
    void Close();

    const std::vector<SampleName>& SampleNames() const { return sampleNames_; }

private:
    void WriteHeader();
    void Emit();

    std::unique_ptr<BAM::TextFileWriter> file_;
    std::ostream* out_ = nullptr;
    std::vector<SampleName> sampleNames_;
    std::string line_;
};

}  // namespace Transcript
}  // namespace Helvix
