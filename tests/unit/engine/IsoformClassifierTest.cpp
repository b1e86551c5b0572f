/*
 * Runs the classifier on small annotations and checks which transcripts, genes and distances end
 * up in the result. Most tests go through one helper that loads the transcripts, builds a
 * classifier and classifies a single isoform against a uniform sequence. They pin down the ranking
 * of matches, how ties and later transcripts are treated, and how genes on the opposite strand are
 * gathered. The gene distances and the sequence window after the 3' end are tested directly on a
 * classifier, the latter with an empty annotation.
 */
#include "EngineTestKit.h"
#include "classify/engine/IsoformClassifier.h"

#include <gtest/gtest.h>

#include <optional>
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

// The sequence is far longer than the coordinates used with it and holds no A, so the downstream
// window neither runs out nor affects these tests. The gene id setting goes to both the loader and
// the classifier, because both must use the same key for a gene.
Classification ClassifyAgainst(const std::vector<Isoform>& transcripts, const Isoform& isoform,
                               ClassifierSettings settings = {})
{
    const ReferenceAnnotations annotations = LoadTestAnnotations(transcripts, settings.useGeneId);
    const IsoformClassifier classifier{annotations, settings};
    return classifier.Classify(isoform, std::string(20000, 'C'));
}

TEST(IsoformClassifierTest, CategoryPriorities)
{
    // The values rise from no match to a full splice match, and a higher one wins when transcripts
    // compete.
    EXPECT_EQ(CategoryPriority(Cat::None), 0);
    EXPECT_EQ(CategoryPriority(Cat::SharesExonicBases), 1);
    EXPECT_EQ(CategoryPriority(Cat::AnyKnownSpliceSite), 2);
    EXPECT_EQ(CategoryPriority(Cat::AnyKnownJunction), 3);
    EXPECT_EQ(CategoryPriority(Cat::IncompleteSpliceMatch), 4);
    EXPECT_EQ(CategoryPriority(Cat::FullSpliceMatch), 5);
    try {
        // A category outside this ranking throws; it has no default rank that could win or lose by
        // accident.
        CategoryPriority(Cat::Genic);
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "key not found");
    }
}

TEST(IsoformClassifierTest, EqualFullMatchesKeepTheFirstACloserOneJoins)
{
    const ExonList chain{{100, 200}, {300, 400}};
    for (const char strand : {'+', '-'}) {
        const Isoform isoform = MakeTestIsoform("I", "", strand, {{120, 200}, {300, 380}});
        // 20 + 20 against 10 + 30: equal totals, the first in walk order stays.
        Classification c =
            ClassifyAgainst({MakeTestIsoform("T1", "G", strand, chain),
                             MakeTestIsoform("T2", "G", strand, {{110, 200}, {300, 410}})},
                            isoform);
        EXPECT_EQ(c.structural_category, Cat::FullSpliceMatch);
        EXPECT_EQ(c.associated_transcripts, (Texts{"T1"}));
        // The isoform runs from 120 to 380. T1 is 20 off at either end, T2 is 10 and 30 off, and
        // since 40 is not less than 40, T2 leaves no trace.
        EXPECT_EQ(c.TotalEndDistance(), 40);
        // 40 then 30: the closer one replaces the distances and joins.
        c = ClassifyAgainst({MakeTestIsoform("T1", "G", strand, chain),
                             MakeTestIsoform("T2", "G", strand, {{110, 200}, {300, 400}})},
                            isoform);
        // T2 is now 10 and 20 off. T1 stays in the set although the reference fields no longer
        // describe it.
        EXPECT_EQ(c.associated_transcripts, (Texts{"T1", "T2"}));
        EXPECT_EQ(c.TotalEndDistance(), 30);
        // These fields belong to the closest transcript, T2: two exons of 90 and 100 bases make a
        // length of 190.
        EXPECT_EQ(c.ref_start, 110);
        EXPECT_EQ(c.ref_end, 400);
        EXPECT_EQ(c.ref_exons, 2);
        EXPECT_EQ(c.ref_length, 190);
    }
}

TEST(IsoformClassifierTest, AFullMatchBeatsAnIncompleteOneInEitherOrder)
{
    const Isoform isoform = MakeTestIsoform("I", "", '+', {{150, 200}, {300, 400}});
    // S1's span starts first, so the walk meets it first; S2 the other way.
    const Isoform subset = MakeTestIsoform("S1", "G", '+', {{100, 200}, {300, 400}, {500, 600}});
    const Isoform exact = MakeTestIsoform("F1", "G", '+', {{140, 200}, {300, 420}});
    // The better category raises the result without clearing the set, so S1 remains listed beside
    // F1. The reverse order below adds nothing, because an incomplete match ranks under the full
    // one already held.
    Classification c = ClassifyAgainst({subset, exact}, isoform);
    EXPECT_EQ(c.structural_category, Cat::FullSpliceMatch);
    EXPECT_EQ(c.associated_transcripts, (Texts{"F1", "S1"}));
    const Isoform laterSubset =
        MakeTestIsoform("S2", "G", '+', {{145, 200}, {300, 400}, {500, 600}});
    const Isoform earlierExact = MakeTestIsoform("F2", "G", '+', {{100, 200}, {300, 420}});
    c = ClassifyAgainst({earlierExact, laterSubset}, isoform);
    EXPECT_EQ(c.structural_category, Cat::FullSpliceMatch);
    EXPECT_EQ(c.associated_transcripts, (Texts{"F2"}));
    // The distances come from F2: 150 - 100 = 50 at the start and 420 - 400 = 20 at the end. Both
    // are positive where the isoform lies inside the reference.
    EXPECT_EQ(c.diff_to_TSS, 50);
    EXPECT_EQ(c.diff_to_TTS, 20);
}

TEST(IsoformClassifierTest, AFullMatchIsNotExtendedByOtherGenes)
{
    const Isoform isoform = MakeTestIsoform("I", "", '+', {{150, 200}, {300, 400}, {500, 550}});
    // B1 shares the 30 bases from 520 to 550 with the last exon. Without the full match to A1 that
    // overlap could bring in gene B.
    const Classification c =
        ClassifyAgainst({MakeTestIsoform("A1", "A", '+', {{100, 200}, {300, 400}, {500, 600}}),
                         MakeTestIsoform("B1", "B", '+', {{520, 560}, {700, 800}})},
                        isoform);
    EXPECT_EQ(c.structural_category, Cat::FullSpliceMatch);
    EXPECT_EQ(c.associated_genes, (Texts{"A"}));
}

TEST(IsoformClassifierTest, AntisenseGenesAreTheUnionOverEveryGene)
{
    const Isoform isoform = MakeTestIsoform("I", "", '+', {{120, 180}, {320, 380}});
    // Only opposite-strand transcripts.
    Classification c = ClassifyAgainst({MakeTestIsoform("A1", "A", '-', {{100, 200}, {300, 400}}),
                                        MakeTestIsoform("B1", "B", '-', {{110, 190}, {310, 390}})},
                                       isoform);
    // Transcripts on the other strand are not matched at all, even with much the same exons; they
    // contribute their gene names.
    EXPECT_EQ(c.structural_category, Cat::None);
    EXPECT_EQ(c.antisense_genes, (Texts{"A", "B"}));
    EXPECT_TRUE(c.associated_genes.empty());
    // A same-strand gene after them in key order, sharing nothing.
    c = ClassifyAgainst({MakeTestIsoform("A1", "A", '-', {{100, 200}, {300, 400}}),
                         MakeTestIsoform("B1", "B", '-', {{110, 190}, {310, 390}}),
                         MakeTestIsoform("C1", "C", '+', {{190, 300}, {390, 450}})},
                        isoform);
    EXPECT_EQ(c.structural_category, Cat::None);
    EXPECT_EQ(c.antisense_genes, (Texts{"A", "B"}));
    // And a winning same-strand gene keeps them too.
    c = ClassifyAgainst({MakeTestIsoform("A1", "A", '-', {{100, 200}, {300, 400}}),
                         MakeTestIsoform("Z1", "Z", '+', {{100, 180}, {320, 400}})},
                        isoform);
    EXPECT_EQ(c.structural_category, Cat::FullSpliceMatch);
    EXPECT_EQ(c.antisense_genes, (Texts{"A"}));
}

TEST(IsoformClassifierTest, SharedBasesOnly)
{
    const Classification c =
        ClassifyAgainst({MakeTestIsoform("R1", "G", '+', {{100, 200}, {300, 400}})},
                        MakeTestIsoform("I", "", '+', {{50, 80}, {350, 380}}));
    EXPECT_EQ(c.structural_category, Cat::SharesExonicBases);
    EXPECT_EQ(c.subcategory, Sub::NoSubcategory);
    // Sharing bases is too little to name R1, so the gene is kept and the transcript becomes
    // "novel". The 30 bases are 350 to 380.
    EXPECT_EQ(c.associated_transcripts, (Texts{"novel"}));
    EXPECT_EQ(c.associated_genes, (Texts{"G"}));
    EXPECT_EQ(c.shared_bases, 30);
    EXPECT_EQ(c.shared_boundaries, 0);
}

TEST(IsoformClassifierTest, AMonoExonIsoformAcrossAnExonBoundaryKeepsItsGeneUnclassified)
{
    const Classification c =
        ClassifyAgainst({MakeTestIsoform("R1", "G", '+', {{100, 200}, {300, 400}})},
                        MakeTestIsoform("I", "", '+', {{150, 350}}));
    // The exon shares 50 bases with either reference exon but also runs across the intron 200 to
    // 300. The gene is recorded while category and transcripts stay empty.
    EXPECT_EQ(c.structural_category, Cat::None);
    EXPECT_EQ(c.associated_genes, (Texts{"G"}));
    EXPECT_TRUE(c.associated_transcripts.empty());
}

TEST(IsoformClassifierTest, GenesAreKeyedByIdWhenAsked)
{
    const Classification c = ClassifyAgainst(
        {MakeTestIsoform("R1", "G", '+', {{100, 200}, {300, 400}})},
        MakeTestIsoform("I", "", '+', {{100, 200}, {300, 400}}), ClassifierSettings{20, true});
    // The test kit gives gene G this id. The distance below shows that the gene's ends are found
    // under the same key.
    EXPECT_EQ(c.associated_genes, (Texts{"ENSG0000G"}));
    EXPECT_EQ(c.diff_to_gene_TSS, 0);
}

TEST(IsoformClassifierTest, GeneDistancesTakeTheNearestStartAndEnd)
{
    // Gene G has transcript starts {100, 300} and ends {900, 1200}.
    const std::vector<Isoform> gene{MakeTestIsoform("T1", "G", '+', {{100, 900}}),
                                    MakeTestIsoform("T2", "G", '+', {{300, 1200}})};
    const ReferenceAnnotations annotations = LoadTestAnnotations(gene);
    const IsoformClassifier classifier{annotations, {}};
    for (const char strand : {'+', '-'}) {
        // The strand of the isoform, not of the gene, decides which end is which. The nearest
        // start to 280 is 300 and the nearest end to 1000 is 900.
        Classification c;
        c.associated_genes = {"G"};
        classifier.SetGeneDistances(MakeTestIsoform("I", "", strand, {{280, 1000}}), c);
        if (strand == '+') {
            // The sign follows the direction of transcription: negative is upstream of the
            // reference. The end at 1000 lies 100 downstream of 900 and is positive, whereas
            // diff_to_TTS is positive when the isoform ends short. On minus, 1000 is the 5' end
            // and lies 100 upstream.
            EXPECT_EQ(c.diff_to_gene_TSS, -20);
            EXPECT_EQ(c.diff_to_gene_TTS, 100);
        } else {
            EXPECT_EQ(c.diff_to_gene_TSS, -100);
            EXPECT_EQ(c.diff_to_gene_TTS, 20);
        }
    }
    Classification none;
    // Without an associated gene there is nothing to measure, and both fields stay absent instead
    // of becoming 0.
    classifier.SetGeneDistances(MakeTestIsoform("I", "", '+', {{280, 1000}}), none);
    EXPECT_EQ(none.diff_to_gene_TSS, std::nullopt);
    EXPECT_EQ(none.diff_to_gene_TTS, std::nullopt);
    Classification unknown;
    // A gene name that the annotation lacks is an error, unlike having no gene.
    unknown.associated_genes = {"X"};
    EXPECT_THROW(classifier.SetGeneDistances(MakeTestIsoform("I", "", '+', {{280, 1000}}), unknown),
                 std::out_of_range);
}

TEST(IsoformClassifierTest, DownstreamAdenineWindow)
{
    const ReferenceAnnotations annotations;
    const IsoformClassifier classifier{annotations, {}};
    // Minus strand, first exon at 100: 80-89 T and 90-99 C read as ten G and
    // ten A.
    std::string genome =
        std::string(80, 'g') + std::string(10, 't') + std::string(10, 'C') + std::string(100, 'G');
    // The window is the 20 bases before the first exon, 80 to 99, read as the reverse complement.
    // The C bases next to the exon therefore come first, as G, and the T bases follow as A: 10 of
    // 20 is 50 percent.
    Classification c = classifier.Classify(MakeTestIsoform("I", "", '-', {{100, 150}}), genome);
    EXPECT_EQ(c.seq_A_downstream_TTS, std::string(10, 'G') + std::string(10, 'A'));
    EXPECT_EQ(c.perc_A_downstream_TTS, 50.0f);
    // Plus strand ending 5 bases before the reference end.
    c = classifier.Classify(MakeTestIsoform("I", "", '+', {{100, 195}}), genome);
    // The sequence is 200 bases long, so the window is cut to the five bases from 195. The
    // percentage is taken over the bases present.
    EXPECT_EQ(c.seq_A_downstream_TTS, "GGGGG");
    EXPECT_EQ(c.perc_A_downstream_TTS, 0.0f);
    // Ending at the reference end: no window, both fields absent.
    c = classifier.Classify(MakeTestIsoform("I", "", '+', {{100, 200}}), genome);
    EXPECT_EQ(c.seq_A_downstream_TTS, std::nullopt);
    EXPECT_EQ(c.perc_A_downstream_TTS, std::nullopt);
    // N is never counted as A.
    c = classifier.Classify(MakeTestIsoform("I", "", '+', {{0, 2}}), "CCaNaN");
    // Lower case is raised before counting. N still counts towards the length, so two A in four
    // bases give 50 percent.
    EXPECT_EQ(c.seq_A_downstream_TTS, "ANAN");
    EXPECT_EQ(c.perc_A_downstream_TTS, 50.0f);
}

TEST(IsoformClassifierTest, ANegativeWindowIsRefused)
{
    const ReferenceAnnotations annotations;
    try {
        // The constructor itself refuses the setting, before any isoform is classified, and the
        // message carries the value.
        IsoformClassifier classifier{annotations, ClassifierSettings{-1, false}};
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "window must not be negative: -1");
    }
}

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
