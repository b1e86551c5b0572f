/*
 * Compares the whole text that SummaryCountsText makes of a SummaryCounts, once with nothing
 * counted and once after a few rows and junctions. TextRow builds the rows, Add and CountJunction
 * collect them, and since the result is matched as one string, padding, section order and blank
 * lines matter as much as the numbers.
 */
#include "FileText.h"
#include "TestData.h"
#include "io/report/SummaryText.h"

#include <gtest/gtest.h>

#include <string>

namespace Helvix {
namespace Transcript {
namespace {

Classification TextRow(const std::string& gene, const std::string& transcript,
                       StructuralCategory category)
{
    Classification c;
    c.associated_gene = gene;
    c.associated_transcript = transcript;
    c.structural_category = category;
    return c;
}

// The fixture is also the middle of classify's summary of an empty run.
TEST(SummaryTextTest, EmptyCountsReadZeroAndNa)
{
    EXPECT_EQ(SummaryCountsText(SummaryCounts{}),
              Testing::ReadFile(Testing::TestDataPath("summary/empty_counts.txt")));
}

TEST(SummaryTextTest, CategoriesJunctionsAndGenes)
{
    SummaryCounts counts;
    // Isoform shares are of 4 rows and read shares of 10 + 5 + 5 + 0 = 20 reads, so this row is
    // 1/4 = 25.00% by isoform but 10/20 = 50.00% by read.
    counts.Add(TextRow("A", "T1", StructuralCategory::FullSpliceMatch), 10, 0.0f);
    counts.Add(TextRow("A", "novel", StructuralCategory::Antisense), 5, 0.0f);
    // Fusion has no line of its own and lands in Other. The two rows named novel count as two
    // transcripts, giving 4 with T1 and T2, while gene A counts once.
    counts.Add(TextRow("novelGene_1", "novel", StructuralCategory::Fusion), 5, 0.0f);
    // A row with no reads still counts as an isoform, a transcript and a gene.
    counts.Add(TextRow("B", "T2", StructuralCategory::Genic), 0, 0.0f);
    // The first flag picks known or novel, the second canonical or non-canonical. junction_1 under
    // x and under y are two junctions, so each kind seen is 1/3 = 33.33%.
    counts.CountJunction(true, true, false, "x", "junction_1");
    counts.CountJunction(false, true, false, "x", "junction_2");
    counts.CountJunction(false, false, false, "y", "junction_1");
    EXPECT_EQ(SummaryCountsText(counts),
              "Unique genes       : 3\n"
              "Unique transcripts : 4\n"
              "\n"
              "Classifications, by isoform\n"
              "-------------\n"
              "Full splice match       : 1 (25.00%)\n"
              "Incomplete splice match : 0 (0.00%)\n"
              "Novel in catalog        : 0 (0.00%)\n"
              "Novel not in catalog    : 0 (0.00%)\n"
              "Antisense               : 1 (25.00%)\n"
              "Genic intron            : 0 (0.00%)\n"
              "Genic genomic           : 1 (25.00%)\n"
              "Intergenic              : 0 (0.00%)\n"
              "Other                   : 1 (25.00%)\n"
              "\n"
              "Classifications, by read\n"
              "-------------\n"
              "Full splice match       : 10 (50.00%)\n"
              "Incomplete splice match : 0 (0.00%)\n"
              "Novel in catalog        : 0 (0.00%)\n"
              "Novel not in catalog    : 0 (0.00%)\n"
              "Antisense               : 5 (25.00%)\n"
              "Genic intron            : 0 (0.00%)\n"
              "Genic genomic           : 0 (0.00%)\n"
              "Intergenic              : 0 (0.00%)\n"
              "Other                   : 5 (25.00%)\n"
              "\n"
              "Junctions\n"
              "-----------\n"
              "Known canonical     : 1 (33.33%)\n"
              "Known non-canonical : 0 (0.00%)\n"
              "Novel canonical     : 1 (33.33%)\n"
              "Novel non-canonical : 1 (33.33%)\n"
              "\n"
              "Genes\n"
              "-------\n"
              "Known : 2 (66.67%)\n"
              "Novel : 1 (33.33%)\n");
}

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
