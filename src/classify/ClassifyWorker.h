#pragma once

// The classification of one reference sequence on the run's thread pool:
// its sequence, annotations and evidence, and its isoforms in chunks that
// go through three stages as tasks of the pool, none of which ever waits
// for another:
//
//   1. each chunk is classified (a task per chunk, as the isoforms arrive):
//      its rows are made into the two tables' text there and their records
//      freed, with a few facts kept per row; each row's junctions are tested
//      for template switching there (once per distinct junction of the
//      chunk), with its all-canonical and bite flags;
//   2. once the end marker is in and every chunk is classified, one task
//      merges what only the whole reference tells: the gene-key counts and
//      the novel genes in input order, and, where two rows share an isoform
//      id, the template switching and junction flags of their rows taken
//      together (the whole reference then merges them as one); the
//      reference then drops its sequence, annotations and evidence, which
//      completion does not read, and offers its count of novel genes for a
//      block of run-wide numbers;
//   3. once that block is known, every chunk is completed (a task per
//      chunk): the cells the whole reference decides are filled into its
//      text and its rows are counted for the run's summary; the last one to
//      end hands the reference's share of the tables, its text in chunk
//      order, to the run's tables as a value, and marks the reference
//      complete.
//
// No row is made twice: a record is formatted once, as it is classified,
// and completion fills only a few of its cells from values (a
// ClassificationDraft knows where they are and how they read): a reference
// keeps its rows until it is complete, and as text they take a fraction of
// a record's memory. The rows of a several-samples table keep their counts
// beside their text until the run's totals give their TPM cells.
//
// Every failure fails the pool, which wakes the manager's thread; it is
// raised there by the next Process or by Wait.

#include "classify/ChunkCompleter.h"
#include "classify/ClassifyRun.h"
#include "classify/ReferenceChunk.h"
#include "classify/ReferenceClassifier.h"
#include "classify/ReferenceMerge.h"
#include "classify/ReferenceTables.h"
#include "io/annotations/AnnotationLoader.h"
#include "io/gff/Isoform.h"
#include "io/index/TviIndex.h"

#include <hxcopper/parallel/Countdown.h>
#include <hxcopper/parallel/Gate.h>
#include <hxcopper/parallel/ThreadPool.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Helvix {
namespace Transcript {

class ClassifyWorker
{
public:
    // Starts loading the reference on the run's pool: its sequence,
    // annotations and evidence come while the manager's thread goes on
    // reading, and the chunks read meanwhile wait for them. `number` is the
    // reference's place in the input, from 1: its turn in the run's
    // novel-gene numbering. The run outlives the worker, and its pool runs
    // none of the worker's tasks any more when the worker goes.
    //
    // A reference the annotation, the CAGE peaks or the junction coverage
    // has no lines for is classified as if the file held nothing there:
    // against no annotation (its isoforms are intergenic), with no peak
    // nearby, with no read across its junctions.
    ClassifyWorker(std::string reference, int32_t number, ClassifyRun& run);

    ~ClassifyWorker() = default;

    ClassifyWorker(const ClassifyWorker&) = delete;
    ClassifyWorker& operator=(const ClassifyWorker&) = delete;

    // Isoforms go to the pool in chunks of this many: a task per isoform
    // would cost more than classifying most isoforms.
    static constexpr std::size_t kChunkSize = 128;
    // A reference of at most this many bases (a scaffold, a contig) is
    // loaded on the manager's thread, and when its isoforms make one chunk
    // it is classified and completed there too: a hand-over to the pool
    // costs a thread wake-up, more than the whole of such a reference.
    static constexpr std::size_t kSmallBases = 100000;

    // A stage of at most this many chunks runs on the thread that starts
    // it instead of a task per chunk.
    static constexpr std::size_t kInlineChunks = 2;

    // Submits an isoform, or the end marker when empty; waits while the
    // pool has enough work queued from this thread. An isoform after the end
    // marker means the input is not grouped by reference (an
    // AlarmException); a second end marker is ignored. Raises a recorded
    // failure.
    void Process(std::optional<Isoform> isoform);
    // Isoforms in input order, moved out of `isoforms`: as a Process call
    // for each.
    void Process(std::span<Isoform> isoforms);

    // True once the reference's tables are complete.
    bool Complete() const { return complete_.load(); }
    bool EndSubmitted() const { return endSubmitted_; }

    // Submits the end marker if it is missing and waits until the
    // reference is complete; raises a failure of the reference or of the
    // run. Once.
    void Wait();
    const std::string& Reference() const { return reference_; }
    // Isoforms submitted (the manager's thread only).
    std::size_t Isoforms() const { return isoforms_; }
    // Bases of the reference, kept after the sequence itself is released.
    std::size_t SequenceLength() const { return sequenceLength_; }

private:
    bool Small() const { return sequenceLength_ <= kSmallBases; }
    // Stage 0, the load.
    void Load();
    void Annotated(ReferenceAnnotations annotations);
    // Stage 1, the chunks.
    void Take(Isoform&& isoform);
    void SubmitPending();
    void ClassifyChunk(ReferenceChunk& chunk);
    void ChunkClassified(bool onPool);
    // Stage 2, the merge.
    void StartMerge();
    void Merged();
    void ReleaseReferenceData();
    // Stage 3, completion.
    void StartCompletion(int32_t firstNovelGene);
    void Finish();
    void GatherChunks();

    const std::string reference_;
    const int32_t number_;
    ClassifyRun& run_;
    const ClassifySettings& settings_;
    Parallel::ThreadPool& pool_;

    // What the load task needs, taken on the manager's thread; no loader
    // when the annotation has no lines for the reference.
    AnnotationLoader* annotationLoader_ = nullptr;
    std::optional<TviIndexEntry> cageEntry_;
    std::optional<TviIndexEntry> coverageEntry_;
    // Open once the reference is loaded; the chunks read before wait in it.
    Parallel::Gate loaded_;

    // Read by the tasks without locks once loaded; the classifier goes
    // once the merge is done.
    std::vector<std::string> sampleNames_;
    std::size_t sequenceLength_ = 0;
    ReferenceEvidence evidence_;  // the load's, until the annotations come
    std::unique_ptr<ReferenceClassifier> classifier_;
    ReferenceMerge merge_;
    std::optional<ChunkCompleter> completer_;

    // Appended to by the manager's thread until the end marker; the tasks
    // hold the chunks themselves, which never move.
    std::vector<std::unique_ptr<ReferenceChunk>> chunks_;
    // Chunks not yet classified, plus one until the end marker is in and
    // one until the reference is loaded: the task that ends the last
    // starts the merge.
    Parallel::Countdown unclassified_{2};

    // Gathered by the last task and handed to the run's tables.
    ReferenceTables tables_;
    std::atomic<bool> complete_{false};

    // The manager's thread alone.
    std::vector<Isoform> pending_;
    std::size_t isoforms_ = 0;
    bool endSubmitted_ = false;
    bool waited_ = false;
};

}  // namespace Transcript
}  // namespace Helvix
