#pragma once

// A bounded thread pool with ordered consumption: one producer submits
// tasks, a fixed set of threads runs them, and one consumer receives their
// results strictly in submission order.
//
//     WorkQueue<Row> queue{threads, 2};
//     queue.ProduceWith([](Input in) { return Classify(in); }, std::move(input));
//     while (queue.ConsumeWith([](Row&& row) { Write(row); })) {}
//     queue.Finalize();
//
// Both queues are bounded by threads x size factor, so the memory one queue
// holds does not grow with the input: the producer waits while the task
// queue is full, and the threads stop taking tasks while the consumer lags
// behind.
//
// Threads start as work arrives: a task queued while no idle thread is
// left to take it starts one more, up to the thread count. A queue given a
// handful of tasks (a short input, one of thousands of small ones) then
// costs a thread or two instead of the full set, and the tasks run on as
// many threads as they would with every thread started up front. ProduceWith,
// Finalize and Join belong to the producer's thread.
//
// Failures. The first failure of a task, of the consumer's callback, of a
// thread, or one handed in through Abort, aborts the queue: every waiter on
// either side wakes at once, queued work is abandoned, ConsumeWith returns
// false, ProduceWith raises the failure at every later call and Join raises
// it unless some call already has. So no side can sleep on a partner that
// has stopped, and a failure reaches the producer's thread exactly once
// through Join.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace Helvix {
namespace Parallel {

template <typename T>
class WorkQueue
{
public:
    // Runs tasks on up to threadCount threads (at least one). Each queue
    // holds at most threadCount x sizeFactor entries (a factor of 0 counts
    // as 1).
    WorkQueue(std::size_t threadCount, std::size_t sizeFactor)
        : maxThreads_{std::max<std::size_t>(1, threadCount)}
        , bound_{maxThreads_ * std::max<std::size_t>(1, sizeFactor)}
    {
        threads_.reserve(maxThreads_);
    }

    // Whoever destroys a queue that was never joined has abandoned it
    // (nobody will take its results), so the queue is aborted rather than
    // finalized: finishing the remaining tasks could wait forever for room
    // in the result queue. A failure never raised is dropped here.
    ~WorkQueue()
    {
        if (!joined_.load()) {
            Abort(std::make_exception_ptr(
                std::runtime_error{"WorkQueue error: queue destroyed before it was joined"}));
        }
        JoinThreads();
    }

    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;
    WorkQueue(WorkQueue&&) = delete;
    WorkQueue& operator=(WorkQueue&&) = delete;

    // Queues callable(args...) behind every earlier task, waiting while the
    // task queue is full. Throws std::runtime_error after Finalize, and the
    // recorded failure once the queue is aborted.
    template <typename Callable, typename... Args>
    void ProduceWith(Callable&& callable, Args&&... args)
    {
        if (!accepting_.load()) {
            throw std::runtime_error{
                "WorkQueue error: Cannot dispatch jobs to finalized work queue!"};
        }
        Task task{[this, callable = std::forward<Callable>(callable),
                   arguments = std::make_tuple(std::forward<Args>(args)...)]() mutable -> T {
            const IdleOnExit idle{*this};
            return std::apply(std::move(callable), std::move(arguments));
        }};
        if (aborted_.load()) RaiseFailure();
        bool startThread = false;
        {
            std::unique_lock lock{mutex_};
            notFull_.wait(lock, [this] { return aborted_.load() || tasks_.size() < bound_; });
            if (aborted_.load()) {
                lock.unlock();
                RaiseFailure();
            }
            tasks_.emplace_back(std::move(task));
            startThread = tasks_.size() > idle_ && threads_.size() < maxThreads_;
        }
        taskReady_.notify_one();
        if (startThread) StartThread();
    }

    // Takes every result queued so far and hands each to callback, in
    // submission order, waiting for the first one when none is ready.
    // Returns true when the batch was handled (call again), false at the
    // end of work or once the queue is aborted. A failure of a task or of
    // the callback aborts the queue; it is not thrown here.
    template <typename Callback>
    bool ConsumeWith(Callback&& callback)
    {
        std::deque<std::optional<std::future<T>>> batch;
        {
            std::unique_lock lock{mutex_};
            resultReady_.wait(lock, [this] { return aborted_.load() || !futures_.empty(); });
            if (aborted_.load()) return false;
            batch.swap(futures_);
        }
        taskReady_.notify_all();

        for (auto& entry : batch) {
            if (!entry || aborted_.load()) return false;
            try {
                callback(entry->get());
            } catch (...) {
                Abort(std::current_exception());
                return false;
            }
        }
        return true;
    }

    // No more tasks: the tasks already queued still run and are delivered,
    // then ConsumeWith returns false. Only the first call acts.
    void Finalize()
    {
        std::call_once(finalizeOnce_, [this] {
            accepting_.store(false);
            {
                std::lock_guard lock{mutex_};
                tasks_.emplace_back(std::nullopt);
                // No thread ever started (no task came): the end of work
                // reaches the consumer from here.
                if (threads_.empty()) futures_.emplace_back(std::nullopt);
            }
            taskReady_.notify_all();
            resultReady_.notify_all();
        });
    }

    // Records failure (only the first one counts) and wakes every waiter:
    // the producer, the threads and the consumer stop at once.
    void Abort(std::exception_ptr failure) noexcept
    {
        std::call_once(failureOnce_, [&] {
            std::lock_guard lock{mutex_};
            failure_ = std::move(failure);
            aborted_.store(true);
        });
        notFull_.notify_all();
        taskReady_.notify_all();
        resultReady_.notify_all();
    }

    // Finalizes and joins every thread (once), then raises the recorded
    // failure unless some call has raised it already.
    void Join()
    {
        JoinThreads();
        if (aborted_.load() && !raised_.exchange(true)) std::rethrow_exception(failure_);
    }

    bool Aborted() const noexcept { return aborted_.load(); }

private:
    using Task = std::packaged_task<T()>;

    // A thread counts as idle again before its task's result can be seen:
    // a producer that waits for that result must not start a thread for the
    // next task while this one is about to take it.
    struct IdleOnExit
    {
        WorkQueue& queue;
        ~IdleOnExit()
        {
            std::lock_guard lock{queue.mutex_};
            ++queue.idle_;
        }
    };

    // A thread that cannot be started leaves the work to those running; with
    // none running, the queue fails. A new thread counts as idle from here,
    // so that the next task does not start another one while it starts up.
    void StartThread()
    {
        {
            std::lock_guard lock{mutex_};
            ++idle_;
        }
        try {
            threads_.emplace_back([this] { ThreadLoop(/*countedIdle=*/true); });
        } catch (...) {
            {
                std::lock_guard lock{mutex_};
                --idle_;
            }
            if (threads_.empty()) {
                Abort(std::current_exception());
                RaiseFailure();
            }
        }
    }

    void JoinThreads() noexcept
    {
        std::call_once(joinOnce_, [this] {
            Finalize();
            for (auto& thread : threads_)
                if (thread.joinable()) thread.join();
            threads_.clear();
            joined_.store(true);
        });
    }

    [[noreturn]] void RaiseFailure()
    {
        raised_.store(true);
        std::rethrow_exception(failure_);
    }

    void ThreadLoop(bool countedIdle) noexcept
    {
        try {
            while (true) {
                Task task;
                {
                    std::unique_lock lock{mutex_};
                    // The end-of-work marker needs no room: a thread must be
                    // able to stop even when nobody takes results any more.
                    if (!countedIdle) ++idle_;
                    countedIdle = false;
                    taskReady_.wait(lock, [this] {
                        return aborted_.load() ||
                               (!tasks_.empty() && (!tasks_.front() || futures_.size() < bound_));
                    });
                    --idle_;
                    if (aborted_.load()) return;
                    if (!tasks_.front()) {
                        // The end-of-work marker stays for the other threads;
                        // each posts one empty entry, so the consumer meets
                        // one after the last real result.
                        futures_.emplace_back(std::nullopt);
                        lock.unlock();
                        resultReady_.notify_one();
                        taskReady_.notify_all();
                        return;
                    }
                    // Taking the task and queuing its future under one lock
                    // keeps the futures in submission order.
                    task = std::move(*tasks_.front());
                    tasks_.pop_front();
                    futures_.emplace_back(task.get_future());
                }
                notFull_.notify_one();
                resultReady_.notify_one();
                if (aborted_.load()) return;
                // The task's own failure travels in its future.
                task();
                countedIdle = true;
            }
        } catch (...) {
            Abort(std::current_exception());
        }
    }

    // The producer's thread alone adds threads; Finalize reads the count
    // under the lock.
    std::vector<std::thread> threads_;
    const std::size_t maxThreads_;
    const std::size_t bound_;

    // Guards tasks_, futures_, idle_ and failure_; aborted_ changes only
    // under it.
    std::mutex mutex_;
    // Threads waiting for a task.
    std::size_t idle_ = 0;
    // Submitted tasks not yet taken; an empty entry is the end-of-work marker.
    std::deque<std::optional<Task>> tasks_;
    // One future per task taken, in submission order; an empty entry means
    // a thread has stopped at the end of work.
    std::deque<std::optional<std::future<T>>> futures_;
    // Each condition has waiters of one kind only, so a wake-up meant for
    // one side is never consumed by the other.
    std::condition_variable notFull_;      // the producer: room in tasks_
    std::condition_variable taskReady_;    // the threads: a task and room in futures_
    std::condition_variable resultReady_;  // the consumer: a future in futures_

    std::exception_ptr failure_;
    std::once_flag failureOnce_;
    std::once_flag joinOnce_;
    std::once_flag finalizeOnce_;
    std::atomic<bool> aborted_{false};
    std::atomic<bool> raised_{false};
    std::atomic<bool> accepting_{true};
    std::atomic<bool> joined_{false};
};

}  // namespace Parallel
}  // namespace Helvix
