#include "classify/ClassifyWorker.h"

#include "io/FileUtils.h"
#include "io/evidence/PolyAMotifs.h"
#include "io/gff/GffRecord.h"

#include <hxbam/text/LineReader.h>
#include <hxcopper/utility/Alarm.h>
#include <hxcopper/utility/StringUtils.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Helvix {
namespace Transcript {
namespace {

// The first line of the isoform file that places the isoform past `length`
// on its reference: a record of the isoform on that reference ending beyond
// it, read as the GFF readers read records. Read only when such an isoform
// is refused, so the reading itself need not know lines. 0 when none is
// found.
template <typename Matches>
int64_t LineOfRecord(const std::string& file, Matches&& matches)
{
    BAM::LineReader reader;
    if (!reader.Open(file)) return 0;
    std::string line;
    GffRecord record;
    try {
        while (reader.GetNext(line)) {
            if (line.empty() || line.front() == '#') continue;
            try {
                GffRecord::ParseLine(line, GffGeneNameRequired::NO, record);
            } catch (const std::exception&) {
                continue;  // a line the classification never took
            }
            if (matches(record)) return reader.LineNumber();
        }
    } catch (const std::runtime_error&) {
        // The file read once already; a failure now loses only the line.
    }
    return 0;
}

int64_t LineOfIsoformPast(const std::string& file, const Isoform& isoform, std::size_t length)
{
    return LineOfRecord(file, [&](const GffRecord& record) {
        return record.seqid == isoform.chrom && record.end > 0 &&
               static_cast<std::size_t>(record.end) > length && record.transcriptId == isoform.id;
    });
}

// "  file   : " and, when known, "\n  line   : ", as the GFF readers' errors
// name a place.
std::string PlaceOf(const std::string& file, int64_t line)
{
    return "  file   : " + Utility::VisibleText(file) +
           (line > 0 ? "\n  line   : " + std::to_string(line) : std::string{});
}

// sort's output keeps the input's name and adds ".sorted", a name filter's
// -i refuses; prepare's copy is named as a GTF and comes with its index.
std::string PrepareAdvice(const std::string& file)
{
    const std::string copy = Utility::VisibleText(SortedCopyName(file).string());
    return "Or use 'tarsel prepare " + Utility::VisibleText(file) + "': it writes " + copy +
           " and its index " + copy + ".tvi, which classify and filter both take.\n";
}

// The first record of the isoform on its reference.
int64_t LineOfIsoform(const std::string& file, const Isoform& isoform)
{
    return LineOfRecord(file, [&](const GffRecord& record) {
        return record.seqid == isoform.chrom && record.transcriptId == isoform.id;
    });
}

}  // namespace

ClassifyWorker::ClassifyWorker(std::string reference, int32_t number, ClassifyRun& run)
    : reference_{std::move(reference)}
    , number_{number}
    , run_{run}
    , settings_{run.Settings()}
    , pool_{run.Pool()}
    , merge_{RtSwitchParameters{settings_.RtsMinRepeatLength, settings_.RtsAllowMismatch,
                                settings_.RtsWiggle},
             run.Reuse(), pool_, run.Threads().mergeShards}
{
    pending_.reserve(kChunkSize);
    // An entry of no lines for a reference the file does not index, which
    // then reads as a reference without records.
    const auto entryOf = [this](const TviIndex& index) {
        const auto found = index.find(reference_);
        return found != index.end() ? found->second : TviIndexEntry{reference_, 0, 0};
    };
    if (!settings_.CagePeakFile.empty() && run.CageIndex()) cageEntry_ = entryOf(*run.CageIndex());
    if (!settings_.CoverageFile.empty() && run.CoverageIndex())
        coverageEntry_ = entryOf(*run.CoverageIndex());
    AnnotationLoader& loader = run.Loader();
    if (loader.Has(reference_)) {
        // Its annotations start loading now, if no task has begun them.
        loader.Ask(reference_);
        annotationLoader_ = &loader;
    }
    sequenceLength_ = run.Fasta().SequenceLength(reference_);
    if (Small()) {
        Load();
        return;
    }
    // Ahead of the chunks queued for earlier references: the reading
    // thread waits for this one.
    pool_.SubmitFirst([this] { Load(); });
}

// Stage 0: the reference's sequence, evidence and annotations.

void ClassifyWorker::Load()
{
    // A large sequence is fetched in parts by the pool's idle threads too:
    // most of a fetch is mapping the fresh memory it fills, a page at a time.
    evidence_.sequence = run_.Fasta().SequenceBlockOf(reference_, &pool_);
    if (cageEntry_)
        evidence_.peakSites = std::make_unique<PeakSites>(settings_.CagePeakFile, *cageEntry_);
    if (!settings_.PolyAFile.empty()) {
        evidence_.motifs = std::make_unique<PolyAMotifList>(ReadPolyAMotifs(settings_.PolyAFile),
                                                            settings_.PolyASearchDistance);
    }
    if (run_.SeveralSamples()) sampleNames_ = run_.Counts()->SampleNames();
    if (coverageEntry_) {
        evidence_.coverage =
            std::make_unique<JunctionCoverage>(settings_.CoverageFile, *coverageEntry_);
    }

    // The annotations come last: here when they are loaded or nobody has
    // begun them, else on the task that loads them, as it ends; a failure to
    // load them is raised there.
    if (!annotationLoader_) {
        Annotated(ReferenceAnnotations{});
        return;
    }
    // The load may end on a thread of another pool (the loads ahead at
    // -j 1): a failure there must fail this run's pool, which the manager
    // waits on.
    annotationLoader_->Take(reference_, [this](LoadedAnnotations loaded) {
        try {
            Annotated(std::move(loaded).Take());
        } catch (...) {
            pool_.Abort(std::current_exception());
        }
    });
}

void ClassifyWorker::Annotated(ReferenceAnnotations annotations)
{
    classifier_ = std::make_unique<ReferenceClassifier>(
        settings_, run_.Counts().get(), *run_.Report(), sampleNames_, std::move(evidence_),
        std::move(annotations));
    std::vector<Parallel::Gate::Task> waiting = loaded_.Open();
    // The load may end on a thread outside the pool (the loads ahead at
    // -j 1), whose end the pool's waiters would not hear of.
    pool_.Notify();
    // A chunk or two (most references of a genome of scaffolds) are
    // classified right here: a hand-over to another thread would cost more.
    const bool here = waiting.size() <= kInlineChunks;
    for (Parallel::Gate::Task& classify : waiting) {
        if (here) {
            classify();
        } else {
            pool_.Submit(std::move(classify));
        }
    }
    ChunkClassified(true);  // the load's share
}

// Stage 1: the isoforms, as they arrive, in chunks classified on the pool.

void ClassifyWorker::Process(std::optional<Isoform> isoform)
{
    if (isoform) {
        Take(std::move(*isoform));
        return;
    }
    if (endSubmitted_) return;
    // A recorded failure is raised at once, not a chunk later.
    if (pool_.Failed()) pool_.RaiseFailure();
    endSubmitted_ = true;
    if (Small() && chunks_.empty() && loaded_.IsOpen()) {
        // The whole reference is one chunk, and loaded: it is done here.
        // The chunk counts no share of its own: its end is the end
        // marker's share, the last one.
        auto chunk = std::make_unique<ReferenceChunk>();
        chunk->isoforms.swap(pending_);
        chunks_.push_back(std::move(chunk));
        ClassifyChunk(*chunks_.back());
        return;
    }
    SubmitPending();
    ChunkClassified(false);  // the end marker's share
}

void ClassifyWorker::Process(std::span<Isoform> isoforms)
{
    for (Isoform& isoform : isoforms)
        Take(std::move(isoform));
}

void ClassifyWorker::Take(Isoform&& isoform)
{
    if (endSubmitted_) {
        Utility::RaiseAlarm(
            Utility::AlarmKind::FileFormatError,
            "Input isoforms are not sorted as expected (grouped by reference).\nIsoform '" +
                Utility::VisibleText(isoform.id) + "' on reference '" +
                Utility::VisibleText(reference_) +
                "' is noncontiguous with other records.\n\nUse 'tarsel sort <input>' to ensure "
                "isoforms are grouped properly.\n" +
                PrepareAdvice(settings_.IsoformFile) +
                PlaceOf(settings_.IsoformFile, LineOfIsoform(settings_.IsoformFile, isoform)));
    }
    // A model made on another assembly, or on a genome cut short since, can
    // reach past its reference; the sequence could not be read there, and
    // the user must learn which, and of which genome.
    if (isoform.end > 0 && static_cast<std::size_t>(isoform.end) > sequenceLength_) {
        const int64_t line = LineOfIsoformPast(settings_.IsoformFile, isoform, sequenceLength_);
        Utility::RaiseAlarm(Utility::AlarmKind::FileFormatError,
                            "isoform " + Utility::Quoted(isoform.id) + " ends at " +
                                std::to_string(isoform.end) + ", past the end of reference " +
                                Utility::Quoted(reference_) + ", which is " +
                                std::to_string(sequenceLength_) + " bases long in the genome " +
                                Utility::Quoted(settings_.FastaFile) +
                                ": was it made on another assembly, or the genome cut short "
                                "since?\n" +
                                PlaceOf(settings_.IsoformFile, line));
    }
    // A recorded failure is raised at once, not a chunk later.
    if (pool_.Failed()) pool_.RaiseFailure();
    ++isoforms_;
    pending_.push_back(std::move(isoform));
    if (pending_.size() >= kChunkSize) SubmitPending();
}

void ClassifyWorker::SubmitPending()
{
    if (pending_.empty()) return;
    auto chunk = std::make_unique<ReferenceChunk>();
    chunk->isoforms.swap(pending_);
    pending_.reserve(kChunkSize);
    ReferenceChunk* const submitted = chunk.get();
    chunks_.push_back(std::move(chunk));
    unclassified_.Add();
    Parallel::Gate::Task classify = [this, submitted] { ClassifyChunk(*submitted); };
    if (!loaded_.Hold(classify)) {
        pool_.SubmitWaiting(std::move(classify));
        return;
    }
    // Held until Annotated() opens the gate. Too much read ahead of a
    // reference still loading: wait for it.
    if (loaded_.Held() >= run_.Threads().waitingChunks)
        pool_.WaitUntil([this] { return loaded_.IsOpen(); });
}

void ClassifyWorker::ClassifyChunk(ReferenceChunk& chunk)
{
    {
        const Parallel::ObjectPool<ChunkScratch>::Lease scratch{run_.Reuse().chunks};
        classifier_->Classify(chunk, *scratch);
    }
    ChunkClassified(true);
}

void ClassifyWorker::ChunkClassified(bool onPool)
{
    if (!unclassified_.PartDone()) return;
    // Every chunk is in and classified: the chunk list is final. A task
    // goes straight on; the manager's thread hands the merge to the pool.
    if (onPool) {
        StartMerge();
    } else {
        pool_.Submit([this] { StartMerge(); });
    }
}

// Stage 2: what only the whole reference tells.

void ClassifyWorker::StartMerge()
{
    merge_.Start(chunks_, classifier_->Sequence(), [this] { Merged(); });
}

void ClassifyWorker::Merged()
{
    // Completion reads only the merge's results: the annotations and the
    // sequence go now, while the reference may yet wait for the numbering
    // of earlier ones, so that a later reference's sequence takes the same
    // memory.
    ReleaseReferenceData();
    // The run-wide numbers follow those of the references before this one
    // in the input; a reference without novel genes goes on at once.
    run_.NovelGenes().Offer(number_, merge_.NovelGenes(),
                            [this](int32_t first) { StartCompletion(first); });
}

void ClassifyWorker::ReleaseReferenceData()
{
    // A later reference's sequence is read into the same memory.
    run_.Fasta().Recycle(classifier_->TakeSequence());
    classifier_.reset();
}

// Stage 3: the cells the whole reference decides, a task per chunk.

void ClassifyWorker::StartCompletion(int32_t firstNovelGene)
{
    completer_.emplace(merge_, firstNovelGene, *run_.Report(), run_.SeveralSamples());
    const auto complete = [this](std::size_t i) {
        const Parallel::ObjectPool<ChunkScratch>::Lease scratch{run_.Reuse().chunks};
        completer_->Complete(*chunks_[i], *scratch);
    };
    if (chunks_.size() <= kInlineChunks) {
        for (std::size_t i = 0; i < chunks_.size(); ++i)
            complete(i);
        Finish();
        return;
    }
    Parallel::RunParts(pool_, chunks_.size(), complete, [this] { Finish(); });
}

void ClassifyWorker::Finish()
{
    // Every other task of the reference has ended.
    GatherChunks();
    merge_.Release();
    run_.Tables().Add(std::move(tables_));
    // Completion too may end outside a task of the pool (see Annotated);
    // the pool is reached without the worker, which may go once complete.
    Parallel::ThreadPool& pool = pool_;
    complete_.store(true);
    pool.Notify();
}

void ClassifyWorker::GatherChunks()
{
    std::size_t sampleRows = 0;
    for (const auto& chunk : chunks_)
        sampleRows += chunk->sampleRows.size();
    tables_.reference = reference_;
    tables_.sampleTotals.assign(sampleNames_.size(), 0);
    tables_.sampleRows.reserve(sampleRows);
    tables_.rowCounts.reserve(sampleRows * sampleNames_.size());
    ClassifyReport::Uncounted uncounted;
    for (const auto& chunk : chunks_) {
        uncounted.Add(chunk->uncounted, chunk->firstUncounted);
        for (std::size_t i = 0; i < sampleNames_.size(); ++i)
            tables_.sampleTotals[i] += chunk->sampleCounts[i];
        tables_.classifications.Add(chunk->classifications.TakeText());
        tables_.junctions.Add(chunk->junctionRows.TakeText());
        tables_.sampleRows.insert(tables_.sampleRows.end(), chunk->sampleRows.begin(),
                                  chunk->sampleRows.end());
        tables_.rowCounts.insert(tables_.rowCounts.end(), chunk->rowCounts.begin(),
                                 chunk->rowCounts.end());
    }
    run_.Report()->NoteUncountedIsoforms(reference_, uncounted.count, uncounted.firstIds);
    std::vector<std::unique_ptr<ReferenceChunk>>{}.swap(chunks_);
}

void ClassifyWorker::Wait()
{
    if (waited_) return;
    waited_ = true;
    if (!endSubmitted_) Process(std::nullopt);
    pool_.WaitUntil([this] { return complete_.load(); });
}

}  // namespace Transcript
}  // namespace Helvix
