#pragma once

// "Held until an event, then run": tasks that arrive before what they need
// is ready (chunks read while their reference still loads) wait in a gate,
// and the thread that makes it ready opens the gate and takes them back, to
// run them itself or hand them to a pool as it sees fit. An open gate holds
// nothing: Hold refuses the task, which its caller then runs its own way.
//
//     Gate loaded;
//     // The reading thread, per chunk:
//     Gate::Task task = [&chunk] { Classify(chunk); };
//     if (!loaded.Hold(task)) {
//         pool.SubmitWaiting(std::move(task));
//     } else if (loaded.Held() >= kReadAhead) {
//         pool.WaitUntil([&] { return loaded.IsOpen(); });
//     }
//     // The loading thread, once loaded:
//     for (Gate::Task& held : loaded.Open())
//         pool.Submit(std::move(held));
//     pool.Notify();  // the load may end on a thread outside the pool
//
// Every task goes exactly one way, whichever threads race to hold and to
// open: held, and handed back once by Open; or refused by Hold and left
// with its caller. The gate runs nothing and waits for nothing, so it needs
// no pool; a waiter on the pool learns of the opening only from a task's
// end or a Notify. Tasks still held when the gate goes are destroyed
// unrun.

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace Helvix {
namespace Parallel {

class Gate
{
public:
    // The same type as ThreadPool::Task: what the gate hands back goes to a
    // pool as it stands.
    using Task = std::function<void()>;

    Gate() = default;
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;

    // While the gate is closed: takes `task` (moved from) behind those held
    // before it, and returns true. Once it is open: returns false and leaves
    // `task` as it was, for the caller to run.
    [[nodiscard]] bool Hold(Task& task);

    // Opens the gate and hands back what it held, in the order it was held;
    // the caller runs them. Later calls find nothing held.
    [[nodiscard]] std::vector<Task> Open();

    // Without a lock, so that ThreadPool::WaitUntil may test it; a thread
    // that sees it true sees everything done before Open.
    bool IsOpen() const { return open_.load(); }

    // Tasks held now; 0 once open.
    std::size_t Held() const;

private:
    mutable std::mutex mutex_;  // guards held_, and open_ against Hold
    std::vector<Task> held_;
    std::atomic<bool> open_{false};
};

}  // namespace Parallel
}  // namespace Helvix
