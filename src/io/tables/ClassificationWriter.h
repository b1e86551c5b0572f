#pragma once

// Writes Classification records as a table of the newest format version.

#include "io/tables/ClassificationCodec.h"

#include <hxbam/csv/CsvWriter.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Helvix {
namespace Transcript {

class ClassificationWriter
{
public:
    // Writes the header at once. Output goes to the path followed by ".tmp"
    // and is moved onto the path by Close(), or quietly when the writer is
    // destroyed, except while an exception unwinds: a failed run leaves no
    // partial table under the final name.
    ClassificationWriter(const std::filesystem::path& path, std::vector<std::string> sampleNames);

    // Encoding may store the joined gene and transcript sets into the
    // record's associated texts. A category without a name throws
    // std::out_of_range("map::at") and writes nothing.
    void Write(Classification& record);

    // Finishes the file and moves it into place; throws on any failure.
    void Close();

    std::vector<std::string> Header() const { return codec_->Header(); }
    const std::vector<std::string>& SampleNames() const { return codec_->SampleNames(); }

private:
    std::unique_ptr<ClassificationCodec> codec_;
    ClassificationRow row_;
    // Last, so that it completes the file after everything else is gone.
    std::unique_ptr<CSV::CsvWriter> writer_;
};

}  // namespace Transcript
}  // namespace Helvix
