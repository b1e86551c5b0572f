#pragma once

// What one classify run shares between its references, made once by the
// manager and handed to every worker as one value: the settings, the
// threads and what -j gives each kind of work, the scratch folder, the
// inputs every reference reads (FASTA, evidence indexes, counts), the
// annotation loader, the novel-gene numbering, the report, and where
// complete references' tables go. A worker is made from its reference, its
// number and the run; it reaches nothing else of the manager.
//
// Threads. Everything here is made on the manager's thread before the first
// worker, and is then either read without locks (settings, policy, indexes,
// counts, FASTA) or synchronised by itself (pools, loader, numbers, report,
// scratch pools, folder, the tables' sink). Stop ends the threads before
// anything their tasks use goes.

#include "classify/ClassifyReport.h"
#include "classify/ClassifySettings.h"
#include "classify/NovelGeneNumbers.h"
#include "classify/ReferenceChunk.h"
#include "classify/ReferenceTables.h"
#include "io/annotations/AnnotationLoader.h"
#include "io/evidence/FlncCounts.h"
#include "io/index/TviIndex.h"

#include <hxbam/fasta/WholeSequenceFetcher.h>
#include <hxcopper/parallel/ThreadPool.h>
#include <hxcopper/system/ScratchFolder.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Helvix {
namespace Utility {
class Publication;
}

namespace Transcript {

// What -j gives to reading, loading, classifying, merging and writing: the
// one place a run's thread counts and the bounds that follow them are
// decided.
struct ClassifyThreads
{
    explicit ClassifyThreads(std::size_t j);

    // The run's pool: every chunk is classified, merged, completed and
    // written by its -j threads.
    std::size_t pool = 1;
    // Tasks the reading thread may have waiting on the pool: a few chunks
    // per thread, so that no thread idles while the next chunk is read, and
    // no more.
    std::size_t waitingTasks = 4;
    // Threads of the reading pool, a second pool beside the run's, that
    // parse the isoform file's pieces and load annotations ahead: at -j 1
    // they take none of the one classifying thread's time (on it they would
    // take turns with classification, a tenth or more of a run), so that
    // -j 1 keeps to about one and a half cores. From -j 2 on there is none
    // (0), and the run's pool is the reading pool too. One such thread does
    // both: a second let loading overlap parsing but gained no measurable
    // time and held 3-4 MiB more at the peak (bench/README.md).
    std::size_t readingPool = 1;
    // Annotation loads ahead side by side: with many threads the references
    // go by faster than one task loads them.
    std::size_t loadingLanes = 1;
    // Pieces of an indexed isoform file parsed ahead of the reading thread.
    std::size_t piecesAhead = 2;
    // Chunks that may wait for their reference to load before the reading
    // thread waits too: with more threads, reading on matters more (they
    // would idle meanwhile); with one, it only costs memory.
    std::size_t waitingChunks = 16;
    // Isoforms the references finishing on the pool may hold (two may
    // finish whatever their size). Every row in flight is fresh memory, so
    // the bound is the smallest that kept the run as fast (bench/README.md,
    // "Classify: what this machine gives eight threads at best").
    std::size_t finishingIsoforms = 2048;
    // Shards a large reference's merge splits into at most.
    std::size_t mergeShards = 1;
};

class ClassifyRun
{
public:
    // Reads the FASTA index, the annotation and evidence indexes and the counts, makes the
    // scratch folder in the output directory, the report and the threads,
    // and starts loading annotations in the order of `isoformIndex` (when
    // the isoform file has one). `publication` (may be null) holds the
    // finished outputs until every one is done.
    ClassifyRun(std::shared_ptr<const ClassifySettings> settings, Utility::Publication* publication,
                const std::optional<TviIndex>& isoformIndex);
    // Stops the threads first.
    ~ClassifyRun();

    ClassifyRun(const ClassifyRun&) = delete;
    ClassifyRun& operator=(const ClassifyRun&) = delete;

    const ClassifySettings& Settings() const { return *settings_; }
    const ClassifyThreads& Threads() const { return threads_; }
    // True when the isoform file came with an index the run could read:
    // the file is grouped by reference and seekable, and is read in pieces.
    bool IsoformFileIndexed() const { return isoformFileIndexed_; }
    Utility::Publication* Outputs() const { return publication_; }

    // The run's pool: classification, merges, completion and writes.
    Parallel::ThreadPool& Pool() { return *pool_; }
    // Where the isoform file's pieces are parsed and annotations loaded
    // ahead (see ClassifyThreads::readingPool).
    Parallel::ThreadPool& ReadingPool() { return readingPool_ ? *readingPool_ : *pool_; }

    System::ScratchFolder& Scratch() { return scratch_; }
    ClassifyRunScratch& Reuse() { return reuse_; }
    const BAM::WholeSequenceFetcher& Fasta() const { return *fasta_; }
    const TviIndex& AnnotationIndex() const { return *annotationIndex_; }
    const std::optional<TviIndex>& CageIndex() const { return cageIndex_; }
    const std::optional<TviIndex>& CoverageIndex() const { return coverageIndex_; }
    // Null without a counts file.
    const std::shared_ptr<const FlncCounts>& Counts() const { return counts_; }
    // True with a several-samples counts file: the tables carry TPMs.
    bool SeveralSamples() const { return counts_ && !counts_->IsSingleSample(); }
    const std::shared_ptr<ClassifyReport>& Report() const { return report_; }
    AnnotationLoader& Loader() { return *loader_; }
    NovelGeneNumbers& NovelGenes() { return novelGenes_; }
    // Where every worker hands its reference's share of the run's tables:
    // set by the manager before the first worker is made, and outliving
    // the run's threads.
    TablesSink& Tables() { return *tables_; }
    void SendTablesTo(TablesSink& tables) { tables_ = &tables; }

    // After a failure: no reference is numbered any more, queued tasks are
    // dropped and running ones end; the threads are joined. Raises nothing.
    void Stop() noexcept;

private:
    // The isoform index's references by offset: the order the loader loads in.
    std::vector<std::string> InputOrder(const TviIndex& isoformIndex) const;

    const std::shared_ptr<const ClassifySettings> settings_;
    const ClassifyThreads threads_;
    const bool isoformFileIndexed_;
    Utility::Publication* const publication_;
    System::ScratchFolder scratch_;
    // What the workers reuse from one another: declared before the pool,
    // whose tasks use it.
    ClassifyRunScratch reuse_;
    std::shared_ptr<ClassifyReport> report_;
    std::shared_ptr<const FlncCounts> counts_;
    std::unique_ptr<const BAM::WholeSequenceFetcher> fasta_;
    // Shared with the loader, which reads it no second time.
    std::shared_ptr<const TviIndex> annotationIndex_;
    std::optional<TviIndex> cageIndex_;
    std::optional<TviIndex> coverageIndex_;
    NovelGeneNumbers novelGenes_;
    std::unique_ptr<AnnotationLoader> loader_;
    TablesSink* tables_ = nullptr;
    // Last, so that they stop before anything their tasks use goes; the
    // reading pool first, since a load ending hands its reference on to the
    // run's pool.
    std::unique_ptr<Parallel::ThreadPool> pool_;
    std::unique_ptr<Parallel::ThreadPool> readingPool_;
};

}  // namespace Transcript
}  // namespace Helvix
