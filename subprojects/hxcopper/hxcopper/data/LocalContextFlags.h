#pragma once

// A read's local context as bits: bit 0 set when an adapter precedes the
// read, bit 1 when one follows it, and so on. Both adapters seen means the
// read spans its insert: a full-length read.

#include <cstdint>

namespace Helvix {
namespace Data {

using LocalContextFlags = std::uint8_t;

constexpr bool IsFullLength(LocalContextFlags flags) { return (flags & 3U) == 3U; }

}  // namespace Data
}  // namespace Helvix
