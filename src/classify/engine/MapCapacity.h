#pragma once

// tsl::robin_map::reserve builds a new table whatever the map holds
// already, so a map kept from reference to reference (cleared, its table
// kept) lost its table, and the memory paged in for it, at every reserve.

#include <cstddef>

namespace Helvix {
namespace Transcript {

// Room for `count` elements, growing the table only when it has less.
template <typename Map>
void ReserveAtLeast(Map& map, std::size_t count)
{
    if (static_cast<double>(count) >
        static_cast<double>(map.bucket_count()) * static_cast<double>(map.max_load_factor())) {
        map.reserve(count);
    }
}

}  // namespace Transcript
}  // namespace Helvix
