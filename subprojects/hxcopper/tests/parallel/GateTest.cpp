#include <hxcopper/parallel/Gate.h>
#include <hxcopper/parallel/ThreadPool.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

using Helvix::Parallel::Gate;
using Helvix::Parallel::ThreadPool;

namespace {

// Closed, the gate keeps tasks in order and runs none; open, it hands them
// back once and refuses newcomers untouched.
TEST(Gate, HoldsUntilOpenedThenRefuses)
{
    Gate gate;
    std::vector<int> ran;
    EXPECT_FALSE(gate.IsOpen());
    for (int i = 0; i < 3; ++i) {
        Gate::Task task = [&ran, i] { ran.push_back(i); };
        EXPECT_TRUE(gate.Hold(task));
        EXPECT_EQ(gate.Held(), static_cast<std::size_t>(i + 1));
    }
    EXPECT_TRUE(ran.empty());

    std::vector<Gate::Task> held = gate.Open();
    EXPECT_TRUE(gate.IsOpen());
    EXPECT_EQ(gate.Held(), 0U);
    ASSERT_EQ(held.size(), 3U);
    for (Gate::Task& task : held)
        task();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));

    Gate::Task late = [&ran] { ran.push_back(3); };
    EXPECT_FALSE(gate.Hold(late));
    ASSERT_TRUE(late);  // still the caller's to run
    late();
    EXPECT_EQ(ran.back(), 3);
    EXPECT_EQ(gate.Held(), 0U);
    EXPECT_TRUE(gate.Open().empty());
}

// Threads hold tasks while another opens the gate at some point among them:
// each task runs exactly once, by the opener when held, by its holder when
// refused. Many rounds, so that the opening falls at every kind of moment.
TEST(Gate, RacingHoldersAndOpenerLoseNoTaskAndRunNoneTwice)
{
    constexpr int kRounds = 200;
    constexpr std::size_t kHolders = 4;
    constexpr std::size_t kTasks = 200;  // per holder
    for (int round = 0; round < kRounds; ++round) {
        Gate gate;
        std::vector<std::atomic<int>> ran(kHolders * kTasks);
        std::atomic<std::size_t> refused{0};
        std::atomic<bool> start{false};
        std::vector<std::thread> holders;
        for (std::size_t h = 0; h < kHolders; ++h) {
            holders.emplace_back([&, h] {
                while (!start.load())
                    std::this_thread::yield();
                for (std::size_t i = 0; i < kTasks; ++i) {
                    Gate::Task task = [&ran, at = h * kTasks + i] { ++ran[at]; };
                    if (!gate.Hold(task)) {
                        ++refused;
                        task();
                    }
                }
            });
        }
        std::size_t handedBack = 0;
        std::thread opener{[&] {
            while (!start.load())
                std::this_thread::yield();
            // Somewhere between before the first hold and after the last.
            for (int spin = 0; spin < round * 10; ++spin)
                std::this_thread::yield();
            std::vector<Gate::Task> held = gate.Open();
            handedBack = held.size();
            for (Gate::Task& task : held)
                task();
        }};
        start = true;
        for (std::thread& holder : holders)
            holder.join();
        opener.join();
        EXPECT_EQ(handedBack + refused.load(), kHolders * kTasks) << round;
        for (std::size_t i = 0; i < ran.size(); ++i)
            ASSERT_EQ(ran[i].load(), 1) << "round " << round << ", task " << i;
        EXPECT_EQ(gate.Held(), 0U);
    }
}

// The reading thread's use: it waits on the pool for a gate that a thread
// outside the pool opens, and the opener's Notify wakes it.
TEST(Gate, AWaiterOnThePoolWakesWhenOpenedOutsideIt)
{
    ThreadPool pool{2, 4};
    Gate gate;
    std::atomic<int> ran{0};
    Gate::Task task = [&ran] { ++ran; };
    ASSERT_TRUE(gate.Hold(task));
    std::thread loader{[&] {
        for (Gate::Task& held : gate.Open())
            pool.Submit(std::move(held));
        pool.Notify();
    }};
    pool.WaitUntil([&gate] { return gate.IsOpen(); });
    pool.WaitUntil([&ran] { return ran.load() == 1; });
    loader.join();
    EXPECT_EQ(ran.load(), 1);
}

// A gate that goes closed destroys what it holds without running it.
TEST(Gate, HeldTasksGoUnrunWithTheGate)
{
    const auto owned = std::make_shared<int>(0);
    {
        Gate gate;
        Gate::Task task = [owned] { ++*owned; };
        ASSERT_TRUE(gate.Hold(task));
        EXPECT_EQ(owned.use_count(), 2);
    }
    EXPECT_EQ(owned.use_count(), 1);
    EXPECT_EQ(*owned, 0);
}

}  // namespace
