#pragma once

// Warnings of the areas below the logger, which cannot include it (a run
// that waits for another run's lock on an output folder, say). The logging
// area sets the current logger as their sink when it is linked in, so they
// are logged as every other warning is; without a sink they go to standard
// error as they are.

#include <string_view>

namespace Helvix {
namespace Utility {

using WarningSink = void (*)(std::string_view text);

void SetWarningSink(WarningSink sink) noexcept;

// Hands text (one line, without its level) to the sink.
void Warn(std::string_view text);
// Warn, once in a process for each text: a folder settled again, or named
// by several outputs, says what it found there once.
void WarnOnce(std::string_view text);

}  // namespace Utility
}  // namespace Helvix
