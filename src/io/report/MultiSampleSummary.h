#pragma once

// The summary of a run whose full-length counts name samples: a block per
// sample and one over all of them.

#include "io/report/SummaryCounts.h"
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

// The updates may be called from any number of threads at once: each of
// AddClassification and CountJunction holds a lock of the summary's own
// (they touch disjoint counters), Merge holds both. The Tally updates take
// no lock: they fill a part that only its own thread sees (made with the
// same names), added to the shared summary by one Merge. The figures and
// WriteJson read without a lock, after the last update.
class MultiSampleSummary
{
public:
    // One block per name; a name given twice still has one block.
    explicit MultiSampleSummary(std::vector<std::string> names);

    // Counts the classification in the block of every sample with reads
    // and once in the total. Without per-sample counts it logs a warning
    // and counts nothing. Per-sample counts without TPM values throw
    // std::bad_optional_access before anything is counted; a sample
    // missing from either throws std::out_of_range("map::at").
    void AddClassification(const Classification& classification);
    // Junctions are counted in the total only.
    void AddJunction(const Junction& junction);
    void CountJunction(bool known, bool canonical, bool rtSwitching, const std::string& isoform,
                       const std::string& junctionNumber);

    void TallyClassification(const Classification& classification);
    void TallyJunction(const Junction& junction);
    void Merge(MultiSampleSummary&& part);
    // Merge in steps, without the locks (SummaryCounts::MergeShard says
    // when): the counters first, then each shard.
    void MergeCounters(const MultiSampleSummary& part);
    void MergeShard(MultiSampleSummary& part, std::size_t shard);

    // The JSON report: one table with a row per sample, in the order of
    // the names. Throws naming the file when it cannot be written; the file
    // then stays as it was.
    void WriteJson(const std::string& filename, Utility::Publication* publication) const;

    std::vector<std::string> sampleNames;
    SummaryCounts total;
    std::map<std::string, SummaryCounts> perSample;

private:
    SummaryLocks locks_;
};

}  // namespace Transcript
}  // namespace Helvix
