#pragma once

// Little-endian values in byte arrays, for file formats that fix their byte
// order (the .hxi companion index among them) whatever host reads or writes
// them.
//
// Every function takes the host's byte order as a template argument that
// defaults to std::endian::native. Code uses the default; tests name
// std::endian::big to run the swapping branch on a little-endian machine,
// where it would otherwise never run. A host that is neither little nor big
// endian is refused at compile time rather than guessed at.
//
// Values are 1, 2, 4 or 8 bytes wide: integers of those widths, float and
// double. Floating-point values are swapped as the bit patterns they are,
// never converted.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

namespace Helvix {
namespace Utility {

namespace LittleEndianDetail {

template <std::size_t Width>
struct UnsignedOfWidth;
template <>
struct UnsignedOfWidth<1>
{
    using Type = std::uint8_t;
};
template <>
struct UnsignedOfWidth<2>
{
    using Type = std::uint16_t;
};
template <>
struct UnsignedOfWidth<4>
{
    using Type = std::uint32_t;
};
template <>
struct UnsignedOfWidth<8>
{
    using Type = std::uint64_t;
};

}  // namespace LittleEndianDetail

// Integers and floating-point values of 1, 2, 4 or 8 bytes (bool excluded:
// its bytes other than 0 and 1 are not values).
template <typename T>
concept FixedWidthValue = (std::is_integral_v<T> ||
                           std::is_floating_point_v<T>)&&!std::is_same_v<T, bool> &&
                          (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);

// The value with its bytes in reverse order, on any host.
template <FixedWidthValue T>
constexpr T ByteSwapped(T value) noexcept
{
    using U = typename LittleEndianDetail::UnsignedOfWidth<sizeof(T)>::Type;
    U bits = std::bit_cast<U>(value);
    U swapped = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        swapped = static_cast<U>((swapped << 8) | (bits & 0xFFu));
        bits = static_cast<U>(bits >> 8);
    }
    return std::bit_cast<T>(swapped);
}

template <std::endian Host>
inline constexpr bool IsKnownByteOrder = Host == std::endian::little || Host == std::endian::big;

// The value as stored little-endian, seen in host order, and back: the same
// swap both ways, none on a little-endian host.
template <FixedWidthValue T, std::endian Host = std::endian::native>
constexpr T ToFromLittleEndian(T value) noexcept
{
    static_assert(IsKnownByteOrder<Host>, "mixed-endian hosts are not supported");
    if constexpr (Host == std::endian::big && sizeof(T) > 1)
        return ByteSwapped(value);
    else
        return value;
}

// Reads a little-endian value from bytes (any alignment; exactly sizeof(T)
// bytes from the pointer are read).
template <FixedWidthValue T, std::endian Host = std::endian::native>
T LoadLittleEndian(const void* bytes) noexcept
{
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return ToFromLittleEndian<T, Host>(value);
}

// Writes the value as little-endian bytes (any alignment; exactly sizeof(T)
// bytes from the pointer are written).
template <FixedWidthValue T, std::endian Host = std::endian::native>
void StoreLittleEndian(void* bytes, T value) noexcept
{
    const T stored = ToFromLittleEndian<T, Host>(value);
    std::memcpy(bytes, &stored, sizeof(T));
}

// Turns an array of values between host order and little-endian in place:
// after reading a column of little-endian values into it, or before writing
// it out. Does nothing on a little-endian host and for 1-byte values.
template <FixedWidthValue T, std::endian Host = std::endian::native>
void ToFromLittleEndianInPlace(std::span<T> values) noexcept
{
    static_assert(IsKnownByteOrder<Host>, "mixed-endian hosts are not supported");
    if constexpr (Host == std::endian::big && sizeof(T) > 1) {
        for (T& value : values)
            value = ByteSwapped(value);
    }
}

}  // namespace Utility
}  // namespace Helvix
