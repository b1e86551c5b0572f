/*
 * Checks the two steps that complete a Classification from the junctions and splice sites of the
 * annotation. GeneAssigner works from the genes already associated: a single gene leads to one of
 * the novel categories, another number to fusion or more junctions. NovelGeneAssigner chooses
 * between genic, antisense, genic intron and intergenic. The tests fill in the genes first, call
 * Assign, and read the outcome from the same object. The scan for an intron inside an exon is
 * tested on its own before them.
 */
#include "EngineTestKit.h"
#include "classify/engine/GeneAssigner.h"
#include "classify/engine/NovelGeneAssigner.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace Helvix {
namespace Transcript {
namespace {

using Cat = StructuralCategory;
using Sub = Subcategory;
using Texts = std::set<std::string>;

TEST(GeneAssignerTest, IntronRetentionScanExaminesEveryPairInsideAnExon)
{
    struct Case
    {
        ExonList exons;
        // Listed in ascending order of start, which a search by lower bound needs.
        std::vector<JunctionPair> pairs;
        bool retains;
    };
    const std::vector<Case> cases{
        {{{100, 500}}, {{200, 300}}, true},
        // The pair after the lower bound reaches past the exon; a later one
        // lies inside it.
        {{{100, 500}}, {{150, 600}, {200, 300}}, true},
        // A pair starting at the exon start.
        {{{100, 500}}, {{100, 300}}, true},
        // Ending at the exon end, or beyond it, is not inside.
        {{{100, 500}}, {{200, 500}, {300, 900}}, false},
        // Starting before the exon is not inside either.
        {{{100, 500}}, {{50, 300}, {500, 600}}, false},
        {{{100, 200}, {400, 800}}, {{200, 400}, {450, 700}}, true},
        {{{100, 200}, {400, 800}}, {{200, 400}}, false},
        {{{100, 500}}, {}, false},
    };
    for (const auto& c : cases) {
        // A pair is inside when it starts at or after the exon start and ends strictly before the
        // exon end. In the exon 100 to 500, the pair 100 to 300 counts and 200 to 500 does not.
        EXPECT_EQ(RetainsIntron(MakeTestIsoform("I", "", '+', c.exons), c.pairs), c.retains)
            << c.exons.front().first << " " << c.pairs.size();
    }
}

// Gene P on the plus strand, gene Q on the minus strand: junctions compare
// whatever the strand.
ReferenceAnnotations Annotations()
{
    // The junctions are 200-300 and 400-500 (P1), 200-700 (P2 and Q2), 680-700 and 800-900 (Q1),
    // and 2100-2200 (R1). That P and Q share 200-700 is what the case of a junction known to two
    // genes depends on.
    return LoadTestAnnotations({
        MakeTestIsoform("P1", "P", '+', {{100, 200}, {300, 400}, {500, 600}}),
        MakeTestIsoform("P2", "P", '+', {{100, 200}, {700, 800}}),
        MakeTestIsoform("Q1", "Q", '-', {{650, 680}, {700, 800}, {900, 1000}}),
        MakeTestIsoform("Q2", "Q", '-', {{120, 200}, {700, 780}}),
        MakeTestIsoform("R1", "R", '+', {{2000, 2100}, {2200, 2300}}),
    });
}

struct AssignCase
{
    std::string name;
    // Goes in as the associated genes and must come out unchanged.
    Texts genes;
    ExonList exons;
    Cat category;
    Sub subcategory;
};

TEST(GeneAssignerTest, AssignCases)
{
    const ReferenceAnnotations annotations = Annotations();
    const GeneAssigner assigner{annotations};
    // With one gene, its own junctions are looked at first, then sites from the whole chromosome.
    // The isoform with 200-500 uses a known donor and a known acceptor that no transcript pairs,
    // so it is a combination of sites; a donor at 420 is in no transcript, so it is not in the
    // catalog. The junction 680-700 belongs to Q1, not to P, so for gene P it counts by its sites
    // alone. The exon 610 to 690 holds no intron, since 680-700 ends outside it.
    const std::vector<AssignCase> cases{
        {"known junctions",
         {"P"},
         {{150, 200}, {300, 400}, {500, 550}},
         Cat::NovelInCatalog,
         Sub::CombinationOfKnownJunctions},
        {"known sites, new pair",
         {"P"},
         {{150, 200}, {500, 550}},
         Cat::NovelInCatalog,
         Sub::CombinationOfKnownSpliceSites},
        {"a novel donor after a known junction",
         {"P"},
         {{150, 200}, {300, 420}, {500, 550}},
         Cat::NovelNotInCatalog,
         Sub::AtLeastOneNovelSpliceSite},
        // The sites of another gene's transcript still count as known.
        {"sites of gene Q",
         {"P"},
         {{150, 200}, {300, 400}, {500, 680}, {700, 750}},
         Cat::NovelInCatalog,
         Sub::CombinationOfKnownSpliceSites},
        {"no junction", {"P"}, {{150, 250}}, Cat::NovelInCatalog, Sub::CombinationOfKnownJunctions},
        {"no junction, holding an intron",
         {"P"},
         {{150, 450}},
         Cat::NovelInCatalog,
         Sub::IntronRetention},
        {"a junction known to two genes",
         {"P", "Q"},
         {{150, 200}, {700, 750}},
         Cat::MoreJunctions,
         Sub::NoSubcategory},
        {"two genes, no shared junction",
         {"P", "R"},
         {{150, 200}, {300, 400}, {2200, 2250}},
         Cat::Fusion,
         Sub::MultiExon},
        {"two genes, one exon", {"P", "R"}, {{150, 2250}}, Cat::Fusion, Sub::IntronRetention},
        {"two genes, one exon, no intron inside",
         {"P", "R"},
         {{610, 690}},
         Cat::Fusion,
         Sub::MonoExon},
        {"no gene", {}, {{150, 200}, {300, 400}}, Cat::Fusion, Sub::MultiExon},
        {"a gene without junctions is skipped among several",
         {"P", "X"},
         {{150, 200}, {300, 400}},
         Cat::Fusion,
         Sub::MultiExon},
    };
    // The results are the same on both strands, though P and R lie on plus and Q on minus.
    for (const char strand : {'+', '-'}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name + " on strand " + strand);
            Classification classification;
            // A starting category that no case expects, so a category left untouched would show up
            // as a failure.
            classification.structural_category = Cat::AnyKnownJunction;
            classification.associated_genes = c.genes;
            classification.associated_transcripts = {"P1"};
            assigner.Assign(classification, MakeTestIsoform("I", "", strand, c.exons));
            EXPECT_EQ(classification.structural_category, c.category);
            EXPECT_EQ(classification.subcategory, c.subcategory);
            // The transcript already present stays and "novel" is added beside it.
            EXPECT_EQ(classification.associated_transcripts, (Texts{"P1", "novel"}));
            EXPECT_EQ(classification.associated_genes, c.genes);
        }
    }
}

TEST(GeneAssignerTest, ASingleGeneWithoutJunctionsOrAChromosomeWithoutSitesFails)
{
    const ReferenceAnnotations annotations = Annotations();
    const GeneAssigner assigner{annotations};
    Classification classification;
    // A lone gene missing from the junction table is an error, while the table above skips the
    // same gene when it comes with another.
    classification.associated_genes = {"X"};
    EXPECT_THROW(assigner.Assign(classification, MakeTestIsoform("I", "", '+', {{150, 200}})),
                 std::out_of_range);
    // Gene P has junctions, so here the failure comes from the chromosome: no transcript of the
    // annotation is placed on chr2.
    classification.associated_genes = {"P"};
    EXPECT_THROW(
        assigner.Assign(classification, MakeTestIsoform("I", "", '+', {{150, 200}}, "chr2")),
        std::out_of_range);
}

TEST(NovelGeneAssignerTest, AssignCases)
{
    struct Case
    {
        std::string name;
        Texts genes;
        // When no gene is associated, these supply the names in the expected result; see the last
        // case.
        Texts antisense;
        ExonList exons;
        std::string chrom;
        Cat category;
        Sub subcategory;
        Texts expectedGenes;
    };
    // The introns are 800-2000 (P1), 800-1400 (Q1) and 5100-5200 (R1). The first two share a
    // start, so 1450 to 1900 fits the longer one and not the shorter.
    const ReferenceAnnotations annotations = LoadTestAnnotations({
        MakeTestIsoform("P1", "P", '+', {{100, 800}, {2000, 2100}}),
        MakeTestIsoform("Q1", "Q", '-', {{700, 800}, {1400, 1500}}),
        MakeTestIsoform("R1", "R", '+', {{5000, 5100}, {5200, 5300}}),
    });
    const NovelGeneAssigner assigner{annotations};
    // Associated genes come first: 900 to 950 lies inside two introns, yet gene P makes it genic.
    // Antisense genes come next: 5120 to 5180 lies inside R1's intron and is still antisense. Then
    // an intron has to contain the isoform, and here equal ends do count, so 800 to 2000 is genic
    // intron while 1000 to 2001 is intergenic.
    const std::vector<Case> cases{
        {"genic", {"P"}, {}, {{900, 950}}, "chr1", Cat::Genic, Sub::MonoExon, {"P"}},
        {"genic, antisense genes play no part",
         {"P"},
         {"Z"},
         {{900, 950}, {960, 990}},
         "chr1",
         Cat::Genic,
         Sub::MultiExon,
         {"P"}},
        // Inside the intron (800, 2000) of P1, and inside (800, 1400) of Q1.
        {"genic_intron", {}, {}, {{1000, 1300}}, "chr1", Cat::GenicIntron, Sub::MonoExon, {}},
        {"genic_intron past the first containing pair",
         {},
         {},
         {{1450, 1900}},
         "chr1",
         Cat::GenicIntron,
         Sub::MonoExon,
         {}},
        {"genic_intron, the whole intron",
         {},
         {},
         {{800, 2000}},
         "chr1",
         Cat::GenicIntron,
         Sub::MonoExon,
         {}},
        {"intergenic, beyond an intron end",
         {},
         {},
         {{1000, 2001}},
         "chr1",
         Cat::Intergenic,
         Sub::MonoExon,
         {}},
        {"intergenic, in no intron",
         {},
         {},
         {{3000, 3100}, {3200, 3300}},
         "chr1",
         Cat::Intergenic,
         Sub::MultiExon,
         {}},
        {"intergenic on a chromosome without introns",
         {},
         {},
         {{1000, 1300}},
         "chr2",
         Cat::Intergenic,
         Sub::MonoExon,
         {}},
        {"antisense",
         {},
         {"XYZ2", "ABC1"},
         {{5120, 5180}},
         "chr1",
         Cat::Antisense,
         Sub::MonoExon,
         {"novelGene_ABC1_AS", "novelGene_XYZ2_AS"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Classification classification;
        classification.associated_genes = c.genes;
        classification.antisense_genes = c.antisense;
        assigner.Assign(classification, MakeTestIsoform("I", "", '+', c.exons, c.chrom));
        EXPECT_EQ(classification.structural_category, c.category);
        EXPECT_EQ(classification.subcategory, c.subcategory);
        EXPECT_EQ(classification.associated_genes, c.expectedGenes);
        // The object starts without transcripts, so "novel" stands alone here.
        EXPECT_EQ(classification.associated_transcripts, (Texts{"novel"}));
    }
}

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
