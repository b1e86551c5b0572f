#pragma once

// Objects a run keeps for reuse between its tasks: a task takes one (or
// makes its own when none is kept), works in it alone, and gives it back,
// so that its memory, already mapped and grown to the work's size, serves
// the next task instead of being freed and faulted in again. The pool
// belongs to whoever owns the run and is handed to the tasks by reference:
// nothing is kept beyond the owner, and two runs never share an object.
//
// Take, Give, TakeAll and Lease may be called from any number of threads at once;
// an object is used by one task at a time between its Take and Give. The
// objects are given back as they are: the taker clears what it needs clear.

#include <cstddef>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace Helvix {
namespace Parallel {

template <typename T>
class ObjectPool
{
public:
    // Keeps at most `most` objects; more given back are freed.
    explicit ObjectPool(std::size_t most = std::numeric_limits<std::size_t>::max()) : most_{most} {}

    ObjectPool(const ObjectPool&) = delete;
    ObjectPool& operator=(const ObjectPool&) = delete;

    // A kept object, or null when none is kept.
    std::unique_ptr<T> Take()
    {
        const std::lock_guard lock{mutex_};
        if (kept_.empty()) return nullptr;
        std::unique_ptr<T> object = std::move(kept_.back());
        kept_.pop_back();
        return object;
    }

    // A kept object, or a new one made of `arguments`.
    template <typename... Arguments>
    std::unique_ptr<T> TakeOrMake(Arguments&&... arguments)
    {
        std::unique_ptr<T> object = Take();
        if (!object) object = std::make_unique<T>(std::forward<Arguments>(arguments)...);
        return object;
    }

    // Keeps the object for a later Take (a null one is ignored).
    void Give(std::unique_ptr<T> object)
    {
        if (!object) return;
        std::unique_ptr<T> freed;  // beyond the bound: freed outside the lock
        const std::lock_guard lock{mutex_};
        if (kept_.size() < most_) {
            kept_.push_back(std::move(object));
        } else {
            freed = std::move(object);
        }
    }

    // An object taken for one scope (a kept one, or one made of the
    // arguments) and given back when the scope ends, however it ends.
    class Lease
    {
    public:
        template <typename... Arguments>
        explicit Lease(ObjectPool& pool, Arguments&&... arguments)
            : pool_{pool}, object_{pool.TakeOrMake(std::forward<Arguments>(arguments)...)}
        {}
        ~Lease()
        {
            try {
                pool_.Give(std::move(object_));
            } catch (...) {
                // No room to keep it: it is freed instead.
            }
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

        T& operator*() const noexcept { return *object_; }
        T* operator->() const noexcept { return object_.get(); }

    private:
        ObjectPool& pool_;
        std::unique_ptr<T> object_;
    };

    // Every kept object, which the pool no longer keeps.
    std::vector<std::unique_ptr<T>> TakeAll()
    {
        std::vector<std::unique_ptr<T>> all;
        const std::lock_guard lock{mutex_};
        all.swap(kept_);
        return all;
    }

private:
    const std::size_t most_;
    std::mutex mutex_;  // guards kept_
    std::vector<std::unique_ptr<T>> kept_;
};

}  // namespace Parallel
}  // namespace Helvix
