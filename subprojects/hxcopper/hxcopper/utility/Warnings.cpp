#include <hxcopper/utility/Warnings.h>

#include <atomic>
#include <iostream>

namespace Helvix {
namespace Utility {
namespace {

// Constant-initialised: set during static initialisation, before any use.
constinit std::atomic<WarningSink> TheWarningSink{nullptr};

}  // namespace

void SetWarningSink(WarningSink sink) noexcept { TheWarningSink.store(sink); }

void Warn(std::string_view text)
{
    if (const WarningSink sink = TheWarningSink.load()) {
        sink(text);
        return;
    }
    std::cerr << text << '\n';
}

}  // namespace Utility
}  // namespace Helvix
