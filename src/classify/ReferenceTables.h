#pragma once

// One reference's share of the run's two tables, handed on as a value once
// the reference is complete: the text of its rows in input order and, for a
// several-samples table, what the run's totals complete its rows from.

#include "classify/ReferenceChunk.h"

#include <hxcopper/system/ScratchFolder.h>
#include <hxcopper/utility/OutputFile.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Helvix {
namespace Transcript {

// Table text of one reference: blocks of whole lines, in order, held in
// memory or written to a scratch file.
class ReferenceText
{
public:
    std::size_t Bytes() const { return bytes_; }
    void Add(std::string&& block);
    // Moves the blocks into a new file of `folder`; throws naming it.
    void Spill(System::ScratchFolder& folder);
    // Hands every line on to `write`, a block of whole lines at a time
    // without the last newline (as a line writer takes one line).
    void CopyTo(const std::function<void(std::string_view lines)>& write) const;
    // Every line, without its newline, in order.
    void ForEachLine(const std::function<void(std::string& line)>& visit) const;
    bool InMemory() const { return file_.empty(); }
    // Appends the blocks of the text held in memory (every line with its
    // newline), which stay valid until the text changes.
    void BlocksTo(std::vector<std::string_view>& out) const;
    // Writes the whole text into the file from `offset` on; throws naming
    // the file when that fails.
    void WriteTo(Utility::OutputFile& file, std::size_t offset) const;
    void Clear() noexcept;

private:
    std::vector<std::string> blocks_;
    std::filesystem::path file_;  // empty unless spilled
    std::size_t bytes_ = 0;
};

struct ReferenceTables
{
    std::string reference;
    // The rows of the two tables, without headers.
    ReferenceText classifications;
    ReferenceText junctions;
    // A several-samples table: each sample's reads over the reference's
    // isoforms (in the order of the sample names), and every row's facts
    // and counts (one per sample), in the order of the text's lines.
    std::vector<int64_t> sampleTotals;
    std::vector<SampleRowFacts> sampleRows;
    std::vector<int32_t> rowCounts;

    std::span<const int32_t> RowCounts(std::size_t row) const
    {
        return std::span<const int32_t>{rowCounts}.subspan(row * sampleTotals.size(),
                                                           sampleTotals.size());
    }
    // Memory the facts and counts take.
    std::size_t FactBytes() const
    {
        return sampleRows.size() * sizeof(SampleRowFacts) + rowCounts.size() * sizeof(int32_t);
    }
};

}  // namespace Transcript
}  // namespace Helvix
