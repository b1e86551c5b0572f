#pragma once

// One set of threads for a whole run, shared by every piece of work in it.
// A task is a plain callable; the caller keeps its own results in order
// (say, in the slot of a chunk), so the pool needs no result queue and a
// task may hand further tasks to the pool when it finishes: the last chunk
// of a stage starts the next stage, and no thread ever sleeps waiting for
// another task.
//
//     ThreadPool pool{8, 16};
//     pool.SubmitWaiting([&] { Classify(chunk); });   // the reading thread
//     pool.Submit([&] { Complete(chunk); });         // any thread, a task too
//     pool.WaitUntil([&] { return done.load(); });
//
// Tasks start in the order they were submitted. Two ways in: Submit never
// waits and serves tasks and helpers; SubmitWaiting is for the one thread
// that feeds the pool from its input, and waits while that thread's tasks
// wait to start beyond the bound, so the input is read no faster than it is
// worked on.
//
// Failures. The first task that throws, or a failure handed in through
// Abort, fails the pool: the tasks still queued are dropped, later
// submissions are dropped, and every thread waiting in SubmitWaiting or
// WaitUntil wakes and raises that failure. Tasks that are running go on to
// their end. Stop, and destruction after it, drop the queued tasks, let the
// running ones end and join the threads; they raise nothing. An owner whose
// tasks reach the pool through it (a pointer they read) stops the pool
// before letting it go: destruction alone begins once the pointer is gone,
// while those tasks still run. A dropped task is destroyed
// outside the pool's lock, so its captures may submit (the task is dropped)
// or call Failed when they go.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Helvix {
namespace Parallel {

class ThreadPool
{
public:
    using Task = std::function<void()>;

    // Starts threadCount threads (at least one). SubmitWaiting lets at most
    // `bound` of its tasks wait to start (at least one).
    ThreadPool(std::size_t threadCount, std::size_t bound);
    ~ThreadPool();

    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Queues the task behind every queued one; never waits. Dropped once
    // the pool has failed or is being destroyed.
    void Submit(Task task);

    // Queues the task ahead of every queued one but those submitted first
    // before it (they keep their order): for work that others wait on
    // (loading what the queued tasks will need next, reading the input
    // ahead). Never waits.
    void SubmitFirst(Task task);

    // Queues the task once fewer than `bound` tasks that came this way wait
    // to start. Raises the pool's failure instead, when it has one or gets
    // one while waiting. Not to be called from a task.
    void SubmitWaiting(Task task);

    // Waits until `done` is true or the pool has failed, and raises the
    // failure in the latter case. `done` is tested under the pool's lock
    // after every task and every Notify, so it may read state that tasks
    // set without a lock of its own (atomics); the thread that ended the
    // task tests it, and wakes the caller only once it holds: a caller woken
    // after every task of a busy pool cost each task a wake-up. `done` must
    // not throw. Not to be called from a task.
    void WaitUntil(const std::function<bool()>& done);

    // Wakes WaitUntil to test its condition again: for state changed outside
    // a task.
    void Notify();

    // Fails the pool with `failure`, unless it has failed already.
    void Abort(std::exception_ptr failure);

    // No more work: the threads run what is queued and end, without anyone
    // waiting for them, so that their exits (each hands its memory back)
    // overlap what the caller does last. Later submissions are dropped; the
    // destructor joins the threads.
    void Close();

    // No more work, and wait for it: the queued tasks are dropped, the
    // running ones end, and the threads are joined. The pool stays whole
    // meanwhile and after, dropping what is submitted to it and waking
    // every waiter, so that a task still running may reach it. Raises
    // nothing; a second call does nothing. Not to be called from a task.
    void Stop() noexcept;
    // True once Stop (or destruction) has begun: a long task may end early.
    bool Stopping() const;

    bool Failed() const { return failed_.load(); }
    // Raises the failure when the pool has one.
    void RaiseFailure() const;

    std::size_t ThreadCount() const { return threads_.size(); }

private:
    struct Entry
    {
        Task task;
        bool waiting = false;  // came through SubmitWaiting
        bool first = false;    // came through SubmitFirst
    };

    // A thread in WaitUntil: its test, and whether it was woken to run it.
    struct Waiter
    {
        const std::function<bool()>* done = nullptr;
        bool woken = false;
        std::condition_variable wake;
    };

    void Run();
    // Both hand the dropped tasks back to be destroyed once the lock is
    // released: a task's captures may submit or wait when they go, and the
    // lock is not recursive.
    std::deque<Entry> TakeTasksLocked();
    std::deque<Entry> FailLocked(std::exception_ptr failure);
    // Wakes the waiters whose test holds now (all of them when `all`).
    void WakeWaitersLocked(bool all);

    const std::size_t bound_;
    mutable std::mutex mutex_;
    std::condition_variable work_;      // the threads: a task, or the end
    std::condition_variable progress_;  // SubmitWaiting
    std::vector<Waiter*> waiters_;      // in WaitUntil
    std::deque<Entry> tasks_;
    std::size_t waitingTasks_ = 0;  // queued entries that came through SubmitWaiting
    std::size_t firstTasks_ = 0;    // queued entries that came through SubmitFirst, at the front
    bool stopping_ = false;
    bool closed_ = false;
    std::atomic<bool> failed_{false};
    std::exception_ptr failure_;
    std::vector<std::thread> threads_;
};

}  // namespace Parallel
}  // namespace Helvix
