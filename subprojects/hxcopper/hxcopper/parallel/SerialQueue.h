#pragma once

// Tasks that must not overlap, run on a shared pool one after another in
// the order they were submitted: the writes into one file (each takes the
// file's inode lock, so two writers would only spin on it), or any chain of
// work that owns a resource without a lock. No thread is set aside for the
// queue: while it holds tasks, one pool task runs them in turn, and it ends
// when the queue is empty, so an idle queue costs nothing.
//
//     SerialQueue writes{pool};
//     writes.Submit([&] { Write(first); });   // any thread, a task too
//     writes.Submit([&] { Write(second); });  // runs after first, never beside it
//     pool.WaitUntil([&] { return writes.Idle(); });
//
// Failures are the pool's: a task that throws fails the pool, which drops
// the queue's remaining tasks with its own. The queue's state is shared
// with the task that drains it, so the queue may go before that task ends;
// what the queued tasks use must outlive them, as with any pool task.

#include "hxcopper/parallel/ThreadPool.h"

#include <memory>

namespace Helvix {
namespace Parallel {

class SerialQueue
{
public:
    explicit SerialQueue(ThreadPool& pool);

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // Queues the task behind every task submitted to this queue; never
    // waits.
    void Submit(ThreadPool::Task task);

    // True when every submitted task has ended. Meant for
    // ThreadPool::WaitUntil, which tests it after every task and raises the
    // pool's failure instead when the pool dropped what was queued.
    bool Idle() const;

private:
    struct State;
    ThreadPool& pool_;
    std::shared_ptr<State> state_;
};

}  // namespace Parallel
}  // namespace Helvix
