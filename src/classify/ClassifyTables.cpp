#include "classify/ClassifyTables.h"

#include "io/tables/ClassificationDraft.h"
#include "io/tables/ClassificationWriter.h"
#include "io/tables/JunctionWriter.h"

#include <hxbam/text/TextFileWriter.h>
#include <hxcopper/parallel/Countdown.h>
#include <hxcopper/parallel/SerialQueue.h>
#include <hxcopper/utility/FileTargets.h>
#include <hxcopper/utility/OutputFile.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace Helvix {
namespace Transcript {

struct ClassifyTables::StreamedTables
{
    std::vector<Table> tables;
    // Every reference of the isoform index, in the tables' (name) order;
    // expected[next] is the next to write.
    std::vector<std::string> expected;
    std::size_t next = 0;
    std::vector<std::string> written;  // references written, in order
    // Where each written reference's text lies in each table file.
    std::map<std::string, std::vector<std::pair<std::size_t, std::size_t>>> ranges;
    bool broken = false;  // a reference the index does not list came
    std::vector<std::unique_ptr<Utility::OutputFile>> files;  // made at the first write
    std::vector<std::size_t> offsets;                         // where each table goes on
    // The writes of each table, one at a time in the order given: writes
    // into one file take its inode's lock in turn, and several writers to
    // it would only spin on that lock.
    std::vector<std::unique_ptr<Parallel::SerialQueue>> writes;

    // Small references' rows are gathered per table and written a MiB at a
    // time: a write per scaffold cost a thread's wake-up and a system call
    // each, more than the scaffold's rows. They are gathered as the
    // references' own text, written from there with one system call, and
    // each reference drops its text once every table has it: copying them
    // into one buffer first kept the thread that reads the input busy.
    static constexpr std::size_t kGatheredBytes = std::size_t{1} << 20;
    // A reference's tables not yet written: the last write drops its text.
    struct Unwritten
    {
        Unwritten(ClassifyTables& of, Share& its) : owner{of}, share{its} {}
        ClassifyTables& owner;
        Share& share;
        Parallel::Countdown tables;
        void Done()
        {
            if (tables.PartDone()) owner.Release(share);
        }
    };

    struct Gathered
    {
        std::vector<const BAM::SpillText*> texts;
        std::vector<std::shared_ptr<Unwritten>> owners;
        std::size_t bytes = 0;
        std::size_t offset = 0;
    };
    std::vector<Gathered> gathered;

    // The reference written next, if any.
    const std::string* Next() const
    {
        return !broken && next < expected.size() ? &expected[next] : nullptr;
    }
    bool Idle() const
    {
        return std::all_of(writes.begin(), writes.end(),
                           [](const auto& queue) { return queue->Idle(); });
    }
};

ClassifyTables::ClassifyTables(const ClassifySettings& settings,
                               std::vector<std::string> sampleNames, ClassifyReport& report,
                               Parallel::ThreadPool& pool, System::ScratchFolder& scratch,
                               Utility::Publication* publication)
    : settings_{settings}
    , sampleNames_{std::move(sampleNames)}
    , report_{report}
    , pool_{pool}
    , scratch_{scratch}
    , publication_{publication}
{}

ClassifyTables::~ClassifyTables()
{
    for (auto& [reference, share] : shares_)
        Release(share);
}

void ClassifyTables::Release(Share& share) noexcept
{
    heldBytes_.fetch_sub(std::exchange(share.held, 0));
    share.tables.classifications.Clear();
    share.tables.junctions.Clear();
}

void ClassifyTables::Start(const std::optional<TviIndex>& isoformIndex)
{
    // With TPMs every row waits for the run's totals; pipes and terminals
    // take their lines in order at the end.
    if (SeveralSamples()) return;
    std::vector<Table> tables = FinalTables();
    for (const Table& table : tables) {
        if (Utility::IsSpecialFile(table.path)) return;
    }
    // Without an index the tables come at the end.
    if (!isoformIndex) return;
    auto streamed = std::make_unique<StreamedTables>();
    streamed->tables = std::move(tables);
    for (const auto& [name, entry] : *isoformIndex)
        streamed->expected.push_back(name);
    // The tables' order is that of the shares' map.
    std::sort(streamed->expected.begin(), streamed->expected.end());
    const std::lock_guard lock{mutex_};
    streamed_ = std::move(streamed);
}

void ClassifyTables::NewReference(const std::string& reference)
{
    const std::lock_guard lock{mutex_};
    if (streamed_ &&
        !std::binary_search(streamed_->expected.begin(), streamed_->expected.end(), reference)) {
        // Its place in the tables may lie before what is written already.
        streamed_->broken = true;
    }
}

void ClassifyTables::Skip(const std::string& reference)
{
    const std::lock_guard lock{mutex_};
    skipped_.insert(reference);
    WriteSettledLocked();
}

void ClassifyTables::Add(ReferenceTables tables)
{
    // A several-samples table's facts and counts stay in memory until the
    // run's end: they count against the budget, so that the text spills
    // that much sooner and the run holds no more than its budget says.
    const std::size_t facts = tables.FactBytes();
    const std::size_t bytes = tables.classifications.Bytes() + tables.junctions.Bytes();
    bool next = false;
    {
        const std::lock_guard lock{mutex_};
        next = streamed_ && streamed_->Next() && *streamed_->Next() == tables.reference;
    }
    std::size_t held = facts;
    heldBytes_.fetch_add(facts);
    if (heldBytes_.fetch_add(bytes) + bytes <= kHeldBytes || next) {
        held += bytes;
    } else {
        heldBytes_.fetch_sub(bytes);
        for (BAM::SpillText* text : {&tables.classifications, &tables.junctions}) {
            if (text->Bytes() == 0) continue;
            text->Spill(scratch_);
            text->CloseFile();
        }
    }
    const std::lock_guard lock{mutex_};
    std::string reference = tables.reference;
    shares_.emplace(std::move(reference), Share{std::move(tables), held});
    WriteSettledLocked();
}

void ClassifyTables::WriteLeft()
{
    const std::lock_guard lock{mutex_};
    if (!streamed_) return;
    WriteSettledLocked();
    for (std::size_t i = 0; i < streamed_->gathered.size(); ++i)
        FlushStreamedLocked(i);
}

void ClassifyTables::Finish()
{
    if (FinishStreaming()) return;
    // Without TPMs every reference's rows are final already (and in the
    // report): both tables are the references' text in name order, which
    // the pool copies into the files at once. TPMs need every reference's
    // totals first, and the classification rows are made again.
    WriteTables(FinalTables());
    if (SeveralSamples()) MergeClassifications(settings_.ClassificationFile);
}

void ClassifyTables::WriteSettledLocked()
{
    if (!streamed_ || streamed_->broken) return;
    StreamedTables& streamed = *streamed_;
    while (streamed.next < streamed.expected.size()) {
        const std::string& name = streamed.expected[streamed.next];
        if (!skipped_.contains(name)) {
            const auto found = shares_.find(name);
            // Not come yet: the order waits for it.
            if (found == shares_.end()) return;
            WriteStreamedLocked(found->first, found->second);
        }
        ++streamed.next;
    }
}

void ClassifyTables::WriteStreamedLocked(const std::string& reference, Share& share)
{
    StreamedTables& streamed = *streamed_;
    if (streamed.files.empty()) {
        for (const Table& table : streamed.tables) {
            streamed.files.push_back(
                std::make_unique<Utility::OutputFile>(table.path, publication_));
            streamed.files.back()->WriteAt(0, table.header);
            streamed.offsets.push_back(table.header.size());
            streamed.writes.push_back(std::make_unique<Parallel::SerialQueue>(pool_));
            streamed.gathered.emplace_back();
        }
    }
    // Small texts join the table's gathered rows; a large one (or one in a
    // scratch file) is written by a task of its own, after what was
    // gathered before it. The last write of the reference's tables drops
    // its text.
    auto& ranges = streamed.ranges[reference];
    auto unwritten = std::make_shared<StreamedTables::Unwritten>(*this, share);
    for (const Table& table : streamed.tables)
        unwritten->tables.Add(share.TextOf(table).Bytes() > 0 ? 1 : 0);
    if (unwritten->tables.Done()) Release(share);
    for (std::size_t i = 0; i < streamed.tables.size(); ++i) {
        const BAM::SpillText& text = share.TextOf(streamed.tables[i]);
        const std::size_t offset = streamed.offsets[i];
        const std::size_t bytes = text.Bytes();
        streamed.offsets[i] += bytes;
        ranges.emplace_back(offset, bytes);
        if (bytes == 0) continue;
        if (text.InMemory() && bytes < StreamedTables::kGatheredBytes) {
            StreamedTables::Gathered& gathered = streamed.gathered[i];
            if (gathered.texts.empty()) gathered.offset = offset;
            gathered.texts.push_back(&text);
            gathered.owners.push_back(unwritten);
            gathered.bytes += bytes;
            if (gathered.bytes >= StreamedTables::kGatheredBytes) FlushStreamedLocked(i);
            continue;
        }
        FlushStreamedLocked(i);
        streamed.writes[i]->Submit([&text, file = streamed.files[i].get(), offset, unwritten] {
            text.WriteTo(*file, offset);
            file->StartWriteback(offset, text.Bytes());
            unwritten->Done();
        });
    }
    streamed.written.push_back(reference);
}

void ClassifyTables::FlushStreamedLocked(std::size_t table)
{
    StreamedTables& streamed = *streamed_;
    if (streamed.gathered[table].texts.empty()) return;
    streamed.writes[table]->Submit(
        [gathered = std::move(streamed.gathered[table]), file = streamed.files[table].get()] {
            std::vector<std::string_view> blocks;
            for (const BAM::SpillText* text : gathered.texts)
                text->BlocksTo(blocks);
            file->WriteBlocksAt(gathered.offset, blocks);
            file->StartWriteback(gathered.offset, gathered.bytes);
            for (const auto& owner : gathered.owners)
                owner->Done();
        });
    streamed.gathered[table] = StreamedTables::Gathered{};
}

bool ClassifyTables::FinishStreaming()
{
    // Every share has come: nothing else touches the order any more.
    if (!streamed_) return false;
    StreamedTables& streamed = *streamed_;
    {
        const std::lock_guard lock{mutex_};
        for (std::size_t i = 0; i < streamed.gathered.size(); ++i)
            FlushStreamedLocked(i);
    }
    pool_.WaitUntil([&streamed] { return streamed.Idle(); });
    // What was written must be the first references of the tables' order.
    auto share = shares_.begin();
    for (const std::string& name : streamed.written) {
        if (streamed.broken || share == shares_.end() || share->first != name) {
            streamed.broken = true;
            break;
        }
        ++share;
    }
    if (streamed.broken) {
        RewriteStreamed();
        return true;
    }
    {
        const std::lock_guard lock{mutex_};
        for (; share != shares_.end(); ++share)
            WriteStreamedLocked(share->first, share->second);
        if (streamed.files.empty()) return false;  // no share: header-only tables at the end
        for (std::size_t i = 0; i < streamed.gathered.size(); ++i)
            FlushStreamedLocked(i);
    }
    pool_.WaitUntil([&streamed] { return streamed.Idle(); });
    for (const auto& file : streamed.files)
        file->Commit();
    return true;
}

void ClassifyTables::RewriteStreamed()
{
    StreamedTables& streamed = *streamed_;
    for (std::size_t i = 0; i < streamed.tables.size(); ++i) {
        const Table& table = streamed.tables[i];
        Utility::OutputFile file{table.path, publication_};
        file.WriteAt(0, table.header);
        std::size_t offset = table.header.size();
        for (const auto& [reference, share] : shares_) {
            const auto written = streamed.ranges.find(reference);
            if (written == streamed.ranges.end()) {
                const BAM::SpillText& text = share.TextOf(table);
                text.WriteTo(file, offset);
                offset += text.Bytes();
                continue;
            }
            // The streamed file holds it.
            const auto [from, bytes] = written->second.at(i);
            file.CopyAt(offset, *streamed.files[i], from, bytes);
            offset += bytes;
        }
        file.Commit();
    }
    streamed_.reset();  // the streamed files go
}

std::vector<ClassifyTables::Table> ClassifyTables::FinalTables() const
{
    std::vector<Table> tables;
    if (!SeveralSamples()) {
        std::string header;
        for (const std::string& column : ClassificationFormatter{{}}.Header())
            header += (header.empty() ? "" : "\t") + column;
        tables.push_back({settings_.ClassificationFile, header + '\n', false});
    }
    tables.push_back({settings_.JunctionFile, JunctionHeaderLine({}) + '\n', true});
    return tables;
}

void ClassifyTables::WriteTables(const std::vector<Table>& tables)
{
    // The files live as long as the last write into them: a failing pool
    // raises here while another table's write still runs.
    struct File
    {
        std::unique_ptr<Utility::OutputFile> file;
        Table table;
    };
    const auto files = std::make_shared<std::vector<File>>();
    for (const Table& table : tables) {
        if (Utility::IsSpecialFile(table.path)) {
            // A pipe or a terminal takes its lines in order.
            BAM::TextFileWriter out{table.path};
            out.Write(std::string_view{table.header}.substr(0, table.header.size() - 1));
            for (const auto& [reference, share] : shares_)
                share.TextOf(table).CopyTo([&out](std::string_view lines) { out.Write(lines); });
            out.Close();
            continue;
        }
        files->push_back({std::make_unique<Utility::OutputFile>(table.path, publication_), table});
    }
    // One task per table: writes into one file take its inode's lock in
    // turn, so more writers to it would only spin on that lock.
    Parallel::RunPartsAndWait(pool_, files->size(), [this, files](std::size_t i) {
        Utility::OutputFile& file = *(*files)[i].file;
        const Table& table = (*files)[i].table;
        file.WriteAt(0, table.header);
        std::size_t offset = table.header.size();
        for (const auto& [reference, share] : shares_) {
            const BAM::SpillText& text = share.TextOf(table);
            text.WriteTo(file, offset);
            offset += text.Bytes();
        }
    });
    for (const File& file : *files)
        file.file->Commit();
}

void ClassifyTables::MergeClassifications(const std::string& path)
{
    // A sample's TPM denominator: its reads over the isoforms classified in
    // this run, not the count table's total.
    std::vector<int64_t> totals(sampleNames_.size(), 0);
    for (const auto& [reference, share] : shares_)
        for (std::size_t i = 0; i < sampleNames_.size(); ++i)
            totals[i] += share.tables.sampleTotals.at(i);

    // Without shares the writer leaves the header alone.
    ClassificationWriter writer{path, sampleNames_, publication_};
    std::vector<SampleCells> cells(sampleNames_.size());
    std::string line;
    // What the summary reads of a row, reused from row to row.
    Classification tally;
    tally.FL_by_sample.emplace();
    tally.FL_TPM_by_sample.emplace();
    for (const auto& [reference, share] : shares_) {
        const ReferenceTables& tables = share.tables;
        std::size_t row = 0;
        tables.classifications.ForEachLine([&](std::string& text) {
            const SampleRowFacts& facts = tables.sampleRows.at(row);
            const std::span<const int32_t> counts = tables.RowCounts(row);
            ++row;
            for (std::size_t i = 0; i < sampleNames_.size(); ++i) {
                const int64_t total = totals[i];
                // A sample without reads in this run has TPM 0 for every
                // isoform rather than 0/0.
                const float tpm = total == 0 ? 0.0f
                                             : static_cast<float>(counts[i]) * 1000000.0f /
                                                   static_cast<float>(total);
                cells[i] = {counts[i], tpm,
                            tpm != 0.0f ? std::optional<float>{std::log10(tpm)} : std::nullopt};
                (*tally.FL_by_sample)[sampleNames_[i]] = counts[i];
                (*tally.FL_TPM_by_sample)[sampleNames_[i]] = tpm;
            }
            facts.cells.Write(text, cells, line);
            writer.WriteLine(line);
            tally.structural_category = facts.category;
            tally.associated_gene.emplace(facts.cells.GeneCell(text));
            tally.associated_transcript.emplace(facts.cells.TranscriptCell(text));
            tally.RTS_stage = facts.rtsStage;
            report_.AddClassification(tally);
        });
    }
    writer.Close();
}

}  // namespace Transcript
}  // namespace Helvix
