#include "hxcopper/parallel/Countdown.h"

#include <memory>
#include <utility>

namespace Helvix {
namespace Parallel {

void RunParts(ThreadPool& pool, std::size_t count, std::function<void(std::size_t)> part,
              std::function<void()> then)
{
    if (count == 0) {
        then();
        return;
    }
    // Shared by the tasks: the caller may be gone before the last one ends.
    struct Stage
    {
        Stage(std::size_t count, std::function<void(std::size_t)> p, std::function<void()> t)
            : left{count}, part{std::move(p)}, then{std::move(t)}
        {}
        Countdown left;
        std::function<void(std::size_t)> part;
        std::function<void()> then;
    };
    const auto stage = std::make_shared<Stage>(count, std::move(part), std::move(then));
    for (std::size_t i = 0; i < count; ++i) {
        pool.Submit([stage, i] {
            stage->part(i);
            if (stage->left.PartDone()) stage->then();
        });
    }
}

void RunPartsAndWait(ThreadPool& pool, std::size_t count,
                     const std::function<void(std::size_t)>& part)
{
    if (count == 0) return;
    // Owned by the tasks too: a failing pool raises here while other parts
    // still run.
    struct Stage
    {
        Stage(std::size_t count, std::function<void(std::size_t)> p)
            : left{count}, part{std::move(p)}
        {}
        Countdown left;
        std::function<void(std::size_t)> part;
    };
    const auto stage = std::make_shared<Stage>(count, part);
    for (std::size_t i = 0; i < count; ++i) {
        pool.Submit([stage, i] {
            stage->part(i);
            static_cast<void>(stage->left.PartDone());
        });
    }
    pool.WaitUntil([&stage] { return stage->left.Done(); });
}

}  // namespace Parallel
}  // namespace Helvix
