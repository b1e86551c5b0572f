#pragma once

// Routes the isoform stream by reference: to the reference's worker, to a
// new worker, or nowhere when an input lacks the reference. Every per-run
// file lives in a private folder made for the run inside the output
// directory, which goes away on every exit, failures included. The final
// outputs are written beside their names, so that moving them there never
// crosses a file system, and appear only when the run's publication is
// published.

#include "classify/ClassifyReport.h"
#include "classify/ClassifySettings.h"
#include "classify/ClassifyWorker.h"
#include "io/annotations/AnnotationLoader.h"
#include "io/evidence/FlncCounts.h"
#include "io/gff/Isoform.h"
#include "io/index/TviIndex.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Helvix {
namespace Transcript {

// A folder of the process's own (mkdtemp), removed with everything in it
// when the owner goes.
class ScratchFolder
{
public:
    // Throws naming the parent when the folder cannot be made.
    explicit ScratchFolder(const std::filesystem::path& parent);
    ~ScratchFolder();

    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

class ClassifyManager
{
public:
    // References finishing in the background, besides the one being fed:
    // each holds its threads and its sequence until it is reaped, so the
    // main thread waits for the oldest one when there are more than this
    // many, or when their sequences hold more than kFinishingBytes. Many
    // small references then overlap deeply (each hand-over between threads
    // costs a wake-up), while a genome of long chromosomes keeps about two
    // in memory besides the current one.
    static constexpr std::size_t kMaxFinishing = 8;
    static constexpr std::size_t kFinishingBytes = std::size_t{512} << 20;

    explicit ClassifyManager(std::shared_ptr<const ClassifySettings> settings);
    // Stops every worker; raises nothing.
    ~ClassifyManager();

    ClassifyManager(const ClassifyManager&) = delete;
    ClassifyManager& operator=(const ClassifyManager&) = delete;

    // One isoform of the reference, or its end marker when empty.
    void operator()(const std::string& reference, std::optional<Isoform> isoform);

    // Waits for every worker and writes the two tables (held by the run's
    // publication until every output is done); nothing when no isoform
    // reached a worker.
    void Finalize();

    const std::shared_ptr<ClassifyReport>& Report() const { return report_; }

    // Threads of workers alive right now (for tests and the log).
    std::size_t LiveWorkers() const { return finishing_.size() + (current_ ? 1 : 0); }

private:
    void ReapFinished(bool waitForOldest);
    void WaitFor(ClassifyWorker& worker);
    void MergeClassifications(const std::string& path);
    void MergeJunctions(const std::string& path);
    void ConcatenateTables(const std::string& path, const std::string& kind,
                           const std::filesystem::path& (ClassifyWorker::*file)() const);

    std::shared_ptr<const ClassifySettings> settings_;
    ScratchFolder scratch_;
    std::shared_ptr<ClassifyReport> report_;
    std::shared_ptr<const FlncCounts> counts_;
    std::unique_ptr<const BAM::WholeSequenceFetcher> fasta_;
    TviIndex annotationIndex_;
    std::optional<TviIndex> cageIndex_;
    std::optional<TviIndex> coverageIndex_;
    std::set<std::string> skipped_;
    std::atomic<int32_t> novelGenes_{1};
    std::unique_ptr<AnnotationLoader> loader_;

    // By reference name; waited-for workers keep only their file names and
    // sample totals.
    std::map<std::string, std::unique_ptr<ClassifyWorker>> workers_;
    ClassifyWorker* current_ = nullptr;
    std::deque<ClassifyWorker*> finishing_;
    int32_t nextNumber_ = 1;
};

}  // namespace Transcript
}  // namespace Helvix
