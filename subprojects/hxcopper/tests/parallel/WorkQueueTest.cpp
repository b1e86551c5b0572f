#include "ErrorText.h"

#include <hxcopper/parallel/WorkQueue.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <future>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using Helvix::Parallel::WorkQueue;
using Helvix::Testing::ErrorText;

namespace {

// Runs the consumer on a thread of its own, as the classify writer does, and
// collects what it received.
class Consumer
{
public:
    template <typename T, typename Callback>
    Consumer(WorkQueue<T>& queue, Callback callback)
        : thread_{[&queue, callback]() mutable {
            while (queue.ConsumeWith(callback)) {}
        }}
    {}
    ~Consumer()
    {
        if (thread_.joinable()) thread_.join();
    }
    void Join() { thread_.join(); }

private:
    std::thread thread_;
};

struct Shape
{
    std::size_t threads;
    std::size_t factor;
};

class WorkQueueShapes : public ::testing::TestWithParam<Shape>
{};

// Many small tasks through every small shape: everything arrives, once, in
// submission order, whatever order the threads finish in.
TEST_P(WorkQueueShapes, DeliversManySmallTasksInOrder)
{
    constexpr int count = 20000;
    WorkQueue<int> queue{GetParam().threads, GetParam().factor};
    std::vector<int> received;
    Consumer consumer{queue, [&](int value) { received.push_back(value); }};
    for (int i = 0; i < count; ++i)
        queue.ProduceWith([](int x) { return x * 3; }, i);
    queue.Finalize();
    consumer.Join();
    queue.Join();

    ASSERT_EQ(received.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(received[i], i * 3);
}

// A task failing at position k, for several k: the consumer stops exactly
// there, the producer's next submission or Join raises the failure once,
// and nothing hangs although the producer keeps submitting.
TEST_P(WorkQueueShapes, TaskFailureAtEveryPositionReachesTheProducerOnce)
{
    for (int failAt : {0, 1, 2, 5, 17, 200}) {
        WorkQueue<int> queue{GetParam().threads, GetParam().factor};
        std::vector<int> received;
        Consumer consumer{queue, [&](int value) { received.push_back(value); }};
        int raised = 0;
        for (int i = 0; i < 400; ++i) {
            try {
                queue.ProduceWith(
                    [failAt](int x) {
                        if (x == failAt) throw std::runtime_error{"task " + std::to_string(x)};
                        return x;
                    },
                    i);
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string{e.what()}, "task " + std::to_string(failAt));
                ++raised;
            }
        }
        queue.Finalize();
        consumer.Join();
        try {
            queue.Join();
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string{e.what()}, "task " + std::to_string(failAt));
            ++raised;
        }
        EXPECT_GE(raised, 1) << "failAt " << failAt;
        ASSERT_EQ(received.size(), static_cast<std::size_t>(failAt)) << "failAt " << failAt;
        for (int i = 0; i < failAt; ++i)
            EXPECT_EQ(received[i], i);
        EXPECT_TRUE(queue.Aborted());
        EXPECT_NO_THROW(queue.Join());
    }
}

// The consumer's own failure (the classify writer failing to write) at
// every early position: the threads waiting for room in the result queue
// and the producer waiting for room in the task queue all wake, and Join
// raises the failure when no submission did.
TEST_P(WorkQueueShapes, ConsumerFailureWakesEveryoneAndJoinRaisesIt)
{
    for (int failAt : {0, 1, 3, 50}) {
        WorkQueue<int> queue{GetParam().threads, GetParam().factor};
        std::vector<int> received;
        Consumer consumer{queue, [&](int value) {
                              if (value == failAt) throw std::runtime_error{"disk full"};
                              received.push_back(value);
                          }};
        bool producerRaised = false;
        try {
            for (int i = 0; i < 1000; ++i)
                queue.ProduceWith([](int x) { return x; }, i);
            queue.Finalize();
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string{e.what()}, "disk full");
            producerRaised = true;
        }
        consumer.Join();
        if (producerRaised) {
            EXPECT_NO_THROW(queue.Join());
        } else {
            EXPECT_EQ(ErrorText([&] { queue.Join(); }), "disk full");
        }
        EXPECT_EQ(received.size(), static_cast<std::size_t>(failAt));
    }
}

INSTANTIATE_TEST_SUITE_P(BoundsOneAndTwo, WorkQueueShapes,
                         ::testing::Values(Shape{1, 1}, Shape{1, 2}, Shape{2, 1}, Shape{2, 2},
                                           Shape{4, 2}, Shape{8, 2}),
                         [](const auto& info) {
                             return "threads" + std::to_string(info.param.threads) + "_factor" +
                                    std::to_string(info.param.factor);
                         });

// The first task finishes last: results still come in submission order.
TEST(WorkQueue, SlowFirstTaskStillComesFirst)
{
    WorkQueue<int> queue{4, 2};
    std::promise<void> lastDone;
    std::shared_future<void> lastDoneFuture = lastDone.get_future().share();
    std::vector<int> received;
    Consumer consumer{queue, [&](int value) { received.push_back(value); }};
    queue.ProduceWith([lastDoneFuture] {
        lastDoneFuture.wait();
        return 0;
    });
    for (int i = 1; i < 4; ++i)
        queue.ProduceWith([i] { return i; });
    queue.ProduceWith([&lastDone] {
        lastDone.set_value();
        return 4;
    });
    queue.Finalize();
    consumer.Join();
    queue.Join();
    EXPECT_EQ(received, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(WorkQueue, ProduceAfterFinalizeFails)
{
    WorkQueue<int> queue{2, 2};
    queue.Finalize();
    queue.Finalize();
    EXPECT_EQ(ErrorText([&] { queue.ProduceWith([] { return 1; }); }),
              "WorkQueue error: Cannot dispatch jobs to finalized work queue!");
    EXPECT_NO_THROW(queue.Join());
    EXPECT_NO_THROW(queue.Join());
}

// Finalize with tasks still queued: each runs and is delivered before the
// consumer sees the end.
TEST(WorkQueue, FinalizeDeliversQueuedTasks)
{
    WorkQueue<int> queue{1, 8};
    for (int i = 0; i < 8; ++i)
        queue.ProduceWith([i] { return i; });
    queue.Finalize();
    std::vector<int> received;
    while (queue.ConsumeWith([&](int value) { received.push_back(value); })) {}
    queue.Join();
    EXPECT_EQ(received, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

// A consumer waiting for a result that never comes wakes when the queue is
// aborted from elsewhere, and returns false.
TEST(WorkQueue, AbortWakesAWaitingConsumer)
{
    WorkQueue<int> queue{2, 2};
    std::atomic<bool> stopped{false};
    std::thread consumer{[&] {
        while (queue.ConsumeWith([](int) {})) {}
        stopped = true;
    }};
    queue.Abort(std::make_exception_ptr(std::runtime_error{"reference failed to load"}));
    consumer.join();
    EXPECT_TRUE(stopped);
    EXPECT_EQ(ErrorText([&] { queue.ProduceWith([] { return 1; }); }), "reference failed to load");
    // Raised once already: Join stays quiet.
    EXPECT_NO_THROW(queue.Join());
}

// A producer blocked on a full task queue wakes on an abort from another
// thread; without a consumer the threads fill the result queue and wait.
TEST(WorkQueue, AbortWakesABlockedProducer)
{
    WorkQueue<int> queue{1, 1};
    std::thread aborter;
    std::atomic<int> submitted{0};
    try {
        for (int i = 0; i < 100; ++i) {
            queue.ProduceWith([] { return 0; });
            if (++submitted == 2) {
                aborter = std::thread{[&] {
                    queue.Abort(std::make_exception_ptr(std::runtime_error{"writer failed"}));
                }};
            }
        }
        ADD_FAILURE() << "the producer was never stopped";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string{e.what()}, "writer failed");
    }
    aborter.join();
    EXPECT_NO_THROW(queue.Join());
}

// Only the first failure is kept.
TEST(WorkQueue, FirstFailureWins)
{
    WorkQueue<int> queue{1, 1};
    queue.Abort(std::make_exception_ptr(std::runtime_error{"first"}));
    queue.Abort(std::make_exception_ptr(std::runtime_error{"second"}));
    EXPECT_EQ(ErrorText([&] { queue.Join(); }), "first");
    EXPECT_NO_THROW(queue.Join());
}

// Destroying a queue with unconsumed results and a failure nobody raised
// neither hangs nor throws.
TEST(WorkQueue, DestructionWithPendingWorkIsQuiet)
{
    for (int round = 0; round < 50; ++round) {
        WorkQueue<std::string> queue{3, 1};
        for (int i = 0; i < 3; ++i)
            queue.ProduceWith([i] { return std::to_string(i); });
        if (round % 2 == 0) queue.Abort(std::make_exception_ptr(std::runtime_error{"dropped"}));
    }
}

// Move-only results and arguments pass through.
TEST(WorkQueue, MoveOnlyValues)
{
    WorkQueue<std::unique_ptr<int>> queue{2, 2};
    std::vector<int> received;
    Consumer consumer{queue, [&](std::unique_ptr<int> value) { received.push_back(*value); }};
    for (int i = 0; i < 10; ++i)
        queue.ProduceWith([](std::unique_ptr<int> in) { return in; }, std::make_unique<int>(i));
    queue.Finalize();
    consumer.Join();
    queue.Join();
    EXPECT_EQ(received, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// Threads start as work arrives: tasks handed over one at a time, each
// taken before the next comes, run on one thread however many are allowed;
// tasks that all wait together get a thread each up to the bound; a queue
// that never got a task ends without starting any.
TEST(WorkQueue, ThreadsStartOnlyAsTheWorkNeedsThem)
{
    {
        WorkQueue<std::thread::id> queue{8, 2};
        std::set<std::thread::id> threads;
        for (int i = 0; i < 50; ++i) {
            queue.ProduceWith([] { return std::this_thread::get_id(); });
            ASSERT_TRUE(queue.ConsumeWith([&](std::thread::id id) { threads.insert(id); }));
        }
        queue.Finalize();
        EXPECT_FALSE(queue.ConsumeWith([](std::thread::id) {}));
        queue.Join();
        EXPECT_EQ(threads.size(), 1u);
    }
    {
        // Each of four tasks waits until all four run at once.
        WorkQueue<int> queue{4, 1};
        std::atomic<int> running{0};
        std::vector<int> received;
        Consumer consumer{queue, [&](int value) { received.push_back(value); }};
        for (int i = 0; i < 4; ++i) {
            queue.ProduceWith([&running, i] {
                ++running;
                while (running.load() < 4)
                    std::this_thread::yield();
                return i;
            });
        }
        queue.Finalize();
        consumer.Join();
        queue.Join();
        EXPECT_EQ(received, (std::vector<int>{0, 1, 2, 3}));
    }
    {
        WorkQueue<int> queue{8, 2};
        queue.Finalize();
        EXPECT_FALSE(queue.ConsumeWith([](int) {}));
        EXPECT_NO_THROW(queue.Join());
    }
}

}  // namespace
