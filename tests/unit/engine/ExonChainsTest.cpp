/*
 * Checks how two exon chains are compared: match type, shared boundaries and bases, end
 * differences, and the subcategory of an incomplete match. Exons are half-open pairs, so an intron
 * runs from one exon's end to the next one's start. Hand-worked cases are repeated on both strands
 * where the strand decides which end is 5'. The two counting sweeps are also run on random chains
 * against a slow position array kept in the test, which gives an independent answer.
 */
#include "EngineTestKit.h"
#include "classify/engine/ExonChains.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace Helvix {
namespace Transcript {
namespace {

// The introns are 200 to 300 and 400 to 500. Expected values in several tests are worked out from
// them, so a coordinate changed here changes those too.
const ExonList kReference{{100, 200}, {300, 400}, {500, 600}};

struct ChainCase
{
    ExonList isoform;
    JunctionMatchType expected;
};

TEST(ExonChainsTest, MatchExonChainsWorkedExamples)
{
    // The outer ends are free, the inner boundaries are not. In the first case the start lies 20
    // bases in and the end 50 beyond, yet both introns agree, so it is exact. Moving one acceptor
    // from 300 to 310 gives partial. Starting in the second exon and running on past the reference
    // leaves 400 to 500 as the common junction, hence concordant.
    const std::vector<ChainCase> cases{
        {{{120, 200}, {300, 400}, {500, 650}}, JunctionMatchType::exact},
        {{{150, 200}, {300, 400}}, JunctionMatchType::subset},
        {{{300, 400}, {500, 620}}, JunctionMatchType::subset},
        {{{10, 50}, {90, 200}, {300, 400}, {500, 600}}, JunctionMatchType::super},
        {{{120, 200}, {300, 400}, {500, 600}, {700, 800}}, JunctionMatchType::super},
        {{{120, 200}, {310, 400}, {500, 600}}, JunctionMatchType::partial},
        {{{350, 400}, {500, 600}, {700, 800}}, JunctionMatchType::concordant},
        {{{700, 800}, {900, 1000}}, JunctionMatchType::none},
        // Donor differs inside the walk.
        {{{120, 210}, {300, 400}, {500, 600}}, JunctionMatchType::partial},
        // Staggered the other way: the isoform starts before the reference
        // and ends inside it; the final test repeats the walked junction.
        {{{20, 60}, {150, 200}, {300, 400}}, JunctionMatchType::concordant},
        // The same, with the walked junction's acceptor off by one.
        {{{20, 60}, {150, 200}, {301, 400}}, JunctionMatchType::partial},
    };
    for (const char strand : {'+', '-'}) {
        const Isoform reference = MakeTestIsoform("R", "G", strand, kReference);
        for (const auto& c : cases) {
            const Isoform isoform = MakeTestIsoform("I", "G", strand, c.isoform);
            // The two limits of 999999 take the outer ends out of the comparison, so one expected
            // value serves both strands.
            EXPECT_EQ(MatchExonChains(isoform, reference, 0, 999999, 999999), c.expected)
                << "strand " << strand << ", isoform starting " << c.isoform.front().first;
        }
    }
}

TEST(ExonChainsTest, EndTolerancesFollowTheIsoformStrand)
{
    // 20 bases beyond the reference's start, exact at its end.
    const ExonList exons{{80, 200}, {300, 400}, {500, 600}};
    const Isoform plusRef = MakeTestIsoform("R", "G", '+', kReference);
    const Isoform minusRef = MakeTestIsoform("R", "G", '-', kReference);
    const Isoform plus = MakeTestIsoform("I", "G", '+', exons);
    const Isoform minus = MakeTestIsoform("I", "G", '-', exons);
    // On the plus strand the start is the 5' end, on the minus strand the 3'.
    EXPECT_EQ(MatchExonChains(plus, plusRef, 0, 10, 999), JunctionMatchType::partial);
    // The fourth argument limits the 5' end and the fifth the 3' end. The 20 extra bases pass
    // under 999 and the exact end passes under 10; in the check above, 20 exceeds 10.
    EXPECT_EQ(MatchExonChains(plus, plusRef, 0, 999, 10), JunctionMatchType::exact);
    // The 5' end is now at 600, where the difference is 0, so the limit of 10 holds.
    EXPECT_EQ(MatchExonChains(minus, minusRef, 0, 10, 999), JunctionMatchType::exact);
    EXPECT_EQ(MatchExonChains(minus, minusRef, 0, 999, 10), JunctionMatchType::partial);
}

TEST(ExonChainsTest, JunctionMatchTypeNames)
{
    std::ostringstream out;
    out << JunctionMatchType::concordant << " " << JunctionMatchType::none;
    EXPECT_EQ(out.str(), "concordant none");
    EXPECT_EQ(JunctionMatchTypeName(JunctionMatchType::exact), "exact");
    EXPECT_THROW(JunctionMatchTypeName(static_cast<JunctionMatchType>(9)), std::out_of_range);
}

TEST(ExonChainsTest, SharedBoundariesAndBases)
{
    const ExonList a{{100, 200}, {300, 400}};
    const ExonList b{{100, 200}, {300, 450}};
    // 100, 200 and 300 agree; 400 against 450 does not.
    EXPECT_EQ(SharedBoundaries(a, b), 3);
    EXPECT_EQ(SharedBoundaries(b, a), 3);
    EXPECT_EQ(SharedExonBases(a, b), 200);
    EXPECT_EQ(SharedExonBases(ExonList{{50, 80}, {350, 380}}, ExonList{{100, 200}, {300, 400}}),
              30);
    // Touching exons share a boundary but no base.
    EXPECT_EQ(SharedExonBases(ExonList{{0, 100}}, ExonList{{100, 200}}), 0);
    // 100 is an end in one chain and a start in the other: positions are compared whichever side
    // of an exon they bound.
    EXPECT_EQ(SharedBoundaries(ExonList{{0, 100}}, ExonList{{100, 200}}), 1);
}

TEST(ExonChainsTest, OverlapLengthAndEndDifferences)
{
    EXPECT_EQ(OverlapLength(0, 100, 50, 200), 50);
    EXPECT_EQ(OverlapLength(0, 100, 100, 200), 0);
    // A negative coordinate gives 0, although -1 to 100 and 50 to 200 would overlap by 50.
    EXPECT_EQ(OverlapLength(-1, 100, 50, 200), 0);
    EXPECT_EQ(OverlapLength(0, 100, -1, 200), 0);
    EXPECT_EQ(OverlapLength(0, 1000, 200, 300), 100);

    const ExonList ref{{100, 200}, {300, 400}};
    const ExonList iso{{110, 200}, {300, 430}};
    // The pair holds the 5' difference, then the 3' one. Positive means the isoform stops short of
    // the reference end, negative that it reaches beyond: 110 - 100 = 10 and 400 - 430 = -30.
    EXPECT_EQ(
        EndDifferences(MakeTestIsoform("I", "", '+', iso), MakeTestIsoform("R", "", '+', ref)),
        (std::pair<int32_t, int32_t>{10, -30}));
    // The right end is the 5' end here, so the same two values change places.
    EXPECT_EQ(
        EndDifferences(MakeTestIsoform("I", "", '-', iso), MakeTestIsoform("R", "", '-', ref)),
        (std::pair<int32_t, int32_t>{-30, 10}));
}

int32_t Code(Subcategory subcategory) { return static_cast<int32_t>(subcategory); }

TEST(ExonChainsTest, ISMSubcategoryCases)
{
    struct Case
    {
        ExonList isoform;
        int32_t plus;
        int32_t minus;
    };
    const ExonList reference{{100, 200}, {300, 400}, {500, 600}, {700, 800}};
    // The second row keeps the reference's first junction but not its last, which is 9 on plus and
    // 8 on minus. Keeping both gives 7, keeping neither 10. The exon 150 to 350 covers the intron
    // 200 to 300 and gives 11 on both strands.
    const std::vector<Case> cases{
        {{{150, 200}, {300, 400}, {500, 600}, {700, 750}}, 7, 7},
        {{{150, 200}, {300, 400}}, 9, 8},
        {{{350, 400}, {500, 600}, {700, 720}}, 8, 9},
        {{{350, 400}, {500, 550}}, 10, 10},
        {{{150, 350}, {500, 600}}, 11, 11},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Code(ISMSubcategory(MakeTestIsoform("I", "", '+', c.isoform),
                                      MakeTestIsoform("R", "", '+', reference))),
                  c.plus);
        EXPECT_EQ(Code(ISMSubcategory(MakeTestIsoform("I", "", '-', c.isoform),
                                      MakeTestIsoform("R", "", '-', reference))),
                  c.minus);
    }
    // The worked three-exon reference.
    EXPECT_EQ(ISMSubcategory(MakeTestIsoform("I", "", '+', {{150, 200}, {300, 400}}),
                             MakeTestIsoform("R", "", '+', kReference)),
              Subcategory::FivePrimeFragment);
    EXPECT_EQ(ISMSubcategory(MakeTestIsoform("I", "", '-', {{150, 200}, {300, 400}}),
                             MakeTestIsoform("R", "", '-', kReference)),
              Subcategory::ThreePrimeFragment);
    // A repeated reference exon is one exon, not two.
    Isoform repeated = MakeTestIsoform("R", "", '+', {{100, 200}, {100, 200}, {300, 400}});
    // The exon 150 to 200 overlaps both copies of 100 to 200. Counted apart, they would look like
    // an exon spanning two reference exons, the shape that gives 11 above.
    EXPECT_EQ(ISMSubcategory(MakeTestIsoform("I", "", '+', {{150, 200}, {300, 400}}), repeated),
              Subcategory::ThreePrimeFragment);
}

TEST(ExonChainsTest, ISMSubcategoryRefusesAnInvalidReferenceExon)
{
    Isoform reference = MakeTestIsoform("R", "", '+', kReference);
    // An interval whose start equals its end holds no base. It is put in after the isoform is
    // built, so the call below is what meets it.
    reference.exons[1] = {400, 400};
    try {
        ISMSubcategory(MakeTestIsoform("I", "", '+', {{150, 200}, {300, 400}}), reference);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot store invalid interval: (400,400)");
    }
}

// The counts as the straightforward array over the union span gives them:
// a marks its positions once, b adds one per exon.
int32_t ArrayCount(const ExonList& a, const ExonList& b, bool boundaries)
{
    // Opposite extremes let the first exon set both. At least one list must hold an exon, or hi -
    // lo would overflow.
    int32_t lo = INT32_MAX;
    int32_t hi = INT32_MIN;
    for (const auto* list : {&a, &b}) {
        for (const auto& [s, e] : *list) {
            lo = std::min(lo, s);
            hi = std::max(hi, e);
        }
    }
    // One slot more than the span, because boundary counting also marks hi itself.
    std::vector<int32_t> cover(static_cast<size_t>(hi - lo + 1), 0);
    for (const auto& [s, e] : a) {
        // Assigning 1 instead of adding keeps a position that a holds twice at 1, so a alone never
        // reaches the count.
        if (boundaries) {
            cover[s - lo] = 1;
            cover[e - lo] = 1;
        } else {
            for (int32_t p = s; p < e; ++p)
                cover[p - lo] = 1;
        }
    }
    for (const auto& [s, e] : b) {
        if (boundaries) {
            // Two exons of b at one position reach 2 even where a has nothing, so the argument
            // order can matter once b overlaps itself. The sweeps are held to the same rule.
            ++cover[s - lo];
            ++cover[e - lo];
        } else {
            for (int32_t p = s; p < e; ++p)
                ++cover[p - lo];
        }
    }
    return static_cast<int32_t>(
        std::count_if(cover.begin(), cover.end(), [](int32_t c) { return c > 1; }));
}

// Gives one to six exons of at least one base each. A step of 0 makes neighbours touch even when
// overlaps are off.
ExonList RandomChain(std::mt19937& rng, bool mayOverlap)
{
    std::uniform_int_distribution<int32_t> count(1, 6);
    std::uniform_int_distribution<int32_t> step(0, 40);
    std::uniform_int_distribution<int32_t> length(1, 40);
    std::uniform_int_distribution<int32_t> coin(0, 3);
    ExonList exons;
    int32_t position = step(rng);
    const int32_t n = count(rng);
    for (int32_t k = 0; k < n; ++k) {
        const int32_t start = position;
        const int32_t end = start + length(rng);
        exons.emplace_back(start, end);
        // Now and then the next exon starts inside this one, or at its end.
        position = mayOverlap && coin(rng) == 0 ? start + length(rng) / 2 : end + step(rng);
    }
    // Starts never go down, but an overlapping exon may begin 0 bases after the one before, and
    // equal starts can have their ends out of order.
    std::sort(exons.begin(), exons.end());
    return exons;
}

TEST(ExonChainsTest, MergeSweepsAgreeWithTheArrayFormOnRandomChains)
{
    // The fixed seed makes a failing round repeatable with the same standard library.
    std::mt19937 rng{20261214};
    for (int round = 0; round < 20000; ++round) {
        const bool overlap = round % 2 == 1;
        const ExonList a = RandomChain(rng, overlap);
        const ExonList b = RandomChain(rng, overlap);
        ASSERT_EQ(SharedExonBases(a, b), ArrayCount(a, b, false)) << "round " << round;
        ASSERT_EQ(SharedBoundaries(a, b), ArrayCount(a, b, true)) << "round " << round;
    }
}

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
