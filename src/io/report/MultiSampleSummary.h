#pragma once

// The summary of a run whose full-length counts name samples: a block per
// sample and one over all of them.

#include "io/report/SummaryCounts.h"
#include "io/report/SummaryUpdates.h"
#include "io/tables/Classification.h"
#include "io/tables/Junction.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace Helvix {
namespace Utility {
class Publication;
}

namespace Transcript {

// Its updates and their threads are SummaryUpdates'; a part is made with
// the same names.
class MultiSampleSummary : public SummaryUpdates<MultiSampleSummary>
{
public:
    // One block per name; a name given twice still has one block.
    explicit MultiSampleSummary(std::vector<std::string> names);

    // Counts the classification in the block of every sample with reads
    // and once in the total. Without per-sample counts it logs a warning
    // and counts nothing. Per-sample counts without TPM values throw
    // std::bad_optional_access before anything is counted; a sample
    // missing from either throws std::out_of_range("map::at").
    void TallyClassification(const Classification& classification);
    // Junctions are counted in the total only.
    SummaryCounts& JunctionCounts() { return total; }
    // The counters first, then each shard.
    void MergeCounters(const MultiSampleSummary& part);
    void MergeShard(MultiSampleSummary& part, std::size_t shard);

    // The JSON report: one table with a row per sample, in the order of
    // the names. Throws naming the file when it cannot be written; the file
    // then stays as it was.
    void WriteJson(const std::string& filename, Utility::Publication* publication) const;

    std::vector<std::string> sampleNames;
    SummaryCounts total;
    std::map<std::string, SummaryCounts> perSample;
};

}  // namespace Transcript
}  // namespace Helvix
