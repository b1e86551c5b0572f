/*
 * Passes warnings to a replaceable sink, or to standard error while none is set.
 */
#include <hxcopper/utility/Warnings.h>

#include <atomic>
#include <iostream>
#include <mutex>
#include <set>
#include <string>

namespace Helvix {
namespace Utility {
namespace {

// Constant-initialised: set during static initialisation, before any use.
constinit std::atomic<WarningSink> TheWarningSink{nullptr};

}  // namespace

void SetWarningSink(WarningSink sink) noexcept { TheWarningSink.store(sink); }

void Warn(std::string_view text)
{
    // Loaded once, so the pointer tested is the one called.
    if (const WarningSink sink = TheWarningSink.load()) {
        sink(text);
        return;
    }
    std::cerr << text << '\n';
}

void WarnOnce(std::string_view text)
{
    static std::mutex mutex;
    static std::set<std::string, std::less<>> said;
    {
        const std::lock_guard lock{mutex};
        if (!said.emplace(text).second) return;
    }
    // Called after the lock is released, so a sink may itself call WarnOnce without deadlock.
    Warn(text);
}

}  // namespace Utility
}  // namespace Helvix
