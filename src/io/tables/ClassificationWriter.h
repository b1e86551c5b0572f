#pragma once

// Writes Classification records as a table of the newest format version.

#include "io/tables/ClassificationCodec.h"

#include <hxbam/csv/CsvWriter.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Helvix {
namespace Utility {
class Publication;
}

namespace Transcript {

// Turns records into table lines (without the newline) as the writer
// writes them, without writing: threads that prepare lines for one writer
// take one each.
class ClassificationFormatter
{
public:
    explicit ClassificationFormatter(std::vector<std::string> sampleNames);

    ClassificationFormatter(const ClassificationFormatter&) = delete;
    ClassificationFormatter& operator=(const ClassificationFormatter&) = delete;

    // As ClassificationWriter::Write, into `line`.
    void Format(Classification& record, std::string& line);
    // The same, with where each cell starts in the line (one entry per
    // column of Header()), for a caller that rewrites cells later.
    void Format(Classification& record, std::string& line, std::vector<uint32_t>& cellStarts);

    // The record of a line that Format made (as ClassificationReader reads
    // it from a table). A line of another number of columns throws
    // std::runtime_error.
    void Parse(std::string_view line, Classification& record);

    std::vector<std::string> Header() const { return codec_->Header(); }
    const std::vector<std::string>& SampleNames() const { return codec_->SampleNames(); }

private:
    // Both Formats: the cells' starts go to `cellStarts` when it is given.
    void FormatInto(Classification& record, std::string& line, uint32_t* cellStarts);

    std::unique_ptr<ClassificationCodec> codec_;
    ClassificationRow row_;
    // The row's value of each column, in header order: the codec only
    // assigns to the columns made here, so the nodes stay put.
    std::vector<std::string*> columns_;
};

class ClassificationWriter
{
public:
    // Writes the header at once. Output goes to the path followed by ".tmp"
    // and is moved onto the path by Close(), or quietly when the writer is
    // destroyed, except while an exception unwinds: a failed run leaves no
    // partial table under the final name. `publication` (may be null) is
    // the run's, which takes the finished table over when it lists it.
    ClassificationWriter(const std::filesystem::path& path, std::vector<std::string> sampleNames,
                         Utility::Publication* publication = nullptr);

    // Encoding may store the joined gene and transcript sets into the
    // record's associated texts. A category without a name throws
    // std::out_of_range("map::at") and writes nothing.
    void Write(Classification& record);

    // A line made by a ClassificationFormatter of the same samples.
    void WriteLine(std::string_view line);

    // Finishes the file and moves it into place; throws on any failure.
    void Close();

    std::vector<std::string> Header() const { return formatter_.Header(); }
    const std::vector<std::string>& SampleNames() const { return formatter_.SampleNames(); }

private:
    ClassificationFormatter formatter_;
    std::string line_;
    // Last, so that it completes the file after everything else is gone.
    std::unique_ptr<CSV::CsvWriter> writer_;
};

}  // namespace Transcript
}  // namespace Helvix
