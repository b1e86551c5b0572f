/*
 * Checks that classification rows drafted before some of their values are known end up identical
 * to rows formatted with every value present. Rows go through ClassificationDraftFormatter into a
 * ClassificationDraft, Complete fills in the late cells, and TakeText hands out the text; with
 * several samples, a SampleRow then adds the sample cells to each line. FullLine produces the
 * expected row through ClassificationFormatter, so the two ways of writing a row are held to each
 * other and not to literal text.
 */
#include "io/tables/ClassificationDraft.h"
#include "io/tables/ClassificationWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Helvix {
namespace Transcript {
namespace {

// A row with a value in every late cell and in the cells read back.
Classification Record(const std::string& id)
{
    Classification record;
    record.isoform = id;
    record.chrom = "chr1";
    record.strand = false;
    record.length = 1200;
    record.exons = 3;
    record.structural_category = StructuralCategory::NovelInCatalog;
    // The gene and transcript are given as lists here; emptying them is what makes Bare's cells
    // read NA.
    record.associated_genes = {"GeneA"};
    record.associated_transcripts = {"novel"};
    record.subcategory = Subcategory::CombinationOfKnownJunctions;
    record.RTS_stage = false;
    record.all_canonical = true;
    record.bite = false;
    record.sd_cov = 1.5f;
    record.n_indels = 2;
    record.fl_assoc = 7;
    record.cell_barcodes = "ACGT";
    return record;
}

// A row without an associated gene or transcript.
Classification Bare(const std::string& id)
{
    Classification record = Record(id);
    record.associated_genes.clear();
    record.associated_transcripts.clear();
    // Left unset and not false, so the row also covers a missing flag that no late value replaces.
    record.RTS_stage.reset();
    return record;
}

const std::vector<std::string> kTwoSamples{"s1", "s2"};
// Entry i belongs to sample i of kTwoSamples, so both lists must keep the same order and length.
// The first log is log10(250000) = 5.39794; the second sample has a count of 0 and therefore no
// log.
const std::vector<SampleCells> kSampleCells{{3, 250000.0f, 5.39794f}, {0, 0.0f, std::nullopt}};

// The whole row as a table writes it once every late value is known: what
// a completed draft row must read.
std::string FullLine(Classification record, const LateCells& late,
                     const std::vector<std::string>& samples)
{
    // The class is replaced for every row, while the novel gene and the merged flags below replace
    // the record's values only when they are present.
    record.FSM_class = late.fsmClass;
    if (late.novelGene) {
        record.associated_genes = {NovelGeneName(*late.novelGene)};
        record.associated_gene = NovelGeneName(*late.novelGene);
    }
    // Once merged flags are given, all three are copied, even the empty ones: an absent late flag
    // overwrites the drafted value and does not keep it.
    if (late.mergedFlags) {
        record.RTS_stage = late.mergedFlags->rtsStage;
        record.all_canonical = late.mergedFlags->allCanonical;
        record.bite = late.mergedFlags->bite;
    }
    // With no samples the three maps stay unset and the row keeps its single FL value from
    // fl_assoc.
    if (!samples.empty()) {
        record.FL_by_sample.emplace();
        record.FL_TPM_by_sample.emplace();
        record.FL_TPM_log10_by_sample.emplace();
        for (std::size_t i = 0; i < samples.size(); ++i) {
            (*record.FL_by_sample)[samples[i]] = kSampleCells[i].count;
            (*record.FL_TPM_by_sample)[samples[i]] = kSampleCells[i].tpm;
            (*record.FL_TPM_log10_by_sample)[samples[i]] = kSampleCells[i].tpmLog10;
        }
    }
    ClassificationFormatter formatter{samples};
    std::string line;
    formatter.Format(record, line);
    return line;
}

// Splits the text into lines without their newline. Each line, the last included, must end in one,
// since end + 1 steps over it. The views point into the caller's text, which has to outlive them.
std::vector<std::string_view> Lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    return lines;
}

// The late values given to the middle row, with a name that shows in the trace when a case fails.
struct LateCase
{
    const char* name;
    LateCells late;
};

// A case per late cell and per text it takes.
const std::vector<LateCase> kCases{
    {"FSM_class alone, letters in place", {FsmClass::C, std::nullopt, std::nullopt}},
    {"a novel gene's name", {FsmClass::B, 12, std::nullopt}},
    {"merged flags set", {FsmClass::A, std::nullopt, LateCells::Flags{true, false, true}}},
    {"merged flags absent: ????, NA, NA",
     {FsmClass::A, std::nullopt, LateCells::Flags{std::nullopt, std::nullopt, std::nullopt}}},
    {"merged flags of no switch",
     {FsmClass::B, std::nullopt, LateCells::Flags{false, true, false}}},
    {"a novel gene with merged flags", {FsmClass::C, 1000000, LateCells::Flags{true, true, true}}},
};

TEST(ClassificationDraft, CompletedRowsReadAsTheFullRowOfTheirValues)
{
    // Without samples the completed text is already the whole row; with two, the sample cells are
    // still left out and are added per line at the end.
    for (const std::vector<std::string>& samples : {std::vector<std::string>{}, kTwoSamples}) {
        ClassificationDraftFormatter formatter{samples};
        for (const LateCase& c : kCases) {
            SCOPED_TRACE(std::string{c.name} + (samples.empty() ? "" : ", two samples"));
            // The changed row between two that keep their cells: each is
            // found again after the text moves.
            ClassificationDraft draft;
            Classification first = Record("PB.1.1");
            Classification changed = Record("PB.2.1");
            Classification bare = Bare("PB.3.1");
            draft.Add(formatter, first);
            draft.Add(formatter, changed);
            draft.Add(formatter, bare);
            ASSERT_EQ(draft.Rows(), 3u);
            EXPECT_EQ(draft.GeneCell(1), "GeneA");

            // Sets the class only, so the outer rows must keep their drafted gene and flags.
            const LateCells keep{FsmClass::B, std::nullopt, std::nullopt};
            // Late values are matched to rows by position, one entry for each row in the order of
            // Add.
            const std::vector<LateCells> late{keep, c.late, keep};
            std::string buffer;
            draft.Complete(late, buffer);

            // Read back after Complete, because a gene name of another length in the middle row
            // shifts the cells behind it and the whole third row.
            EXPECT_EQ(draft.Id(0), "PB.1.1");
            EXPECT_EQ(draft.Id(1), "PB.2.1");
            EXPECT_EQ(draft.Id(2), "PB.3.1");
            const std::string gene = c.late.novelGene ? NovelGeneName(*c.late.novelGene) : "GeneA";
            EXPECT_EQ(draft.Gene(1), gene);
            EXPECT_EQ(draft.Transcript(1), "novel");
            EXPECT_EQ(draft.CellBarcodes(1), "ACGT");
            // Gene and Transcript report a missing value as nullopt, while GeneCell gives the text
            // as written, NA.
            EXPECT_EQ(draft.Gene(2), std::nullopt);
            EXPECT_EQ(draft.GeneCell(2), "NA");
            EXPECT_EQ(draft.Transcript(2), std::nullopt);
            EXPECT_EQ(draft.CellBarcodes(2), "ACGT");

            // Collected after Complete, so that they describe the final cells, and before TakeText
            // takes the text out of the draft. From then on each one is handed its own line again.
            std::vector<ClassificationDraft::SampleRow> sampleRows;
            for (std::size_t i = 0; i < draft.Rows(); ++i)
                sampleRows.push_back(draft.SampleRowOf(i));
            const std::string text = draft.TakeText();
            const std::vector<std::string_view> lines = Lines(text);
            ASSERT_EQ(lines.size(), 3u);
            // Built from fresh records, so nothing the draft did to its own rows can leak into the
            // expected text.
            const std::vector<std::string> expected{FullLine(Record("PB.1.1"), keep, samples),
                                                    FullLine(Record("PB.2.1"), c.late, samples),
                                                    FullLine(Bare("PB.3.1"), keep, samples)};
            for (std::size_t i = 0; i < lines.size(); ++i) {
                if (samples.empty()) {
                    EXPECT_EQ(lines[i], expected[i]) << "row " << i;
                    continue;
                }
                std::string line;
                // Writes the row with its sample cells into line, leaving the drafted line as it
                // was; the cell lookups below still read that drafted line.
                sampleRows[i].Write(lines[i], kSampleCells, line);
                EXPECT_EQ(line, expected[i]) << "row " << i;
                // Row 1 has the late gene if the case sets one, row 0 its drafted gene, and row 2
                // none.
                EXPECT_EQ(sampleRows[i].GeneCell(lines[i]), i == 1   ? gene
                                                            : i == 0 ? "GeneA"
                                                                     : "NA");
                EXPECT_EQ(sampleRows[i].TranscriptCell(lines[i]), i == 2 ? "NA" : "novel");
            }
        }
    }
}

TEST(ClassificationDraft, SeveralSamplesLeaveTheirCellsOutUntilWritten)
{
    for (const std::vector<std::string>& samples : {std::vector<std::string>{}, kTwoSamples}) {
        ClassificationDraftFormatter formatter{samples};
        ClassificationDraft draft;
        Classification record = Record("PB.1.1");
        draft.Add(formatter, record);
        const std::string text = draft.TakeText();
        // 50 columns with a single FL; without it, and without the three
        // of each sample.
        const auto cells = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\t')) + 1;
        // The draft holds one row, so its tabs plus one are its columns. Several samples drop the
        // single FL cell, 50 - 1 = 49, however many samples there are to add later.
        EXPECT_EQ(cells, samples.empty() ? 50u : 49u);
    }
}

TEST(ClassificationDraft, CompletingWithValuesForOtherRowsThrows)
{
    ClassificationDraftFormatter formatter{{}};
    ClassificationDraft draft;
    Classification record = Record("PB.1.1");
    draft.Add(formatter, record);
    std::string buffer;
    // No late values for a draft of one row: the counts differ, and Complete must refuse with
    // std::logic_error instead of leaving a row incomplete.
    const std::vector<LateCells> none;
    EXPECT_THROW(draft.Complete(none, buffer), std::logic_error);
}

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
