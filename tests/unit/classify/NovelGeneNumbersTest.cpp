#include "classify/NovelGeneNumbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

namespace Helvix {
namespace Transcript {
namespace {

TEST(NovelGeneNumbers, BlocksFollowEachOtherInTurnOrder)
{
    NovelGeneNumbers numbers;
    EXPECT_EQ(numbers.Reserve(1, 2), 1);
    EXPECT_EQ(numbers.Reserve(2, 0), 3);  // a reference without novel genes
    EXPECT_EQ(numbers.Reserve(3, 5), 3);
    EXPECT_EQ(numbers.Reserve(4, 1), 8);
    // A turn reserves once.
    EXPECT_THROW(numbers.Reserve(4, 1), std::logic_error);
}

TEST(NovelGeneNumbers, LaterTurnsWaitForEarlierOnesWhateverTheStartOrder)
{
    // Turn t reserves t numbers; the threads start latest turn first, so
    // every turn but the last has to wait.
    constexpr int32_t kTurns = 40;
    NovelGeneNumbers numbers;
    std::vector<int32_t> first(kTurns + 1, 0);
    {
        std::vector<std::jthread> threads;
        for (int32_t turn = kTurns; turn >= 1; --turn) {
            threads.emplace_back([&numbers, &first, turn] {
                first[static_cast<std::size_t>(turn)] = numbers.Reserve(turn, turn);
            });
        }
    }
    int32_t expected = 1;
    for (int32_t turn = 1; turn <= kTurns; ++turn) {
        EXPECT_EQ(first[static_cast<std::size_t>(turn)], expected) << "turn " << turn;
        expected += turn;
    }
}

TEST(NovelGeneNumbers, AWithdrawnTurnWakesEveryLaterOne)
{
    NovelGeneNumbers numbers;
    EXPECT_EQ(numbers.Reserve(1, 3), 1);
    numbers.Withdraw(1);  // reserved already: no effect
    std::vector<int> failed(3, 0);
    {
        std::vector<std::jthread> waiters;
        for (int32_t turn = 3; turn <= 5; ++turn) {
            waiters.emplace_back([&numbers, &failed, turn] {
                try {
                    numbers.Reserve(turn, 1);
                } catch (const std::runtime_error&) {
                    failed[static_cast<std::size_t>(turn - 3)] = 1;
                }
            });
        }
        numbers.Withdraw(2);
    }
    EXPECT_EQ(failed, (std::vector<int>{1, 1, 1}));
}

TEST(NovelGeneNumbers, AbandonWakesWaitersOfEveryTurnNotReserved)
{
    NovelGeneNumbers numbers;
    EXPECT_EQ(numbers.Reserve(1, 1), 1);
    bool failed = false;
    {
        std::jthread waiter{[&] {
            try {
                numbers.Reserve(3, 1);
            } catch (const std::runtime_error&) {
                failed = true;
            }
        }};
        numbers.Abandon();
    }
    EXPECT_TRUE(failed);
    EXPECT_THROW(numbers.Reserve(4, 1), std::runtime_error);
}

TEST(NovelGeneNumbers, APassedTurnWaitsForNobodyAndTakesNoNumbers)
{
    NovelGeneNumbers numbers;
    // Turns 2, 3 and 5 have no novel genes and pass before turn 1 reserves:
    // nothing waits, and the numbers go on as if they had reserved 0.
    numbers.Pass(3);
    numbers.Pass(2);
    numbers.Pass(5);
    EXPECT_EQ(numbers.Reserve(1, 2), 1);
    EXPECT_EQ(numbers.Reserve(4, 5), 3);
    EXPECT_EQ(numbers.Reserve(6, 1), 8);
    // A passed turn, taken or not, cannot pass or reserve again.
    EXPECT_THROW(numbers.Pass(2), std::logic_error);
    numbers.Pass(8);
    EXPECT_THROW(numbers.Pass(8), std::logic_error);
}

TEST(NovelGeneNumbers, APassedTurnCannotBeWithdrawnButLaterTurnsWaitForEarlierOnes)
{
    NovelGeneNumbers numbers;
    numbers.Pass(2);
    numbers.Withdraw(2);  // passed already: no effect
    int32_t first = 0;
    {
        // Turn 3 waits for turn 1, which the passed turn 2 does not replace.
        std::jthread waiter{[&] { first = numbers.Reserve(3, 4); }};
        EXPECT_EQ(numbers.Reserve(1, 6), 1);
    }
    EXPECT_EQ(first, 7);
    // A withdrawn turn before a passed one still fails the turns behind.
    numbers.Withdraw(4);
    numbers.Pass(5);
    EXPECT_THROW(numbers.Reserve(6, 1), std::runtime_error);
}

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
    numbers.Pass(5);  // a pass completes the offers behind it too
    EXPECT_EQ(first.at(6), 12);
    EXPECT_EQ(numbers.Reserve(7, 1), 13);
    EXPECT_THROW(numbers.Offer(7, 1, record(7)), std::logic_error);
}

// Behind a withdrawn or abandoned turn an offer is never numbered.
TEST(NovelGeneNumbers, OffersBehindAWithdrawnTurnAreNeverCalled)
{
    NovelGeneNumbers numbers;
    int calls = 0;
    numbers.Offer(3, 1, [&calls](int32_t) { ++calls; });
    numbers.Withdraw(2);
    numbers.Offer(4, 1, [&calls](int32_t) { ++calls; });
    numbers.Offer(1, 1, [&calls](int32_t) { ++calls; });
    EXPECT_EQ(calls, 1);  // turn 1 alone
    NovelGeneNumbers abandoned;
    abandoned.Offer(2, 1, [&calls](int32_t) { ++calls; });
    abandoned.Abandon();
    abandoned.Offer(1, 1, [&calls](int32_t) { ++calls; });
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
