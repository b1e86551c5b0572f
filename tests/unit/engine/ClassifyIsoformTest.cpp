/*
 * Runs the classification engine over a small made-up annotation and compares the outcome with
 * worked values. kCases lists isoforms and what they must come out as; Engine loads kAnnotation
 * for one strand and holds the classifier and both gene assigners built on it. The main test goes
 * through the table twice: coordinates stay put while the strands flip, so transcript starts and
 * ends trade places, and Mirror and Negate convert the expected values. Three further tests use
 * the same engine for CAGE peaks, polyA motifs and the naming of novel genes.
 */
#include "EngineTestKit.h"
#include "ScratchDir.h"
#include "classify/engine/ClassifyIsoform.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Helvix {
namespace Transcript {
namespace {

using Testing::ScratchFile;

using Cat = StructuralCategory;
using Sub = Subcategory;
using Texts = std::set<std::string>;
using Int = std::optional<int32_t>;

// The test annotation, written for the plus strand ('s' = the isoforms'
// strand, 'o' = the opposite one); every case also runs mirrored, with
// every strand flipped.
struct AnnotatedTranscript
{
    std::string id;
    // Expected gene sets hold this name, not the gene id that MakeTestIsoform derives from it.
    std::string gene;
    // Not a real strand yet: Load turns 's' into the strand the engine is built for and 'o' into
    // its opposite.
    char strand;
    ExonList exons;
};

// Exon ends are exclusive, so A1's first junction is (1100, 1200). The distances in kCases are
// worked out from these coordinates, and moving one exon end here can change several cases. C2
// adds the junction (5100, 5400), which C1 lacks, so that gene C has known junctions to combine in
// new ways.
const std::vector<AnnotatedTranscript> kAnnotation{
    // Gene A: two chains sharing their outer exons.
    {"A1", "A", 's', {{1000, 1100}, {1200, 1300}, {1400, 1500}, {1600, 1700}}},
    {"A2", "A", 's', {{1000, 1100}, {1200, 1300}, {1600, 1700}}},
    // Gene B: two single-exon transcripts.
    {"B1", "B", 's', {{3000, 3500}}},
    {"B2", "B", 's', {{3005, 3495}}},
    // Gene C and, just downstream, gene D.
    {"C1", "C", 's', {{5000, 5100}, {5200, 5300}, {5400, 5500}, {5600, 5700}}},
    {"C2", "C", 's', {{5000, 5100}, {5400, 5500}}},
    {"D1", "D", 's', {{5800, 5900}, {6000, 6100}}},
    // Genes E and G on the opposite strand, H on the isoforms' strand.
    {"E1", "E", 'o', {{8000, 8100}, {8200, 8300}}},
    {"G1", "G", 'o', {{8050, 8150}, {8250, 8350}}},
    {"H1", "H", 's', {{8095, 8190}, {8245, 8400}}},
    // Genes M and N share the junction (10100, 10200).
    {"M1", "M", 's', {{10000, 10100}, {10200, 10300}}},
    {"N1", "N", 's', {{10050, 10100}, {10200, 10250}}},
    {"N2", "N", 's', {{10400, 10500}, {10600, 10720}}},
};

struct Expected
{
    // The same on both strands, unlike the subcategory.
    Cat category;
    Sub subcategory;  // as on the plus strand
    // For intergenic and genic_intron cases this is the set after the test has given the number 1;
    // the engine itself leaves it empty.
    Texts genes;
    // Full and incomplete splice matches name their references; the other categories hold the
    // single entry "novel".
    Texts transcripts;
    // Positive when the isoform stops short of the reference at that end, negative when it reaches
    // beyond: a start of 1010 against 1000 gives 10, an end of 1800 against 1700 gives -100. Both
    // are empty where the transcripts are "novel".
    Int diffToTSS;  // plus strand; mirrored, TSS and TTS swap
    Int diffToTTS;
    // Isoform position minus gene position, so an end of 1690 against 1700 gives -10 here but 10
    // in diffToTTS. The nearest transcript end of the named genes counts: 5300 lies 200 before the
    // end of C2 and 400 before that of C1, which gives -200. Empty when no annotated gene is named
    // on the isoform's own strand.
    Int geneTSS;  // plus strand; mirrored, TSS = -TTS and TTS = -TSS
    Int geneTTS;
};

// One isoform and its outcome; the name appears only in the trace of a failed check.
struct Case
{
    std::string name;
    ExonList exons;
    Expected expected;
};

// Neighbouring cases differ by as little as the rule under test needs. Ends 10 bases off the
// reference still make a reference_match, while 70 bases off make an alternative end. For gene C,
// (5100, 5400) and (5500, 5600) are both known junctions, from C2 and C1; (5100, 5600) joins a
// known donor to a known acceptor that no transcript joins; and 5250 is no known acceptor at all.
const std::vector<Case> kCases{
    {"FSM reference_match",
     {{1010, 1100}, {1200, 1300}, {1400, 1500}, {1600, 1690}},
     {Cat::FullSpliceMatch, Sub::ReferenceMatch, {"A"}, {"A1"}, 10, 10, 10, -10}},
    {"FSM alternative_3end",
     {{1010, 1100}, {1200, 1300}, {1400, 1500}, {1600, 1630}},
     {Cat::FullSpliceMatch, Sub::Alternative3End, {"A"}, {"A1"}, 10, 70, 10, -70}},
    {"FSM alternative_5end",
     {{1070, 1100}, {1200, 1300}, {1400, 1500}, {1600, 1690}},
     {Cat::FullSpliceMatch, Sub::Alternative5End, {"A"}, {"A1"}, 70, 10, 70, -10}},
    {"FSM alternative_3end5end",
     {{900, 1100}, {1200, 1300}, {1400, 1500}, {1600, 1800}},
     {Cat::FullSpliceMatch, Sub::Alternative3End5End, {"A"}, {"A1"}, -100, -100, -100, 100}},
    {"FSM mono-exon, the closer reference joins",
     {{3010, 3490}},
     {Cat::FullSpliceMatch, Sub::MonoExon, {"B"}, {"B1", "B2"}, 5, 5, 5, -5}},
    {"ISM 5prime_fragment",
     {{1050, 1100}, {1200, 1300}, {1400, 1450}},
     {Cat::IncompleteSpliceMatch, Sub::FivePrimeFragment, {"A"}, {"A1"}, 50, 250, 50, -250}},
    {"ISM 3prime_fragment",
     {{1250, 1300}, {1400, 1500}, {1600, 1650}},
     {Cat::IncompleteSpliceMatch, Sub::ThreePrimeFragment, {"A"}, {"A1"}, 250, 50, 250, -50}},
    {"ISM internal_fragment",
     {{1250, 1300}, {1400, 1450}},
     {Cat::IncompleteSpliceMatch, Sub::InternalFragment, {"A"}, {"A1"}, 250, 250, 250, -250}},
    {"ISM intron_retention",
     {{1050, 1100}, {1200, 1450}},
     {Cat::IncompleteSpliceMatch, Sub::IntronRetention, {"A"}, {"A1"}, 50, 250, 50, -250}},
    {"ISM mono-exon inside an exon",
     {{1410, 1490}},
     {Cat::IncompleteSpliceMatch, Sub::MonoExon, {"A"}, {"A1"}, 410, 210, 410, -210}},
    {"NIC mono-exon_by_intron_retention",
     {{1200, 1500}},
     {Cat::NovelInCatalog, Sub::MonoExonByIntronRetention, {"A"}, {"novel"}, {}, {}, 200, -200}},
    {"NIC combination_of_known_junctions",
     {{5050, 5100}, {5400, 5500}, {5600, 5650}},
     {Cat::NovelInCatalog, Sub::CombinationOfKnownJunctions, {"C"}, {"novel"}, {}, {}, 50, -50}},
    {"NIC combination_of_known_splicesites",
     {{5050, 5100}, {5600, 5650}},
     {Cat::NovelInCatalog, Sub::CombinationOfKnownSpliceSites, {"C"}, {"novel"}, {}, {}, 50, -50}},
    {"NIC intron_retention",
     {{5050, 5100}, {5200, 5500}, {5600, 5650}},
     {Cat::NovelInCatalog, Sub::IntronRetention, {"C"}, {"novel"}, {}, {}, 50, -50}},
    {"NNC at a novel acceptor",
     {{5050, 5100}, {5250, 5300}},
     {Cat::NovelNotInCatalog, Sub::AtLeastOneNovelSpliceSite, {"C"}, {"novel"}, {}, {}, 50, -200}},
    {"NNC from shared boundaries only",
     {{4900, 5000}, {5100, 5150}},
     {Cat::NovelNotInCatalog,
      Sub::AtLeastOneNovelSpliceSite,
      {"C"},
      {"novel"},
      {},
      {},
      -100,
      -350}},
    {"genic mono-exon",
     {{1050, 1250}},
     {Cat::Genic, Sub::MonoExon, {"A"}, {"novel"}, {}, {}, 50, -450}},
    {"genic multi-exon",
     {{4950, 4980}, {5230, 5260}},
     {Cat::Genic, Sub::MultiExon, {"C"}, {"novel"}, {}, {}, -50, -240}},
    {"genic_intron mono-exon",
     {{1310, 1390}},
     {Cat::GenicIntron, Sub::MonoExon, {"novelGene_1"}, {"novel"}, {}, {}, {}, {}}},
    {"genic_intron multi-exon",
     {{1310, 1330}, {1350, 1390}},
     {Cat::GenicIntron, Sub::MultiExon, {"novelGene_1"}, {"novel"}, {}, {}, {}, {}}},
    {"antisense mono-exon",
     {{8060, 8090}},
     {Cat::Antisense,
      Sub::MonoExon,
      {"novelGene_E_AS", "novelGene_G_AS"},
      {"novel"},
      {},
      {},
      {},
      {}}},
    // Two opposite-strand genes and a later same-strand gene without shared
    // bases: the antisense genes of both count.
    {"antisense multi-exon",
     {{8060, 8090}, {8220, 8240}},
     {Cat::Antisense,
      Sub::MultiExon,
      {"novelGene_E_AS", "novelGene_G_AS"},
      {"novel"},
      {},
      {},
      {},
      {}}},
    {"fusion",
     {{5450, 5500}, {5600, 5700}, {5800, 5900}, {6000, 6050}},
     {Cat::Fusion, Sub::MultiExon, {"C", "D"}, {"novel"}, {}, {}, -350, -50}},
    {"moreJunctions",
     {{10050, 10100}, {10200, 10300}, {10400, 10500}, {10600, 10650}},
     {Cat::MoreJunctions, Sub::NoSubcategory, {"M", "N"}, {"novel"}, {}, {}, 0, -70}},
    {"intergenic mono-exon",
     {{20000, 20500}},
     {Cat::Intergenic, Sub::MonoExon, {"novelGene_1"}, {"novel"}, {}, {}, {}, {}}},
    {"intergenic multi-exon",
     {{20000, 20100}, {20200, 20300}},
     {Cat::Intergenic, Sub::MultiExon, {"novelGene_1"}, {"novel"}, {}, {}, {}, {}}},
};

// Gives the subcategory expected once the strands are flipped. Exons from 1250 to 1650 lack the
// first exon of A1: on the plus strand that leaves a 3' fragment, on the minus strand the same
// exons are a 5' fragment.
Sub Mirror(Sub subcategory)
{
    switch (subcategory) {
        case Sub::Alternative3End:
            return Sub::Alternative5End;
        case Sub::Alternative5End:
            return Sub::Alternative3End;
        case Sub::ThreePrimeFragment:
            return Sub::FivePrimeFragment;
        case Sub::FivePrimeFragment:
            return Sub::ThreePrimeFragment;
        // These name both ends or neither, so flipping changes nothing. A new subcategory that
        // names one end needs its own pair of cases above, or it would be expected unchanged on
        // the minus strand.
        default:
            return subcategory;
    }
}

// An absent distance stays absent instead of turning into 0, which is a real value in the
// moreJunctions case.
Int Negate(Int value) { return value ? Int{-*value} : Int{}; }

// The annotation and the engine built on it, for one isoform strand.
struct Engine
{
    // Members are initialised in the order they are declared, not in the order written here, so
    // annotations must stay declared ahead of the three members built from it.
    explicit Engine(char strand)
        : annotations{Load(strand)}
        , classifier{annotations, ClassifierSettings{}}
        , novelGeneAssigner{annotations}
        , geneAssigner{annotations}
    {}

    static ReferenceAnnotations Load(char strand)
    {
        std::vector<Isoform> transcripts;
        for (const auto& t : kAnnotation) {
            // For '-', A1 lands on the minus strand and E1 on the plus strand, so sense and
            // antisense relations are the same for both engines.
            const char onStrand = t.strand == 's' ? strand : (strand == '+' ? '-' : '+');
            transcripts.push_back(MakeTestIsoform(t.id, t.gene, onStrand, t.exons));
        }
        return LoadTestAnnotations(transcripts);
    }

    ClassifyResult Run(const Isoform& isoform) const
    {
        // Passes an explicit copy, so the caller keeps its isoform to compare with the one handed
        // back in the result. The two null pointers mean no CAGE peaks and no polyA motifs.
        return ClassifyIsoform(Isoform{isoform}, genome, classifier, novelGeneAssigner,
                               geneAssigner, nullptr, nullptr);
    }

    // Longer than the highest isoform end in these tests, 20500, and all C, so a polyA motif is
    // found only where a test writes one.
    std::string genome = std::string(30000, 'C');
    ReferenceAnnotations annotations;
    IsoformClassifier classifier;
    NovelGeneAssigner novelGeneAssigner;
    GeneAssigner geneAssigner;
};

TEST(ClassifyIsoformTest, WorkedCasesOnBothStrands)
{
    // The engine is rebuilt for each strand because the annotation's strands flip together with
    // the isoform's.
    for (const char strand : {'+', '-'}) {
        const Engine engine{strand};
        for (const auto& c : kCases) {
            SCOPED_TRACE(c.name + " on strand " + strand);
            const Isoform isoform = MakeTestIsoform("PB.1", "", strand, c.exons);
            ClassifyResult result = engine.Run(isoform);
            const Expected& e = c.expected;
            // Only intergenic and genic_intron isoforms take a number, which
            // the caller gives; the expected genes show the first one.
            const bool numbered = e.category == Cat::Intergenic || e.category == Cat::GenicIntron;
            EXPECT_EQ(TakesNovelGeneNumber(result.classification), numbered);
            // Checked before the naming below, which fills the set.
            EXPECT_EQ(result.classification.associated_genes.empty(), numbered || e.genes.empty());
            // Must come before the gene comparison: it turns the empty set into the "novelGene_1"
            // that the table expects.
            if (numbered) NameNovelGene(result.classification, 1);
            const Classification& got = result.classification;
            const bool plus = strand == '+';
            EXPECT_EQ(got.structural_category, e.category)
                << StructuralCategoryName(got.structural_category);
            EXPECT_EQ(got.subcategory, plus ? e.subcategory : Mirror(e.subcategory))
                << SubcategoryName(got.subcategory);
            EXPECT_EQ(got.associated_genes, e.genes);
            EXPECT_EQ(got.associated_transcripts, e.transcripts);
            // For "FSM alternative_3end" the table has 10 and 70; on the minus strand the start is
            // the high end, so 70 is expected here and 10 below.
            EXPECT_EQ(got.diff_to_TSS, plus ? e.diffToTSS : e.diffToTTS);
            EXPECT_EQ(got.diff_to_TTS, plus ? e.diffToTTS : e.diffToTSS);
            // Swapped and negated, since these distances change sign with the reading direction:
            // 10 and -70 become 70 and -10.
            EXPECT_EQ(got.diff_to_gene_TSS, plus ? e.geneTSS : Negate(e.geneTTS));
            EXPECT_EQ(got.diff_to_gene_TTS, plus ? e.geneTTS : Negate(e.geneTSS));
            EXPECT_EQ(got.isoform, "PB.1");
            EXPECT_EQ(got.chrom, "chr1");
            // The flag is true for the minus strand.
            EXPECT_EQ(got.strand, !plus);
            EXPECT_EQ(got.exons, static_cast<int32_t>(c.exons.size()));
            EXPECT_EQ(result.isoform.exons, isoform.exons);
        }
    }
}

TEST(ClassifyIsoformTest, CagePeaksAreQueriedAtTheFivePrimeEnd)
{
    // One peak on each strand, 990 to 1010 on plus and 1990 to 2010 on minus.
    const ScratchFile bed{
        "chr1\t990\t1010\tp1\t0\t+\t1000\n"
        "chr1\t1990\t2010\tp2\t0\t-\t2000\n",
        ".bed"};
    const PeakSites peaks{bed.Path(), TviIndexEntry{"chr1", 0, 2}};
    const Engine engine{'+'};
    // The annotation stays on the plus strand for both isoform strands; that is enough because
    // only the peak fields are read.
    const auto run = [&](char strand, ExonList exons, const PeakSites* sites) {
        return ClassifyIsoform(MakeTestIsoform("I", "", strand, exons), engine.genome,
                               engine.classifier, engine.novelGeneAssigner, engine.geneAssigner,
                               sites, nullptr)
            .classification;
    };
    // Plus strand: the start, 1000; minus strand: the end, 2000.
    Classification c = run('+', {{1000, 1030}, {1060, 2000}}, &peaks);
    // The same exons touch a peak at both ends, so only the strand decides which end is looked up.
    EXPECT_EQ(c.within_CAGE_peak, true);
    EXPECT_EQ(c.dist_to_CAGE_peak, 0);
    c = run('-', {{1000, 1030}, {1060, 2000}}, &peaks);
    EXPECT_EQ(c.within_CAGE_peak, true);
    EXPECT_EQ(c.dist_to_CAGE_peak, 0);
    // No peak within reach: not within, no distance.
    c = run('+', {{15000, 15100}}, &peaks);
    // False rather than absent, because peaks were given and searched.
    EXPECT_EQ(c.within_CAGE_peak, false);
    EXPECT_EQ(c.dist_to_CAGE_peak, std::nullopt);
    // Without peaks both stay absent.
    c = run('+', {{1000, 1100}}, nullptr);
    EXPECT_EQ(c.within_CAGE_peak, std::nullopt);
    EXPECT_EQ(c.dist_to_CAGE_peak, std::nullopt);
}

TEST(ClassifyIsoformTest, PolyAMotifsBeforeTheThreePrimeEnd)
{
    // The engine's genome is const and shared by its runs, so the motifs go into a copy, which the
    // lambda below passes instead.
    const Engine engine{'+'};
    // Soft-masked: AATAAA whose last base lies 11 bases before the last
    // base of a plus-strand isoform ending at 2000, and TTTATT (AATAAA on
    // the minus strand) whose 3'-most base lies 15 bases after the first base
    // of a minus-strand isoform starting at 3000.
    std::string genome = engine.genome;
    genome.replace(1983, 6, "aataaa");
    genome.replace(3015, 6, "tttatt");
    const PolyAMotifList motifs{{"AATAAA"}, 50};
    // Uses the edited local genome, not engine.genome.
    const auto run = [&](char strand, ExonList exons, const PolyAMotifList* list) {
        return ClassifyIsoform(MakeTestIsoform("I", "", strand, exons), genome, engine.classifier,
                               engine.novelGeneAssigner, engine.geneAssigner, nullptr, list)
            .classification;
    };
    Classification c = run('+', {{1500, 2000}}, &motifs);
    // Reported in upper case and in the isoform's direction, although the genome holds lower case
    // and, for the minus strand, the reverse complement.
    EXPECT_EQ(c.polyA_motif, "AATAAA");
    // Counted from the exclusive end: the motif's last base is 1988, and 1988 - 2000 = -12.
    EXPECT_EQ(c.polyA_dist, -12);
    c = run('-', {{3000, 3500}}, &motifs);
    EXPECT_EQ(c.polyA_motif, "AATAAA");
    // Read downwards, the motif ends at base 3015, 15 bases from the last transcribed base 3000;
    // counted as on the plus strand, where 11 bases gave -12, this is -16.
    EXPECT_EQ(c.polyA_dist, -16);
    c = run('+', {{1500, 2000}}, nullptr);
    EXPECT_EQ(c.polyA_motif, std::nullopt);
    EXPECT_EQ(c.polyA_dist, std::nullopt);
    c = run('+', {{2500, 2800}}, &motifs);
    // Only C in this stretch: a search that finds nothing leaves both fields absent, just as a
    // missing list does.
    EXPECT_EQ(c.polyA_motif, std::nullopt);
    EXPECT_EQ(c.polyA_dist, std::nullopt);
}

TEST(ClassifyIsoformTest, NovelGeneNamesReplaceTheGeneInSetAndColumn)
{
    const Engine engine{'+'};
    // Intergenic and genic_intron take numbers; antisense and genic do not.
    const std::vector<std::pair<ExonList, bool>> cases{{{{20000, 20500}}, true},
                                                       {{{1310, 1390}}, true},
                                                       {{{8060, 8090}}, false},
                                                       {{{1050, 1250}}, false}};
    // The exons are, in order, far from any gene, inside an intron of A, opposite E and G, and
    // across an exon edge of A.
    for (const auto& [exons, numbered] : cases) {
        const Classification c = engine.Run(MakeTestIsoform("I", "", '+', exons)).classification;
        EXPECT_EQ(TakesNovelGeneNumber(c), numbered)
            << StructuralCategoryName(c.structural_category);
    }
    Classification c = engine.Run(MakeTestIsoform("I", "", '+', {{20000, 20500}})).classification;
    NameNovelGene(c, 7);
    // A second call replaces the first name; adding to it would leave two entries in the set.
    NameNovelGene(c, 12);
    EXPECT_EQ(c.associated_genes, std::set<std::string>{"novelGene_12"});
    // The gene is kept both as a set and as a single text, and the two have to agree after
    // renaming.
    EXPECT_EQ(c.associated_gene, "novelGene_12");
    EXPECT_EQ(c.AssociatedGenes(), "novelGene_12");
}

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
