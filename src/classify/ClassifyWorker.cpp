#include "classify/ClassifyWorker.h"

#include "classify/engine/ClassifyIsoform.h"
#include "io/evidence/PolyAMotifs.h"

#include <hxcopper/logging/Logger.h>
#include <hxcopper/utility/Alarm.h>

#include <pthread.h>

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Helvix {
namespace Transcript {
namespace {

// The formatter of the calling classification thread, kept from batch to
// batch and from reference to reference: making one (a codec and a row of
// every column) costs about as much as formatting a batch. Every reference
// of a run has the same samples, so it is made again only by a thread that
// serves another run's workers (in the tests).
ClassificationFormatter& ThreadFormatter(const std::vector<std::string>& sampleNames)
{
    thread_local std::unique_ptr<ClassificationFormatter> formatter;
    if (!formatter || formatter->SampleNames() != sampleNames)
        formatter = std::make_unique<ClassificationFormatter>(sampleNames);
    return *formatter;
}

}  // namespace

ClassifyWorker::ClassifyWorker(std::string reference, int32_t number,
                               std::shared_ptr<const ClassifySettings> settings,
                               const BAM::WholeSequenceFetcher& fasta, AnnotationLoader& loader,
                               const std::optional<TviIndex>& cageIndex,
                               const std::optional<TviIndex>& coverageIndex,
                               std::shared_ptr<ClassifyReport> report,
                               std::shared_ptr<const FlncCounts> counts,
                               NovelGeneNumbers& novelGenes, System::ScratchFolder& scratchFolder)
    : reference_{std::move(reference)}
    , settings_{std::move(settings)}
    , report_{std::move(report)}
    , counts_{std::move(counts)}
    , number_{number}
    , novelGenes_{novelGenes}
{
    // Reference names are arbitrary text ("/" and ".." included), so the
    // files are numbered by the run's scratch folder.
    classificationFile_ = scratchFolder.NewFile();
    junctionFile_ = scratchFolder.NewFile();
    heldClassifications_ = std::make_unique<ScratchLines>(scratchFolder, kHeldRowBytes);
    heldJunctions_ = std::make_unique<ScratchLines>(scratchFolder, kHeldRowBytes);

    queue_ = std::make_unique<Parallel::WorkQueue<Result>>(settings_->NumThreads, 2);
    try {
        Load(fasta, loader, cageIndex, coverageIndex);
    } catch (...) {
        // Raised by the first Process, which the manager makes at once.
        queue_->Abort(std::current_exception());
    }
    try {
        writer_ = std::thread{[this] { ConsumeResults(); }};
    } catch (...) {
        StopThreads();
        throw;
    }
}

ClassifyWorker::~ClassifyWorker() { StopThreads(); }

void ClassifyWorker::StopThreads() noexcept
{
    if (queue_) {
        // Nobody will submit or wait any more: stop at once, whatever is
        // still queued, so that no thread waits for a partner that is gone.
        queue_->Abort(std::make_exception_ptr(
            std::runtime_error{"classification of reference '" + reference_ + "' abandoned"}));
    }
    // Those behind this reference in the numbering need not wait for it.
    novelGenes_.Withdraw(number_);
    if (writer_.joinable()) writer_.join();
    queue_.reset();
}

void ClassifyWorker::Load(const BAM::WholeSequenceFetcher& fasta, AnnotationLoader& loader,
                          const std::optional<TviIndex>& cageIndex,
                          const std::optional<TviIndex>& coverageIndex)
{
    // An entry of no lines for a reference the file does not index, which
    // then reads as a reference without records.
    const auto entryOf = [this](const TviIndex& index) {
        const auto found = index.find(reference_);
        return found != index.end() ? found->second : TviIndexEntry{reference_, 0, 0};
    };
    sequence_ = fasta.Sequence(reference_);
    sequenceLength_ = sequence_.size();
    annotations_ =
        loader.Has(reference_)
            ? std::make_unique<ReferenceAnnotations>(loader.Annotations(reference_).get())
            : std::make_unique<ReferenceAnnotations>();
    if (!settings_->CagePeakFile.empty() && cageIndex) {
        peakSites_ = std::make_unique<PeakSites>(settings_->CagePeakFile, entryOf(*cageIndex));
    }
    if (!settings_->PolyAFile.empty()) {
        motifs_ = std::make_unique<PolyAMotifList>(ReadPolyAMotifs(settings_->PolyAFile),
                                                   settings_->PolyASearchDistance);
    }
    if (counts_ && !counts_->IsSingleSample()) {
        sampleNames_ = counts_->SampleNames();
        for (const std::string& sample : sampleNames_)
            sampleTotals_[sample] = 0;
    }
    if (!settings_->CoverageFile.empty() && coverageIndex) {
        coverage_ =
            std::make_unique<JunctionCoverage>(settings_->CoverageFile, entryOf(*coverageIndex));
    }

    classifier_ = std::make_unique<IsoformClassifier>(
        *annotations_, ClassifierSettings{settings_->Window, settings_->UseGeneId});
    novelGeneAssigner_ = std::make_unique<NovelGeneAssigner>(*annotations_);
    geneAssigner_ = std::make_unique<GeneAssigner>(*annotations_);
    rowMaker_ =
        std::make_unique<JunctionRowMaker>(annotations_->spliceSites, settings_->CanonicalSites);
    rtSwitchDetector_ = std::make_unique<RtSwitchDetector>(RtSwitchParameters{
        settings_->RtsMinRepeatLength, settings_->RtsAllowMismatch, settings_->RtsWiggle});
    geneKeyCounts_ = std::make_unique<GeneKeyCounts>();
    junctionFlags_ = std::make_unique<IsoformJunctionFlags>();
}

void ClassifyWorker::Process(std::optional<Isoform> isoform)
{
    if (isoform && endSubmitted_) {
        Utility::RaiseAlarm(
            Utility::AlarmKind::FileFormatError,
            "Input isoforms are not sorted as expected (grouped by reference).\nIsoform '" +
                isoform->id + "' on reference '" + reference_ +
                "' is noncontiguous with other records.\n\nUse 'tarsel sort <input>' to ensure "
                "isoforms are grouped properly.\n");
    }
    if (!isoform && endSubmitted_) return;
    const bool end = !isoform;
    if (isoform) pending_.push_back(std::move(*isoform));
    // A recorded failure is raised at once, not a batch later.
    if (end || pending_.size() >= kBatchSize || queue_->Aborted()) SubmitPending();
    if (!end) return;
    queue_->ProduceWith([]() -> Result { return std::nullopt; });
    endSubmitted_ = true;
}

void ClassifyWorker::SubmitPending()
{
    if (pending_.empty() && !queue_->Aborted()) return;
    std::vector<Isoform> batch;
    batch.swap(pending_);
    pending_.reserve(kBatchSize);
    queue_->ProduceWith(
        [this](std::vector<Isoform>&& isoforms) { return ClassifyBatch(std::move(isoforms)); },
        std::move(batch));
}

ClassifyWorker::Result ClassifyWorker::ClassifyBatch(std::vector<Isoform>&& batch) const
{
    ClassificationFormatter& formatter = ThreadFormatter(sampleNames_);
    std::vector<ClassifiedIsoform> results;
    results.reserve(batch.size());
    for (Isoform& isoform : batch) {
        ClassifiedIsoform& done = results.emplace_back();
        done.result =
            ClassifyIsoform(std::move(isoform), sequence_, *classifier_, *novelGeneAssigner_,
                            *geneAssigner_, peakSites_.get(), motifs_.get());
        done.junctions = rowMaker_->MakeJunctionRows(done.result.isoform, sequence_);
        SetWeakestJunction(done.junctions, done.result.classification);
        for (const Junction& row : done.junctions) {
            row.AppendLine({}, done.junctionLines);
            done.junctionLines.push_back('\n');
        }
        formatter.Format(done.result.classification, done.line);
    }
    return results;
}

void ClassifyWorker::SetWeakestJunction(const std::vector<Junction>& junctions,
                                        Classification& classification) const
{
    // With short-read coverage, the isoform's weakest junction: the
    // smallest unique-read count (0 for a junction the file lacks) and the
    // first junction that has it.
    if (!coverage_ || junctions.empty()) return;
    const Junction* weakest = nullptr;
    int32_t smallest = 0;
    for (const Junction& row : junctions) {
        const int32_t unique = coverage_->CoverageOf(row).unique;
        if (!weakest || unique < smallest) {
            weakest = &row;
            smallest = unique;
        }
    }
    classification.min_cov = smallest;
    classification.min_cov_pos = weakest->junction_number;
}

void ClassifyWorker::ConsumeResults()
{
    // Named for profilers and debuggers; the name is for show only.
    ::pthread_setname_np(::pthread_self(), "tarsel-writer");
    bool complete = false;
    // Nothing follows the end marker, so the writer stops right after the
    // completion instead of idling until the final merge.
    while (!complete && queue_->ConsumeWith([&](Result&& result) {
        complete = !result;
        HandleResult(std::move(result));
    })) {}
    // A reference that stopped before numbering its novel genes never will.
    if (!novelGenesNumbered_) novelGenes_.Withdraw(number_);
    writerStopped_.store(true);
}

void ClassifyWorker::HandleResult(Result&& result)
{
    if (!result) {
        CompleteReference();
        return;
    }
    for (ClassifiedIsoform& isoform : *result)
        HandleIsoform(std::move(isoform));
}

void ClassifyWorker::HandleIsoform(ClassifiedIsoform&& isoform)
{
    rtSwitchDetector_->AddJunctions(isoform.junctions);
    junctionFlags_->Add(isoform.junctions);
    // Counted under its number within the reference, which CompleteReference
    // gives it again before looking its class up.
    Classification& classification = isoform.result.classification;
    if (TakesNovelGeneNumber(classification)) NameNovelGene(classification, ++novelGeneCount_);
    geneKeyCounts_->Add(classification);
    heldJunctions_->AddLines(isoform.junctionLines);
    heldClassifications_->Add(isoform.line);
}

void ClassifyWorker::CompleteReference()
{
    // First of all, so that the references behind this one wait no longer
    // than it takes this one to count; one without novel genes waits for
    // nobody.
    int32_t firstNovelGene = 0;
    if (novelGeneCount_ == 0) {
        novelGenes_.Pass(number_);
    } else {
        firstNovelGene = novelGenes_.Reserve(number_, novelGeneCount_);
    }
    novelGenesNumbered_ = true;

    rtSwitchDetector_->Analyze(sequence_);

    {
        ClassificationWriter writer{classificationFile_, sampleNames_};
        ClassificationFormatter parser{sampleNames_};
        int32_t novelGene = 0;  // the rows come in input order, as HandleIsoform counted them
        heldClassifications_->ForEach([&](std::string& line) {
            Classification row;
            parser.Parse(line, row);
            row.RTS_stage = rtSwitchDetector_->IsoformStatus(row.isoform);
            const bool novel = TakesNovelGeneNumber(row);
            if (novel) NameNovelGene(row, ++novelGene);
            row.FSM_class = geneKeyCounts_->Find(GeneKeyCounts::KeyOf(row));
            if (novel) NameNovelGene(row, firstNovelGene + novelGene - 1);
            junctionFlags_->Apply(row);
            ApplyFlncCounts(row);
            // Multi-sample rows are complete only once the merge has every
            // sample's total; the merge reports them.
            if (!counts_ || counts_->IsSingleSample()) report_->AddClassification(row);
            writer.Write(row);
        });
        writer.Close();
    }
    {
        JunctionWriter writer{junctionFile_.string(), std::vector<SampleName>{}};
        heldJunctions_->ForEach([&](std::string& line) {
            Junction row = Junction::FromLine(line, {});
            row.RTS_junction = rtSwitchDetector_->JunctionStatus(row.isoform, row.junction_number);
            if (coverage_) coverage_->AddTo(row);
            report_->AddJunction(row);
            writer.Write(row);
        });
        writer.Close();
    }

    ReleaseReferenceData();
    heldClassifications_->Clear();
    heldJunctions_->Clear();
}

void ClassifyWorker::ApplyFlncCounts(Classification& row)
{
    if (!counts_) return;
    if (counts_->IsSingleSample()) {
        const FlncCount count = counts_->Count(row.isoform, {});
        row.FL = count.count;
        row.fl_assoc = count.flAssoc;
        row.cell_barcodes = count.cellBarcodes;
        return;
    }
    row.FL_by_sample.emplace();
    row.FL_TPM_by_sample.emplace();
    row.FL_TPM_log10_by_sample.emplace();
    bool missing = false;
    for (const std::string& sample : sampleNames_) {
        // An isoform the count table does not list has no reads, as in a
        // single-sample table; the run goes on.
        int32_t count = 0;
        try {
            count = counts_->Count(row.isoform, sample).count;
        } catch (const std::out_of_range&) {
            missing = true;
        }
        (*row.FL_by_sample)[sample] = count;
        (*row.FL_TPM_by_sample)[sample] = std::nullopt;
        (*row.FL_TPM_log10_by_sample)[sample] = std::nullopt;
        sampleTotals_[sample] += count;
    }
    if (missing) {
        HX_LOG_WARN << "Isoform " << row.isoform
                    << " is missing from the full-length count table; its counts are 0";
    }
}

void ClassifyWorker::ReleaseReferenceData()
{
    // The classifier objects point into the annotations: they go first.
    classifier_.reset();
    novelGeneAssigner_.reset();
    geneAssigner_.reset();
    rowMaker_.reset();
    annotations_.reset();
    peakSites_.reset();
    motifs_.reset();
    rtSwitchDetector_.reset();
    geneKeyCounts_.reset();
    junctionFlags_.reset();
    coverage_.reset();
    std::string{}.swap(sequence_);
}

void ClassifyWorker::Wait()
{
    if (waited_) return;
    waited_ = true;
    if (!endSubmitted_ && !queue_->Aborted()) Process(std::nullopt);
    queue_->Finalize();
    if (writer_.joinable()) writer_.join();
    // Whatever a failure left open or loaded goes now; the scratch folder
    // takes the files.
    heldClassifications_->Clear();
    heldJunctions_->Clear();
    ReleaseReferenceData();
    // A writer that stopped early has recorded why; the join raises it
    // unless a Process did.
    const auto queue = std::move(queue_);
    queue->Join();
}

}  // namespace Transcript
}  // namespace Helvix
