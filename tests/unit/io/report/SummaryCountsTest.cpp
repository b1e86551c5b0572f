/*
 * Tests the tallies behind a summary report and the small helpers that format and classify their
 * input. Rows go in through Add with a read count and a TPM, junctions through CountJunction, and
 * the totals are then read from public counters or from methods such as UniqueGenes. The helpers
 * cover percentages, rounding, medians, gene name rules and the choice of read count. Where
 * several inputs matter, a table of cases is run in a loop, and the failing case is mostly named
 * in the message.
 */
#include "io/report/SummaryCounts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Helvix {
namespace Transcript {
namespace {

// Read counts and the RTS flag stay at their defaults; tests that need them set them afterwards or
// pass the reads to Add.
Classification Row(const std::string& id, const std::string& gene, const std::string& transcript,
                   StructuralCategory category)
{
    Classification c;
    c.isoform = id;
    c.associated_gene = gene;
    c.associated_transcript = transcript;
    c.structural_category = category;
    return c;
}

TEST(SummaryCountsTest, FormatCountPercent)
{
    struct Case
    {
        int32_t count;
        int32_t total;
        std::string text;
    };
    // A total of 0 gives "NA" even for a non-zero count, which avoids the division. A negative
    // count keeps its sign, and 1 in 2000000000 still prints two decimals.
    const Case cases[] = {
        {0, 0, "NA"},
        {5, 0, "NA"},
        {3, 8, "3 (37.50%)"},
        {1, 3, "1 (33.33%)"},
        {2, 3, "2 (66.67%)"},
        {0, 7, "0 (0.00%)"},
        {7, 7, "7 (100.00%)"},
        {-1, 4, "-1 (-25.00%)"},
        {1, 2000000000, "1 (0.00%)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatCountPercent(c.count, c.total), c.text) << c.count << "/" << c.total;
    }
}

TEST(SummaryCountsTest, RoundToTwoDecimals)
{
    struct Case
    {
        double value;
        double rounded;
    };
    // The large value becomes about 1e14 when scaled by 100, so a 32-bit intermediate would
    // overflow.
    const Case cases[] = {
        {37.4999, 37.5}, {33.333333, 33.33}, {66.666666, 66.67}, {0.0, 0.0},
        {100.0, 100.0},  {-2.345678, -2.35}, {0.004, 0.0},       {1e12 + 0.126, 1e12 + 0.13},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(RoundToTwoDecimals(c.value), c.rounded) << c.value;
    }
}

TEST(SummaryCountsTest, Median)
{
    struct Case
    {
        std::vector<int32_t> values;
        double median;
    };
    // An empty list gives 0, and an even count averages the middle pair: 1, 2, 3, 4 gives 2.5. The
    // two values of 2000000000 add up to 4000000000, beyond int32_t, so the sum needs a wider
    // type.
    const Case cases[] = {
        {{}, 0.0},
        {{7}, 7.0},
        {{4, 1, 3}, 3.0},
        {{1, 3, 4, 2}, 2.5},
        {{5, 5}, 5.0},
        {{2, 9, 1, 1, 1}, 1.0},
        {{2000000000, 2000000000}, 2000000000.0},
    };
    for (const Case& c : cases) {
        // Median sorts the vector it is given, as the check below confirms, so it works on a copy
        // of the const case.
        std::vector<int32_t> values = c.values;
        EXPECT_DOUBLE_EQ(Median(values), c.median);
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    }
}

TEST(SummaryCountsTest, IsRiboMitoGene)
{
    struct Case
    {
        std::string name;
        bool riboMito;
    };
    // The name must begin with RPL, RPS or MT- in either letter case. The prefix alone is enough,
    // as "rpl" shows, while "MTOR" and "mt_co1" fail for want of the hyphen and "XRPL1" because
    // the prefix is not at the start.
    const Case cases[] = {
        {"RPL11", true}, {"Rps3", true},   {"mt-Co1", true}, {"MT-ND1", true},
        {"rpl", true},   {"MT", false},    {"RP", false},    {"", false},
        {"MTOR", false}, {"XRPL1", false}, {"RPA1", false},  {"mt_co1", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsRiboMitoGene(c.name), c.riboMito) << c.name;
    }
}

TEST(SummaryCountsTest, NewBlockHoldsTheReportedCategoriesOnly)
{
    const SummaryCounts counts;
    for (const int32_t code : {1, 2, 3, 4, 5, 6, 7, 9}) {
        const StructuralCategory category{code};
        // at() throws for a missing key, so these lines check that the entry exists as well as
        // that it is zero.
        EXPECT_EQ(counts.isoformsByCategory.at(category), 0);
        EXPECT_EQ(counts.readsByCategory.at(category), 0);
        EXPECT_EQ(counts.PercentReads(category), 0.0);
    }
    // Fusion has no entry until a row of that category is added; the next test sees one appear.
    EXPECT_FALSE(counts.isoformsByCategory.contains(StructuralCategory::Fusion));
    EXPECT_FALSE(counts.readsByCategory.contains(StructuralCategory::Fusion));
    EXPECT_EQ(counts.TotalReads(), 0);
    EXPECT_EQ(counts.UniqueGenes(), 0);
}

TEST(SummaryCountsTest, PercentReadsNeedsAnEntryOnceThereAreReads)
{
    SummaryCounts counts;
    counts.Add(Row("a", "G", "T1", StructuralCategory::FullSpliceMatch), 1, 0.0f);
    counts.Add(Row("b", "G", "T2", StructuralCategory::FullSpliceMatch), 1, 0.0f);
    counts.Add(Row("c", "G", "novel", StructuralCategory::Fusion), 1, 0.0f);
    // Two of three reads are 66.666..., rounded to 66.67. Genic has an entry from the start and so
    // gives 0, but MoreJunctions has none and throws.
    EXPECT_DOUBLE_EQ(counts.PercentReads(StructuralCategory::FullSpliceMatch), 66.67);
    EXPECT_DOUBLE_EQ(counts.PercentReads(StructuralCategory::Fusion), 33.33);
    EXPECT_DOUBLE_EQ(counts.PercentReads(StructuralCategory::Genic), 0.0);
    EXPECT_EQ(counts.TotalReads(), 3);
    EXPECT_EQ(counts.isoformsByCategory.at(StructuralCategory::Fusion), 1);
    try {
        counts.PercentReads(StructuralCategory::MoreJunctions);
        ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
        // "map::at" is the text libstdc++ uses, so this check is tied to that library.
        EXPECT_STREQ(e.what(), "map::at");
    }
}

TEST(SummaryCountsTest, GenesAndTranscripts)
{
    SummaryCounts counts;
    counts.Add(Row("a", "A", "T1", StructuralCategory::FullSpliceMatch), 0, 0.0f);
    counts.Add(Row("b", "A", "novel", StructuralCategory::NovelInCatalog), 0, 0.0f);
    counts.Add(Row("c", "novelGene_7", "novel", StructuralCategory::Intergenic), 0, 0.0f);
    // Both genes count as unique, but only "A" is known. T1 plus two novel rows make three
    // transcripts, since novel rows are not merged by their shared name.
    EXPECT_EQ(counts.UniqueGenes(), 2);
    EXPECT_EQ(counts.KnownGenes(), 1);
    EXPECT_EQ(counts.UniqueTranscripts(), 3);
    EXPECT_EQ(counts.KnownTranscripts(), 1);

    // A known transcript seen again counts once; novel ones every time.
    counts.Add(Row("d", "A", "T1", StructuralCategory::FullSpliceMatch), 0, 0.0f);
    counts.Add(Row("e", "A", "novel", StructuralCategory::NovelInCatalog), 0, 0.0f);
    EXPECT_EQ(counts.KnownTranscripts(), 1);
    // T1 still counts once and the novel rows are now three, giving 4.
    EXPECT_EQ(counts.UniqueTranscripts(), 4);
    ASSERT_NE(counts.FindGene("A"), nullptr);
    EXPECT_EQ(counts.FindGene("A")->novelTranscripts, 2u);
    ASSERT_NE(counts.FindGene("novelGene_7"), nullptr);
    EXPECT_EQ(counts.FindGene("novelGene_7")->novelTranscripts, 1u);
    // A gene that was never added gives a null pointer, so callers must test the result before
    // using it.
    EXPECT_EQ(counts.FindGene("B"), nullptr);
    EXPECT_EQ(counts.isoforms, 5);
}

TEST(SummaryCountsTest, NovelTranscriptsAboveOneTpmAreStrictlyAbove)
{
    SummaryCounts counts;
    counts.Add(Row("a", "A", "novel", StructuralCategory::NovelInCatalog), 1, 1.0f);
    counts.Add(Row("b", "A", "novel", StructuralCategory::NovelInCatalog), 1, 1.5f);
    counts.Add(Row("c", "novelGene_1", "novel", StructuralCategory::Intergenic), 1, 8.0f);
    // A known transcript never counts, whatever its TPM.
    counts.Add(Row("d", "A", "T1", StructuralCategory::FullSpliceMatch), 1, 9.0f);
    // The row at exactly 1.0 is left out; those at 1.5 and 8.0 make the 2.
    EXPECT_EQ(counts.NovelTranscriptsAboveOneTpm(), 2);
}

TEST(SummaryCountsTest, ReadsOfCatalogCategoriesAndRiboMitoGenes)
{
    SummaryCounts counts;
    counts.Add(Row("a", "RPL11", "novel", StructuralCategory::NovelInCatalog), 5, 0.0f);
    EXPECT_EQ(counts.flncMappedGenome, 5);
    EXPECT_EQ(counts.flncMappedTranscriptome, 5);
    // RPL11 is a ribosomal name, so its 5 reads count towards the transcriptome but not towards
    // the figure that leaves such genes out.
    EXPECT_EQ(counts.flncMappedTranscriptomeExcludingRiboMito, 0);
    counts.Add(Row("b", "GENE", "novel", StructuralCategory::Genic), 4, 0.0f);
    EXPECT_EQ(counts.flncMappedGenome, 9);
    // Genic reads raise the genome figure from 5 to 9 but are not transcriptome reads.
    EXPECT_EQ(counts.flncMappedTranscriptome, 5);
    counts.Add(Row("c", "GENE", "T1", StructuralCategory::IncompleteSpliceMatch), 2, 0.0f);
    EXPECT_EQ(counts.flncMappedTranscriptome, 7);
    EXPECT_EQ(counts.flncMappedTranscriptomeExcludingRiboMito, 2);
    EXPECT_EQ(counts.readsByCategory.at(StructuralCategory::Genic), 4);
    EXPECT_EQ(counts.TotalReads(), 11);
}

TEST(SummaryCountsTest, SingleSampleReadsPreferFlAssocThenFl)
{
    Classification c;
    EXPECT_EQ(SingleSampleReads(c), 0);
    c.FL = 7;  // bulk data: the count table has no fl_assoc
    EXPECT_EQ(SingleSampleReads(c), 7);
    c.fl_assoc = 3;  // single-cell data
    EXPECT_EQ(SingleSampleReads(c), 3);
    // A zero that is present still wins over FL, so the choice depends on whether fl_assoc is set
    // and not on its value.
    c.fl_assoc = 0;
    EXPECT_EQ(SingleSampleReads(c), 0);
}

TEST(SummaryCountsTest, TemplateSwitching)
{
    SummaryCounts counts;
    Classification a = Row("a", "A", "T1", StructuralCategory::FullSpliceMatch);
    a.RTS_stage = true;
    Classification b = Row("b", "A", "T1", StructuralCategory::FullSpliceMatch);
    b.RTS_stage = true;
    Classification c = Row("c", "A", "T2", StructuralCategory::FullSpliceMatch);
    c.RTS_stage = false;
    for (const auto* row : {&a, &b, &c})
        counts.Add(*row, 1, 0.0f);
    EXPECT_EQ(counts.rtSwitchingIsoforms, 2);
    // Rows a and b are two flagged isoforms of the same transcript T1, hence 2 isoforms but 1
    // transcript.
    EXPECT_EQ(counts.RtSwitchingTranscripts(), 1);

    // The flags are known, canonical and template switching, in that order; swapping them would
    // still compile.
    counts.CountJunction(true, true, false, "a", "junction_1");
    counts.CountJunction(true, false, true, "a", "junction_2");
    counts.CountJunction(false, true, true, "a", "junction_2");
    counts.CountJunction(false, false, false, "b", "junction_1");
    counts.CountJunction(false, false, false, "b", "junction_2");
    EXPECT_EQ(counts.knownCanonicalJunctions, 1);
    EXPECT_EQ(counts.knownNonCanonicalJunctions, 1);
    EXPECT_EQ(counts.novelCanonicalJunctions, 1);
    EXPECT_EQ(counts.novelNonCanonicalJunctions, 2);
    EXPECT_EQ(counts.rtSwitchingJunctions, 2);
    // Both flagged calls name isoform "a" and "junction_2", so the junction counter reaches 2
    // while the set of keys holds one.
    EXPECT_EQ(counts.RtSwitchingJunctionKeys(), 1);
}

TEST(SummaryCountsTest, GeneAndTranscriptTextsFallBackToTheSets)
{
    Classification c;
    EXPECT_EQ(SummaryGene(c), "");
    EXPECT_EQ(SummaryTranscript(c), "");
    c.associated_genes = {"B", "A"};
    c.associated_transcripts = {"novel"};
    // The set comes out sorted and joined with underscores, whatever the order it was filled in.
    EXPECT_EQ(SummaryGene(c), "A_B");
    EXPECT_EQ(SummaryTranscript(c), "novel");
    c.associated_gene = "NA";  // as read from a table
    EXPECT_EQ(SummaryGene(c), "NA");
    EXPECT_FALSE(IsNovelGeneName(""));
    // The marker may stand anywhere in the name, so a joined name with one novel gene counts as
    // novel. The next line shows that letter case matters.
    EXPECT_TRUE(IsNovelGeneName("A_novelGene_12"));
    EXPECT_FALSE(IsNovelGeneName("novelgene_1"));
    EXPECT_TRUE(IsNovelTranscriptName("ENST1_novel"));
}

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
