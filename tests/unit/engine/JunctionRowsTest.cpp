/*
 * Checks the rows made for an isoform's junctions and the two flags summed up from such rows. A
 * JunctionRowMaker takes the known sites by chromosome and a set of accepted splice site texts;
 * for each junction it compares the two sites with the known ones and reads the bases at both
 * intron ends from the sequence. The helpers build isoforms, sequences and site lists by hand, so
 * expected values can be followed from the coordinates. Plain scans confirm the searches on random
 * input. IsoformJunctionFlags then combines the rows by isoform id and writes the outcome into a
 * Classification.
 */
#include "classify/engine/IsoformJunctionFlags.h"
#include "classify/engine/JunctionRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace Helvix {
namespace Transcript {
namespace {

// Exons from 1-based inclusive coordinates, as a GTF gives them.
Isoform MakeTwoExonIsoform(const std::string& id, const std::string& chrom, bool minus,
                           std::vector<std::pair<int32_t, int32_t>> exons1Based)
{
    // Takes any number of exons from one up; tests below pass one and three as well. With an empty
    // list, front() and back() would be undefined.
    Isoform isoform;
    isoform.id = id;
    isoform.chrom = chrom;
    isoform.minus = minus;
    for (const auto& [first, last] : exons1Based) {
        // Only the first coordinate moves: 101 to 200 inclusive becomes 100 to 200 half-open,
        // still 100 bases.
        isoform.exons.emplace_back(first - 1, last);
    }
    // Writing i + 1 < size() avoids size() - 1, which would wrap round for an empty list. A single
    // exon gives no junction. Otherwise a junction runs from the first intron base to one past the
    // last, both 0-based.
    for (size_t i = 0; i + 1 < isoform.exons.size(); ++i) {
        isoform.junctions.emplace_back(isoform.exons[i].second, isoform.exons[i + 1].first);
    }
    isoform.start = isoform.exons.front().first;
    isoform.end = isoform.exons.back().second;
    return isoform;
}

// 500 bases of "c" (soft-masked), with the given text put at 1-based
// positions.
std::string Genome(const std::vector<std::pair<int32_t, std::string>>& pieces)
{
    std::string genome(500, 'c');
    for (const auto& [position, text] : pieces) {
        // As many bases are removed as are put in, so the length stays 500 and later positions do
        // not shift. Position 201 is index 200.
        genome.replace(static_cast<size_t>(position - 1), text.size(), text);
    }
    return genome;
}

// The donor and acceptor bases are joined without a separator, in upper case and in the direction
// of transcription.
const std::set<std::string> DefaultSites{"GTAG", "GCAG", "ATAC"};

// The lists must be sorted in ascending order, because they are searched by bisection. Starts and
// ends use the same 0-based half-open form as the junctions, and chr1 is the one chromosome with
// an entry.
SpliceSiteIndex Sites(std::vector<int32_t> starts, std::vector<int32_t> ends,
                      std::vector<JunctionPair> pairs)
{
    SpliceSiteIndex index;
    index["chr1"] = SpliceSites{std::move(starts), std::move(ends), std::move(pairs)};
    return index;
}

TEST(JunctionRows, TwoExonsGiveOneRowWithOneBasedIntronCoordinates)
{
    // Donor at 201-202, acceptor at 299-300 (1-based), soft-masked.
    const auto genome = Genome({{201, "gt"}, {299, "ag"}});
    const auto index = Sites({200}, {300}, {{200, 300}});
    JunctionRowMaker maker{index, DefaultSites};
    const auto rows = maker.MakeJunctionRows(
        MakeTwoExonIsoform("PB.1.1", "chr1", false, {{101, 200}, {301, 400}}), genome);
    ASSERT_EQ(rows.size(), 1u);
    const auto& row = rows[0];
    EXPECT_EQ(row.isoform, "PB.1.1");
    EXPECT_EQ(row.chrom, "chr1");
    // False stands for the plus strand; the printed line below shows it as "+".
    EXPECT_FALSE(row.strand);
    EXPECT_EQ(row.junction_number, "junction_1");
    // The junction 200 to 300 is 0-based and half-open. Its first base becomes 201, while 300, one
    // past the last base, already equals the last base counted from 1.
    EXPECT_EQ(row.genomic_start_coord, 201);
    EXPECT_EQ(row.genomic_end_coord, 300);
    EXPECT_EQ(row.junction_category, JunctionCategory::known);
    EXPECT_EQ(row.start_site_category, SiteCategory::known);
    EXPECT_EQ(row.end_site_category, SiteCategory::known);
    EXPECT_EQ(row.diff_to_Ref_start_site, 0);
    EXPECT_EQ(row.diff_to_Ref_end_site, 0);
    EXPECT_FALSE(row.bite_junction);
    EXPECT_EQ(row.splice_site, "GTAG");
    EXPECT_TRUE(row.canonical);
    // A fresh row leaves every later column absent.
    EXPECT_EQ(row.ToLine({}),
              "PB.1.1\tchr1\t+\tjunction_1\t201\t300\t?????\tknown\tknown\tknown\t0\t0\tFALSE\t"
              "GTAG\tcanonical\t?????\tNA\tNA\tNA\t0\t0\t0");

    // An isoform with one exon has no junction, which gives an empty result and not an error.
    EXPECT_TRUE(
        maker.MakeJunctionRows(MakeTwoExonIsoform("mono", "chr1", false, {{101, 400}}), genome)
            .empty());
}

TEST(JunctionRows, SiteCategoriesDistancesAndBite)
{
    struct Case
    {
        std::string name;
        std::vector<int32_t> starts;
        std::vector<int32_t> ends;
        std::vector<JunctionPair> pairs;
        // Given directly, without exons, since the rows are made from the junctions.
        JunctionPair junction;  // 0-based: first intron base, one past the last
        JunctionCategory junctionCategory;
        SiteCategory startCategory;
        SiteCategory endCategory;
        int32_t startDiff;
        int32_t endDiff;
        bool bite;
    };
    // The start difference is the isoform's site minus the nearest known one, the end difference
    // the other way round: 140 - 100 = 40 and 200 - 150 = 50. Both are positive inside the known
    // intron and negative outside it. In these cases the bite flag is true exactly where one
    // difference is negative, as with 300 - 310 = -10. In the first case both sites are known but
    // never as a pair, so the junction alone is novel.
    const std::vector<Case> cases{
        {"known sites, novel pair",
         {100, 200},
         {300, 400},
         {{100, 400}, {200, 300 + 1}},
         {200, 300},
         JunctionCategory::novel,
         SiteCategory::known,
         SiteCategory::known,
         0,
         0,
         false},
        {"start tie goes to the later site",
         {100, 200},
         {300},
         {{100, 300}},
         {150, 300},
         JunctionCategory::novel,
         SiteCategory::novel,
         SiteCategory::known,
         -50,
         0,
         true},
        {"end tie goes to the later site",
         {100},
         {100, 200},
         {{100, 200}},
         {100, 150},
         JunctionCategory::novel,
         SiteCategory::known,
         SiteCategory::novel,
         0,
         50,
         false},
        {"nearer earlier site",
         {100, 200},
         {300},
         {{100, 300}},
         {140, 300},
         JunctionCategory::novel,
         SiteCategory::novel,
         SiteCategory::known,
         40,
         0,
         false},
        {"end reaching into the next exon",
         {100},
         {300},
         {{100, 300}},
         {100, 310},
         JunctionCategory::novel,
         SiteCategory::known,
         SiteCategory::novel,
         0,
         -10,
         true},
        {"before every site",
         {100},
         {300},
         {{100, 300}},
         {20, 300},
         JunctionCategory::novel,
         SiteCategory::novel,
         SiteCategory::known,
         -80,
         0,
         true},
        {"after every site",
         {100},
         {300},
         {{100, 300}},
         {100, 380},
         JunctionCategory::novel,
         SiteCategory::known,
         SiteCategory::novel,
         0,
         -80,
         true},
    };
    // The bases play no part in the categories or distances.
    const std::string genome(500, 'A');
    for (const auto& c : cases) {
        const auto index = Sites(c.starts, c.ends, c.pairs);
        // Start and end mean genomic order here, so turning the strand must not swap categories or
        // differences.
        for (const bool minus : {false, true}) {
            Isoform isoform;
            isoform.id = "I";
            isoform.chrom = "chr1";
            isoform.minus = minus;
            isoform.junctions = {c.junction};
            const auto rows =
                JunctionRowMaker{index, DefaultSites}.MakeJunctionRows(isoform, genome);
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0].junction_category, c.junctionCategory) << c.name;
            EXPECT_EQ(rows[0].start_site_category, c.startCategory) << c.name;
            EXPECT_EQ(rows[0].end_site_category, c.endCategory) << c.name;
            EXPECT_EQ(rows[0].diff_to_Ref_start_site, c.startDiff) << c.name;
            EXPECT_EQ(rows[0].diff_to_Ref_end_site, c.endDiff) << c.name;
            EXPECT_EQ(rows[0].bite_junction, c.bite) << c.name;
        }
    }
}

TEST(JunctionRows, ChromosomeWithoutKnownSitesIsNovelThroughout)
{
    // The isoform's junction is 100 to 300, the very pair known on chr1. Finding it novel on chr2
    // shows that sites are looked up by chromosome.
    const auto index = Sites({100}, {300}, {{100, 300}});
    const auto rows = JunctionRowMaker{index, DefaultSites}.MakeJunctionRows(
        MakeTwoExonIsoform("I", "chr2", false, {{1, 100}, {301, 400}}), std::string(500, 'A'));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].junction_category, JunctionCategory::novel);
    EXPECT_EQ(rows[0].start_site_category, SiteCategory::novel);
    EXPECT_EQ(rows[0].end_site_category, SiteCategory::novel);
    // There is no nearest site to measure from. The differences are absent, printed as NA, since a
    // 0 would claim an exact hit.
    EXPECT_FALSE(rows[0].diff_to_Ref_start_site);
    EXPECT_FALSE(rows[0].diff_to_Ref_end_site);
    EXPECT_FALSE(rows[0].bite_junction);
    EXPECT_TRUE(rows[0].ToLine({}).find("\tnovel\tnovel\tnovel\tNA\tNA\tFALSE\t") !=
                std::string::npos);
}

TEST(JunctionRows, SpliceSiteTextOnBothStrandsAndTheCanonicalTest)
{
    struct Case
    {
        std::string donor;     // plus-strand text at the intron's first two bases
        std::string acceptor;  // plus-strand text at its last two bases
        bool minus;
        std::set<std::string> sites;
        std::string expected;
        bool canonical;
    };
    // On the minus strand the acceptor side comes first and both pairs are reverse-complemented:
    // "ct" and "ac" give GT and then AG. The sequence is raised to upper case but the accepted
    // texts are compared as given, so "gtag" or a text with blanks never matches. The ambiguity
    // code R is complemented to Y and N stays N. On plus nothing is complemented, so even "x."
    // passes through as "X.".
    const std::vector<Case> cases{
        {"GT", "AG", false, DefaultSites, "GTAG", true},
        {"gt", "ag", false, DefaultSites, "GTAG", true},
        {"ct", "ac", true, DefaultSites, "GTAG", true},
        {"CT", "GC", true, DefaultSites, "GCAG", true},
        {"GT", "AT", true, DefaultSites, "ATAC", true},
        {"GT", "AG", true, DefaultSites, "CTAC", false},
        {"GC", "AG", false, {"GTAG"}, "GCAG", false},
        {"GT", "AG", false, {"gtag"}, "GTAG", false},
        {"AT", "AC", false, {"AT AC", "ATAC "}, "ATAC", false},
        {"NN", "nr", true, DefaultSites, "YNNN", false},
        {"x.", "AG", false, DefaultSites, "X.AG", false},
    };
    const auto index = Sites({200}, {300}, {{200, 300}});
    for (const auto& c : cases) {
        const auto genome = Genome({{201, c.donor}, {299, c.acceptor}});
        const auto rows = JunctionRowMaker{index, c.sites}.MakeJunctionRows(
            MakeTwoExonIsoform("I", "chr1", c.minus, {{101, 200}, {301, 400}}), genome);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].splice_site, c.expected) << c.donor << ".." << c.acceptor;
        EXPECT_EQ(rows[0].canonical, c.canonical) << c.donor << ".." << c.acceptor;
        // Numbering starts at 1 on both strands.
        EXPECT_EQ(rows[0].junction_number, "junction_1");
    }
}

TEST(JunctionRows, NumbersFollowTheGenomeOnTheMinusStrandToo)
{
    const auto index = Sites({200}, {300}, {{200, 300}});
    // The introns are 101 to 200 and 251 to 300 in 1-based terms. On minus, transcription meets
    // the second one first, yet junction_1 remains the one with the lowest coordinates.
    const auto rows = JunctionRowMaker{index, DefaultSites}.MakeJunctionRows(
        MakeTwoExonIsoform("I", "chr1", true, {{1, 100}, {201, 250}, {301, 400}}),
        std::string(500, 'A'));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].junction_number, "junction_1");
    EXPECT_EQ(rows[0].genomic_start_coord, 101);
    EXPECT_EQ(rows[1].junction_number, "junction_2");
    EXPECT_EQ(rows[1].genomic_start_coord, 251);
    EXPECT_TRUE(rows[1].strand);
}

TEST(JunctionRows, BadBasesAndPositionsBeyondTheSequence)
{
    const auto index = Sites({200}, {300}, {{200, 300}});
    const JunctionRowMaker maker{index, DefaultSites};
    for (const char bad : {'X', '.'}) {
        // The bad character lands on position 300, the last intron base. It matters because
        // minus-strand bases have to be complemented; the table above lets such characters through
        // on plus.
        const auto genome = Genome({{201, "GT"}, {299, std::string{"A"} + bad}});
        try {
            maker.MakeJunctionRows(MakeTwoExonIsoform("I", "chr1", true, {{101, 200}, {301, 400}}),
                                   genome);
            // Unlike FAIL, this records the failure and lets the loop go on to the other
            // character.
            ADD_FAILURE() << "no exception for " << bad;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string{e.what()}, std::string(1, bad) + " is an invalid base!");
        }
    }

    const std::string genome(300, 'A');
    Isoform isoform;
    isoform.id = "I";
    isoform.chrom = "chr1";
    // The acceptor pair ends exactly at the sequence end: fine.
    isoform.junctions = {{100, 300}};
    // The acceptor bases are at indexes 298 and 299, the last two of the 300.
    EXPECT_EQ(maker.MakeJunctionRows(isoform, genome)[0].splice_site, "AAAA");
    // A donor at the very end gives a shorter pair.
    isoform.junctions = {{300, 300}};
    // Index 300 equals the length, so the donor pair is empty and the two acceptor bases are left.
    // Reading from the end position is allowed, reading from beyond it is not.
    EXPECT_EQ(maker.MakeJunctionRows(isoform, genome)[0].splice_site, "AA");
    isoform.junctions = {{100, 303}};
    // The acceptor pair would begin at 301, one past the end position.
    EXPECT_THROW(maker.MakeJunctionRows(isoform, genome), std::out_of_range);
    isoform.junctions = {{301, 310}};
    // This time the donor itself starts beyond the end position.
    EXPECT_THROW(maker.MakeJunctionRows(isoform, genome), std::out_of_range);
    isoform.junctions = {{0, 1}};
    // An intron of one base puts the start of the acceptor pair at -1, before the sequence.
    EXPECT_THROW(maker.MakeJunctionRows(isoform, genome), std::out_of_range);
}

// The nearest-site bisection and the pair bisection against plain scans.
TEST(JunctionRows, BisectionsAgreeWithLinearScans)
{
    // The same seed in every run, so a mismatch can be repeated with the same standard library.
    std::mt19937 random{20261214};
    for (int round = 0; round < 200; ++round) {
        std::uniform_int_distribution<int32_t> position{0, 1000};
        std::vector<int32_t> starts;
        std::vector<int32_t> ends;
        std::vector<JunctionPair> pairs;
        // From 1 to 20 sites, so a list with a single entry is covered too.
        const int count = 1 + round % 20;
        for (int i = 0; i < count; ++i) {
            const int32_t s = position(random);
            // Adds 1 to 200, so an intron is never empty and never ends beyond 1200.
            const int32_t e = s + 1 + position(random) % 200;
            starts.push_back(s);
            ends.push_back(e);
            pairs.emplace_back(s, e);
        }
        // Brings the random sites into the sorted form without repeats that the searches are
        // tested on.
        for (auto* list : {&starts, &ends}) {
            std::sort(list->begin(), list->end());
            list->erase(std::unique(list->begin(), list->end()), list->end());
        }
        std::sort(pairs.begin(), pairs.end());
        pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());

        for (int probe = 0; probe < 20; ++probe) {
            const int32_t x = position(random);
            // Linear: the smallest distance, the later site on a tie.
            int32_t best = starts.front();
            for (const int32_t site : starts) {
                // The sites ascend, so accepting an equal distance moves best on to the later one.
                // Between 100 and 200, a probe at 150 ends on 200, as in the hand-made tie cases.
                if (std::abs(site - x) <= std::abs(best - x)) best = site;
            }
            EXPECT_EQ(NearestSite(starts, x), best) << "x=" << x;
        }

        const auto index = Sites(starts, ends, pairs);
        const JunctionRowMaker maker{index, DefaultSites};
        Isoform isoform;
        isoform.id = "I";
        isoform.chrom = "chr1";
        // Half the probes are known pairs.
        for (int probe = 0; probe < 10; ++probe) {
            if (probe % 2 == 0) {
                // The remainder keeps the index valid when there are fewer pairs than probes; a
                // pair may then be used more than once.
                isoform.junctions.push_back(pairs[static_cast<size_t>(probe) % pairs.size()]);
            } else {
                const int32_t s = position(random);
                isoform.junctions.emplace_back(s, s + 1 + position(random) % 200);
            }
        }
        // Junction ends stay at or below 1200, so 1300 bases keep the splice site reads within the
        // sequence.
        const auto rows = maker.MakeJunctionRows(isoform, std::string(1300, 'A'));
        for (size_t i = 0; i < rows.size(); ++i) {
            // Looked up instead of taken from the probe's parity, because a random junction can
            // happen to equal a known pair. The junctions are in no particular order, and row i
            // must still belong to junction i.
            const bool known =
                std::find(pairs.begin(), pairs.end(), isoform.junctions[i]) != pairs.end();
            EXPECT_EQ(rows[i].junction_category,
                      known ? JunctionCategory::known : JunctionCategory::novel);
        }
    }
}

TEST(IsoformJunctionFlags, CombinesTheRowsOfAnIsoform)
{
    IsoformJunctionFlags flags;
    const auto row = [](const std::string& isoform, bool canonical, bool bite) {
        Junction junction;
        junction.isoform = isoform;
        junction.canonical = canonical;
        junction.bite_junction = bite;
        return junction;
    };
    // One junction that is not canonical makes the whole isoform so, and one bite is enough to set
    // the other flag. Rows handed over in one call share an isoform id.
    const std::size_t placeA =
        flags.Add({row("A", true, false), row("A", true, true), row("A", false, false)});
    const std::size_t placeB = flags.Add({row("B", true, false)});
    // No rows means no id to file them under, so a marker comes back in place of a position.
    EXPECT_EQ(flags.Add({}), IsoformJunctionFlags::kNoEntry);
    EXPECT_NE(placeA, placeB);
    ASSERT_TRUE(flags.Find("A"));
    EXPECT_FALSE(flags.Find("A")->allCanonical);
    EXPECT_TRUE(flags.Find("A")->anyBite);
    EXPECT_TRUE(flags.Find("B")->allCanonical);
    EXPECT_FALSE(flags.Find("B")->anyBite);
    EXPECT_FALSE(flags.Find("mono"));

    // A second isoform with the same id combines with the first, in its
    // place.
    EXPECT_EQ(flags.Add({row("B", false, true)}), placeB);
    EXPECT_FALSE(flags.Find("B")->allCanonical);
    EXPECT_TRUE(flags.Find("B")->anyBite);

    Classification mono;
    mono.isoform = "mono";
    // An isoform without junctions has no entry, and applying the flags to it is not an error.
    flags.Apply(mono);
    EXPECT_FALSE(mono.all_canonical);
    EXPECT_FALSE(mono.bite);
    Classification a;
    a.isoform = "A";
    flags.Apply(a);
    EXPECT_EQ(a.all_canonical, false);
    EXPECT_EQ(a.bite, true);

    // By place, as by id; no place falls back to the id.
    Classification b;
    b.isoform = "B";
    flags.ApplyAt(placeB, b);
    EXPECT_EQ(b.all_canonical, false);
    EXPECT_EQ(b.bite, true);
    Classification byId;
    byId.isoform = "A";
    flags.ApplyAt(IsoformJunctionFlags::kNoEntry, byId);
    EXPECT_EQ(byId.all_canonical, false);
    EXPECT_EQ(byId.bite, true);
}

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
