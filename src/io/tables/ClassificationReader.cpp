/*
 * Reads a classification table one row at a time into records, and gives errors the file, line or
 * column they belong to. The constructor picks the codec from the table's header and sorts the
 * columns the file lacks into those that read as empty and those that make a row fail. GetNext
 * then fills one row map, reused for the whole table, and has the codec decode it.
 */
#include "io/tables/ClassificationReader.h"

#include <hxcopper/logging/Logger.h>
#include <hxcopper/utility/ConversionError.h>
#include <hxcopper/utility/StringUtils.h>

#include <algorithm>
#include <stdexcept>

namespace Helvix {
namespace Transcript {
namespace {

std::string QuotedNames(const std::vector<std::string>& names)
{
    std::string listed;
    for (const std::string& name : names) {
        if (!listed.empty()) listed += ", ";
        listed += Utility::Quoted(name);
    }
    return listed;
}

}  // namespace

ClassificationReader::ClassificationReader(const std::filesystem::path& path)
    : reader_{path, '\t'}, codec_{OpenClassificationCodec(path)}
{
    // Every column of the version exists from the start, so that a column
    // the file lacks reads as empty text and rows reuse the map's entries.
    for (const auto& name : codec_->Header()) {
        // The indexing itself creates the entry; the text is empty until a row brings one.
        row_[name].clear();
    }
    // The codec keeps referring to this map, so entries must not be erased from it while the codec
    // is in use.
    codec_->BindRow(row_);

    const std::vector<std::string>& present = reader_.Header();
    const std::vector<std::string> needed = codec_->ColumnsNeedingText();
    for (const std::string& name : codec_->Header()) {
        if (std::find(present.begin(), present.end(), name) != present.end()) continue;
        if (std::find(needed.begin(), needed.end(), name) != needed.end()) {
            missingNeeded_.insert(name);
        } else {
            readAsEmpty_.push_back(name);
        }
    }
}

void ClassificationReader::WarnOfMissingColumns() const
{
    // A row fails on a missing column it needs, which says so itself.
    if (readAsEmpty_.empty() || !missingNeeded_.empty()) return;
    HX_LOG_WARN << "classification table " << Utility::Quoted(reader_.Filename())
                << ": its header (line " << reader_.HeaderLineNumber() << ") has no "
                << (readAsEmpty_.size() == 1 ? "column " : "columns ") << QuotedNames(readAsEmpty_)
                << "; " << (readAsEmpty_.size() == 1 ? "its cells are" : "their cells are")
                << " read as empty";
}

void ClassificationReader::RequireUtf8SampleNames() const
{
    const std::vector<std::string>& header = reader_.Header();
    for (const std::string& sample : codec_->SampleNames()) {
        // The sample names were taken from these same "FL." columns, so the search finds one; a
        // single-sample table has no names and skips the loop.
        const auto column = std::find(header.begin(), header.end(), "FL." + sample);
        reader_.RequireUtf8HeaderCell(
            static_cast<std::size_t>(column - header.begin()),
            "a sample name goes into the run's report, a JSON file, which holds UTF-8 text only");
    }
}

// Returns false at the end of the table with the record untouched. After a throw the record may be
// partly filled, and fields without a column in this version keep what the caller's record held
// before.
bool ClassificationReader::GetNext(Classification& record)
{
    if (!reader_.GetNext(row_)) {
        return false;
    }
    try {
        codec_->Decode(row_, record);
    } catch (Utility::ConversionContext& error) {
        // A needed column missing from the header would fail every row alike, so the message
        // points to the header instead of this row's text.
        if (missingNeeded_.contains(error.Origin().column)) {
            throw std::runtime_error{"classification table " + Utility::Quoted(reader_.Filename()) +
                                     " has no column " + Utility::Quoted(error.Origin().column) +
                                     " in its header (line " +
                                     std::to_string(reader_.HeaderLineNumber()) +
                                     "): every row needs one, as its empty cell does not read"};
        }
        // The error is caught by reference and rethrown as the same object, so it carries the
        // place and callers can still catch it by its own type.
        error.SetPlace(reader_.Filename(), reader_.LineNumber());
        throw;
    }
    return true;
}

}  // namespace Transcript
}  // namespace Helvix
