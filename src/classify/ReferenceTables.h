#pragma once

// One reference's share of the run's two tables, handed on as a value once
// the reference is complete: the text of its rows in input order and, for a
// several-samples table, what the run's totals complete its rows from. A
// worker hands it to the run's TablesSink, and knows nothing of what the
// sink does with it.

#include "classify/ReferenceChunk.h"

#include <hxbam/text/SpillText.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Helvix {
namespace Transcript {

struct ReferenceTables
{
    std::string reference;
    // The rows of the two tables, without headers.
    BAM::SpillText classifications{"scratch table"};
    BAM::SpillText junctions{"scratch table"};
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

// Where complete references' tables go, from whichever thread completed
// them and in whatever order they complete.
class TablesSink
{
public:
    // Throws when the tables cannot be kept (a scratch file that cannot be
    // written).
    virtual void Add(ReferenceTables tables) = 0;

protected:
    ~TablesSink() = default;
};

}  // namespace Transcript
}  // namespace Helvix
