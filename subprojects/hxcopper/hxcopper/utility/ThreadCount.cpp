/*
 * Settles a requested thread count against the processor count, which the one-argument form takes
 * from the standard library.
 */
#include <hxcopper/utility/ThreadCount.h>

#include <algorithm>
#include <thread>

namespace Helvix {
namespace Utility {

std::uint32_t ResolveThreadCount(std::uint32_t requested)
{
    return ResolveThreadCount(requested, std::thread::hardware_concurrency());
}

std::uint32_t ResolveThreadCount(std::uint32_t requested, std::uint32_t processors)
{
    if (requested == 0) return processors == 0 ? 1 : processors;
    // With an unknown count, std::min would turn 4 into 0.
    if (processors == 0) return requested;
    return std::min(requested, processors);
}

}  // namespace Utility
}  // namespace Helvix
