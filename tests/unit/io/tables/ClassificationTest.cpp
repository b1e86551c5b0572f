/*
 * Checks the in-memory classification record apart from any file: its starting values, the joining
 * of its name sets, its end distances, and how AddMatch and Reset change it. AddMatch gathers
 * names over several calls but keeps only the latest distances and reference sizes, while Reset
 * drops what came from matching and keeps what describes the isoform itself. A record can thus be
 * matched, reset and matched again without being filled anew.
 */
#include "io/tables/Classification.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>

namespace Helvix {
namespace Transcript {
namespace {

TEST(ClassificationTest, DefaultHasNothingSetAndNoReferenceSpan)
{
    const Classification c;
    EXPECT_EQ(c.isoform, "");
    EXPECT_FALSE(c.chrom);
    EXPECT_FALSE(c.strand);
    EXPECT_EQ(c.length, 0);
    EXPECT_EQ(c.exons, 0);
    EXPECT_EQ(c.structural_category, StructuralCategory::None);
    EXPECT_EQ(c.subcategory, Subcategory::NoSubcategory);
    EXPECT_FALSE(c.diff_to_TSS);
    EXPECT_FALSE(c.FL_by_sample);
    EXPECT_FALSE(c.FSM_class);
    EXPECT_FALSE(c.coding);
    EXPECT_FALSE(c.cell_barcodes);
    EXPECT_EQ(c.shared_boundaries, 0);
    EXPECT_EQ(c.shared_bases, 0);
    // The span uses -1 for "none", while the two shared counts start at an ordinary 0.
    EXPECT_EQ(c.ref_start, -1);
    EXPECT_EQ(c.ref_end, -1);
    EXPECT_TRUE(c.associated_genes.empty());
    EXPECT_TRUE(c.associated_transcripts.empty());
    EXPECT_TRUE(c.antisense_genes.empty());
}

TEST(ClassificationTest, JoinedSetsAreInByteOrder)
{
    Classification c;
    EXPECT_EQ(c.AssociatedGenes(), "");
    EXPECT_EQ(c.AssociatedTranscripts(), "");
    c.associated_genes = {"B", "A"};
    c.associated_transcripts = {"ENST2", "ENST10", "novel"};
    EXPECT_EQ(c.AssociatedGenes(), "A_B");
    // Names are ordered as text, not by number: "ENST10" comes before "ENST2" because '1' sorts
    // before '2'.
    EXPECT_EQ(c.AssociatedTranscripts(), "ENST10_ENST2_novel");
    EXPECT_EQ(JoinStrings({"x"}, ", "), "x");
    EXPECT_EQ(JoinStrings({"b", "a", "c"}, ", "), "a, b, c");
    // An empty name sorts first and still gets its separator.
    EXPECT_EQ(JoinStrings({"", "a"}, "_"), "_a");
}

TEST(ClassificationTest, TotalEndDistanceNeedsBothDistances)
{
    Classification c;
    c.diff_to_TSS = -30;
    c.diff_to_TTS = 12;
    // The distances are added without their signs: 30 + 12 = 42, where a signed sum would be -18.
    EXPECT_EQ(c.TotalEndDistance(), 42);
    c.diff_to_TTS.reset();
    EXPECT_THROW(c.TotalEndDistance(), std::bad_optional_access);
    // A distance of 0 counts as present, so the error below comes from the missing start distance
    // alone.
    c.diff_to_TTS = 0;
    c.diff_to_TSS.reset();
    EXPECT_THROW(c.TotalEndDistance(), std::bad_optional_access);
}

TEST(ClassificationTest, AddMatchKeepsEarlierMatchesAndTakesTheLastDistances)
{
    Classification c;
    c.structural_category = StructuralCategory::FullSpliceMatch;
    c.subcategory = Subcategory::MonoExon;
    c.AddMatch("T1", "G1", -5, 7, 900, 1);
    c.AddMatch("T2", "G1", 2, -3, 1200, 1);
    EXPECT_EQ(c.AssociatedTranscripts(), "T1_T2");
    // Both matches name "G1", and the set keeps it once.
    EXPECT_EQ(c.AssociatedGenes(), "G1");
    EXPECT_EQ(c.diff_to_TSS, 2);
    EXPECT_EQ(c.diff_to_TTS, -3);
    EXPECT_EQ(c.ref_length, 1200);
    EXPECT_EQ(c.ref_exons, 1);
    // AddMatch leaves the category and subcategory to its caller, so both keep the values set
    // before the first match.
    EXPECT_EQ(c.structural_category, StructuralCategory::FullSpliceMatch);
    EXPECT_EQ(c.subcategory, Subcategory::MonoExon);

    // Absent differences make the distances absent.
    c.AddMatch("novel", "G2", std::nullopt, std::nullopt, 3000, 4);
    // Checks for absence, not for zero: the 2 left by the previous match must not survive a match
    // without distances.
    EXPECT_FALSE(c.diff_to_TSS);
    EXPECT_FALSE(c.diff_to_TTS);
    EXPECT_EQ(c.AssociatedTranscripts(), "T1_T2_novel");
    EXPECT_EQ(c.AssociatedGenes(), "G1_G2");
}

TEST(ClassificationTest, ResetForgetsTheMatchOnly)
{
    Classification c;
    c.isoform = "PB.1.1";
    c.chrom = "chr9";
    c.strand = true;
    c.length = 1500;
    c.exons = 3;
    c.perc_A_downstream_TTS = 45.0f;
    c.seq_A_downstream_TTS = "AAGTA";
    c.FL = 12;
    c.dist_to_CAGE_peak = -3;
    c.polyA_motif = "AATAAA";
    c.structural_category = StructuralCategory::IncompleteSpliceMatch;
    c.subcategory = Subcategory::FivePrimeFragment;
    c.AddMatch("T1", "G1", 10, 20, 2000, 5);
    // AddMatch has no parameters for the following fields, so they are set by hand to give Reset
    // something to clear in each.
    c.diff_to_gene_TSS = 1;
    c.diff_to_gene_TTS = 2;
    c.shared_boundaries = 4;
    c.shared_bases = 1400;
    c.ref_start = 100;
    c.ref_end = 5000;
    c.antisense_genes.insert("G9");

    c.Reset();

    // These values belong to the isoform or were measured on it without a reference match, so a
    // reset must not lose them.
    EXPECT_EQ(c.isoform, "PB.1.1");
    EXPECT_EQ(c.chrom, "chr9");
    EXPECT_EQ(c.strand, true);
    EXPECT_EQ(c.length, 1500);
    EXPECT_EQ(c.exons, 3);
    EXPECT_EQ(c.perc_A_downstream_TTS, 45.0f);
    EXPECT_EQ(c.seq_A_downstream_TTS, "AAGTA");
    EXPECT_EQ(c.FL, 12);
    EXPECT_EQ(c.dist_to_CAGE_peak, -3);
    EXPECT_EQ(c.polyA_motif, "AATAAA");

    EXPECT_EQ(c.structural_category, StructuralCategory::None);
    EXPECT_EQ(c.subcategory, Subcategory::NoSubcategory);
    EXPECT_FALSE(c.diff_to_TSS);
    EXPECT_FALSE(c.diff_to_TTS);
    EXPECT_FALSE(c.diff_to_gene_TSS);
    EXPECT_FALSE(c.diff_to_gene_TTS);
    EXPECT_FALSE(c.ref_length);
    EXPECT_FALSE(c.ref_exons);
    EXPECT_EQ(c.shared_boundaries, 0);
    EXPECT_EQ(c.shared_bases, 0);
    EXPECT_EQ(c.ref_start, -1);
    EXPECT_EQ(c.ref_end, -1);
    EXPECT_TRUE(c.associated_genes.empty());
    EXPECT_TRUE(c.associated_transcripts.empty());
    EXPECT_TRUE(c.antisense_genes.empty());
}

TEST(ClassificationTest, ResultIsMovedWithItsIsoform)
{
    // A vector that grows moves its elements only if the move cannot throw, and otherwise copies
    // those that can be copied. A new member with a throwing move would break this.
    static_assert(std::is_nothrow_move_constructible_v<ClassifyResult>);
    Isoform iso;
    iso.id = "PB.2.1";
    iso.exons = {{0, 10}, {20, 30}};
    Classification c;
    c.isoform = iso.id;
    // Both sources are moved from here, so the checks below look only at the result.
    ClassifyResult result{std::move(iso), std::move(c)};
    const ClassifyResult moved = std::move(result);
    EXPECT_EQ(moved.isoform.id, "PB.2.1");
    EXPECT_EQ(moved.isoform.exons.size(), 2u);
    EXPECT_EQ(moved.classification.isoform, "PB.2.1");
}

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
