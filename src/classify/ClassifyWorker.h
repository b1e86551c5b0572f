#pragma once

// The classification of one reference sequence: its sequence, annotations
// and evidence, a WorkQueue of classification threads, and one writer
// thread that takes the results in input order, keeps their rows (in
// memory, in scratch files beyond a size) and, at the reference's end
// marker, completes them with what only the whole reference tells
// (template switching, FSM class, junction flags, full-length counts,
// coverage).
//
// Every failure (loading, a classification task, the writer) is recorded in
// the queue, which wakes every waiting thread; it is raised once on the
// manager's thread, by the next Process or by Wait.

#include "classify/ClassifyReport.h"
#include "classify/ClassifySettings.h"
#include "classify/GeneKeyCounts.h"
#include "classify/JunctionCoverage.h"
#include "classify/NovelGeneNumbers.h"
#include "classify/ScratchLines.h"
#include "classify/engine/GeneAssigner.h"
#include "classify/engine/IsoformClassifier.h"
#include "classify/engine/IsoformJunctionFlags.h"
#include "classify/engine/JunctionRows.h"
#include "classify/engine/NovelGeneAssigner.h"
#include "classify/engine/PolyAMotifList.h"
#include "classify/engine/RtSwitchDetector.h"
#include "io/annotations/AnnotationLoader.h"
#include "io/evidence/FlncCounts.h"
#include "io/evidence/PeakSites.h"
#include "io/index/TviIndex.h"
#include "io/tables/ClassificationWriter.h"
#include "io/tables/JunctionWriter.h"

#include <hxbam/fasta/WholeSequenceFetcher.h>
#include <hxcopper/parallel/WorkQueue.h>
#include <hxcopper/system/ScratchFolder.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Helvix {
namespace Transcript {

class ClassifyWorker
{
public:
    // Loads the reference and starts the threads. A loading failure is kept
    // and raised by the first Process. `number` is the reference's place in
    // the input, from 1: it is the reference's turn in `novelGenes`. The worker's files are
    // numbered files of `scratchFolder`, never named after the reference; the
    // folder outlives the worker.
    //
    // A reference the annotation, the CAGE peaks or the junction coverage
    // has no lines for is classified as if the file held nothing there:
    // against no annotation (its isoforms are intergenic), with no peak
    // nearby, with no read across its junctions.
    ClassifyWorker(std::string reference, int32_t number,
                   std::shared_ptr<const ClassifySettings> settings,
                   const BAM::WholeSequenceFetcher& fasta, AnnotationLoader& loader,
                   const std::optional<TviIndex>& cageIndex,
                   const std::optional<TviIndex>& coverageIndex,
                   std::shared_ptr<ClassifyReport> report, std::shared_ptr<const FlncCounts> counts,
                   NovelGeneNumbers& novelGenes, System::ScratchFolder& scratchFolder);

    // Stops and joins every thread; raises nothing.
    ~ClassifyWorker();

    ClassifyWorker(const ClassifyWorker&) = delete;
    ClassifyWorker& operator=(const ClassifyWorker&) = delete;

    // A reference's rows wait in memory up to this many bytes of each table
    // before they go to its scratch files.
    static constexpr std::size_t kHeldRowBytes = std::size_t{2} << 20;

    // Isoforms go to the classification threads in batches of this many:
    // a hand-over between threads per isoform would cost more than
    // classifying most isoforms.
    static constexpr std::size_t kBatchSize = 64;

    // Submits an isoform, or the end marker when empty (with the isoforms
    // still held for a batch); waits while the task queue is full. An isoform after the end marker
    // means the input is not grouped by reference (an AlarmException); a second end marker is
    // ignored. Raises a recorded failure.
    void Process(std::optional<Isoform> isoform);

    // True once the writer thread has stopped: the reference is complete or
    // has failed, so Wait returns without blocking on the classification.
    bool WriterStopped() const { return writerStopped_.load(); }
    bool EndSubmitted() const { return endSubmitted_; }

    // Joins the writer and the classification threads and releases the
    // reference's data; raises a failure that no Process raised. Once.
    void Wait();
    bool IsDone() const { return waited_; }

    // Valid after Wait.
    const std::filesystem::path& ClassificationFile() const { return classificationFile_; }
    const std::filesystem::path& JunctionFile() const { return junctionFile_; }
    const std::map<std::string, int64_t>& SampleTotals() const { return sampleTotals_; }
    const std::string& Reference() const { return reference_; }
    // Bases of the reference, kept after the sequence itself is released.
    std::size_t SequenceLength() const { return sequenceLength_; }

private:
    // An isoform as the classification threads hand it to the writer: all
    // that can be made of it alone is made there, in parallel, so that the
    // one writer of the reference only adds it up and writes.
    struct ClassifiedIsoform
    {
        ClassifyResult result;
        std::vector<Junction> junctions;
        std::string junctionLines;  // its rows of the junction table
        std::string line;           // its row of the classification table
    };
    // A batch's isoforms in input order; nothing for the end marker.
    using Result = std::optional<std::vector<ClassifiedIsoform>>;

    void Load(const BAM::WholeSequenceFetcher& fasta, AnnotationLoader& loader,
              const std::optional<TviIndex>& cageIndex,
              const std::optional<TviIndex>& coverageIndex);
    void SubmitPending();
    Result ClassifyBatch(std::vector<Isoform>&& batch) const;
    void ConsumeResults();
    void HandleResult(Result&& result);
    void SetWeakestJunction(const std::vector<Junction>& junctions,
                            Classification& classification) const;
    void HandleIsoform(ClassifiedIsoform&& isoform);
    void CompleteReference();
    void ApplyFlncCounts(Classification& row);
    void ReleaseReferenceData();
    void StopThreads() noexcept;

    const std::string reference_;
    const std::shared_ptr<const ClassifySettings> settings_;
    const std::shared_ptr<ClassifyReport> report_;
    const std::shared_ptr<const FlncCounts> counts_;
    const int32_t number_;
    NovelGeneNumbers& novelGenes_;

    // Read by the classification threads without locks while tasks can run;
    // released by the writer after the end marker, when none can.
    std::vector<std::string> sampleNames_;
    std::string sequence_;
    std::size_t sequenceLength_ = 0;
    std::unique_ptr<ReferenceAnnotations> annotations_;
    std::unique_ptr<PeakSites> peakSites_;
    std::unique_ptr<PolyAMotifList> motifs_;
    std::unique_ptr<IsoformClassifier> classifier_;
    std::unique_ptr<NovelGeneAssigner> novelGeneAssigner_;
    std::unique_ptr<GeneAssigner> geneAssigner_;
    std::unique_ptr<JunctionRowMaker> rowMaker_;
    std::unique_ptr<JunctionCoverage> coverage_;

    // The writer thread's alone until Wait has joined it.
    std::unique_ptr<RtSwitchDetector> rtSwitchDetector_;
    std::unique_ptr<GeneKeyCounts> geneKeyCounts_;
    std::unique_ptr<IsoformJunctionFlags> junctionFlags_;
    // Novel genes of the reference so far, in input order; until the
    // reference is complete they are known by these numbers alone.
    int32_t novelGeneCount_ = 0;
    bool novelGenesNumbered_ = false;
    std::map<std::string, int64_t> sampleTotals_;
    std::filesystem::path classificationFile_;
    std::filesystem::path junctionFile_;
    // The rows as the threads made them, until the reference is complete.
    std::unique_ptr<ScratchLines> heldClassifications_;
    std::unique_ptr<ScratchLines> heldJunctions_;

    // The manager's thread alone.
    std::vector<Isoform> pending_;
    bool endSubmitted_ = false;
    bool waited_ = false;

    std::unique_ptr<Parallel::WorkQueue<Result>> queue_;
    std::thread writer_;
    std::atomic<bool> writerStopped_{false};
};

}  // namespace Transcript
}  // namespace Helvix
