#pragma once

// The summary of one classify run: the single-sample summary when the
// full-length counts name no samples, the multi-sample summary otherwise,
// chosen once. Rows arrive from the pool's tasks while references are
// completed (multi-sample classification rows from the final merge): a task
// tallies its rows into a part of its own and merges the part once; single
// updates lock themselves.

#include "io/report/RunSummary.h"
#include "io/tables/Classification.h"
#include "io/tables/Junction.h"

#include <hxcopper/parallel/ThreadPool.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Helvix {
namespace Utility {
class Publication;
}

namespace Transcript {

class ClassifyReport
{
public:
    explicit ClassifyReport(const std::vector<std::string>& sampleNames);

    void AddClassification(const Classification& classification);
    void AddJunction(const Junction& junction);

    // A part for one task's rows (RunSummary's Tally updates): one that an
    // earlier task gave back, or a new one. Parts given back are added to
    // the report by MergeParts once the tasks are done, rather than each as
    // its task ends: a merge is mostly the sets of gene names, and a part
    // reused by many tasks is merged once.
    std::unique_ptr<RunSummary> TakePart();
    void GivePart(std::unique_ptr<RunSummary> part);
    // Merges the parts into the report on the pool's threads, a shard of
    // the names per task: the last merge of a run is on its critical path,
    // and one thread would merge the run's genes alone while the others
    // idle. The pool's threads end before the report goes. Not to be called
    // from a task of the pool.
    void MergeParts(Parallel::ThreadPool& pool);

    // The eleven INFO lines of the category counts.
    void WriteToLog() const;
    void WriteJson(const std::string& path, Utility::Publication* publication = nullptr) const;
    // The 46-line text summary; throws naming the file when it cannot be
    // written, leaving no partial file under the name.
    void WriteSummary(const std::string& path, Utility::Publication* publication = nullptr) const;

    // The block the log lines and the text summary read: the only one, or
    // the total over all samples.
    const SummaryCounts& Counts() const;

    // Isoforms whose id the full-length count table lists, noted from any
    // thread as their counts are applied.
    void NoteCountedIsoform() { countedIsoforms_.fetch_add(1, std::memory_order_relaxed); }
    int64_t CountedIsoforms() const { return countedIsoforms_.load(std::memory_order_relaxed); }

    // Isoforms that a several-samples count table does not list (their
    // counts are 0): a reference's number of them and its first ids, at most
    // kUncountedShown, noted from any thread once the reference is
    // classified.
    static constexpr std::size_t kUncountedShown = 5;
    void NoteUncountedIsoforms(const std::string& reference, int64_t count,
                               const std::vector<std::string>& firstIds);
    // Their number over the run, and the first ids in the tables' order
    // (references by name), whatever order the references were done in.
    struct Uncounted
    {
        int64_t count = 0;
        std::vector<std::string> firstIds;

        // Adds `more` isoforms, of which `ids` are the first, keeping at
        // most kUncountedShown ids.
        void Add(int64_t more, const std::vector<std::string>& ids);
    };
    Uncounted UncountedIsoforms() const;

private:
    std::vector<std::string> sampleNames_;
    std::atomic<int64_t> countedIsoforms_{0};
    mutable std::mutex uncountedMutex_;
    std::map<std::string, Uncounted> uncounted_;
    RunSummary summary_;
    std::mutex partsMutex_;
    std::vector<std::unique_ptr<RunSummary>> parts_;
};

// The text summary of a classify run, 46 lines, each ending in a newline.
std::string ClassifySummaryText(const SummaryCounts& counts);

}  // namespace Transcript
}  // namespace Helvix
