/*
 * Raises the process's soft limit on open files and counts the descriptors listed under
 * /proc/self/fd.
 */
#include <hxcopper/system/OpenFileLimit.h>

#include <sys/resource.h>

#include <filesystem>
#include <system_error>

namespace Helvix {
namespace System {

uint64_t RaiseOpenFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        // Only the soft limit changes; raising it up to the hard one needs no privilege.
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? UINT64_MAX : static_cast<uint64_t>(limit.rlim_cur);
}

std::size_t OpenFileDescriptors()
{
    std::error_code error;
    std::size_t count = 0;
    // An error ends the loop without throwing; an unreadable folder counts as 0.
    for (std::filesystem::directory_iterator it{"/proc/self/fd", error}, end; !error && it != end;
         it.increment(error)) {
        ++count;
    }
    return count;
}

}  // namespace System
}  // namespace Helvix
