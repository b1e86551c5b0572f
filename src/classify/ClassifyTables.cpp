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
        explicit Unwritten(ClassifyWorker& of) : worker{of} {}
        ClassifyWorker& worker;
        Parallel::Countdown tables;
        void Done()
        {
            if (tables.PartDone()) worker.ReleaseText();
        }
    };

    struct Gathered
    {
        std::vector<const ReferenceText*> texts;
        std::vector<std::shared_ptr<Unwritten>> owners;
        std::size_t bytes = 0;
        std::size_t offset = 0;
    };
    std::vector<Gathered> gathered;

    bool Idle() const
    {
        return std::all_of(writes.begin(), writes.end(),
                           [](const auto& queue) { return queue->Idle(); });
    }
};

ClassifyTables::ClassifyTables(ClassifyRun& run, const Workers& workers,
                               const std::set<std::string>& skipped)
    : run_{run}, settings_{run.Settings()}, workers_{workers}, skipped_{skipped}
{}

ClassifyTables::~ClassifyTables() = default;

void ClassifyTables::NewReference(const std::string& reference)
{
    if (streamed_ &&
        !std::binary_search(streamed_->expected.begin(), streamed_->expected.end(), reference)) {
        // Its place in the tables may lie before what is written already.
        streamed_->broken = true;
        run_.Held().writtenNext.store(nullptr);
    }
}

void ClassifyTables::WriteLeft()
{
    if (!streamed_) return;
    WriteSettled();
    for (std::size_t i = 0; i < streamed_->gathered.size(); ++i)
        FlushStreamed(i);
}

void ClassifyTables::Finish()
{
    if (FinishStreaming()) return;
    // Without TPMs every reference's rows are final already (and in the
    // report): both tables are the references' text in name order, which
    // the pool copies into the files at once. TPMs need every reference's
    // totals first, and the classification rows are made again.
    WriteTables(FinalTables());
    if (run_.SeveralSamples()) MergeClassifications(settings_.ClassificationFile);
}

void ClassifyTables::Start(const std::optional<TviIndex>& isoformIndex)
{
    // With TPMs every row waits for the run's totals; pipes and terminals
    // take their lines in order at the end.
    if (run_.SeveralSamples()) return;
    std::vector<Table> tables = FinalTables();
    for (const Table& table : tables) {
        if (Utility::IsSpecialFile(table.path)) return;
    }
    // Without an index the tables come at the end.
    if (!isoformIndex) return;
    streamed_ = std::make_unique<StreamedTables>();
    streamed_->tables = std::move(tables);
    for (const auto& [name, entry] : *isoformIndex)
        streamed_->expected.push_back(name);
    // The tables' order is that of the workers' map.
    std::sort(streamed_->expected.begin(), streamed_->expected.end());
    if (!streamed_->expected.empty()) run_.Held().writtenNext.store(&streamed_->expected.front());
}

void ClassifyTables::WriteSettled()
{
    if (!streamed_ || streamed_->broken) return;
    StreamedTables& streamed = *streamed_;
    while (streamed.next < streamed.expected.size()) {
        const std::string& name = streamed.expected[streamed.next];
        if (!skipped_.contains(name)) {
            const auto found = workers_.find(name);
            // Not read yet, or not complete: the order waits for it.
            if (found == workers_.end() || !found->second->Waited()) return;
            WriteStreamed(*found->second);
        }
        ++streamed.next;
        run_.Held().writtenNext.store(
            streamed.next < streamed.expected.size() ? &streamed.expected[streamed.next] : nullptr);
    }
}

void ClassifyTables::WriteStreamed(ClassifyWorker& worker)
{
    StreamedTables& streamed = *streamed_;
    if (streamed.files.empty()) {
        for (const Table& table : streamed.tables) {
            streamed.files.push_back(
                std::make_unique<Utility::OutputFile>(table.path, run_.Outputs()));
            streamed.files.back()->WriteAt(0, table.header);
            streamed.offsets.push_back(table.header.size());
            streamed.writes.push_back(std::make_unique<Parallel::SerialQueue>(run_.Pool()));
            streamed.gathered.emplace_back();
        }
    }
    // Small texts join the table's gathered rows; a large one (or one in a
    // scratch file) is written by a task of its own, after what was
    // gathered before it. The last write of the worker's tables drops its
    // text.
    auto& ranges = streamed.ranges[worker.Reference()];
    auto unwritten = std::make_shared<StreamedTables::Unwritten>(worker);
    for (const Table& table : streamed.tables)
        unwritten->tables.Add((worker.*table.text)().Bytes() > 0 ? 1 : 0);
    if (unwritten->tables.Done()) worker.ReleaseText();
    for (std::size_t i = 0; i < streamed.tables.size(); ++i) {
        const ReferenceText& text = (worker.*streamed.tables[i].text)();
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
            if (gathered.bytes >= StreamedTables::kGatheredBytes) FlushStreamed(i);
            continue;
        }
        FlushStreamed(i);
        streamed.writes[i]->Submit([&text, file = streamed.files[i].get(), offset, unwritten] {
            text.WriteTo(*file, offset);
            file->StartWriteback(offset, text.Bytes());
            unwritten->Done();
        });
    }
    streamed.written.push_back(worker.Reference());
}

void ClassifyTables::FlushStreamed(std::size_t table)
{
    StreamedTables& streamed = *streamed_;
    if (streamed.gathered[table].texts.empty()) return;
    streamed.writes[table]->Submit(
        [gathered = std::move(streamed.gathered[table]), file = streamed.files[table].get()] {
            std::vector<std::string_view> blocks;
            for (const ReferenceText* text : gathered.texts)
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
    if (!streamed_) return false;
    StreamedTables& streamed = *streamed_;
    for (std::size_t i = 0; i < streamed.gathered.size(); ++i)
        FlushStreamed(i);
    run_.Pool().WaitUntil([&streamed] { return streamed.Idle(); });
    // What was written must be the first references of the tables' order.
    auto worker = workers_.begin();
    for (const std::string& name : streamed.written) {
        if (streamed.broken || worker == workers_.end() || worker->first != name) {
            streamed.broken = true;
            break;
        }
        ++worker;
    }
    if (streamed.broken) {
        RewriteStreamed();
        return true;
    }
    for (; worker != workers_.end(); ++worker)
        WriteStreamed(*worker->second);
    if (streamed.files.empty()) return false;  // no worker: header-only tables at the end
    for (std::size_t i = 0; i < streamed.gathered.size(); ++i)
        FlushStreamed(i);
    run_.Pool().WaitUntil([&streamed] { return streamed.Idle(); });
    for (const auto& file : streamed.files)
        file->Commit();
    return true;
}

void ClassifyTables::RewriteStreamed()
{
    StreamedTables& streamed = *streamed_;
    for (std::size_t i = 0; i < streamed.tables.size(); ++i) {
        const Table& table = streamed.tables[i];
        Utility::OutputFile file{table.path, run_.Outputs()};
        file.WriteAt(0, table.header);
        std::size_t offset = table.header.size();
        for (const auto& [reference, worker] : workers_) {
            const auto written = streamed.ranges.find(reference);
            if (written == streamed.ranges.end()) {
                const ReferenceText& text = ((*worker).*table.text)();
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
    const bool multiSample = run_.SeveralSamples();
    std::vector<Table> tables;
    if (!multiSample) {
        std::string header;
        for (const std::string& column : ClassificationFormatter{{}}.Header())
            header += (header.empty() ? "" : "\t") + column;
        tables.push_back(
            {settings_.ClassificationFile, header + '\n', &ClassifyWorker::Classifications});
    }
    tables.push_back(
        {settings_.JunctionFile, JunctionHeaderLine({}) + '\n', &ClassifyWorker::Junctions});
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
            for (const auto& [reference, worker] : workers_)
                ((*worker).*table.text)().CopyTo(
                    [&out](std::string_view lines) { out.Write(lines); });
            out.Close();
            continue;
        }
        files->push_back(
            {std::make_unique<Utility::OutputFile>(table.path, run_.Outputs()), table});
    }
    // One task per table: writes into one file take its inode's lock in
    // turn, so more writers to it would only spin on that lock.
    Parallel::RunPartsAndWait(run_.Pool(), files->size(), [this, files](std::size_t i) {
        Utility::OutputFile& file = *(*files)[i].file;
        const Table& table = (*files)[i].table;
        file.WriteAt(0, table.header);
        std::size_t offset = table.header.size();
        for (const auto& [reference, worker] : workers_) {
            const ReferenceText& text = ((*worker).*table.text)();
            text.WriteTo(file, offset);
            offset += text.Bytes();
        }
    });
    for (const File& file : *files)
        file.file->Commit();
}

void ClassifyTables::MergeClassifications(const std::string& path)
{
    const std::vector<std::string> sampleNames = run_.Counts()->SampleNames();
    // A sample's TPM denominator: its reads over the isoforms classified in
    // this run, not the count table's total.
    std::vector<int64_t> totals(sampleNames.size(), 0);
    for (const auto& [reference, worker] : workers_)
        for (std::size_t i = 0; i < sampleNames.size(); ++i)
            totals[i] += worker->SampleTotals().at(sampleNames[i]);

    // Without workers the writer leaves the header alone.
    ClassificationWriter writer{path, sampleNames, run_.Outputs()};
    std::vector<SampleCells> cells(sampleNames.size());
    std::string line;
    // What the summary reads of a row, reused from row to row.
    Classification tally;
    tally.FL_by_sample.emplace();
    tally.FL_TPM_by_sample.emplace();
    for (const auto& [reference, worker] : workers_) {
        std::size_t row = 0;
        worker->Classifications().ForEachLine([&](std::string& text) {
            const ClassifyWorker::SampleRowFacts& facts = worker->SampleRows().at(row);
            const std::span<const int32_t> counts = worker->RowCounts(row);
            ++row;
            for (std::size_t i = 0; i < sampleNames.size(); ++i) {
                const int64_t total = totals[i];
                // A sample without reads in this run has TPM 0 for every
                // isoform rather than 0/0.
                const float tpm = total == 0 ? 0.0f
                                             : static_cast<float>(counts[i]) * 1000000.0f /
                                                   static_cast<float>(total);
                cells[i] = {counts[i], tpm,
                            tpm != 0.0f ? std::optional<float>{std::log10(tpm)} : std::nullopt};
                (*tally.FL_by_sample)[sampleNames[i]] = counts[i];
                (*tally.FL_TPM_by_sample)[sampleNames[i]] = tpm;
            }
            facts.cells.Write(text, cells, line);
            writer.WriteLine(line);
            tally.structural_category = facts.category;
            tally.associated_gene.emplace(facts.cells.GeneCell(text));
            tally.associated_transcript.emplace(facts.cells.TranscriptCell(text));
            tally.RTS_stage = facts.rtsStage;
            run_.Report()->AddClassification(tally);
        });
    }
    writer.Close();
}

}  // namespace Transcript
}  // namespace Helvix
