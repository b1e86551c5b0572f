#pragma once

// Reads a classification table of any format version as Classification
// records, taking every value by column name.

#include "io/tables/ClassificationCodec.h"

#include <hxbam/csv/CsvReader.h>
#include <hxbam/text/QueryBase.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Helvix {
namespace Transcript {

class ClassificationReader : public Utility::QueryBase<Classification>
{
public:
    // Opens the table and recognises its version from the header. Errors of
    // opening and reading the file come from the CSV layer and name it.
    // Columns of the version that the header lacks read as empty text; a
    // row fails on the first of them whose empty cell does not read, saying
    // that the column is missing.
    explicit ClassificationReader(const std::filesystem::path& path);

    // One warning naming the columns the header lacks whose cells are read
    // as empty (a table of another tool, or one cut down by hand): its rows
    // would otherwise be judged on empty cells without a word. For the
    // first reader of a table in a run, so that a table read twice warns
    // once.
    void WarnOfMissingColumns() const;

    // Refuses a sample name (of an "FL." column) that is not UTF-8 text,
    // for a run whose report, a JSON file, names the samples.
    void RequireUtf8SampleNames() const;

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
    // The columns the header lacks: those whose empty cell does not read,
    // and the others in the version's order.
    std::set<std::string> missingNeeded_;
    std::vector<std::string> readAsEmpty_;
};

}  // namespace Transcript
}  // namespace Helvix
