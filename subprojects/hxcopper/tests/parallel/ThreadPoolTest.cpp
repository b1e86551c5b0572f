#include <hxcopper/parallel/ThreadPool.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using Helvix::Parallel::ThreadPool;

namespace {

std::string FailureText(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(nothing raised)";
}

// Polls until `done` holds: how a test's task keeps its thread busy until
// the test lets it go, and how the test waits for tasks it cannot join.
template <typename Done>
void PollUntil(Done done)
{
    while (!done())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// One thread runs the tasks in the order they were submitted, whichever way
// they came in.
TEST(ThreadPool, OneThreadRunsTasksInSubmissionOrder)
{
    ThreadPool pool{1, 2};
    std::vector<int> order;  // one thread: no lock needed
    std::atomic<int> done{0};
    for (int i = 0; i < 200; ++i) {
        const auto task = [&order, &done, i] {
            order.push_back(i);
            ++done;
        };
        if (i % 3 == 0) {
            pool.Submit(task);
        } else {
            pool.SubmitWaiting(task);
        }
    }
    pool.WaitUntil([&] { return done.load() == 200; });
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

// A task submitted first runs before every queued one but those submitted
// first before it.
TEST(ThreadPool, SubmitFirstJumpsTheQueue)
{
    ThreadPool pool{1, 100};
    std::atomic<bool> open{false};
    std::vector<int> order;
    std::atomic<int> done{0};
    pool.Submit([&open] { PollUntil([&open] { return open.load(); }); });
    for (int i = 1; i <= 3; ++i)
        pool.SubmitWaiting([&order, &done, i] {
            order.push_back(i);
            ++done;
        });
    for (int i = -2; i <= 0; ++i)
        pool.SubmitFirst([&order, &done, i] {
            order.push_back(i);
            ++done;
        });
    pool.Submit([&order, &done] {
        order.push_back(4);
        ++done;
    });
    pool.SubmitFirst([&order, &done] {
        order.push_back(-1000);
        ++done;
    });
    open = true;
    pool.WaitUntil([&] { return done.load() == 8; });
    EXPECT_EQ(order, (std::vector<int>{-2, -1, 0, -1000, 1, 2, 3, 4}));
}

// Tasks that hand on further tasks, as a chunk's last stage starts the next
// one: every task of every stage runs once, at every thread count.
TEST(ThreadPool, TasksSubmitTasksWithoutWaiting)
{
    for (std::size_t threads : {1u, 2u, 8u}) {
        ThreadPool pool{threads, 4};
        std::atomic<int> leaves{0};
        std::function<void(int)> spread = [&](int depth) {
            if (depth == 0) {
                ++leaves;
                return;
            }
            for (int i = 0; i < 3; ++i)
                pool.Submit([&spread, depth] { spread(depth - 1); });
        };
        for (int i = 0; i < 10; ++i)
            pool.SubmitWaiting([&spread] { spread(4); });
        pool.WaitUntil([&] { return leaves.load() == 10 * 81; });
        EXPECT_EQ(leaves.load(), 10 * 81) << threads << " threads";
    }
}

// The reading thread never gets more than `bound` of its tasks ahead of the
// threads.
TEST(ThreadPool, SubmitWaitingKeepsTheBound)
{
    ThreadPool pool{2, 3};
    std::mutex gate;
    std::unique_lock closed{gate};
    std::atomic<int> started{0};
    std::atomic<int> submitted{0};
    std::thread feeder{[&] {
        for (int i = 0; i < 20; ++i) {
            pool.SubmitWaiting([&] {
                ++started;
                pool.Notify();
                std::lock_guard pass{gate};
            });
            ++submitted;
            pool.Notify();
        }
    }};
    // Two tasks hold the two threads at the gate; three more may wait.
    pool.WaitUntil([&] { return started.load() == 2 && submitted.load() >= 5; });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(submitted.load(), 5);
    closed.unlock();
    feeder.join();
    pool.WaitUntil([&] { return started.load() == 20; });
}

// A waiter sleeps until its test holds: the threads that end the tasks
// test it, rather than waking the waiter after every task to test it.
TEST(ThreadPool, WaiterWakesOnceItsTestHolds)
{
    ThreadPool pool{2, 8};
    std::atomic<int> done{0};
    const auto waiting = std::this_thread::get_id();
    int testsHere = 0;
    std::thread feeder{[&] {
        for (int i = 0; i < 1000; ++i)
            pool.SubmitWaiting([&done] { ++done; });
    }};
    pool.WaitUntil([&] {
        if (std::this_thread::get_id() == waiting) ++testsHere;
        return done.load() == 1000;
    });
    feeder.join();
    EXPECT_EQ(done.load(), 1000);
    // Once on the way in, once when woken.
    EXPECT_LE(testsHere, 2);
}

// A failing task: the queued tasks are dropped, the reading thread's next
// submission and every waiter raise its message, later tasks never run.
TEST(ThreadPool, FailureReachesEveryWaiterAndDropsQueuedWork)
{
    for (std::size_t threads : {1u, 4u}) {
        ThreadPool pool{threads, 2};
        std::atomic<int> ran{0};
        std::string raised;
        for (int i = 0; i < 1000 && raised.empty(); ++i) {
            raised = FailureText([&] {
                pool.SubmitWaiting([&ran, i] {
                    if (i == 7) throw std::runtime_error{"chunk 7 failed"};
                    ++ran;
                });
            });
            if (raised == "(nothing raised)") raised.clear();
        }
        EXPECT_EQ(raised, "chunk 7 failed");
        EXPECT_TRUE(pool.Failed());
        EXPECT_EQ(FailureText([&] { pool.WaitUntil([] { return false; }); }), "chunk 7 failed");
        EXPECT_EQ(FailureText([&] { pool.RaiseFailure(); }), "chunk 7 failed");
        const int after = ran.load();
        pool.Submit([&ran] { ran += 1000; });
        EXPECT_LT(after, 1000);
        // The first failure stays the one raised.
        pool.Abort(std::make_exception_ptr(std::runtime_error{"later"}));
        EXPECT_EQ(FailureText([&] { pool.RaiseFailure(); }), "chunk 7 failed");
    }
}

// A waiter on another thread wakes when a failure is handed in from
// outside; nothing is left waiting.
TEST(ThreadPool, AbortWakesWaiters)
{
    ThreadPool pool{2, 2};
    std::string raised;
    std::thread waiter{
        [&] { raised = FailureText([&] { pool.WaitUntil([] { return false; }); }); }};
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pool.Abort(std::make_exception_ptr(std::runtime_error{"stopped from outside"}));
    waiter.join();
    EXPECT_EQ(raised, "stopped from outside");
}

// Destroyed with work still queued: the running tasks end, the queued ones
// never start, and their captures are released.
TEST(ThreadPool, ShutdownWithQueuedWork)
{
    std::atomic<int> ran{0};
    std::atomic<bool> open{false};
    const auto token = std::make_shared<int>(0);
    std::thread opener;
    {
        ThreadPool pool{1, 1000};
        std::atomic<bool> first{false};
        pool.Submit([&] {
            first = true;
            pool.Notify();  // WaitUntil tests again at task ends and Notify only
            PollUntil([&open] { return open.load(); });
            ++ran;
        });
        for (int i = 0; i < 100; ++i)
            pool.SubmitWaiting([&ran, token] { ++ran; });
        pool.WaitUntil([&] { return first.load(); });
        opener = std::thread{[&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            open = true;
        }};
    }
    opener.join();
    EXPECT_EQ(ran.load(), 1);
    EXPECT_EQ(token.use_count(), 1);
}

// Stop drops what is queued and waits for the running tasks while the pool
// stays whole: a task that reaches it meanwhile finds it stopping and its
// submissions dropped. A second Stop, and the destructor after it, do
// nothing more.
TEST(ThreadPool, StopWaitsForRunningTasksWhileThePoolStaysWhole)
{
    ThreadPool pool{2, 2};
    std::atomic<int> started{0};
    std::atomic<int> ended{0};
    std::atomic<int> ranAfterStop{0};
    for (int i = 0; i < 2; ++i) {
        pool.Submit([&] {
            ++started;
            PollUntil([&] { return pool.Stopping(); });
            pool.Submit([&] { ++ranAfterStop; });
            ++ended;
        });
    }
    pool.Submit([&] { ++ranAfterStop; });  // queued behind the two
    PollUntil([&] { return started.load() == 2; });
    EXPECT_FALSE(pool.Stopping());
    pool.Stop();
    EXPECT_TRUE(pool.Stopping());
    EXPECT_EQ(ended.load(), 2);
    EXPECT_EQ(ranAfterStop.load(), 0);
    pool.Stop();
    EXPECT_EQ(ranAfterStop.load(), 0);
}

// A dropped task is destroyed outside the pool's lock, so its captures may
// submit as they go (the submission is dropped): whether a failing task, an
// Abort or the destruction dropped it. Inside the lock the submission would
// wait for that lock forever.
TEST(ThreadPool, DroppedTasksMaySubmitAsTheyGo)
{
    struct SubmitsWhenGone
    {
        SubmitsWhenGone(ThreadPool& p, std::atomic<int>& g, std::atomic<bool>& o)
            : pool{p}, gone{g}, open{o}
        {}
        SubmitsWhenGone(const SubmitsWhenGone&) = delete;
        SubmitsWhenGone& operator=(const SubmitsWhenGone&) = delete;
        ThreadPool& pool;
        std::atomic<int>& gone;
        std::atomic<bool>& open;
        ~SubmitsWhenGone()
        {
            pool.Submit([] {});
            ++gone;
            // Lets the running task end, for the pool being destroyed.
            open = true;
        }
    };
    enum class Drop
    {
        ByFailingTask,
        ByAbort,
        ByDestruction
    };
    for (const Drop drop : {Drop::ByFailingTask, Drop::ByAbort, Drop::ByDestruction}) {
        std::atomic<int> gone{0};
        std::atomic<bool> open{false};
        {
            ThreadPool pool{1, 4};
            // Holds the one thread until the others are queued.
            pool.Submit([&] {
                PollUntil([&] { return open.load(); });
                if (drop == Drop::ByFailingTask) throw std::runtime_error{"failed"};
            });
            for (int i = 0; i < 3; ++i) {
                auto captures = std::make_shared<SubmitsWhenGone>(pool, gone, open);
                pool.Submit([captures] {});
            }
            if (drop == Drop::ByFailingTask) {
                open = true;
                EXPECT_EQ(FailureText([&] { pool.WaitUntil([] { return false; }); }), "failed");
                EXPECT_EQ(gone.load(), 3);
            } else if (drop == Drop::ByAbort) {
                pool.Abort(std::make_exception_ptr(std::runtime_error{"stopped"}));
                EXPECT_EQ(gone.load(), 3);
            }
        }
        EXPECT_EQ(gone.load(), 3) << static_cast<int>(drop);
    }
}

// Closing lets every queued task run, even one queued behind a running
// task, and drops what comes after; the threads then end on their own, and
// the destructor only joins them.
TEST(ThreadPool, CloseRunsWhatIsQueuedAndDropsTheRest)
{
    std::atomic<int> ran{0};
    std::atomic<bool> open{false};
    {
        ThreadPool pool{2, 8};
        pool.Submit([&] {
            PollUntil([&open] { return open.load(); });
            ++ran;
        });
        for (int i = 0; i < 50; ++i)
            pool.Submit([&ran] { ++ran; });
        pool.Close();
        pool.Submit([&ran] { ran += 1000; });
        pool.SubmitFirst([&ran] { ran += 1000; });
        pool.SubmitWaiting([&ran] { ran += 1000; });
        open = true;
        // Without a pending task the threads end without the destructor.
        PollUntil([&ran] { return ran.load() >= 51; });
    }
    EXPECT_EQ(ran.load(), 51);
}

// A feeder waiting at the bound when the pool closes returns, its task
// dropped, instead of waiting for room that no task will make.
TEST(ThreadPool, CloseWakesAFeederAtTheBound)
{
    std::atomic<int> ran{0};
    std::atomic<bool> open{false};
    ThreadPool pool{1, 1};
    pool.Submit([&] {
        PollUntil([&open] { return open.load(); });
        ++ran;
    });
    pool.SubmitWaiting([&ran] { ++ran; });  // fills the bound
    std::atomic<bool> returned{false};
    std::thread feeder{[&] {
        pool.SubmitWaiting([&ran] { ran += 1000; });
        returned = true;
    }};
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(returned.load());
    pool.Close();
    feeder.join();
    EXPECT_TRUE(returned.load());
    open = true;
    PollUntil([&ran] { return ran.load() >= 2; });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(ran.load(), 2);
}

}  // namespace
