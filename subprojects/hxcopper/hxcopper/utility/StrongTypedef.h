#pragma once

// A value wrapped in a type of its own, so that two values of the same
// representation (a sample name and an isoform id, say) cannot be mixed up
// by accident. Compares and orders exactly as the wrapped value.

#include <compare>
#include <functional>
#include <utility>

namespace Helvix {
namespace Utility {

template <typename Tag, typename T>
class StrongTypedef
{
public:
    StrongTypedef() = default;
    explicit StrongTypedef(T value) : value_{std::move(value)} {}

    const T& Get() const& noexcept { return value_; }
    T& Get() & noexcept { return value_; }
    T&& Get() && noexcept { return std::move(value_); }

    friend bool operator==(const StrongTypedef&, const StrongTypedef&) = default;
    friend auto operator<=>(const StrongTypedef&, const StrongTypedef&) = default;

private:
    T value_{};
};

}  // namespace Utility
}  // namespace Helvix

template <typename Tag, typename T>
struct std::hash<Helvix::Utility::StrongTypedef<Tag, T>>
{
    std::size_t operator()(const Helvix::Utility::StrongTypedef<Tag, T>& value) const
    {
        return std::hash<T>{}(value.Get());
    }
};
