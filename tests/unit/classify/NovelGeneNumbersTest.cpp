#include "classify/NovelGeneNumbers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace Helvix {
namespace Transcript {
namespace {

// Offers in any order: each block is handed out as soon as every earlier
// turn has one, on the call that completed them, and the blocks follow the
// turns whatever order they came in; a turn without novel genes goes on at
// once.
TEST(NovelGeneNumbers, OffersAreNumberedInTurnOrderWithoutWaiting)
{
    NovelGeneNumbers numbers;
    std::map<int32_t, int32_t> first;
    const auto record = [&first](int32_t turn) {
        return [&first, turn](int32_t number) { first[turn] = number; };
    };
    numbers.Offer(3, 4, record(3));
    numbers.Offer(4, 0, record(4));  // no genes: at once
    EXPECT_EQ(first.size(), 1u);
    EXPECT_TRUE(first.contains(4));
    numbers.Offer(2, 2, record(2));
    EXPECT_FALSE(first.contains(2));
    numbers.Offer(1, 5, record(1));  // completes 1, 2 and 3 at once
    EXPECT_EQ(first.at(1), 1);
    EXPECT_EQ(first.at(2), 6);
    EXPECT_EQ(first.at(3), 8);
    numbers.Offer(6, 1, record(6));
    numbers.Offer(5, 0, record(5));  // no genes completes the offers behind it too
    EXPECT_EQ(first.at(5), 0);
    EXPECT_EQ(first.at(6), 12);
    // A turn offers once, with or without genes.
    EXPECT_THROW(numbers.Offer(6, 1, record(6)), std::logic_error);
    EXPECT_THROW(numbers.Offer(5, 0, record(5)), std::logic_error);
    numbers.Offer(8, 0, record(8));
    EXPECT_THROW(numbers.Offer(8, 0, record(8)), std::logic_error);
    EXPECT_THROW(numbers.Offer(8, 2, record(8)), std::logic_error);
}

// Turns offered from many threads in a shuffled order get the blocks of the
// input order, each exactly once.
TEST(NovelGeneNumbers, OffersFromManyThreadsFollowTheTurns)
{
    constexpr int32_t kTurns = 400;
    std::vector<int32_t> turns;
    for (int32_t turn = 1; turn <= kTurns; ++turn)
        turns.push_back(turn);
    std::shuffle(turns.begin(), turns.end(), std::mt19937{7});
    NovelGeneNumbers numbers;
    std::mutex mutex;
    std::map<int32_t, int32_t> first;  // guarded by mutex
    std::atomic<std::size_t> next{0};
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&] {
                for (std::size_t i = next++; i < turns.size(); i = next++) {
                    const int32_t turn = turns[i];
                    // Every third turn has no novel genes.
                    numbers.Offer(turn, turn % 3 == 0 ? 0 : turn, [&, turn](int32_t number) {
                        const std::lock_guard lock{mutex};
                        EXPECT_TRUE(first.emplace(turn, number).second) << turn;
                    });
                }
            });
        }
    }
    ASSERT_EQ(first.size(), static_cast<std::size_t>(kTurns));
    int32_t expected = 1;
    for (int32_t turn = 1; turn <= kTurns; ++turn) {
        if (turn % 3 == 0) {
            EXPECT_EQ(first.at(turn), 0) << turn;  // no number needed
            continue;
        }
        EXPECT_EQ(first.at(turn), expected) << turn;
        expected += turn;
    }
}

// Once the run is abandoned, no offer still waiting or made later is called.
TEST(NovelGeneNumbers, OffersOfAnAbandonedRunAreNeverCalled)
{
    int calls = 0;
    NovelGeneNumbers numbers;
    numbers.Offer(1, 1, [&calls](int32_t) { ++calls; });
    numbers.Offer(3, 1, [&calls](int32_t) { ++calls; });
    numbers.Abandon();
    numbers.Offer(2, 1, [&calls](int32_t) { ++calls; });
    numbers.Offer(4, 1, [&calls](int32_t) { ++calls; });
    EXPECT_EQ(calls, 1);  // turn 1 alone
}

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
