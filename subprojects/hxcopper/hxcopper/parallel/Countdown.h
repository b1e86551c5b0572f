#pragma once

// "Go on when the last part ends": a stage split into parts that run on a
// pool, and what follows it, started by whichever thread ends the last part,
// so that no thread sleeps waiting for the stage.
//
//     // Fan-out with a continuation: the last chunk's task starts the merge.
//     RunParts(pool, chunks.size(), [&](std::size_t i) { Complete(chunks[i]); },
//              [&] { Merge(); });
//
//     // Fan-out that the caller waits for (not from a task).
//     RunPartsAndWait(pool, shards, [&](std::size_t i) { MergeShard(i); });
//
//     // Parts that arrive one by one (chunks as they are read): the
//     // producer holds one part of its own until it knows the total.
//     Countdown unclassified{1};
//     unclassified.Add();            // per chunk submitted
//     if (unclassified.PartDone()) Merge();   // per chunk classified, and
//                                             // once more at the end of input
//
// A part that throws fails the pool (the pool's contract); the continuation
// of that stage then never runs, and the pool's waiters raise the failure.

#include "hxcopper/parallel/ThreadPool.h"

#include <atomic>
#include <cstddef>
#include <functional>

namespace Helvix {
namespace Parallel {

class Countdown
{
public:
    explicit Countdown(std::size_t parts = 0) : left_{parts} {}

    Countdown(const Countdown&) = delete;
    Countdown& operator=(const Countdown&) = delete;

    // More parts to wait for; only while at least one part is left.
    void Add(std::size_t parts = 1) { left_.fetch_add(parts); }
    // Starts a new round of `parts` parts; only once the last round is over.
    void Reset(std::size_t parts) { left_.store(parts); }

    // Ends one part; true for exactly one caller, the one that ended the
    // last part, which goes on with what follows.
    [[nodiscard]] bool PartDone() { return left_.fetch_sub(1) == 1; }

    bool Done() const { return left_.load() == 0; }
    std::size_t Left() const { return left_.load(); }

private:
    std::atomic<std::size_t> left_;
};

// Runs part(0) .. part(count - 1) as tasks of the pool, then `then` on the
// thread that ended the last part (on the calling thread, at once, when
// count is 0). Never waits; what the parts and `then` use must outlive
// them.
void RunParts(ThreadPool& pool, std::size_t count, std::function<void(std::size_t)> part,
              std::function<void()> then);

// Runs part(0) .. part(count - 1) as tasks of the pool and waits until every
// one has ended; raises the pool's failure instead when it has one. Not to
// be called from a task.
void RunPartsAndWait(ThreadPool& pool, std::size_t count,
                     const std::function<void(std::size_t)>& part);

}  // namespace Parallel
}  // namespace Helvix
