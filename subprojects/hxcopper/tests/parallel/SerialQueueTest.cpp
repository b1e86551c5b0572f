#include <hxcopper/parallel/SerialQueue.h>
#include <hxcopper/parallel/ThreadPool.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using Helvix::Parallel::SerialQueue;
using Helvix::Parallel::ThreadPool;

namespace {

// Tasks of several queues, submitted from the test and from tasks, on a pool
// of many threads: each queue runs its own in order and never two at once,
// while the queues run beside one another.
TEST(SerialQueue, RunsItsTasksInOrderOneAtATime)
{
    ThreadPool pool{8, 16};
    constexpr std::size_t kQueues = 4;
    constexpr int kTasks = 500;
    std::vector<std::unique_ptr<SerialQueue>> queues;
    std::vector<std::vector<int>> order(kQueues);  // each written by its queue alone
    std::vector<std::atomic<int>> running(kQueues);
    std::vector<std::atomic<int>> ran(kQueues);
    std::atomic<bool> overlapped{false};
    for (std::size_t q = 0; q < kQueues; ++q)
        queues.push_back(std::make_unique<SerialQueue>(pool));
    for (int i = 0; i < kTasks; ++i) {
        for (std::size_t q = 0; q < kQueues; ++q) {
            const auto task = [&, q, i] {
                if (running[q].fetch_add(1) != 0) overlapped = true;
                order[q].push_back(i);
                running[q].fetch_sub(1);
                ++ran[q];
            };
            // Every third task is queued by a task of the pool.
            if (i % 3 == 0) {
                pool.Submit([&queues, q, task] { queues[q]->Submit(task); });
            } else {
                queues[q]->Submit(task);
            }
        }
    }
    pool.WaitUntil([&] {
        for (const auto& queue : queues)
            if (!queue->Idle()) return false;
        for (const auto& count : ran)
            if (count.load() != kTasks) return false;
        return true;
    });
    EXPECT_FALSE(overlapped.load());
    // The tasks queued by the test keep their order among themselves.
    for (const auto& done : order) {
        int last = -1;
        for (const int i : done) {
            if (i % 3 == 0) continue;
            EXPECT_LT(last, i);
            last = i;
        }
    }
}

// A task that throws fails the pool, whose waiters raise it; the queue's
// later tasks are dropped and nothing hangs.
TEST(SerialQueue, AFailingTaskFailsThePool)
{
    ThreadPool pool{2, 4};
    SerialQueue queue{pool};
    std::atomic<int> ran{0};
    queue.Submit([] { throw std::runtime_error{"write failed"}; });
    for (int i = 0; i < 10; ++i)
        queue.Submit([&ran] { ++ran; });
    try {
        pool.WaitUntil([&queue] { return queue.Idle(); });
        FAIL() << "nothing raised";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string{e.what()}, "write failed");
    }
    EXPECT_EQ(ran.load(), 0);
}

// The queue's only task throws while other tasks keep ending and waking the
// waiter: the waiter must see the failure, never an idle queue without it.
// A queue that counted its task as ended before the pool had taken the
// failure let a run publish a table cut short by a write that failed.
TEST(SerialQueue, NeverReadsIdleBeforeThePoolHasItsFailure)
{
    for (int round = 0; round < 300; ++round) {
        // Chains of short tasks on the other threads: each one that ends
        // tests the waiter's condition. Declared before the pool, which
        // waits for its tasks as it goes.
        std::atomic<bool> stop{false};
        std::function<void()> churn;
        ThreadPool pool{4, 64};
        SerialQueue queue{pool};
        churn = [&] {
            if (!stop.load()) pool.Submit(churn);
        };
        for (int i = 0; i < 3; ++i)
            pool.Submit(churn);
        queue.Submit([] {
            std::this_thread::sleep_for(std::chrono::microseconds{200});
            throw std::runtime_error{"write failed"};
        });
        bool raised = false;
        try {
            pool.WaitUntil([&queue] { return queue.Idle(); });
        } catch (const std::runtime_error&) {
            raised = true;
        }
        stop = true;
        ASSERT_TRUE(raised) << "round " << round << ": the queue read idle with no failure";
    }
}

}  // namespace
