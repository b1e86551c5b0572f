/*
 * Finishes one chunk in place, using what the merge knows about the whole reference. Values for
 * the waiting cells are gathered first into scratch, because both the text completion and the
 * later counting read them. Rows and junctions are then counted into a summary part taken from the
 * report and handed back at the end. Junction facts lie in one flat list in row order, so each
 * step that walks them keeps a running offset built from the rows' junction counts.
 */
#include "classify/ChunkCompleter.h"

#include "io/tables/CategoryNames.h"
#include "io/tables/ClassificationWriter.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace Helvix {
namespace Transcript {
namespace {

// RTS_stage of a row: as merged by id, or else from its own junction rows
// (none without them).
std::optional<bool> RtsStageOf(bool repeat, uint32_t junctions, const LateCells& late)
{
    // The merged value wins even for a row without junctions, since another row of the same id may
    // have decided it.
    if (late.mergedFlags) return late.mergedFlags->rtsStage;
    if (junctions == 0) return std::nullopt;
    return repeat;
}

}  // namespace

void ChunkCompleter::Complete(ReferenceChunk& chunk, ChunkScratch& scratch) const
{
    FillLateCells(chunk, scratch.late, scratch.repeats);
    chunk.classifications.Complete(scratch.late, scratch.buffer);

    std::unique_ptr<RunSummary> part = report_.TakePart();
    // Only the row count is put off for several samples; the junctions are counted here in either
    // case.
    if (!severalSamples_) TallyRows(chunk, scratch.late, *part);
    CompleteJunctions(chunk, scratch.repeats, scratch, *part);
    report_.GivePart(std::move(part));

    if (severalSamples_) {
        // This has to come before the rows are freed below, as it copies their category and
        // template switching result.
        chunk.sampleRows.reserve(chunk.rows.size());
        for (std::size_t i = 0; i < chunk.rows.size(); ++i) {
            const ChunkRow& row = chunk.rows[i];
            chunk.sampleRows.push_back({chunk.classifications.SampleRowOf(i), row.category,
                                        RtsStageOf(row.repeat, row.junctions, scratch.late[i])});
        }
    }
    // Swapping with an empty temporary gives the memory back, which clear() would not do, as it
    // keeps the capacity.
    std::vector<ChunkRow>{}.swap(chunk.rows);
    std::vector<JunctionFacts>{}.swap(chunk.junctions);
    std::vector<ReferenceChunk::Places>{}.swap(chunk.places);
}

void ChunkCompleter::FillLateCells(const ReferenceChunk& chunk, std::vector<LateCells>& late,
                                   std::vector<RtSwitchDetector::Entry>& repeats) const
{
    const bool mergedById = merge_.MergedById();
    late.assign(chunk.rows.size(), LateCells{});
    // An empty list is the sign that rows are not merged by id; CompleteJunctions tests for
    // exactly that.
    repeats.assign(mergedById ? chunk.rows.size() : 0, RtSwitchDetector::Entry{});
    std::string localName;
    Classification flags;  // the merged flags' scratch
    int32_t novelGene = chunk.firstNovelGene;
    for (std::size_t i = 0; i < chunk.rows.size(); ++i) {
        LateCells& cells = late[i];
        // Gene keys count novel genes under their numbers within the
        // reference; the table names them by their run-wide ones.
        std::string_view key = chunk.classifications.GeneCell(i);
        if (chunk.rows[i].novelGene) {
            // The name is kept outside the loop because key is only a view of it and must stay
            // valid for the lookup below.
            localName = NovelGeneName(novelGene);
            key = localName;
            // Local numbers count from 1, hence the minus one: with a run-wide first number of 41,
            // local gene 3 becomes 43.
            cells.novelGene = firstNovelGene_ + novelGene - 1;
            ++novelGene;
        }
        cells.fsmClass = merge_.FsmClassOf(key);
        if (mergedById) {
            // The entry must be filled first, as the merged flags are worked out from it.
            repeats[i] = merge_.RepeatsOf(chunk, i);
            cells.mergedFlags = merge_.MergedFlags(chunk, i, repeats[i], flags);
        }
    }
}

void ChunkCompleter::TallyRows(const ReferenceChunk& chunk, std::span<const LateCells> late,
                               RunSummary& summary) const
{
    // One record is reused for all rows, so each field set below must be overwritten or reset, or
    // a row would inherit its predecessor's value.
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
        const ChunkRow& row = chunk.rows[i];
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

void ChunkCompleter::CompleteJunctions(ReferenceChunk& chunk,
                                       std::span<const RtSwitchDetector::Entry> repeats,
                                       ChunkScratch& scratch, RunSummary& summary) const
{
    const bool mergedById = !repeats.empty();
    // Template switching of the id's rows taken together, a value per
    // junction row, which the draft then writes into its cells.
    std::vector<std::optional<bool>>& rts = scratch.rtsJunction;
    rts.clear();
    if (mergedById) rts.reserve(chunk.junctions.size());
    Junction tally;
    // Index of the current row's first junction: rows with 2, 0 and 3 junctions start at 0, 2 and
    // 2.
    std::size_t fact = 0;
    for (std::size_t i = 0; i < chunk.rows.size(); ++i) {
        const ChunkRow& row = chunk.rows[i];
        if (mergedById) {
            for (std::size_t n = 0; n < row.junctions; ++n) {
                // One value is pushed per junction in list order, so a junction's index in rts
                // equals its index in chunk.junctions, and the row's values are present before it
                // is counted.
                rts.push_back(repeats[i].JunctionStatus(
                    JunctionNumberName(chunk.junctions[fact + n].number)));
            }
        }
        TallyJunctions(chunk, i, fact, mergedById ? &rts : nullptr, tally, summary);
        fact += row.junctions;
    }
    if (mergedById) chunk.junctionRows.Complete(rts, scratch.text);
}

void ChunkCompleter::TallyJunctions(const ReferenceChunk& chunk, std::size_t row,
                                    std::size_t firstFact,
                                    const std::vector<std::optional<bool>>* merged, Junction& tally,
                                    RunSummary& summary) const
{
    for (std::size_t n = 0; n < chunk.rows[row].junctions; ++n) {
        const std::size_t at = firstFact + n;
        const JunctionFacts& facts = chunk.junctions[at];
        // An undecided merged status counts as no template switching here, while the table's cell
        // receives the undecided value itself.
        const bool repeat = merged ? (*merged)[at].value_or(false) : facts.repeat;
        tally.junction_category = facts.known ? JunctionCategory::known : JunctionCategory::novel;
        tally.canonical = facts.canonical;
        tally.RTS_junction = repeat;
        // Only a template-switching junction is counted by name.
        if (repeat) {
            // For other junctions the name and number keep values from an earlier one, so they
            // mean something only when RTS_junction is true.
            tally.isoform.assign(merged ? chunk.junctionRows.Isoform(at)
                                        : chunk.classifications.Id(row));
            tally.junction_number = JunctionNumberName(facts.number);
        }
        summary.TallyJunction(tally);
    }
}

}  // namespace Transcript
}  // namespace Helvix
