#include "classify/ClassifyWorker.h"

#include "classify/engine/ClassifyIsoform.h"
#include "io/evidence/PolyAMotifs.h"
#include "io/report/SummaryCounts.h"
#include "io/tables/CategoryNames.h"
#include "io/tables/ClassificationWriter.h"

#include <hxbam/text/LineReader.h>
#include <hxcopper/logging/Logger.h>
#include <hxcopper/utility/Alarm.h>
#include <hxcopper/utility/FileError.h>

#include <tsl/robin_set.h>

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <fstream>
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

// The cells of the classification table that completion rewrites or
// reads, by their place in a line.
struct TableColumns
{
    explicit TableColumns(const std::vector<std::string>& header)
    {
        const auto place = [&header](std::string_view name) -> std::optional<std::size_t> {
            const auto found = std::find(header.begin(), header.end(), name);
            if (found == header.end()) return std::nullopt;
            return static_cast<std::size_t>(found - header.begin());
        };
        const auto required = [&place](std::string_view name) {
            const std::optional<std::size_t> found = place(name);
            if (!found) throw std::logic_error{"no " + std::string{name} + " column"};
            return *found;
        };
        gene = required("associated_gene");
        transcript = required("associated_transcript");
        rtsStage = required("RTS_stage");
        allCanonical = required("all_canonical");
        bite = required("bite");
        fsmClass = required("FSM_class");
        cellBarcodes = place("cell_barcodes");
    }
    std::size_t gene = 0;
    std::size_t transcript = 0;
    std::size_t rtsStage = 0;
    std::size_t allCanonical = 0;
    std::size_t bite = 0;
    std::size_t fsmClass = 0;
    std::optional<std::size_t> cellBarcodes;
};

// The formatter of the calling thread, kept from chunk to chunk and from
// reference to reference: making one (a codec and a row of every column)
// costs about as much as formatting a chunk. Every reference of a run has
// the same samples, so it is made again only by a thread that serves
// another run (in the tests).
struct ThreadTable
{
    explicit ThreadTable(const std::vector<std::string>& sampleNames)
        : formatter{sampleNames}, columns{formatter.Header()}
    {}
    ClassificationFormatter formatter;
    TableColumns columns;
};

ThreadTable& ThreadTableFor(const std::vector<std::string>& sampleNames)
{
    thread_local std::unique_ptr<ThreadTable> table;
    if (!table || table->formatter.SampleNames() != sampleNames)
        table = std::make_unique<ThreadTable>(sampleNames);
    return *table;
}

// The cells of a line without its newline.
void SplitCells(std::string_view line, std::vector<std::string_view>& cells)
{
    cells.clear();
    while (true) {
        const std::size_t end = line.find('\t');
        cells.push_back(line.substr(0, end));
        if (end == std::string_view::npos) return;
        line.remove_prefix(end + 1);
    }
}

// A cell of a line, from its start on: the text up to the next tab.
std::string_view CellAt(std::string_view line, std::size_t cell)
{
    for (std::size_t i = 0; i < cell; ++i)
        line.remove_prefix(std::min(line.find('\t'), line.size() - 1) + 1);
    return line.substr(0, line.find('\t'));
}

// Flags as the tables write them.
std::string_view FlagText(const std::optional<bool>& flag, std::string_view absent)
{
    if (!flag) return absent;
    return *flag ? "TRUE" : "FALSE";
}
constexpr std::string_view kRtsStageUndecided = "????";
constexpr std::string_view kRtsJunctionUndecided = "?????";
constexpr std::string_view kAbsent = "NA";

std::string JunctionNumber(uint32_t number) { return "junction_" + std::to_string(number); }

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

void WriteAt(int fd, std::string_view bytes, std::size_t offset, const std::string& target)
{
    while (!bytes.empty()) {
        const ssize_t written =
            ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) continue;
            Utility::ThrowFileError("", "write", target, errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
        offset += static_cast<std::size_t>(written);
    }
}

void WriteBlocksAt(int fd, std::span<const std::string_view> blocks, std::size_t offset,
                   const std::string& target)
{
    constexpr std::size_t kMostAtOnce = 512;  // below every system's IOV_MAX
    std::vector<iovec> vectors;
    while (!blocks.empty()) {
        vectors.clear();
        for (const std::string_view block : blocks.first(std::min(blocks.size(), kMostAtOnce)))
            vectors.push_back({const_cast<char*>(block.data()), block.size()});
        const ssize_t written = ::pwritev(fd, vectors.data(), static_cast<int>(vectors.size()),
                                          static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) continue;
            Utility::ThrowFileError("", "write", target, errno);
        }
        // Past the blocks written whole; a block written in part goes on by
        // itself.
        auto left = static_cast<std::size_t>(written);
        offset += left;
        while (!blocks.empty() && left >= blocks.front().size()) {
            left -= blocks.front().size();
            blocks = blocks.subspan(1);
        }
        if (left > 0) {
            const std::string_view rest = blocks.front().substr(left);
            WriteAt(fd, rest, offset, target);
            offset += rest.size();
            blocks = blocks.subspan(1);
        }
    }
}

void ReferenceText::WriteTo(int fd, std::size_t offset, const std::string& target) const
{
    if (file_.empty()) {
        std::vector<std::string_view> blocks;
        BlocksTo(blocks);
        WriteBlocksAt(fd, blocks, offset, target);
        return;
    }
    std::ifstream in{file_, std::ios::binary};
    if (!in) Utility::ThrowFileError("", "open scratch table", file_.string(), errno);
    std::string buffer(std::size_t{1} << 20, '\0');
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0) break;
        WriteAt(fd, std::string_view{buffer.data(), got}, offset, target);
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
    annotationLoader_->Take(
        reference_, [this](LoadedAnnotations loaded) { Annotated(std::move(loaded).Take()); });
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
    unclassified_.fetch_add(1);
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
    if (unclassified_.fetch_sub(1) != 1) return;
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
    ThreadTable& table = ThreadTableFor(sampleNames_);
    const bool countReads = !counts_ || counts_->IsSingleSample();
    chunk.rows.reserve(chunk.isoforms.size());
    chunk.sampleCounts.assign(sampleNames_.size(), 0);
    // Room for the chunk's text at once, from what the thread's last chunk
    // took per row and junction: growing it by doubling copied every row
    // about twice into fresh memory.
    thread_local std::size_t bytesPerRow = 256;
    thread_local std::size_t bytesPerJunction = 128;
    std::size_t junctionCount = 0;
    for (const Isoform& isoform : chunk.isoforms)
        junctionCount += isoform.junctions.size();
    chunk.classificationText.reserve(chunk.isoforms.size() * bytesPerRow * 9 / 8);
    chunk.junctionText.reserve(junctionCount * bytesPerJunction * 9 / 8);
    chunk.junctions.reserve(junctionCount);
    // Neighbouring isoforms share most junctions: each is tested once per
    // chunk.
    thread_local tsl::robin_map<uint64_t, bool> tested;
    tested.clear();
    thread_local std::string line;
    thread_local std::vector<uint32_t> cells;
    const TableColumns& columns = table.columns;
    for (Isoform& isoform : chunk.isoforms) {
        ClassifyResult result =
            ClassifyIsoform(std::move(isoform), sequence_.View(), *classifier_, *novelGeneAssigner_,
                            *geneAssigner_, peakSites_.get(), motifs_.get());
        std::vector<Junction> junctions =
            rowMaker_->MakeJunctionRows(result.isoform, sequence_.View());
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
        row.novelGene = TakesNovelGeneNumber(classification);
        // A novel gene is named once the reference is complete.
        row.noGenes = !row.novelGene && !classification.associated_gene &&
                      classification.associated_genes.empty();
        row.noTranscripts =
            !classification.associated_transcript && classification.associated_transcripts.empty();
        ApplyFlncCounts(classification, chunk.sampleCounts);
        if (countReads) row.reads = SingleSampleReads(classification);
        // A letter in its place, rewritten once the whole reference is in.
        classification.FSM_class = FsmClass::A;

        table.formatter.Format(classification, line, cells);
        row.line = static_cast<uint32_t>(chunk.classificationText.size());
        row.idLength = cells[1] - 1;
        row.gene = cells[columns.gene];
        row.geneLength = cells[columns.gene + 1] - 1 - row.gene;
        row.transcript = cells[columns.transcript];
        row.fsmClass = cells[columns.fsmClass];
        if (columns.cellBarcodes) row.cellBarcodes = cells[*columns.cellBarcodes];
        chunk.classificationText += line;
        chunk.classificationText += '\n';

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
    if (!chunk.rows.empty()) bytesPerRow = chunk.classificationText.size() / chunk.rows.size() + 1;
    if (junctionCount > 0) bytesPerJunction = chunk.junctionText.size() / junctionCount + 1;
    std::vector<Isoform>{}.swap(chunk.isoforms);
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

std::string_view ClassifyWorker::IdOf(const Chunk& chunk, const Row& row)
{
    return std::string_view{chunk.classificationText}.substr(row.line, row.idLength);
}

void ClassifyWorker::RowJunctions(const Chunk& chunk, const Row& row, std::size_t firstFact,
                                  std::vector<Junction>& junctions)
{
    junctions.resize(row.junctions);
    std::string_view text = std::string_view{chunk.junctionText}.substr(row.junctionLine);
    for (std::size_t n = 0; n < row.junctions; ++n) {
        const JunctionFacts& facts = chunk.junctions[firstFact + n];
        Junction& junction = junctions[n];
        junction.isoform.assign(CellAt(text, 0));
        junction.chrom.assign(CellAt(text, 1));
        junction.strand = facts.minus;
        junction.junction_number = JunctionNumber(facts.number);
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
        for (const Row& row : chunk->rows) {
            if (again.contains(row.idHash) && !ids.insert(IdOf(*chunk, row)).second) return false;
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
        mergeParts_.store(1);
        ownFlagsHold_ = IdsDistinct();
        if (!ownFlagsHold_) MergeByIds(rows);
    } else {
        mergeParts_.store(2);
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
    mergeParts_.fetch_add(shards);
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
            if (!junctions.empty() && junctions.front().isoform == IdOf(*chunk, row))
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
        for (const Row& row : chunk->rows) {
            const bool fullSpliceMatch = row.category == StructuralCategory::FullSpliceMatch;
            if (row.novelGene) {
                name = "novelGene_" + std::to_string(++novelGenes);
                geneKeyCounts_->Add(name, fullSpliceMatch);
            } else {
                geneKeyCounts_->Add(std::string_view{chunk->classificationText}.substr(
                                        row.line + row.gene, row.geneLength),
                                    fullSpliceMatch);
            }
        }
    }
    novelGeneCount_ = novelGenes;
}

void ClassifyWorker::MergePartDone()
{
    if (mergeParts_.fetch_sub(1) != 1) return;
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
    uncompleted_.store(chunks_.size());
    if (chunks_.size() <= kInlineChunks) {
        for (const auto& chunk : chunks_)
            CompleteChunk(*chunk);
        Finish();
        return;
    }
    for (const auto& chunk : chunks_) {
        Chunk* const completing = chunk.get();
        pool_.Submit([this, completing] {
            CompleteChunk(*completing);
            if (uncompleted_.fetch_sub(1) == 1) Finish();
        });
    }
}

void ClassifyWorker::CompleteChunk(Chunk& chunk)
{
    const TableColumns& columns = ThreadTableFor(sampleNames_).columns;
    // Multi-sample rows are complete only once the merge has every
    // sample's total; the merge reports them.
    const bool reportRows = !counts_ || counts_->IsSingleSample();
    const bool mergedById = !ownFlagsHold_;
    // Without novel genes or shared ids, only FSM_class changes, a letter
    // for a letter: the text is rewritten in place. Otherwise it is
    // rewritten into the thread's buffer, which then trades places with the
    // chunk's, so that the next chunk is written into memory already in use.
    const bool inPlace = !mergedById && std::none_of(chunk.rows.begin(), chunk.rows.end(),
                                                     [](const Row& row) { return row.novelGene; });
    std::unique_ptr<RunSummary> part = report_->TakePart();
    RunSummary& summary = *part;
    thread_local std::string text;
    thread_local std::string junctionText;
    thread_local std::vector<std::string_view> cells;
    thread_local std::vector<std::string_view> junctionCells;
    thread_local std::vector<Junction> junctions;
    thread_local Classification tally;
    thread_local Junction tallyJunction;
    if (!inPlace) {
        text.clear();
        text.reserve(chunk.classificationText.size() + chunk.rows.size() * 8);
    }
    if (mergedById) {
        junctionText.clear();
        junctionText.reserve(chunk.junctionText.size() + chunk.junctions.size());
    }
    const auto cellFrom = [](std::string_view line, uint32_t start) {
        line.remove_prefix(start);
        return line.substr(0, line.find('\t'));
    };
    std::string localName;
    std::string runName;
    int32_t novelGene = chunk.firstNovelGene;
    std::size_t fact = 0;
    for (std::size_t i = 0; i < chunk.rows.size(); ++i) {
        const Row& row = chunk.rows[i];
        const std::size_t lineEnd = i + 1 < chunk.rows.size() ? chunk.rows[i + 1].line - 1
                                                              : chunk.classificationText.size() - 1;
        const std::string_view line =
            std::string_view{chunk.classificationText}.substr(row.line, lineEnd - row.line);
        const std::string_view id = line.substr(0, row.idLength);

        std::string_view gene = line.substr(row.gene, row.geneLength);
        std::string_view key = gene;
        if (row.novelGene) {
            localName = "novelGene_" + std::to_string(novelGene);
            runName = "novelGene_" + std::to_string(firstNovelGene_ + novelGene - 1);
            ++novelGene;
            key = localName;
            gene = runName;
        }
        const std::optional<FsmClass> fsmClass = geneKeyCounts_->Find(key);
        // Every row's key was counted: a class is always found.
        if (!fsmClass) throw std::logic_error{"a gene key that was not counted"};
        const std::string_view fsmLetter = FsmClassLetter(*fsmClass);

        std::optional<bool> rtsStage;
        if (row.junctions > 0) rtsStage = row.repeat;
        RtSwitchDetector::Entry repeats;
        if (mergedById) {
            const std::size_t shard = row.idHash % rtSwitchDetectors_.size();
            const Chunk::Places& places = chunk.places[i];
            const RtSwitchDetector& detector = *rtSwitchDetectors_[shard];
            tally.isoform.assign(id);
            repeats = places.repeats != RtSwitchDetector::kNoEntry
                          ? detector.EntryAt(places.repeats)
                          : detector.Find(tally.isoform);
            rtsStage = repeats.IsoformStatus();
            tally.all_canonical = row.classifiedAllCanonical;
            tally.bite = row.classifiedBite;
            junctionFlags_[shard]->ApplyAt(places.flags, tally);
            SplitCells(line, cells);
            for (std::size_t c = 0; c < cells.size(); ++c) {
                if (c > 0) text += '\t';
                if (c == columns.gene) {
                    text += gene;
                } else if (c == columns.fsmClass) {
                    text += fsmLetter;
                } else if (c == columns.rtsStage) {
                    text += FlagText(rtsStage, kRtsStageUndecided);
                } else if (c == columns.allCanonical) {
                    text += tally.all_canonical
                                ? (*tally.all_canonical ? "canonical" : "noncanonical")
                                : kAbsent;
                } else if (c == columns.bite) {
                    text += FlagText(tally.bite, kAbsent);
                } else {
                    text += cells[c];
                }
            }
            text += '\n';
        } else if (inPlace) {
            chunk.classificationText[row.line + row.fsmClass] = fsmLetter.front();
        } else {
            // The gene cell comes before FSM_class, whose text is a letter.
            text += line.substr(0, row.gene);
            text += gene;
            text +=
                line.substr(row.gene + row.geneLength, row.fsmClass - row.gene - row.geneLength);
            text += fsmLetter;
            text += line.substr(row.fsmClass + 1);
            text += '\n';
        }

        if (reportRows) {
            tally.isoform.assign(id);
            tally.structural_category = row.category;
            if (row.noGenes) {
                tally.associated_gene.reset();
            } else {
                tally.associated_gene.emplace(gene);
            }
            if (row.noTranscripts) {
                tally.associated_transcript.reset();
            } else {
                tally.associated_transcript.emplace(cellFrom(line, row.transcript));
            }
            tally.RTS_stage = rtsStage;
            tally.FL.reset();
            tally.fl_assoc = row.reads;
            if (columns.cellBarcodes) {
                tally.cell_barcodes.emplace(cellFrom(line, row.cellBarcodes));
            } else {
                tally.cell_barcodes.reset();
            }
            summary.TallyClassification(tally);
        }

        if (mergedById) {
            // Template switching of the id's rows taken together: each
            // junction row's flag is rewritten.
            RowJunctions(chunk, row, fact, junctions);
            std::string_view rest = std::string_view{chunk.junctionText}.substr(row.junctionLine);
            for (Junction& junction : junctions) {
                junction.RTS_junction = repeats.JunctionStatus(junction.junction_number);
                const std::size_t end = rest.find('\n');
                SplitCells(rest.substr(0, end), junctionCells);
                rest.remove_prefix(end + 1);
                const auto rtsCell = static_cast<std::size_t>(JunctionColumn::RTS_junction);
                for (std::size_t c = 0; c < junctionCells.size(); ++c) {
                    if (c > 0) junctionText += '\t';
                    junctionText += c == rtsCell
                                        ? FlagText(junction.RTS_junction, kRtsJunctionUndecided)
                                        : junctionCells[c];
                }
                junctionText += '\n';
            }
        }
        for (std::size_t n = 0; n < row.junctions; ++n) {
            const JunctionFacts& facts = chunk.junctions[fact + n];
            const bool repeat =
                mergedById ? junctions[n].RTS_junction.value_or(false) : facts.repeat;
            tallyJunction.junction_category =
                facts.known ? JunctionCategory::known : JunctionCategory::novel;
            tallyJunction.canonical = facts.canonical;
            tallyJunction.RTS_junction = repeat;
            // Only a template-switching junction is counted by name.
            if (repeat) {
                tallyJunction.isoform.assign(mergedById ? std::string_view{junctions[n].isoform}
                                                        : id);
                tallyJunction.junction_number = JunctionNumber(facts.number);
            }
            summary.TallyJunction(tallyJunction);
        }
        fact += row.junctions;
    }
    report_->GivePart(std::move(part));
    if (!inPlace) chunk.classificationText.swap(text);
    if (mergedById) chunk.junctionText.swap(junctionText);
    std::vector<Row>{}.swap(chunk.rows);
    std::vector<JunctionFacts>{}.swap(chunk.junctions);
    std::vector<Chunk::Places>{}.swap(chunk.places);
}

void ClassifyWorker::ApplyFlncCounts(Classification& row, std::vector<int64_t>& sampleCounts) const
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
    for (std::size_t i = 0; i < sampleNames_.size(); ++i) {
        const std::string& sample = sampleNames_[i];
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
        sampleCounts[i] += count;
    }
    if (missing) {
        HX_LOG_WARN << "Isoform " << row.isoform
                    << " is missing from the full-length count table; its counts are 0";
    }
}

void ClassifyWorker::Finish()
{
    // Every other task of the reference has ended.
    for (const auto& chunk : chunks_) {
        for (std::size_t i = 0; i < sampleNames_.size(); ++i)
            sampleTotals_[sampleNames_[i]] += chunk->sampleCounts[i];
        classifications_.Add(std::move(chunk->classificationText));
        junctions_.Add(std::move(chunk->junctionText));
    }
    std::vector<std::unique_ptr<Chunk>>{}.swap(chunks_);
    ReleaseMergeData();

    const std::size_t bytes = classifications_.Bytes() + junctions_.Bytes();
    const std::string* const next = held_.writtenNext.load();
    if (held_.bytes.fetch_add(bytes) + bytes <= kHeldTextBytes ||
        (next != nullptr && *next == reference_)) {
        heldCounted_ = bytes;
    } else {
        held_.bytes.fetch_sub(bytes);
        classifications_.Spill(scratchFolder_);
        junctions_.Spill(scratchFolder_);
    }
    complete_.store(true);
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
