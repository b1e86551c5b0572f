#include "classify/ClassifyTables.h"

#include "io/tables/ClassificationDraft.h"
#include "io/tables/ClassificationWriter.h"
#include "io/tables/JunctionWriter.h"

#include <hxbam/text/TextFileWriter.h>
#include <hxcopper/parallel/Countdown.h>
#include <hxcopper/parallel/SerialQueue.h>
#include <hxcopper/publication/FileTargets.h>
#include <hxcopper/publication/OutputFile.h>
#include <hxcopper/utility/StringUtils.h>

#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <utility>

namespace Helvix {
namespace Transcript {
namespace {

// The two tables, in the order they are made.
constexpr std::size_t kClassificationTable = 0;
constexpr std::size_t kJunctionTable = 1;
constexpr std::size_t kTables = 2;

// Small references' rows are gathered per table and written a MiB at a
// time: a write per scaffold cost a thread's wake-up and a system call each,
// more than the scaffold's rows. They are gathered as the references' own
// text, written from there with one system call, and each reference drops
// its text once every table has it: copying them into one buffer first kept
// the thread that reads the input busy. Completed several-samples rows are
// written in blocks of the same size.
constexpr std::size_t kGatheredBytes = std::size_t{1} << 20;

}  // namespace

struct ClassifyTables::Share
{
    Share(ReferenceTables of, std::size_t heldBytes, std::size_t waitingBytes)
        : tables{std::move(of)}, held{heldBytes}, waiting{waitingBytes}, unwritten{kTables}
    {}

    const BAM::SpillText& TextOf(std::size_t table) const
    {
        return table == kJunctionTable ? tables.junctions : tables.classifications;
    }

    ReferenceTables tables;
    // The bytes of it counted in heldBytes_, and those of its text that
    // wait for their turn in memory (counted in heldText_ too).
    std::size_t held = 0;
    std::size_t waiting = 0;
    // Tables that have not yet written its text: the last drops it.
    Parallel::Countdown unwritten;
    // The tables it was appended to (under the tables' lock), and where
    // each table's file holds its text once written (offset, bytes): set
    // by the table's writes, read once they are idle.
    std::array<bool, kTables> appended{};
    std::array<std::optional<std::pair<std::size_t, std::size_t>>, kTables> at;
};

// One table as it is written: its header, then the shares' rows in name
// order, appended by the tasks of one SerialQueue (writes into one file take
// its inode's lock in turn, and several writers to it would only spin on
// that lock).
struct ClassifyTables::Out
{
    Out(std::size_t which, Parallel::ThreadPool& pool) : table{which}, writes{pool} {}

    // Appends `bytes` (whole lines) at the end of what is written; a task
    // of the queue.
    void Emit(std::string_view bytes)
    {
        if (bytes.empty()) return;
        if (lines) {
            lines->Write(bytes.substr(0, bytes.size() - 1));
            return;
        }
        file->WriteAt(offset, bytes);
        file->StartWriteback(offset, bytes.size());
        offset += bytes.size();
    }

    const std::size_t table;
    // A regular file, written at offsets; or a pipe or terminal, which
    // takes its lines in order.
    std::unique_ptr<Utility::OutputFile> file;
    std::unique_ptr<BAM::TextFileWriter> lines;
    Parallel::SerialQueue writes;
    // Where the next rows go: the queue's tasks alone.
    std::size_t offset = 0;
    // The last share appended (a key of shares_), if any.
    const std::string* last = nullptr;
    // Small texts waiting to be written together, and their shares.
    std::vector<Share*> gathered;
    std::size_t gatheredBytes = 0;
};

ClassifyTables::ClassifyTables(ClassifyRun& run, const std::optional<TviIndex>& isoformIndex,
                               std::size_t heldBytes)
    : run_{run}
    , sampleNames_{run.SeveralSamples() ? run.Counts()->SampleNames() : std::vector<std::string>{}}
    , heldBudget_{heldBytes}
{
    outs_.resize(kTables);
    // Without an index the order is known only at the end; a pipe or a
    // terminal could not be written again if a reference came out of it.
    if (!isoformIndex) return;
    const ClassifySettings& settings = run.Settings();
    for (const std::string* path : {&settings.ClassificationFile, &settings.JunctionFile}) {
        if (Utility::IsSpecialFile(*path)) return;
    }
    for (const auto& [name, entry] : *isoformIndex)
        expected_.push_back(name);
    // The tables' order is that of the shares' map.
    std::sort(expected_.begin(), expected_.end());
    streaming_ = true;
}

ClassifyTables::~ClassifyTables()
{
    for (auto& [reference, share] : shares_)
        Release(share);
}

void ClassifyTables::Release(Share& share) noexcept
{
    heldBytes_.fetch_sub(std::exchange(share.held, 0));
    heldText_.fetch_sub(std::exchange(share.waiting, 0));
    share.tables.classifications.Clear();
    share.tables.junctions.Clear();
}

bool ClassifyTables::AwaitsTotals(std::size_t table) const
{
    return table == kClassificationTable && !sampleNames_.empty();
}

void ClassifyTables::NewReference(const std::string& reference)
{
    const std::lock_guard lock{mutex_};
    if (!streaming_ || std::binary_search(expected_.begin(), expected_.end(), reference)) return;
    // A reference the index does not list (an index out of date) takes its
    // place in the order, unless the tables are past it already: then they
    // are written again at the end.
    if (settled_ > 0 && reference < expected_[settled_ - 1]) {
        streaming_ = false;
        return;
    }
    expected_.insert(std::lower_bound(expected_.begin() + static_cast<std::ptrdiff_t>(settled_),
                                      expected_.end(), reference),
                     reference);
}

void ClassifyTables::Skip(const std::string& reference)
{
    const std::lock_guard lock{mutex_};
    skipped_.insert(reference);
    AppendSettledLocked();
}

void ClassifyTables::Add(ReferenceTables tables)
{
    // A several-samples table's facts and counts stay in memory until the
    // run's end: they count against the budget, so that the text spills
    // that much sooner and the run holds no more than its budget says.
    const std::size_t facts = tables.FactBytes();
    bool next = false;
    {
        const std::lock_guard lock{mutex_};
        next = streaming_ && settled_ < expected_.size() && expected_[settled_] == tables.reference;
    }
    std::size_t held = facts;
    std::size_t waiting = 0;
    heldBytes_.fetch_add(facts);
    for (std::size_t table = 0; table < kTables; ++table) {
        BAM::SpillText& text = table == kJunctionTable ? tables.junctions : tables.classifications;
        const std::size_t bytes = text.Bytes();
        if (bytes == 0) continue;
        // The next share is written at once, but for a table that waits for
        // the run's totals: its rows wait like every other's.
        const bool writtenNow = next && !AwaitsTotals(table);
        if (heldBytes_.fetch_add(bytes) + bytes <= heldBudget_ || writtenNow) {
            held += bytes;
            if (!writtenNow) waiting += bytes;
            continue;
        }
        heldBytes_.fetch_sub(bytes);
        text.Spill(run_.Scratch());
        text.CloseFile();
    }
    if (waiting > 0) {
        const std::size_t now = heldText_.fetch_add(waiting) + waiting;
        std::size_t peak = peakHeldText_.load();
        while (now > peak && !peakHeldText_.compare_exchange_weak(peak, now)) {}
    }
    const std::lock_guard lock{mutex_};
    std::string reference = tables.reference;
    shares_.try_emplace(std::move(reference), std::move(tables), held, waiting);
    AppendSettledLocked();
}

void ClassifyTables::WriteLeft()
{
    const std::lock_guard lock{mutex_};
    AppendSettledLocked();
    for (const auto& out : outs_) {
        if (out) FlushLocked(*out);
    }
}

void ClassifyTables::Finish()
{
    // Every share has come: nothing else touches the order any more.
    Parallel::ThreadPool& pool = run_.Pool();
    WriteLeft();
    pool.WaitUntil([this] { return Idle(); });
    {
        const std::lock_guard lock{mutex_};
        final_ = true;
        if (!streaming_ && std::any_of(outs_.begin(), outs_.end(),
                                       [](const auto& out) { return out != nullptr; })) {
            // Written past a reference that came out of the index's order:
            // the tables start again, copying what is written already.
            earlier_ = std::move(outs_);
            outs_.clear();
            outs_.resize(kTables);
            startedAgain_ = true;
        }
        if (!sampleNames_.empty()) {
            // A sample's TPM denominator: its reads over the isoforms
            // classified in this run, not the count table's total.
            totals_.assign(sampleNames_.size(), 0);
            for (const auto& [reference, share] : shares_)
                for (std::size_t i = 0; i < sampleNames_.size(); ++i)
                    totals_[i] += share.tables.sampleTotals.at(i);
        }
        AppendSettledLocked();
    }
    pool.WaitUntil([this] { return Idle(); });
    for (const auto& out : outs_) {
        if (out->lines) {
            out->lines->Close();
        } else {
            out->file->Commit();
        }
    }
    earlier_.clear();  // the files written first go
}

bool ClassifyTables::Idle() const
{
    for (const auto* outs : {&outs_, &earlier_}) {
        for (const auto& out : *outs) {
            if (out && !out->writes.Idle()) return false;
        }
    }
    return true;
}

void ClassifyTables::AppendSettledLocked()
{
    if (final_) {
        // Every share's turn has come, in the shares' (name) order, after
        // what each table has.
        for (std::size_t table = 0; table < kTables; ++table) {
            Out& out = OpenLocked(table);
            auto share = out.last ? shares_.upper_bound(*out.last) : shares_.begin();
            for (; share != shares_.end(); ++share) {
                AppendLocked(out, share->second);
                out.last = &share->first;
            }
            FlushLocked(out);
        }
        return;
    }
    if (!streaming_) return;
    while (settled_ < expected_.size()) {
        const std::string& name = expected_[settled_];
        if (!skipped_.contains(name)) {
            const auto share = shares_.find(name);
            // Not come yet: the order waits for it.
            if (share == shares_.end()) return;
            for (std::size_t table = 0; table < kTables; ++table) {
                if (AwaitsTotals(table)) continue;
                Out& out = OpenLocked(table);
                AppendLocked(out, share->second);
                out.last = &share->first;
            }
        }
        ++settled_;
    }
}

ClassifyTables::Out& ClassifyTables::OpenLocked(std::size_t table)
{
    if (outs_[table]) return *outs_[table];
    const ClassifySettings& settings = run_.Settings();
    auto out = std::make_unique<Out>(table, run_.Pool());
    const bool junctions = table == kJunctionTable;
    const std::string& path = junctions ? settings.JunctionFile : settings.ClassificationFile;
    std::string header = junctions
                             ? JunctionHeaderLine({})
                             : Utility::Join(ClassificationFormatter{sampleNames_}.Header(), '\t');
    if (Utility::IsSpecialFile(path)) {
        out->lines = std::make_unique<BAM::TextFileWriter>(path);
        out->lines->Write(header);
    } else {
        header += '\n';
        out->file = std::make_unique<Utility::OutputFile>(path, run_.Outputs());
        out->file->WriteAt(0, header);
        out->offset = header.size();
    }
    outs_[table] = std::move(out);
    return *outs_[table];
}

void ClassifyTables::AppendLocked(Out& out, Share& share)
{
    const std::size_t table = out.table;
    const Out* earlier = earlier_.empty() ? nullptr : earlier_[table].get();
    if (earlier && share.appended[table]) {
        // Written before the tables started again: copied from there.
        if (!share.at[table]) return;  // no rows
        FlushLocked(out);
        out.writes.Submit([&out, earlier, from = *share.at[table]] {
            out.file->CopyAt(out.offset, *earlier->file, from.first, from.second);
            out.offset += from.second;
        });
        return;
    }
    share.appended[table] = true;
    if (AwaitsTotals(table)) {
        out.writes.Submit([this, &out, &share] {
            WriteCompletedRows(out, share.tables);
            if (share.unwritten.PartDone()) Release(share);
        });
        return;
    }
    const BAM::SpillText& text = share.TextOf(table);
    if (text.Bytes() == 0) {
        if (share.unwritten.PartDone()) Release(share);
        return;
    }
    // Small texts join the table's gathered rows; a large one (or one in a
    // scratch file, or for a pipe) is written by a task of its own, after
    // what was gathered before it.
    if (out.file && text.InMemory() && text.Bytes() < kGatheredBytes) {
        out.gathered.push_back(&share);
        out.gatheredBytes += text.Bytes();
        if (out.gatheredBytes >= kGatheredBytes) FlushLocked(out);
        return;
    }
    FlushLocked(out);
    out.writes.Submit([this, &out, &share, &text] {
        if (out.lines) {
            text.CopyTo([&out](std::string_view lines) { out.lines->Write(lines); });
        } else {
            text.WriteTo(*out.file, out.offset);
            out.file->StartWriteback(out.offset, text.Bytes());
            share.at[out.table].emplace(out.offset, text.Bytes());
            out.offset += text.Bytes();
        }
        if (share.unwritten.PartDone()) Release(share);
    });
}

void ClassifyTables::FlushLocked(Out& out)
{
    if (out.gathered.empty()) return;
    out.writes.Submit([this, &out, shares = std::exchange(out.gathered, {}),
                       bytes = std::exchange(out.gatheredBytes, 0)] {
        std::vector<std::string_view> blocks;
        std::size_t offset = out.offset;
        for (Share* share : shares) {
            const BAM::SpillText& text = share->TextOf(out.table);
            text.BlocksTo(blocks);
            share->at[out.table].emplace(offset, text.Bytes());
            offset += text.Bytes();
        }
        out.file->WriteBlocksAt(out.offset, blocks);
        out.file->StartWriteback(out.offset, bytes);
        out.offset += bytes;
        for (Share* share : shares) {
            if (share->unwritten.PartDone()) Release(*share);
        }
    });
}

void ClassifyTables::WriteCompletedRows(Out& out, const ReferenceTables& tables) const
{
    // The rows are written a block at a time, so that a large reference's
    // rows are not held twice.
    std::string block;
    std::vector<SampleCells> cells(sampleNames_.size());
    std::string line;
    // What the summary reads of a row, reused from row to row.
    Classification tally;
    tally.FL_by_sample.emplace();
    tally.FL_TPM_by_sample.emplace();
    ClassifyReport& report = *run_.Report();
    std::size_t row = 0;
    tables.classifications.ForEachLine([&](std::string& text) {
        const SampleRowFacts& facts = tables.sampleRows.at(row);
        const std::span<const int32_t> counts = tables.RowCounts(row);
        ++row;
        for (std::size_t i = 0; i < sampleNames_.size(); ++i) {
            cells[i] = SampleCellsOf<float>(counts[i], totals_[i]);
            (*tally.FL_by_sample)[sampleNames_[i]] = counts[i];
            (*tally.FL_TPM_by_sample)[sampleNames_[i]] = cells[i].tpm;
        }
        facts.cells.Write(text, cells, line);
        block += line;
        block += '\n';
        if (block.size() >= kGatheredBytes) {
            out.Emit(block);
            block.clear();
        }
        tally.structural_category = facts.category;
        tally.associated_gene.emplace(facts.cells.GeneCell(text));
        tally.associated_transcript.emplace(facts.cells.TranscriptCell(text));
        tally.RTS_stage = facts.rtsStage;
        report.AddClassification(tally);
    });
    out.Emit(block);
}

}  // namespace Transcript
}  // namespace Helvix
