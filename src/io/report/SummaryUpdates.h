#pragma once

// The updates every summary of a run offers, written once: the locked
// additions, the lock-free tallies into a part and the merge of a part. A
// summary (the single-sample kind, the several-samples kind, and the run's
// summary that holds one of them) derives from SummaryUpdates<itself> and
// supplies only what it does its own way:
//
//   void TallyClassification(const Classification&);  no lock taken
//   SummaryCounts& JunctionCounts();                  the block junctions go to
//   void MergeCounters(Kind& part);                   the counters of a part
//   void MergeShard(Kind& part, std::size_t shard);   one shard of a part
//
// Threads: AddClassification and the junction updates may be called from any
// number of threads at once; each holds one of the summary's two locks (they
// touch disjoint counters) and Merge holds both. The Tally updates take no
// lock: they fill a part that only its own thread sees, added to the shared
// summary by one Merge (a lock per row costs more than the row when every
// thread reports). MergeCounters and MergeShard take no lock either
// (SummaryCounts::MergeShard says when they may run side by side). Figures
// and reports are read without a lock, after the last update.

#include "io/report/SummaryCounts.h"
#include "io/tables/Classification.h"
#include "io/tables/Junction.h"

#include <cstddef>
#include <mutex>
#include <string>

namespace Helvix {
namespace Transcript {

template <typename Kind>
class SummaryUpdates
{
public:
    void AddClassification(const Classification& classification)
    {
        const std::lock_guard lock{locks_.classification};
        Self().TallyClassification(classification);
    }

    void AddJunction(const Junction& junction)
    {
        const std::lock_guard lock{locks_.junction};
        TallyJunction(junction);
    }

    void CountJunction(bool known, bool canonical, bool rtSwitching, const std::string& isoform,
                       const std::string& junctionNumber)
    {
        const std::lock_guard lock{locks_.junction};
        Self().JunctionCounts().CountJunction(known, canonical, rtSwitching, isoform,
                                              junctionNumber);
    }

    void TallyJunction(const Junction& junction)
    {
        Self().JunctionCounts().CountJunction(junction);
    }

    // Adds a part made alike (the same kind, the same sample names).
    void Merge(Kind&& part)
    {
        const std::scoped_lock lock{locks_.classification, locks_.junction};
        Self().MergeCounters(part);
        for (std::size_t shard = 0; shard < SummaryCounts::kShards; ++shard)
            Self().MergeShard(part, shard);
    }

private:
    Kind& Self() { return static_cast<Kind&>(*this); }

    SummaryLocks locks_;
};

}  // namespace Transcript
}  // namespace Helvix
