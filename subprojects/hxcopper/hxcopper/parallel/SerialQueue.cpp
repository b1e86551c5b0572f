#include "hxcopper/parallel/SerialQueue.h"

#include <atomic>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>

namespace Helvix {
namespace Parallel {

struct SerialQueue::State
{
    std::mutex mutex;  // guards queued and draining
    std::deque<ThreadPool::Task> queued;
    bool draining = false;  // a pool task runs the queue
    // Submitted and not yet ended; read without the lock by Idle.
    std::atomic<std::size_t> unfinished{0};
};

namespace {

// Counts a task as ended however it leaves, so that a queue whose task
// threw (and whose pool has failed) reads as idle rather than busy forever.
// A task that throws fails the pool before it counts as ended: idle first,
// the queue would let a waiter go on as if every write had been done.
struct Ended
{
    std::atomic<std::size_t>& unfinished;
    ~Ended() { unfinished.fetch_sub(1); }
};

}  // namespace

SerialQueue::SerialQueue(ThreadPool& pool) : pool_{pool}, state_{std::make_shared<State>()} {}

void SerialQueue::Submit(ThreadPool::Task task)
{
    state_->unfinished.fetch_add(1);
    {
        const std::lock_guard lock{state_->mutex};
        state_->queued.push_back(std::move(task));
        if (std::exchange(state_->draining, true)) return;
    }
    pool_.Submit([state = state_, &pool = pool_] {
        while (true) {
            ThreadPool::Task next;
            {
                const std::lock_guard lock{state->mutex};
                if (state->queued.empty()) {
                    state->draining = false;
                    return;
                }
                next = std::move(state->queued.front());
                state->queued.pop_front();
            }
            const Ended ended{state->unfinished};
            try {
                next();
            } catch (...) {
                pool.Abort(std::current_exception());
                throw;
            }
        }
    });
}

bool SerialQueue::Idle() const { return state_->unfinished.load() == 0; }

}  // namespace Parallel
}  // namespace Helvix
