#pragma once

// Durations and processor time for end-of-run summaries.

#include <cstdint>
#include <string>

namespace Helvix {
namespace Utility {

// Compact duration such as "2m 3s " that keeps the two leading units and
// drops the finer ones; every unit is followed by a blank. Zero or negative
// durations give the empty text.
std::string FormatDuration(std::int64_t nanoseconds);

// User plus system processor time of the process so far, in seconds.
double CpuTime();

}  // namespace Utility
}  // namespace Helvix
