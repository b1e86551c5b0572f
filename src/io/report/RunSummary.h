#pragma once

// The summary a classify or filter run keeps: the single-sample kind when
// the run's counts name no samples, the multi-sample kind otherwise, chosen
// once, with the updates and the JSON report forwarded to it.

#include "io/report/MultiSampleSummary.h"
#include "io/report/SingleSampleSummary.h"
#include "io/report/SummaryCounts.h"
#include "io/tables/Classification.h"
#include "io/tables/Junction.h"

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

namespace Helvix {
namespace Utility {
class Publication;
}

namespace Transcript {

class RunSummary
{
public:
    explicit RunSummary(const std::vector<std::string>& sampleNames);

    void AddClassification(const Classification& classification);
    void AddJunction(const Junction& junction);
    void CountJunction(bool known, bool canonical, bool rtSwitching, const std::string& isoform,
                       const std::string& junctionNumber);
    // Without a lock, into a part only the calling thread sees; Merge adds
    // a part made with the same sample names.
    void TallyClassification(const Classification& classification);
    void TallyJunction(const Junction& junction);
    void Merge(RunSummary&& part);
    // Merge in steps, for a merge on several threads: the counters first,
    // then each of SummaryCounts::kShards shards, distinct shards at once
    // and nothing else touching the two summaries meanwhile. No locks.
    void MergeCounters(RunSummary& part);
    void MergeShard(RunSummary& part, std::size_t shard);
    void WriteJson(const std::string& path, Utility::Publication* publication = nullptr) const;

    // The block the log lines and the text summaries read: the only one, or
    // the total over all samples.
    const SummaryCounts& Counts() const;

private:
    std::variant<SingleSampleSummary, MultiSampleSummary> summary_;
};

}  // namespace Transcript
}  // namespace Helvix
