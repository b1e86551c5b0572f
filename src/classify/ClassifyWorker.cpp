#include "classify/ClassifyWorker.h"

#include "classify/engine/ClassifyIsoform.h"
#include "io/evidence/PolyAMotifs.h"
#include "io/gff/GffRecord.h"
#include "io/report/SummaryCounts.h"
#include "io/tables/CategoryNames.h"
#include "io/tables/ClassificationWriter.h"

#include <hxbam/text/LineReader.h>
#include <hxcopper/logging/Logger.h>
#include <hxcopper/utility/Alarm.h>
#include <hxcopper/utility/FileError.h>
#include <hxcopper/utility/TextParsing.h>

#include <tsl/robin_set.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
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
int64_t LineOfIsoformPast(const std::string& file, const Isoform& isoform, std::size_t length)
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
            if (record.seqid == isoform.chrom && record.end > 0 &&
                static_cast<std::size_t>(record.end) > length && record.transcriptId == isoform.id)
                return reader.LineNumber();
        }
    } catch (const std::runtime_error&) {
        // The file read once already; a failure now loses only the line.
    }
    return 0;
}

// The draft formatter of the calling thread, kept from chunk to chunk and
// from reference to reference: making one (a codec and a row of every
// column) costs about as much as formatting a chunk. Every reference of a
// run has the same samples, so it is made again only by a thread that
// serves another run (in the tests).
ClassificationDraftFormatter& ThreadFormatterFor(const std::vector<std::string>& sampleNames)
{
    thread_local std::unique_ptr<ClassificationDraftFormatter> formatter;
    if (!formatter || formatter->SampleNames() != sampleNames)
        formatter = std::make_unique<ClassificationDraftFormatter>(sampleNames);
    return *formatter;
}

// RTS_stage of a row: as merged by id, or else from its own junction rows
// (none without them).
std::optional<bool> RtsStageOf(bool repeat, uint32_t junctions, const LateCells& late)
{
    if (late.mergedFlags) return late.mergedFlags->rtsStage;
    if (junctions == 0) return std::nullopt;
    return repeat;
}

// What a reference's merge fills (its template-switching junctions, gene
// keys and junction flags), kept from one reference to the next: their
// memory is then already mapped, where fresh maps and lists for every
// reference cost a page fault per 4 KiB (a fifth of a run's faults).
template <typename T>
class Recycled
{
public:
    static std::unique_ptr<T> Take()
    {
        const std::lock_guard lock{mutex_};
        if (kept_.empty()) return nullptr;
        std::unique_ptr<T> object = std::move(kept_.back());
        kept_.pop_back();
        return object;
    }
    static void Give(std::unique_ptr<T> object)
    {
        if (!object) return;
        const std::lock_guard lock{mutex_};
        if (kept_.size() < kKept) kept_.push_back(std::move(object));
    }
    // Every kept object, each freed by a task of `pool`.
    static void Drop(Parallel::ThreadPool& pool)
    {
        std::vector<std::unique_ptr<T>> kept;
        {
            const std::lock_guard lock{mutex_};
            kept.swap(kept_);
        }
        for (std::unique_ptr<T>& object : kept)
            pool.Submit(
                [object = std::shared_ptr<T>{std::move(object)}]() mutable { object.reset(); });
    }

private:
    // As many as references finish at once, about.
    static constexpr std::size_t kKept = 16;
    static inline std::mutex mutex_;
    static inline std::vector<std::unique_ptr<T>> kept_;
};

// The lines of a block that ends in a newline, without their newlines.
std::string_view WithoutLastNewline(std::string_view block)
{
    if (!block.empty() && block.back() == '\n') block.remove_suffix(1);
    return block;
}

}  // namespace

void ClassifyWorker::DropRecycled(Parallel::ThreadPool& pool)
{
    Recycled<RtSwitchDetector>::Drop(pool);
    Recycled<IsoformJunctionFlags>::Drop(pool);
    Recycled<GeneKeyCounts>::Drop(pool);
}

void ReferenceText::Add(std::string&& block)
{
    if (block.empty()) return;
    bytes_ += block.size();
    blocks_.push_back(std::move(block));
}

void ReferenceText::Spill(System::ScratchFolder& folder)
{
    if (blocks_.empty()) return;
    file_ = folder.NewFile();
    BAM::TextFileWriter out{file_.string(), BAM::TextFileWriter::Compression::PLAIN};
    for (const std::string& block : blocks_)
        out.Write(WithoutLastNewline(block));
    out.Close();
    blocks_.clear();
    blocks_.shrink_to_fit();
}

void ReferenceText::CopyTo(const std::function<void(std::string_view lines)>& write) const
{
    if (file_.empty()) {
        for (const std::string& block : blocks_)
            write(WithoutLastNewline(block));
        return;
    }
    ForEachLine([&write](std::string& line) { write(line); });
}

void ReferenceText::ForEachLine(const std::function<void(std::string& line)>& visit) const
{
    std::string line;
    if (!file_.empty()) {
        BAM::LineReader in;
        if (!in.Open(file_.string()))
            Utility::ThrowFileError("", "open scratch table", file_.string(), errno);
        while (in.GetNext(line))
            visit(line);
        in.Close();
        return;
    }
    for (const std::string& block : blocks_) {
        std::string_view rest = block;
        while (!rest.empty()) {
            const std::size_t end = rest.find('\n');
            line.assign(rest.substr(0, end));
            visit(line);
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
    }
}

void ReferenceText::BlocksTo(std::vector<std::string_view>& out) const
{
    for (const std::string& block : blocks_)
        out.emplace_back(block);
}

void ReferenceText::WriteTo(Utility::OutputFile& file, std::size_t offset) const
{
    if (file_.empty()) {
        std::vector<std::string_view> blocks;
        BlocksTo(blocks);
        file.WriteBlocksAt(offset, blocks);
        return;
    }
    std::ifstream in{file_, std::ios::binary};
    if (!in) Utility::ThrowFileError("", "open scratch table", file_.string(), errno);
    std::string buffer(std::size_t{1} << 20, '\0');
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0) break;
        file.WriteAt(offset, std::string_view{buffer.data(), got});
        offset += got;
    }
    if (in.bad()) Utility::ThrowFileError("", "read scratch table", file_.string(), errno);
}

void ReferenceText::Clear() noexcept
{
    blocks_.clear();
    if (!file_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(file_, ignored);
        file_.clear();
    }
    bytes_ = 0;
}

ClassifyWorker::ClassifyWorker(std::string reference, int32_t number,
                               std::shared_ptr<const ClassifySettings> settings,
                               const BAM::WholeSequenceFetcher& fasta, AnnotationLoader& loader,
                               const std::optional<TviIndex>& cageIndex,
                               const std::optional<TviIndex>& coverageIndex,
                               std::shared_ptr<ClassifyReport> report,
                               std::shared_ptr<const FlncCounts> counts,
                               NovelGeneNumbers& novelGenes, System::ScratchFolder& scratchFolder,
                               Parallel::ThreadPool& pool, HeldText& held)
    : reference_{std::move(reference)}
    , fasta_{fasta}
    , settings_{std::move(settings)}
    , report_{std::move(report)}
    , counts_{std::move(counts)}
    , number_{number}
    , novelGenes_{novelGenes}
    , scratchFolder_{scratchFolder}
    , pool_{pool}
    , held_{held}
{
    pending_.reserve(kChunkSize);
    // An entry of no lines for a reference the file does not index, which
    // then reads as a reference without records.
    const auto entryOf = [this](const TviIndex& index) {
        const auto found = index.find(reference_);
        return found != index.end() ? found->second : TviIndexEntry{reference_, 0, 0};
    };
    if (!settings_->CagePeakFile.empty() && cageIndex) cageEntry_ = entryOf(*cageIndex);
    if (!settings_->CoverageFile.empty() && coverageIndex) coverageEntry_ = entryOf(*coverageIndex);
    if (loader.Has(reference_)) {
        // Its annotations start loading now, if no task has begun them.
        loader.Ask(reference_);
        annotationLoader_ = &loader;
    }
    sequenceLength_ = fasta.SequenceLength(reference_);
    if (Small()) {
        Load();
        return;
    }
    // Ahead of the chunks queued for earlier references: the reading
    // thread waits for this one.
    pool_.SubmitFirst([this] { Load(); });
}

ClassifyWorker::~ClassifyWorker() { ReleaseText(); }

void ClassifyWorker::ReleaseText() noexcept
{
    // Text held in memory no longer counts against the run's budget.
    held_.bytes.fetch_sub(std::exchange(heldCounted_, 0));
    classifications_.Clear();
    junctions_.Clear();
}

void ClassifyWorker::Load()
{
    // A large sequence is fetched in parts by the pool's idle threads too:
    // most of a fetch is mapping the fresh memory it fills, a page at a time.
    sequence_ = fasta_.SequenceBlockOf(reference_, &pool_);
    if (cageEntry_) peakSites_ = std::make_unique<PeakSites>(settings_->CagePeakFile, *cageEntry_);
    if (!settings_->PolyAFile.empty()) {
        motifs_ = std::make_unique<PolyAMotifList>(ReadPolyAMotifs(settings_->PolyAFile),
                                                   settings_->PolyASearchDistance);
    }
    if (counts_ && !counts_->IsSingleSample()) {
        sampleNames_ = counts_->SampleNames();
        for (const std::string& sample : sampleNames_)
            sampleTotals_[sample] = 0;
    }
    if (coverageEntry_)
        coverage_ = std::make_unique<JunctionCoverage>(settings_->CoverageFile, *coverageEntry_);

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
    annotations_ = std::make_unique<ReferenceAnnotations>(std::move(annotations));
    classifier_ = std::make_unique<IsoformClassifier>(
        *annotations_, ClassifierSettings{settings_->Window, settings_->UseGeneId});
    novelGeneAssigner_ = std::make_unique<NovelGeneAssigner>(*annotations_);
    geneAssigner_ = std::make_unique<GeneAssigner>(*annotations_);
    rowMaker_ =
        std::make_unique<JunctionRowMaker>(annotations_->spliceSites, settings_->CanonicalSites);
    repeatTest_ = std::make_unique<RtSwitchDetector>(RtSwitchParameters{
        settings_->RtsMinRepeatLength, settings_->RtsAllowMismatch, settings_->RtsWiggle});
    geneKeyCounts_ = Recycled<GeneKeyCounts>::Take();
    if (!geneKeyCounts_) geneKeyCounts_ = std::make_unique<GeneKeyCounts>();
    geneKeyCounts_->Clear();
    Loaded();
}

void ClassifyWorker::Loaded()
{
    std::vector<Chunk*> waiting;
    {
        const std::lock_guard lock{loadMutex_};
        loaded_ = true;
        waiting.swap(waitingChunks_);
    }
    loadedFlag_.store(true);
    // The load may end on a thread outside the pool (the loads ahead at
    // -j 1), whose end the pool's waiters would not hear of.
    pool_.Notify();
    // A chunk or two (most references of a genome of scaffolds) are
    // classified right here: a hand-over to another thread would cost more.
    if (waiting.size() <= kInlineChunks) {
        for (Chunk* chunk : waiting) {
            ClassifyChunk(*chunk);
            ChunkClassified(true);
        }
    } else {
        for (Chunk* chunk : waiting) {
            pool_.Submit([this, chunk] {
                ClassifyChunk(*chunk);
                ChunkClassified(true);
            });
        }
    }
    ChunkClassified(true);  // the load's share
}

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
    if (Small() && chunks_.empty() && loadedFlag_.load()) {
        // The whole reference is one chunk, and loaded: it is done here.
        auto chunk = std::make_unique<Chunk>();
        chunk->isoforms.swap(pending_);
        ClassifyChunk(*chunk);
        chunks_.push_back(std::move(chunk));
        ChunkClassified(true);  // the end marker's share: the last one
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
                isoform.id + "' on reference '" + reference_ +
                "' is noncontiguous with other records.\n\nUse 'tarsel sort <input>' to ensure "
                "isoforms are grouped properly.\n");
    }
    // A model made on another assembly can reach past its reference; the
    // sequence could not be read there, and the user must learn which.
    if (isoform.end > 0 && static_cast<std::size_t>(isoform.end) > sequenceLength_) {
        const int64_t line = LineOfIsoformPast(settings_->IsoformFile, isoform, sequenceLength_);
        Utility::RaiseAlarm(
            Utility::AlarmKind::FileFormatError,
            "isoform '" + isoform.id + "' ends at " + std::to_string(isoform.end) +
                ", past the end of reference '" + reference_ + "', which is " +
                std::to_string(sequenceLength_) +
                " bases long in the genome: was it made on another assembly?\n  file   : " +
                settings_->IsoformFile +
                (line > 0 ? "\n  line   : " + std::to_string(line) : std::string{}));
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
    auto chunk = std::make_unique<Chunk>();
    chunk->isoforms.swap(pending_);
    pending_.reserve(kChunkSize);
    Chunk* const submitted = chunk.get();
    chunks_.push_back(std::move(chunk));
    unclassified_.Add();
    bool waiting = false;
    bool full = false;
    {
        const std::lock_guard lock{loadMutex_};
        if (!loaded_) {
            // Loaded() submits it.
            waitingChunks_.push_back(submitted);
            waiting = true;
            full = waitingChunks_.size() >= kWaitingChunksPerThread * pool_.ThreadCount();
        }
    }
    if (waiting) {
        // Too much read ahead of a reference still loading: wait for it.
        if (full) pool_.WaitUntil([this] { return loadedFlag_.load(); });
        return;
    }
    pool_.SubmitWaiting([this, submitted] {
        ClassifyChunk(*submitted);
        ChunkClassified(true);
    });
}

void ClassifyWorker::ChunkClassified(bool onPool)
{
    if (!unclassified_.PartDone()) return;
    // Every chunk is in and classified: the chunk list is final. A task
    // goes straight on; the manager's thread hands the merge to the pool.
    if (onPool) {
        MergeReference();
    } else {
        pool_.Submit([this] { MergeReference(); });
    }
}

void ClassifyWorker::ClassifyChunk(Chunk& chunk) const
{
    ClassificationDraftFormatter& formatter = ThreadFormatterFor(sampleNames_);
    chunk.rows.reserve(chunk.isoforms.size());
    chunk.sampleCounts.assign(sampleNames_.size(), 0);
    chunk.rowCounts.reserve(chunk.isoforms.size() * sampleNames_.size());
    // Room for the chunk's text at once, from what the thread's last chunk
    // took per row and junction: growing it by doubling copied every row
    // about twice into fresh memory.
    thread_local std::size_t bytesPerRow = 256;
    thread_local std::size_t bytesPerJunction = 128;
    std::size_t junctionCount = 0;
    for (const Isoform& isoform : chunk.isoforms)
        junctionCount += isoform.junctions.size();
    chunk.classifications.Reserve(chunk.isoforms.size(),
                                  chunk.isoforms.size() * bytesPerRow * 9 / 8);
    chunk.junctionText.reserve(junctionCount * bytesPerJunction * 9 / 8);
    chunk.junctions.reserve(junctionCount);
    // Neighbouring isoforms share most junctions: each is tested once per
    // chunk.
    thread_local tsl::robin_map<uint64_t, bool> tested;
    tested.clear();
    for (Isoform& isoform : chunk.isoforms)
        ClassifyRow(std::move(isoform), chunk, formatter, tested);
    if (!chunk.rows.empty()) bytesPerRow = chunk.classifications.Bytes() / chunk.rows.size() + 1;
    if (junctionCount > 0) bytesPerJunction = chunk.junctionText.size() / junctionCount + 1;
    std::vector<Isoform>{}.swap(chunk.isoforms);
}

void ClassifyWorker::ClassifyRow(Isoform&& isoform, Chunk& chunk,
                                 ClassificationDraftFormatter& formatter,
                                 tsl::robin_map<uint64_t, bool>& tested) const
{
    ClassifyResult result =
        ClassifyIsoform(std::move(isoform), sequence_.View(), *classifier_, *novelGeneAssigner_,
                        *geneAssigner_, peakSites_.get(), motifs_.get());
    std::vector<Junction> junctions = rowMaker_->MakeJunctionRows(result.isoform, sequence_.View());
    Classification& classification = result.classification;
    Row& row = chunk.rows.emplace_back();
    row.idHash = static_cast<uint32_t>(std::hash<std::string>{}(classification.isoform));
    row.classifiedAllCanonical = classification.all_canonical;
    row.classifiedBite = classification.bite;
    SetWeakestJunction(junctions, classification);
    SetOwnFlags(junctions, classification, row, tested);
    if (!junctions.empty() && junctions.front().isoform != classification.isoform)
        chunk.ownRowsOnly = false;
    row.category = classification.structural_category;
    // A novel gene is named once the reference is complete.
    row.novelGene = TakesNovelGeneNumber(classification);
    ApplyFlncCounts(classification, chunk);
    if (!counts_ || counts_->IsSingleSample()) row.reads = SingleSampleReads(classification);
    chunk.classifications.Add(formatter, classification);
    AddJunctionRows(junctions, chunk, row);
}

void ClassifyWorker::AddJunctionRows(std::vector<Junction>& junctions, Chunk& chunk, Row& row) const
{
    row.junctionLine = static_cast<uint32_t>(chunk.junctionText.size());
    row.junctions = static_cast<uint32_t>(junctions.size());
    for (std::size_t n = 0; n < junctions.size(); ++n) {
        Junction& junction = junctions[n];
        if (coverage_) coverage_->AddTo(junction);
        chunk.junctions.push_back(JunctionFacts{
            .start = junction.genomic_start_coord,
            .end = junction.genomic_end_coord,
            .number = static_cast<uint32_t>(n + 1),
            .minus = junction.strand,
            .known = junction.junction_category == JunctionCategory::known,
            .canonical = junction.canonical,
            .bite = junction.bite_junction,
            .repeat = junction.RTS_junction.value_or(false),
        });
        junction.AppendLine({}, chunk.junctionText);
        chunk.junctionText += '\n';
    }
}

void ClassifyWorker::SetOwnFlags(std::vector<Junction>& junctions, Classification& classification,
                                 Row& row, tsl::robin_map<uint64_t, bool>& tested) const
{
    // Without junction rows the columns stay as they are.
    if (junctions.empty()) {
        classification.RTS_stage = std::nullopt;
        return;
    }
    bool allCanonical = true;
    bool anyBite = false;
    for (Junction& junction : junctions) {
        // Strand and both intron ends (1-based, so below 2^31) in one key.
        const uint64_t key = (uint64_t{static_cast<uint32_t>(junction.genomic_start_coord)} << 32 |
                              static_cast<uint32_t>(junction.genomic_end_coord)) ^
                             (junction.strand ? uint64_t{1} << 63 : 0);
        auto [found, isNew] = tested.try_emplace(key, false);
        if (isNew) {
            found.value() =
                repeatTest_->HasRepeat(sequence_.View(), junction.strand,
                                       junction.genomic_start_coord, junction.genomic_end_coord);
        }
        const bool repeat = found->second;
        junction.RTS_junction = repeat;
        row.repeat = row.repeat || repeat;
        allCanonical = allCanonical && junction.canonical;
        anyBite = anyBite || junction.bite_junction;
    }
    classification.RTS_stage = row.repeat;
    classification.all_canonical = allCanonical;
    classification.bite = anyBite;
}

void ClassifyWorker::RowJunctions(const Chunk& chunk, const Row& row, std::size_t firstFact,
                                  std::vector<Junction>& junctions)
{
    junctions.resize(row.junctions);
    std::string_view text = std::string_view{chunk.junctionText}.substr(row.junctionLine);
    for (std::size_t n = 0; n < row.junctions; ++n) {
        const JunctionFacts& facts = chunk.junctions[firstFact + n];
        Junction& junction = junctions[n];
        junction.isoform.assign(JunctionLineCell(text, JunctionColumn::isoform));
        junction.chrom.assign(JunctionLineCell(text, JunctionColumn::chrom));
        junction.strand = facts.minus;
        junction.junction_number = JunctionNumberName(facts.number);
        junction.genomic_start_coord = facts.start;
        junction.genomic_end_coord = facts.end;
        junction.canonical = facts.canonical;
        junction.bite_junction = facts.bite;
        text.remove_prefix(text.find('\n') + 1);
    }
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

bool ClassifyWorker::IdsDistinct() const
{
    std::size_t rows = 0;
    for (const auto& chunk : chunks_) {
        if (!chunk->ownRowsOnly) return false;
        rows += chunk->rows.size();
    }
    // Distinct hashes are distinct ids: only ids whose hash comes again
    // are compared.
    tsl::robin_set<uint32_t> seen;
    tsl::robin_set<uint32_t> again;
    seen.reserve(rows);
    for (const auto& chunk : chunks_) {
        for (const Row& row : chunk->rows)
            if (!seen.insert(row.idHash).second) again.insert(row.idHash);
    }
    if (again.empty()) return true;
    tsl::robin_set<std::string_view> ids;
    for (const auto& chunk : chunks_) {
        for (std::size_t i = 0; i < chunk->rows.size(); ++i) {
            if (again.contains(chunk->rows[i].idHash) &&
                !ids.insert(chunk->classifications.Id(i)).second) {
                return false;
            }
        }
    }
    return true;
}

void ClassifyWorker::MergeReference()
{
    std::size_t rows = 0;
    for (const auto& chunk : chunks_)
        rows += chunk->rows.size();
    // Each row's own flags are the answer when no other row shares its id:
    // only gene keys and novel genes need the whole reference. A large
    // reference checks its ids (and merges shared ones) on another thread
    // while its genes are merged here.
    if (rows < kRowsPerMergeShard) {
        mergeParts_.Reset(1);
        ownFlagsHold_ = IdsDistinct();
        if (!ownFlagsHold_) MergeByIds(rows);
    } else {
        mergeParts_.Reset(2);
        pool_.SubmitFirst([this, rows] {
            ownFlagsHold_ = IdsDistinct();
            if (!ownFlagsHold_) MergeByIds(rows);
            MergePartDone();
        });
    }
    MergeGenes();
    MergePartDone();
}

void ClassifyWorker::MergeByIds(std::size_t rows)
{
    std::size_t junctionRows = 0;
    for (const auto& chunk : chunks_) {
        chunk->places.resize(chunk->rows.size());
        junctionRows += chunk->junctions.size();
    }
    // One dominant reference spent most of its run in this merge on one
    // thread; small references merge here, without the hand-overs.
    const std::size_t shards =
        std::clamp<std::size_t>(rows / kRowsPerMergeShard, 1, pool_.ThreadCount());
    const RtSwitchParameters parameters{settings_->RtsMinRepeatLength, settings_->RtsAllowMismatch,
                                        settings_->RtsWiggle};
    for (std::size_t i = 0; i < shards; ++i) {
        auto detector = Recycled<RtSwitchDetector>::Take();
        if (detector) {
            detector->Reset(parameters);
        } else {
            detector = std::make_unique<RtSwitchDetector>(parameters);
        }
        auto flags = Recycled<IsoformJunctionFlags>::Take();
        if (!flags) flags = std::make_unique<IsoformJunctionFlags>();
        flags->Clear();
        rtSwitchDetectors_.push_back(std::move(detector));
        junctionFlags_.push_back(std::move(flags));
    }
    if (shards == 1) {
        rtSwitchDetectors_[0]->Reserve(rows, junctionRows);
        junctionFlags_[0]->Reserve(rows);
        MergeShard(0);
        return;
    }
    // The caller's part is still open, so the count cannot reach 0 here.
    mergeParts_.Add(shards);
    for (std::size_t i = 0; i < shards; ++i) {
        pool_.SubmitFirst([this, i, rows, junctionRows, shards] {
            // A shard's share, with room for the ids that do not spread
            // evenly; sized by the shard's task, as its maps are large.
            rtSwitchDetectors_[i]->Reserve(rows / shards * 9 / 8, junctionRows / shards * 9 / 8);
            junctionFlags_[i]->Reserve(rows / shards * 9 / 8);
            MergeShard(i);
            MergePartDone();
        });
    }
}

void ClassifyWorker::MergeShard(std::size_t shard)
{
    const std::size_t shards = rtSwitchDetectors_.size();
    RtSwitchDetector& repeats = *rtSwitchDetectors_[shard];
    IsoformJunctionFlags& flags = *junctionFlags_[shard];
    std::vector<Junction> junctions;
    for (const auto& chunk : chunks_) {
        std::size_t firstFact = 0;
        for (std::size_t i = 0; i < chunk->rows.size(); ++i) {
            const Row& row = chunk->rows[i];
            const std::size_t facts = std::exchange(firstFact, firstFact + row.junctions);
            if (row.idHash % shards != shard) continue;
            RowJunctions(*chunk, row, facts, junctions);
            const std::size_t repeatsPlace = repeats.AddJunctions(junctions);
            const std::size_t flagsPlace = flags.Add(junctions);
            // Completion looks the entries up by the row's own id.
            if (!junctions.empty() && junctions.front().isoform == chunk->classifications.Id(i))
                chunk->places[i] = {repeatsPlace, flagsPlace};
        }
    }
    repeats.Analyze(sequence_.View());
}

void ClassifyWorker::MergeGenes()
{
    // The whole reference in input order, once: novel genes get their
    // numbers within the reference, under which their gene keys count.
    int32_t novelGenes = 0;
    std::string name;
    for (const auto& chunk : chunks_) {
        chunk->firstNovelGene = novelGenes + 1;
        for (std::size_t i = 0; i < chunk->rows.size(); ++i) {
            const Row& row = chunk->rows[i];
            const bool fullSpliceMatch = row.category == StructuralCategory::FullSpliceMatch;
            if (row.novelGene) {
                name = NovelGeneName(++novelGenes);
                geneKeyCounts_->Add(name, fullSpliceMatch);
            } else {
                geneKeyCounts_->Add(chunk->classifications.GeneCell(i), fullSpliceMatch);
            }
        }
    }
    novelGeneCount_ = novelGenes;
}

void ClassifyWorker::MergePartDone()
{
    if (!mergeParts_.PartDone()) return;
    // Completion reads only the merge's results: the annotations and the
    // sequence go now, while the reference may yet wait for the numbering
    // of earlier ones, so that a later reference's sequence takes the same
    // memory.
    ReleaseReferenceData();
    // The run-wide numbers follow those of the references before this one
    // in the input; a reference without novel genes goes on at once.
    novelGenes_.Offer(number_, novelGeneCount_, [this](int32_t first) { StartCompletion(first); });
}

void ClassifyWorker::StartCompletion(int32_t firstNovelGene)
{
    firstNovelGene_ = firstNovelGene;
    if (chunks_.size() <= kInlineChunks) {
        for (const auto& chunk : chunks_)
            CompleteChunk(*chunk);
        Finish();
        return;
    }
    Parallel::RunParts(
        pool_, chunks_.size(), [this](std::size_t i) { CompleteChunk(*chunks_[i]); },
        [this] { Finish(); });
}

void ClassifyWorker::CompleteChunk(Chunk& chunk)
{
    thread_local std::vector<LateCells> late;
    thread_local std::vector<RtSwitchDetector::Entry> repeats;
    thread_local std::string buffer;
    FillLateCells(chunk, late, repeats);
    chunk.classifications.Complete(late, buffer);

    std::unique_ptr<RunSummary> part = report_->TakePart();
    // Multi-sample rows are counted only once the run has every sample's
    // total; the final merge counts them.
    const bool severalSamples = counts_ && !counts_->IsSingleSample();
    if (!severalSamples) TallyRows(chunk, late, *part);
    CompleteJunctions(chunk, repeats, *part);
    report_->GivePart(std::move(part));

    if (severalSamples) {
        chunk.sampleRows.reserve(chunk.rows.size());
        for (std::size_t i = 0; i < chunk.rows.size(); ++i) {
            const Row& row = chunk.rows[i];
            chunk.sampleRows.push_back({chunk.classifications.SampleRowOf(i), row.category,
                                        RtsStageOf(row.repeat, row.junctions, late[i])});
        }
    }
    std::vector<Row>{}.swap(chunk.rows);
    std::vector<JunctionFacts>{}.swap(chunk.junctions);
    std::vector<Chunk::Places>{}.swap(chunk.places);
}

void ClassifyWorker::FillLateCells(const Chunk& chunk, std::vector<LateCells>& late,
                                   std::vector<RtSwitchDetector::Entry>& repeats) const
{
    const bool mergedById = !ownFlagsHold_;
    late.assign(chunk.rows.size(), LateCells{});
    repeats.assign(mergedById ? chunk.rows.size() : 0, RtSwitchDetector::Entry{});
    std::string localName;
    Classification flags;  // the merged flags' scratch
    int32_t novelGene = chunk.firstNovelGene;
    for (std::size_t i = 0; i < chunk.rows.size(); ++i) {
        const Row& row = chunk.rows[i];
        LateCells& cells = late[i];
        // Gene keys count novel genes under their numbers within the
        // reference; the table names them by their run-wide ones.
        std::string_view key = chunk.classifications.GeneCell(i);
        if (row.novelGene) {
            localName = NovelGeneName(novelGene);
            key = localName;
            cells.novelGene = firstNovelGene_ + novelGene - 1;
            ++novelGene;
        }
        const std::optional<FsmClass> fsmClass = geneKeyCounts_->Find(key);
        // Every row's key was counted: a class is always found.
        if (!fsmClass) throw std::logic_error{"a gene key that was not counted"};
        cells.fsmClass = *fsmClass;
        if (mergedById) {
            const Chunk::Places& places = chunk.places[i];
            const RtSwitchDetector& detector =
                *rtSwitchDetectors_[row.idHash % rtSwitchDetectors_.size()];
            repeats[i] = places.repeats != RtSwitchDetector::kNoEntry
                             ? detector.EntryAt(places.repeats)
                             : detector.Find(std::string{chunk.classifications.Id(i)});
            cells.mergedFlags = MergedFlags(chunk, i, repeats[i], flags);
        }
    }
}

LateCells::Flags ClassifyWorker::MergedFlags(const Chunk& chunk, std::size_t row,
                                             const RtSwitchDetector::Entry& repeats,
                                             Classification& flags) const
{
    const Row& facts = chunk.rows[row];
    // all_canonical and bite of the id's junction rows taken together, or
    // as classified when the id has none.
    flags.isoform.assign(chunk.classifications.Id(row));
    flags.all_canonical = facts.classifiedAllCanonical;
    flags.bite = facts.classifiedBite;
    junctionFlags_[facts.idHash % junctionFlags_.size()]->ApplyAt(chunk.places[row].flags, flags);
    return {repeats.IsoformStatus(), flags.all_canonical, flags.bite};
}

void ClassifyWorker::TallyRows(const Chunk& chunk, std::span<const LateCells> late,
                               RunSummary& summary) const
{
    Classification tally;
    const ClassificationDraft& rows = chunk.classifications;
    const auto set = [](std::optional<std::string>& field, std::optional<std::string_view> cell) {
        if (cell) {
            field.emplace(*cell);
        } else {
            field.reset();
        }
    };
    for (std::size_t i = 0; i < chunk.rows.size(); ++i) {
        const Row& row = chunk.rows[i];
        tally.isoform.assign(rows.Id(i));
        tally.structural_category = row.category;
        set(tally.associated_gene, rows.Gene(i));
        set(tally.associated_transcript, rows.Transcript(i));
        tally.RTS_stage = RtsStageOf(row.repeat, row.junctions, late[i]);
        tally.FL.reset();
        tally.fl_assoc = row.reads;
        set(tally.cell_barcodes, rows.CellBarcodes(i));
        summary.TallyClassification(tally);
    }
}

void ClassifyWorker::CompleteJunctions(Chunk& chunk,
                                       std::span<const RtSwitchDetector::Entry> repeats,
                                       RunSummary& summary) const
{
    const bool mergedById = !repeats.empty();
    // Template switching of the id's rows taken together: each junction
    // row's flag is written anew, into the thread's buffer, which then
    // trades places with the chunk's text.
    thread_local std::string text;
    thread_local std::vector<Junction> junctions;
    if (mergedById) {
        text.clear();
        text.reserve(chunk.junctionText.size() + chunk.junctions.size());
    }
    Junction tally;
    std::size_t fact = 0;
    for (std::size_t i = 0; i < chunk.rows.size(); ++i) {
        const Row& row = chunk.rows[i];
        if (mergedById) {
            RowJunctions(chunk, row, fact, junctions);
            std::string_view rest = std::string_view{chunk.junctionText}.substr(row.junctionLine);
            for (Junction& junction : junctions) {
                junction.RTS_junction = repeats[i].JunctionStatus(junction.junction_number);
                const std::size_t end = rest.find('\n');
                AppendWithRtsJunction(rest.substr(0, end), junction.RTS_junction, text);
                text += '\n';
                rest.remove_prefix(end + 1);
            }
        }
        TallyJunctions(chunk, i, fact, mergedById ? &junctions : nullptr, tally, summary);
        fact += row.junctions;
    }
    if (mergedById) chunk.junctionText.swap(text);
}

void ClassifyWorker::TallyJunctions(const Chunk& chunk, std::size_t row, std::size_t firstFact,
                                    const std::vector<Junction>* merged, Junction& tally,
                                    RunSummary& summary) const
{
    for (std::size_t n = 0; n < chunk.rows[row].junctions; ++n) {
        const JunctionFacts& facts = chunk.junctions[firstFact + n];
        const bool repeat = merged ? (*merged)[n].RTS_junction.value_or(false) : facts.repeat;
        tally.junction_category = facts.known ? JunctionCategory::known : JunctionCategory::novel;
        tally.canonical = facts.canonical;
        tally.RTS_junction = repeat;
        // Only a template-switching junction is counted by name.
        if (repeat) {
            tally.isoform.assign(merged ? std::string_view{(*merged)[n].isoform}
                                        : chunk.classifications.Id(row));
            tally.junction_number = JunctionNumberName(facts.number);
        }
        summary.TallyJunction(tally);
    }
}

void ClassifyWorker::ApplyFlncCounts(Classification& row, Chunk& chunk) const
{
    if (!counts_) return;
    if (counts_->Contains(row.isoform)) report_->NoteCountedIsoform();
    if (counts_->IsSingleSample()) {
        const FlncCount count = counts_->Count(row.isoform, {});
        row.FL = count.count;
        row.fl_assoc = count.flAssoc;
        row.cell_barcodes = count.cellBarcodes;
        return;
    }
    // The per-sample cells wait for the run's totals: the counts are kept
    // beside the row's text.
    bool missing = false;
    int64_t sum = 0;
    for (std::size_t i = 0; i < sampleNames_.size(); ++i) {
        // An isoform the count table does not list has no reads, as in a
        // single-sample table; the run goes on.
        int32_t count = 0;
        try {
            count = counts_->Count(row.isoform, sampleNames_[i]).count;
        } catch (const std::out_of_range&) {
            missing = true;
        }
        chunk.rowCounts.push_back(count);
        chunk.sampleCounts[i] += count;
        sum += count;
    }
    if (missing) {
        HX_LOG_WARN << "Isoform " << row.isoform
                    << " is missing from the full-length count table; its counts are 0";
    }
    // The column holds 32 bits; a sum beyond them is refused rather than
    // written wrapped.
    if (sum > std::numeric_limits<int32_t>::max()) {
        throw std::runtime_error{"the full-length reads of isoform " + row.isoform +
                                 " over all samples (" + std::to_string(sum) +
                                 ") exceed the 32-bit fl_assoc column of " +
                                 settings_->ClassificationFile};
    }
    row.fl_assoc = static_cast<int32_t>(sum);
}

void ClassifyWorker::Finish()
{
    // Every other task of the reference has ended.
    std::size_t sampleRows = 0;
    for (const auto& chunk : chunks_)
        sampleRows += chunk->sampleRows.size();
    sampleRows_.reserve(sampleRows);
    rowCounts_.reserve(sampleRows * sampleNames_.size());
    for (const auto& chunk : chunks_) {
        for (std::size_t i = 0; i < sampleNames_.size(); ++i)
            sampleTotals_[sampleNames_[i]] += chunk->sampleCounts[i];
        classifications_.Add(chunk->classifications.TakeText());
        junctions_.Add(std::move(chunk->junctionText));
        sampleRows_.insert(sampleRows_.end(), chunk->sampleRows.begin(), chunk->sampleRows.end());
        rowCounts_.insert(rowCounts_.end(), chunk->rowCounts.begin(), chunk->rowCounts.end());
    }
    std::vector<std::unique_ptr<Chunk>>{}.swap(chunks_);
    ReleaseMergeData();

    // A several-samples table's facts and counts stay in memory until the
    // run's end: they count against the budget, so that the text spills
    // that much sooner and the run holds no more than its budget says.
    const std::size_t facts =
        sampleRows_.size() * sizeof(SampleRowFacts) + rowCounts_.size() * sizeof(int32_t);
    held_.bytes.fetch_add(facts);
    heldCounted_ = facts;
    const std::size_t bytes = classifications_.Bytes() + junctions_.Bytes();
    const std::string* const next = held_.writtenNext.load();
    if (held_.bytes.fetch_add(bytes) + bytes <= kHeldTextBytes ||
        (next != nullptr && *next == reference_)) {
        heldCounted_ += bytes;
    } else {
        held_.bytes.fetch_sub(bytes);
        classifications_.Spill(scratchFolder_);
        junctions_.Spill(scratchFolder_);
    }
    // Completion too may end outside a task of the pool (see Loaded); the
    // pool is reached without the worker, which may go once complete.
    Parallel::ThreadPool& pool = pool_;
    complete_.store(true);
    pool.Notify();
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
    coverage_.reset();
    repeatTest_.reset();
    // A later reference's sequence is read into the same memory.
    fasta_.Recycle(std::move(sequence_));
    sequence_ = BAM::SequenceBlock{};
}

void ClassifyWorker::ReleaseMergeData()
{
    for (auto& detector : rtSwitchDetectors_)
        Recycled<RtSwitchDetector>::Give(std::move(detector));
    for (auto& flags : junctionFlags_)
        Recycled<IsoformJunctionFlags>::Give(std::move(flags));
    std::vector<std::unique_ptr<RtSwitchDetector>>{}.swap(rtSwitchDetectors_);
    std::vector<std::unique_ptr<IsoformJunctionFlags>>{}.swap(junctionFlags_);
    Recycled<GeneKeyCounts>::Give(std::move(geneKeyCounts_));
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
