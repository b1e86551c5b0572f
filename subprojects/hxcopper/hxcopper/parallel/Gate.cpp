#include "hxcopper/parallel/Gate.h"

#include <utility>

namespace Helvix {
namespace Parallel {

bool Gate::Hold(Task& task)
{
    const std::lock_guard lock{mutex_};
    // Tested under the lock: a task held after Open took the list would
    // never be handed back.
    if (open_.load()) return false;
    held_.push_back(std::move(task));
    return true;
}

std::vector<Gate::Task> Gate::Open()
{
    std::vector<Task> held;
    {
        const std::lock_guard lock{mutex_};
        open_.store(true);
        held.swap(held_);
    }
    return held;
}

std::size_t Gate::Held() const
{
    const std::lock_guard lock{mutex_};
    return held_.size();
}

}  // namespace Parallel
}  // namespace Helvix
