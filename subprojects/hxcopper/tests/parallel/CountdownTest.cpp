#include <hxcopper/parallel/Countdown.h>
#include <hxcopper/parallel/ThreadPool.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <stdexcept>
#include <vector>

using Helvix::Parallel::Countdown;
using Helvix::Parallel::RunParts;
using Helvix::Parallel::RunPartsAndWait;
using Helvix::Parallel::ThreadPool;

namespace {

// The continuation runs once, after every part, on the thread that ended the
// last one; no parts run it at once.
TEST(Countdown, TheLastPartStartsWhatFollows)
{
    ThreadPool pool{8, 16};
    for (const std::size_t count :
         {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{1000}}) {
        std::vector<std::atomic<int>> ran(count);
        std::atomic<int> continued{0};
        std::atomic<bool> early{false};
        RunParts(
            pool, count, [&ran](std::size_t i) { ++ran[i]; },
            [&] {
                for (const auto& part : ran)
                    if (part.load() != 1) early = true;
                ++continued;
            });
        pool.WaitUntil([&continued] { return continued.load() > 0; });
        EXPECT_EQ(continued.load(), 1) << count;
        EXPECT_FALSE(early.load()) << count;
    }
}

// Parts that arrive one by one: the producer's own part keeps the count from
// reaching zero before the last part is known, however fast parts end.
TEST(Countdown, PartsAddedAsTheyComeEndOnce)
{
    ThreadPool pool{8, 16};
    Countdown left{1};
    std::atomic<int> finished{0};
    std::atomic<int> ended{0};
    for (int i = 0; i < 2000; ++i) {
        left.Add();
        pool.Submit([&] {
            ++ended;
            if (left.PartDone()) ++finished;
        });
    }
    if (left.PartDone()) ++finished;
    pool.WaitUntil([&] { return ended.load() == 2000 && left.Done(); });
    EXPECT_EQ(finished.load(), 1);
}

TEST(Countdown, RunPartsAndWaitReturnsOnceEveryPartEndedOrRaises)
{
    ThreadPool pool{4, 8};
    std::vector<int> done(100, 0);  // each part writes its own cell
    RunPartsAndWait(pool, done.size(), [&done](std::size_t i) { done[i] = 1; });
    for (const int d : done)
        EXPECT_EQ(d, 1);
    RunPartsAndWait(pool, 0, [](std::size_t) { FAIL(); });
    EXPECT_THROW(RunPartsAndWait(pool, 3,
                                 [](std::size_t i) {
                                     if (i == 1) throw std::runtime_error{"shard failed"};
                                 }),
                 std::runtime_error);
}

}  // namespace
