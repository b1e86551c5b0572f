#pragma once

// The summary a classify or filter run keeps: the single-sample kind when
// the run's counts name no samples, the multi-sample kind otherwise, chosen
// once. Its updates are SummaryUpdates' (with their threads), over the kind
// it holds; the JSON report is the kind's.

#include "io/report/MultiSampleSummary.h"
#include "io/report/SingleSampleSummary.h"
#include "io/report/SummaryCounts.h"
#include "io/report/SummaryUpdates.h"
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

class RunSummary : public SummaryUpdates<RunSummary>
{
public:
    explicit RunSummary(const std::vector<std::string>& sampleNames);

    // A part to merge is made with the same sample names.
    void TallyClassification(const Classification& classification);
    SummaryCounts& JunctionCounts();
    // Merge in steps, for a merge on several threads: the counters first,
    // then each of SummaryCounts::kShards shards, distinct shards at once
    // and nothing else touching the two summaries meanwhile.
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
