#include "classify/NovelGeneNumbers.h"

#include <gtest/gtest.h>

#include <cstdint>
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

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
