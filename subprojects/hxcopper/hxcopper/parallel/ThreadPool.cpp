/*
 * Worker threads take tasks from the front of one queue, which they share with submitters and
 * waiters under mutex_. Queuing a task wakes a worker through work_, taking a bounded one frees a
 * submitter blocked on progress_, and the end of a task retests what the threads in WaitUntil wait
 * for. The first failure is kept, drops whatever is queued and is raised to waiters. Close lets
 * the queue run out, whereas Stop drops it and joins the threads.
 */
#include <hxcopper/parallel/ThreadPool.h>

#include <algorithm>
#include <utility>

namespace Helvix {
namespace Parallel {

// Both arguments are raised to at least 1: without a thread no task would run, and with a bound of
// 0 SubmitWaiting would find no room.
ThreadPool::ThreadPool(std::size_t threadCount, std::size_t bound)
    : bound_{std::max<std::size_t>(1, bound)}
{
    const std::size_t count = std::max<std::size_t>(1, threadCount);
    threads_.reserve(count);
    try {
        for (std::size_t i = 0; i < count; ++i)
            threads_.emplace_back([this] { Run(); });
    } catch (...) {
        {
            // No destructor runs for a pool whose constructor throws, and destroying a joinable
            // std::thread terminates the process, so the threads already started are ended here.
            std::lock_guard lock{mutex_};
            stopping_ = true;
        }
        work_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
        throw;
    }
}

ThreadPool::~ThreadPool() { Stop(); }

// Running tasks finish, queued ones are destroyed unrun. Not to be called from a pool thread,
// which would join itself.
void ThreadPool::Stop() noexcept
{
    {
        std::deque<Entry> dropped;
        {
            std::lock_guard lock{mutex_};
            stopping_ = true;
            dropped = TakeTasksLocked();
        }
    }
    work_.notify_all();
    progress_.notify_all();
    {
        std::lock_guard lock{mutex_};
        WakeWaitersLocked(true);
    }
    for (std::thread& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
}

bool ThreadPool::Stopping() const
{
    std::lock_guard lock{mutex_};
    return stopping_;
}

void ThreadPool::Submit(Task task)
{
    {
        std::lock_guard lock{mutex_};
        if (stopping_ || closed_ || failure_) return;
        tasks_.push_back(Entry{std::move(task), false});
    }
    work_.notify_one();
}

void ThreadPool::SubmitFirst(Task task)
{
    {
        std::lock_guard lock{mutex_};
        if (stopping_ || closed_ || failure_) return;
        // Goes behind earlier first tasks and ahead of the rest: with F1, F2, A queued and
        // firstTasks_ at 2, F3 lands at index 2, giving F1, F2, F3, A.
        tasks_.insert(tasks_.begin() + static_cast<std::ptrdiff_t>(firstTasks_),
                      Entry{std::move(task), false, true});
        ++firstTasks_;
    }
    work_.notify_one();
}

void ThreadPool::SubmitWaiting(Task task)
{
    {
        std::unique_lock lock{mutex_};
        // The bound counts queued waiting tasks only, so a slot frees when a worker takes one, not
        // when it ends.
        progress_.wait(
            lock, [this] { return failure_ || stopping_ || closed_ || waitingTasks_ < bound_; });
        if (failure_) std::rethrow_exception(failure_);
        if (stopping_ || closed_) return;
        tasks_.push_back(Entry{std::move(task), true});
        ++waitingTasks_;
    }
    work_.notify_one();
}

// Calls `done` with mutex_ held, here and on the threads that wake waiters. A stop also ends the
// wait, whether or not `done` holds.
void ThreadPool::WaitUntil(const std::function<bool()>& done)
{
    std::unique_lock lock{mutex_};
    if (!failure_ && !stopping_ && !done()) {
        Waiter waiter;
        waiter.done = &done;
        waiters_.push_back(&waiter);
        // Woken by the test holding or by the end of the pool; a spurious
        // wake-up tests again.
        waiter.wake.wait(lock, [&] {
            if (failure_ || stopping_) return true;
            if (!waiter.woken) return false;
            waiter.woken = false;
            return done();
        });
        waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &waiter));
    }
    if (failure_) std::rethrow_exception(failure_);
}

void ThreadPool::WakeWaitersLocked(bool all)
{
    for (Waiter* waiter : waiters_) {
        // A waiter already signalled is skipped; it clears the flag and tests again itself.
        if (waiter->woken || (!all && !(*waiter->done)())) continue;
        waiter->woken = true;
        waiter->wake.notify_one();
    }
}

void ThreadPool::Notify()
{
    // Taking the lock orders the caller's change before the test.
    std::lock_guard lock{mutex_};
    WakeWaitersLocked(false);
}

void ThreadPool::Abort(std::exception_ptr failure)
{
    {
        std::deque<Entry> dropped;
        {
            std::lock_guard lock{mutex_};
            dropped = FailLocked(std::move(failure));
        }
    }
    std::lock_guard lock{mutex_};
    progress_.notify_all();
    WakeWaitersLocked(true);
}

void ThreadPool::Close()
{
    {
        std::lock_guard lock{mutex_};
        closed_ = true;
    }
    work_.notify_all();
    progress_.notify_all();
}

void ThreadPool::RaiseFailure() const
{
    std::exception_ptr failure;
    {
        std::lock_guard lock{mutex_};
        failure = failure_;
    }
    if (failure) std::rethrow_exception(failure);
}

std::deque<ThreadPool::Entry> ThreadPool::TakeTasksLocked()
{
    waitingTasks_ = 0;
    firstTasks_ = 0;
    return std::exchange(tasks_, {});
}

std::deque<ThreadPool::Entry> ThreadPool::FailLocked(std::exception_ptr failure)
{
    // Later failures change nothing, so a task may call Abort and then rethrow.
    if (failure_) return {};
    failure_ = std::move(failure);
    failed_.store(true);
    return TakeTasksLocked();
}

void ThreadPool::Run()
{
    std::unique_lock lock{mutex_};
    while (true) {
        work_.wait(lock, [this] { return stopping_ || closed_ || !tasks_.empty(); });
        // After Close, workers leave only once the queue is empty; after Stop, at once.
        if (stopping_ || tasks_.empty()) return;
        Entry entry = std::move(tasks_.front());
        tasks_.pop_front();
        if (entry.first) --firstTasks_;
        if (entry.waiting) {
            --waitingTasks_;
            progress_.notify_all();
        }
        lock.unlock();
        std::exception_ptr failure;
        try {
            entry.task();
        } catch (...) {
            failure = std::current_exception();
        }
        // The task's captures go before the waiters learn that it ended.
        entry.task = nullptr;
        lock.lock();
        if (failure) {
            std::deque<Entry> dropped = FailLocked(std::move(failure));
            // The dropped tasks' captures go too, outside the lock: their
            // destructors may submit or wait.
            lock.unlock();
            dropped.clear();
            lock.lock();
            progress_.notify_all();
        }
        WakeWaitersLocked(failed_.load());
    }
}

}  // namespace Parallel
}  // namespace Helvix
