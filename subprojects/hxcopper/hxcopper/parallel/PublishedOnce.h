#pragma once

// A value derived from an object's contents and kept beside it, filled by
// whichever const read needs it first. Several threads may read and fill it
// at once: each that finds it empty builds its own value and offers it; the
// first offer is kept and the others are freed, so every thread then reads
// the one kept value, and nothing is written twice without a guard. As the
// value depends only on contents nobody changes while they are read, the
// values built are equal and which one is kept does not matter.
//
// Reset and the moves are writes: they must not run while another thread
// reads, as for any other change of the object that holds the slot. A slot
// is never copied: a copy of the object builds its own value when asked.

#include <atomic>
#include <memory>
#include <utility>

namespace Helvix {
namespace Parallel {

template <typename T>
class PublishedOnce
{
public:
    PublishedOnce() = default;
    PublishedOnce(const PublishedOnce&) = delete;
    PublishedOnce& operator=(const PublishedOnce&) = delete;
    PublishedOnce(PublishedOnce&& other) noexcept : value_{other.value_.exchange(nullptr)} {}
    PublishedOnce& operator=(PublishedOnce&& other) noexcept
    {
        if (this != &other) Own(other.value_.exchange(nullptr));
        return *this;
    }
    ~PublishedOnce() { Own(nullptr); }

    // The kept value, or null.
    const T* Get() const { return value_.load(std::memory_order_acquire); }

    // Keeps `built` unless a value is there already; returns the kept one.
    const T& Offer(std::unique_ptr<T> built) const
    {
        T* expected = nullptr;
        if (value_.compare_exchange_strong(expected, built.get(), std::memory_order_acq_rel,
                                           std::memory_order_acquire)) {
            return *built.release();
        }
        return *expected;
    }

    void Reset()
    {
        // A plain load first: the reader resets every record it fills, and
        // most never had a value.
        if (value_.load(std::memory_order_relaxed) != nullptr) Own(nullptr);
    }

private:
    // Takes `value` as the kept one and frees the old.
    void Own(T* value) { const std::unique_ptr<T> old{value_.exchange(value)}; }

    mutable std::atomic<T*> value_{nullptr};
};

}  // namespace Parallel
}  // namespace Helvix
