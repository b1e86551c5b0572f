/*
 * Checks an interval tree that stores a payload under half-open ranges, from insertion through to
 * overlap queries. Insert tells whether the key, start and end together, was new. Finish then has
 * the tree work out its end and start bounds; the tests call it after the last insertion and
 * before querying a filled tree. Query and Collect find the same overlaps in different orders, and
 * the random test holds both against a plain scan.
 */
#include "ErrorText.h"
#include "io/intervals/IntervalTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <tuple>

namespace Helvix {
namespace Transcript {
namespace {

using Testing::ErrorText;

template <typename T>
void Finish(IntervalTree<T>& tree)
{
    tree.UpdateMaxEnd();
    tree.UpdateMinStart();
}

TEST(IntervalTreeTest, RejectsInvalidIntervals)
{
    IntervalTree<int32_t> tree;
    for (const auto& [start, end] :
         std::vector<std::pair<int32_t, int32_t>>{{5, 5}, {-1, 3}, {7, 2}}) {
        // C++17 does not let a lambda capture structured bindings, so both are copied through
        // init-captures.
        EXPECT_EQ(ErrorText<std::runtime_error>(
                      [&, start = start, end = end] { tree.Insert(start, end, 1); }),
                  "Cannot store invalid interval: (" + std::to_string(start) + "," +
                      std::to_string(end) + ")");
    }
    // The three rejected inserts leave the tree empty, which Height reports as -1; a single node
    // has height 0.
    EXPECT_EQ(tree.Height(), -1);
    EXPECT_TRUE(tree.Insert(0, 1, 1));
    EXPECT_EQ(tree.Height(), 0);
}

TEST(IntervalTreeTest, DuplicateKeysKeepTheFirstPayload)
{
    IntervalTree<int32_t> tree;
    EXPECT_TRUE(tree.Insert(10, 20, 1));
    EXPECT_FALSE(tree.Insert(10, 20, 2));
    EXPECT_TRUE(tree.Insert(10, 25, 3));
    Finish(tree);
    EXPECT_EQ(tree.Query(0, 100), (std::vector<int32_t>{1, 3}));
}

TEST(IntervalTreeTest, HalfOpenBoundaries)
{
    IntervalTree<int32_t> tree;
    tree.Insert(10, 20, 7);
    Finish(tree);
    EXPECT_TRUE(tree.Query(20, 30).empty());
    EXPECT_TRUE(tree.Query(0, 10).empty());
    EXPECT_EQ(tree.Query(19, 20).size(), 1u);
    EXPECT_EQ(tree.Query(0, 11).size(), 1u);
    // The overlap test alone would accept this range, since 10 < 15 and 20 > 15, so an empty or
    // reversed range must be turned away separately.
    EXPECT_TRUE(tree.Query(15, 15).empty());
    EXPECT_TRUE(tree.Query(18, 12).empty());
}

TEST(IntervalTreeTest, AscendingInsertsRotate)
{
    IntervalTree<int32_t> tree;
    tree.Insert(1, 2, 1);
    tree.Insert(2, 3, 2);
    tree.Insert(3, 4, 3);
    // Without a rotation three ascending keys would form a chain of height 2.
    EXPECT_EQ(tree.Height(), 1);
    Finish(tree);
    std::vector<int32_t> out;
    tree.Collect(0, 10, out);
    EXPECT_EQ(out, (std::vector<int32_t>{1, 2, 3}));
}

TEST(IntervalTreeTest, CollectInKeyOrderQueryInPayloadOrder)
{
    IntervalTree<int32_t> tree;
    tree.Insert(30, 40, 1);
    tree.Insert(10, 20, 3);
    tree.Insert(15, 50, 2);
    Finish(tree);
    // The leading 99 shows that Collect appends to the vector and does not clear it.
    std::vector<int32_t> out{99};
    tree.Collect(12, 35, out);
    EXPECT_EQ(out, (std::vector<int32_t>{99, 3, 2, 1}));
    EXPECT_EQ(tree.Query(12, 35), (std::vector<int32_t>{1, 2, 3}));

    IntervalTree<int32_t> empty;
    EXPECT_TRUE(empty.Query(0, 100).empty());
    out.clear();
    empty.Collect(0, 100, out);
    EXPECT_TRUE(out.empty());
}

TEST(IntervalTreeTest, TuplePayloadsSortLexicographically)
{
    using Peak = std::tuple<int32_t, int32_t, int32_t>;
    IntervalTree<Peak> tree;
    tree.Insert(0, 10, Peak{5, 1, 1});
    tree.Insert(1, 10, Peak{2, 9, 9});
    tree.Insert(2, 10, Peak{2, 3, 4});
    Finish(tree);
    EXPECT_EQ(tree.Query(0, 5), (std::vector<Peak>{{2, 3, 4}, {2, 9, 9}, {5, 1, 1}}));
}

TEST(IntervalTreeTest, RandomizedAgainstBruteForce)
{
    std::mt19937 rng{12345};
    for (int round = 0; round < 20; ++round) {
        const int32_t span = round % 2 == 0 ? 1000 : 100000;
        std::uniform_int_distribution<int32_t> startDist{0, span};
        // Lengths start at 1, so every generated interval has start < end and Insert never throws
        // here.
        std::uniform_int_distribution<int32_t> lenDist{1, round % 3 == 0 ? 5000 : 50};
        IntervalTree<int32_t> tree;
        std::vector<std::tuple<int32_t, int32_t, int32_t>> stored;  // start, end, payload
        const int n = 1 + round * 150;
        for (int i = 0; i < n; ++i) {
            const int32_t s = startDist(rng);
            const int32_t e = s + lenDist(rng);
            const bool fresh = std::none_of(stored.begin(), stored.end(), [&](const auto& t) {
                return std::get<0>(t) == s && std::get<1>(t) == e;
            });
            ASSERT_EQ(tree.Insert(s, e, i), fresh);
            if (fresh) {
                stored.emplace_back(s, e, i);
            }
        }
        // AVL keeps the height within 1.44 log2(n + 2).
        EXPECT_LE(tree.Height(), 1.45 * std::log2(stored.size() + 2.0));
        Finish(tree);
        // Tuples sort by start, then end, which is the key order Collect must deliver.
        std::sort(stored.begin(), stored.end());
        for (int q = 0; q < 300; ++q) {
            const int32_t lo = startDist(rng) - 10;
            // Every tenth query is shortened by 60. With lengths up to 50 that puts hi below lo,
            // so reversed ranges are covered too.
            const int32_t hi = lo + lenDist(rng) - (q % 10 == 0 ? 60 : 0);
            std::vector<int32_t> expected;
            for (const auto& [s, e, v] : stored) {
                if (lo < hi && s < hi && e > lo) {
                    expected.push_back(v);
                }
            }
            std::vector<int32_t> collected;
            tree.Collect(lo, hi, collected);
            ASSERT_EQ(collected, expected) << "round " << round << " [" << lo << "," << hi << ")";
            // Query orders by payload, so the expected values are sorted again, after the
            // comparison with Collect.
            std::sort(expected.begin(), expected.end());
            ASSERT_EQ(tree.Query(lo, hi), expected);
        }
    }
}

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
