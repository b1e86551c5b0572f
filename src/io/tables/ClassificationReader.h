#pragma once

// Reads a classification table of any format version as Classification
// records, taking every value by column name.

#include "io/tables/ClassificationCodec.h"

#include <hxbam/csv/CsvReader.h>
#include <hxbam/text/QueryBase.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Helvix {
namespace Transcript {

class ClassificationReader : public Utility::QueryBase<Classification>
{
public:
    // Opens the table and recognises its version from the header. Errors of
    // opening and reading the file come from the CSV layer and name it.
    explicit ClassificationReader(const std::filesystem::path& path);

    // Fills the caller's record from the next row without resetting it
    // first: fields the table's version has no column for keep their
    // values. False at the end, leaving the record as it was. A cell that
    // does not parse throws the codec's error (see ClassificationCodec::Decode)
    // naming the file and line besides the column and text.
    bool GetNext(Classification& record) override;

    // In the order of the table's "FL." columns; empty for one sample.
    const std::vector<std::string>& SampleNames() const { return codec_->SampleNames(); }

    // The columns of the recognised version, not the file's header line.
    std::vector<std::string> Header() const { return codec_->Header(); }

private:
    CSV::CsvReader reader_;
    ClassificationRow row_;
    std::unique_ptr<ClassificationCodec> codec_;
};

}  // namespace Transcript
}  // namespace Helvix
