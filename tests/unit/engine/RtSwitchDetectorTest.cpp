#include "classify/engine/MapCapacity.h"
#include "classify/engine/RtSwitchDetector.h"

#include <gtest/gtest.h>
#include <tsl/robin_map.h>

#include <algorithm>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace Helvix {
namespace Transcript {
namespace {

TEST(RtSwitchDetector, DirectRepeatFlankCases)
{
    struct Case
    {
        std::string first;
        std::string second;
        bool allowMismatch;
        bool expected;
        std::string why;
    };
    const std::vector<Case> cases{
        {"ACGTACGTTTTT", "GGGGACGTACGT", true, true, "exact run of 8 from the seed"},
        {"ACGTACGATTTT", "GGGGACGTACGC", true, true, "run of 7, right test with one mismatch"},
        {"ACGTACGATTTT", "GGGGACGTACGC", false, false, "the same without a mismatch allowed"},
        {"ACGTACCATTTT", "GGGGACGTACGC", true, false, "run of 6, both completing bases differ"},
        {"TTGCACGTCCCC", "TAGCACGTGGGG", true, true, "run of 6, left test with one mismatch"},
        {"TTGCACGTCCCC", "TAGCACGTGGGG", false, false, "the same without a mismatch allowed"},
        {"AAAAAAAAAAAA", "GGGGGGGGGGGG", true, false, "no seed in common"},
        {"ACG", "ACGTACGT", true, false, "first flank shorter than a seed"},
        {"ACGTACGTTTTT", "ACGTA", true, false, "second flank too short for a repeat"},
        {"TTTTACGTACGT", "ACGTACGTAAAA", true, true,
         "a repeat ending at the first flank's last base"},
        {"", "", true, false, "empty flanks"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HasDirectRepeat(c.first, c.second, 8, c.allowMismatch), c.expected) << c.why;
    }
}

TEST(RtSwitchDetector, MatchWithMismatchCases)
{
    EXPECT_TRUE(MatchWithMismatch("", "", false));
    EXPECT_TRUE(MatchWithMismatch("ACG", "ACG", false));
    EXPECT_FALSE(MatchWithMismatch("ACG", "ACT", false));
    EXPECT_TRUE(MatchWithMismatch("ACG", "ACT", true));
    EXPECT_FALSE(MatchWithMismatch("ACG", "AGT", true));
    EXPECT_FALSE(MatchWithMismatch("AC", "A", true));
}

// A genome of "C"s with the flanks of three junctions written into it.
// J1 (plus, intron 51..100, 1-based) carries a repeat; J2 (plus, 121..160)
// does not; J3 (minus, 201..250) carries the repeat of J1, complemented.
std::string TestGenome()
{
    std::string genome(300, 'C');
    const auto put = [&genome](size_t position, const std::string& text) {
        genome.replace(position, text.size(), text);
    };
    // Plus strand: each flank is the 11 bases before its boundary and one
    // after it (0-based boundaries 50 and 100).
    put(39, "acgtacgtTTTT");  // soft-masked, as genomes often are
    put(89, "GGGGACGTACGT");
    put(109, "AAAAAAAAAAAA");
    put(149, "GGGGGGGGGGGG");
    // Minus strand: the first flank starts one base before the intron's end
    // boundary (250), the second one before its start (200); each is
    // complemented in place.
    put(249, "TGCATGCAAAAA");
    put(199, "CCCCTGCATGCA");
    return genome;
}

Junction Row(const std::string& isoform, int number, bool minus, int32_t start, int32_t end)
{
    Junction row;
    row.isoform = isoform;
    row.chrom = "chr1";
    row.strand = minus;
    row.junction_number = "junction_" + std::to_string(number);
    row.genomic_start_coord = start;
    row.genomic_end_coord = end;
    return row;
}

TEST(RtSwitchDetector, FlagsTheJunctionsWithARepeatOnEitherStrand)
{
    RtSwitchDetector detector;
    const std::size_t placeA =
        detector.AddJunctions({Row("A", 1, false, 51, 100), Row("A", 2, false, 121, 160)});
    const std::size_t placeB = detector.AddJunctions({Row("B", 1, false, 121, 160)});
    const std::size_t placeM = detector.AddJunctions({Row("M", 1, true, 201, 250)});
    EXPECT_EQ(detector.AddJunctions({}), RtSwitchDetector::kNoEntry);
    // Rows that name two isoforms have no one place.
    EXPECT_EQ(detector.AddJunctions({Row("C", 1, false, 51, 100), Row("D", 1, false, 51, 100)}),
              RtSwitchDetector::kNoEntry);
    EXPECT_FALSE(detector.IsoformStatus("A"));  // nothing before the analysis
    EXPECT_FALSE(detector.EntryAt(placeA).IsoformStatus());
    detector.Analyze(TestGenome());

    // By place, as by id.
    EXPECT_EQ(detector.EntryAt(placeA).IsoformStatus(), true);
    EXPECT_EQ(detector.EntryAt(placeA).JunctionStatus("junction_2"), false);
    EXPECT_EQ(detector.EntryAt(placeB).IsoformStatus(), false);
    EXPECT_EQ(detector.EntryAt(placeM).JunctionStatus("junction_1"), true);
    EXPECT_FALSE(detector.EntryAt(RtSwitchDetector::kNoEntry).IsoformStatus());

    EXPECT_EQ(detector.IsoformStatus("A"), true);
    EXPECT_EQ(detector.JunctionStatus("A", "junction_1"), true);
    EXPECT_EQ(detector.JunctionStatus("A", "junction_2"), false);
    EXPECT_EQ(detector.IsoformStatus("B"), false);
    EXPECT_EQ(detector.JunctionStatus("B", "junction_1"), false);
    EXPECT_EQ(detector.IsoformStatus("M"), true);
    EXPECT_EQ(detector.JunctionStatus("M", "junction_1"), true);
    // A mono-exon isoform brings no rows: both answers absent.
    EXPECT_FALSE(detector.IsoformStatus("mono"));
    EXPECT_FALSE(detector.JunctionStatus("mono", "junction_1"));
}

// A detector reset for the next reference answers as a new one: nothing of
// the isoforms, junctions or parameters before it is left, though it keeps
// their memory (more isoforms before than after, and fewer).
TEST(RtSwitchDetector, ResetAnswersAsANewDetector)
{
    const std::string genome = TestGenome();
    const auto statuses = [&genome](RtSwitchDetector& detector,
                                    const std::vector<std::vector<Junction>>& isoforms) {
        for (const auto& rows : isoforms)
            detector.AddJunctions(rows);
        std::vector<std::optional<bool>> answers{detector.IsoformStatus("A")};
        detector.Analyze(genome);
        for (const char* isoform : {"A", "B", "C", "M", "Z"}) {
            answers.push_back(detector.IsoformStatus(isoform));
            for (const char* junction : {"junction_1", "junction_2"})
                answers.push_back(detector.JunctionStatus(isoform, junction));
        }
        return answers;
    };
    const std::vector<std::vector<Junction>> many{
        {Row("Z", 1, false, 51, 100)},
        {Row("C", 1, false, 121, 160), Row("C", 2, true, 201, 250)},
        {Row("A", 1, false, 121, 160)},
        {Row("M", 1, true, 201, 250)}};
    const std::vector<std::vector<Junction>> few{
        {Row("A", 1, false, 51, 100), Row("A", 2, false, 121, 160)},
        {Row("B", 1, false, 121, 160)}};
    const RtSwitchParameters strict{8, false, 1};
    const RtSwitchParameters wide{6, true, 2};
    for (const auto& [first, second] : {std::pair{many, few}, std::pair{few, many}}) {
        for (const RtSwitchParameters& parameters : {strict, wide}) {
            RtSwitchDetector reused{wide};
            statuses(reused, first);
            reused.Reset(parameters);
            RtSwitchDetector fresh{parameters};
            EXPECT_EQ(statuses(reused, second), statuses(fresh, second));
        }
    }
}

// The same artifact junction in two isoforms flags both, whichever came
// first, and so does an isoform whose junctions all came earlier.
TEST(RtSwitchDetector, EveryIsoformCarryingAnArtifactJunctionIsFlagged)
{
    for (const bool reversed : {false, true}) {
        RtSwitchDetector detector;
        std::vector<std::vector<Junction>> isoforms{
            {Row("first", 1, false, 51, 100), Row("first", 2, false, 121, 160)},
            {Row("second", 1, false, 121, 160), Row("second", 2, false, 51, 100)},
            {Row("third", 1, false, 51, 100)},
        };
        if (reversed) std::reverse(isoforms.begin(), isoforms.end());
        for (const auto& rows : isoforms) {
            detector.AddJunctions(rows);
        }
        detector.Analyze(TestGenome());
        EXPECT_EQ(detector.IsoformStatus("first"), true);
        EXPECT_EQ(detector.JunctionStatus("first", "junction_1"), true);
        EXPECT_EQ(detector.JunctionStatus("first", "junction_2"), false);
        EXPECT_EQ(detector.IsoformStatus("second"), true);
        EXPECT_EQ(detector.JunctionStatus("second", "junction_1"), false);
        EXPECT_EQ(detector.JunctionStatus("second", "junction_2"), true);
        EXPECT_EQ(detector.IsoformStatus("third"), true);
        EXPECT_EQ(detector.JunctionStatus("third", "junction_1"), true);
    }
}

TEST(RtSwitchDetector, FlanksAreClampedAtBothEndsOfTheSequence)
{
    // The first flank would start 8 bases before the sequence: it is taken
    // from position 0 instead, where the repeat lies.
    std::string genome(60, 'C');
    genome.replace(0, 12, "ACGTACGTTTTT");
    genome.replace(29, 12, "GGGGACGTACGT");
    RtSwitchDetector detector;
    detector.AddJunctions({Row("A", 1, false, 4, 40)});
    // Past the end: a minus-strand flank starting beyond the last base is
    // cut to what remains, and finds nothing.
    detector.AddJunctions({Row("B", 1, true, 50, 90)});
    detector.Analyze(genome);
    EXPECT_EQ(detector.IsoformStatus("A"), true);
    EXPECT_EQ(detector.IsoformStatus("B"), false);

    RtSwitchDetector empty;
    empty.AddJunctions({Row("A", 1, false, 4, 40)});
    empty.Analyze("");
    EXPECT_EQ(empty.IsoformStatus("A"), false);
}

// A junction tested alone (as chunks of a reference test their rows' own
// junctions) gets the answer the analysis of all distinct junctions gives:
// random junctions, a third of them across a planted repeat, near both ends
// of the sequence too, on both strands, with and without a mismatch.
TEST(RtSwitchDetector, OneJunctionTestedAloneAnswersAsTheAnalysis)
{
    std::mt19937 random{20261215};
    std::string genome(3000, 'A');
    for (char& base : genome)
        base = "ACGTacgtN"[random() % 9];
    const auto pick = [&random](int32_t from, int32_t to) {
        return from + static_cast<int32_t>(random() % static_cast<uint32_t>(to - from + 1));
    };
    for (const bool mismatch : {false, true}) {
        const RtSwitchParameters parameters{8, mismatch, 1};
        RtSwitchDetector detector{parameters};
        std::vector<std::tuple<bool, int32_t, int32_t>> junctions;
        for (int n = 0; n < 600; ++n) {
            const bool minus = n % 2 == 1;
            const int32_t start = pick(1, 2900);
            const int32_t end = std::min<int32_t>(start + pick(20, 400), 3010);
            if (n % 3 == 0) {
                // The same eight bases before the intron and before its end.
                const std::string repeat =
                    genome.substr(static_cast<std::size_t>(pick(0, 2990)), 8);
                if (start > 9 && end > 9 && end <= 3000) {
                    genome.replace(static_cast<std::size_t>(start - 9), 8, repeat);
                    genome.replace(static_cast<std::size_t>(end - 8), 8, repeat);
                }
            }
            junctions.emplace_back(minus, start, end);
        }
        for (std::size_t n = 0; n < junctions.size(); ++n) {
            const auto& [minus, start, end] = junctions[n];
            detector.AddJunctions({Row("T" + std::to_string(n), 1, minus, start, end)});
        }
        detector.Analyze(genome);
        int repeats = 0;
        for (std::size_t n = 0; n < junctions.size(); ++n) {
            const auto& [minus, start, end] = junctions[n];
            const bool alone = detector.HasRepeat(genome, minus, start, end);
            repeats += alone;
            EXPECT_EQ(detector.JunctionStatus("T" + std::to_string(n), "junction_1"), alone)
                << "junction " << n;
        }
        // Both answers come up often.
        EXPECT_GT(repeats, 20);
        EXPECT_LT(repeats, 500);
        EXPECT_FALSE(detector.HasRepeat("", false, 10, 40));
    }
}

TEST(RtSwitchDetector, JunctionsOrderByPositionAndPrintThemselves)
{
    const auto a = SpliceJunctions::FromRow(Row("A", 1, false, 51, 100));
    const auto b = SpliceJunctions::FromRow(Row("B", 7, false, 51, 100));
    const auto minus = SpliceJunctions::FromRow(Row("A", 1, true, 51, 100));
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_TRUE(a < minus);
    std::ostringstream text;
    text << minus;
    EXPECT_EQ(text.str(),
              "SpliceJunctions(trans='A', 'sjn='junction_1', chromo='chr1', strand='-', "
              "strpos='51', endpos='100')");
}

// A map kept from reference to reference keeps its table when room is
// asked for that it has, and grows when it has not.
TEST(ReserveAtLeast, KeepsATableLargeEnoughAndGrowsOneTooSmall)
{
    tsl::robin_map<std::string, std::size_t> map;
    for (std::size_t i = 0; i < 1000; ++i)
        map.emplace(std::to_string(i), i);
    map.clear();
    const std::size_t buckets = map.bucket_count();
    ReserveAtLeast(map, 500);
    EXPECT_EQ(map.bucket_count(), buckets);
    ReserveAtLeast(map, 100000);
    EXPECT_GE(static_cast<double>(map.bucket_count()) * map.max_load_factor(), 100000.0);
    map.emplace("kept", 1);
    ReserveAtLeast(map, 10);
    EXPECT_EQ(map.at("kept"), 1U);
}

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
