#pragma once

#include <cstdint>

namespace Helvix {
namespace Utility {

// The number of worker threads to use for a request: 0 means one per
// processor, larger requests are capped at the processor count.
std::uint32_t ResolveThreadCount(std::uint32_t requested);

// The same rule for a given processor count (0 when it is unknown).
std::uint32_t ResolveThreadCount(std::uint32_t requested, std::uint32_t processors);

}  // namespace Utility
}  // namespace Helvix
