#pragma once

// The time stamps of dataset documents, all in UTC: "CreatedAt" in an
// ISO-like calendar form and the compact form inside "TimeStampedName".
// A time point is a signed count of nanoseconds since the epoch on the
// wall clock.

#include <cstdint>
#include <string>

namespace Helvix {
namespace BAM {

// The wall clock now, in nanoseconds since 1970-01-01 00:00:00 UTC.
std::int64_t CurrentTime();

// strftime of the UTC calendar time of whole seconds since the epoch. The C
// library's conversion shares one buffer across the process, so every call
// is serialised by one mutex. At most 49 characters of text.
std::string FormatUtcTime(std::int64_t seconds, const char* format);

// "2026-12-13T19:28:51.5Z": the milliseconds, when there is at least one,
// follow a full stop without leading zeros (5 ms gives ".5", 50 ms ".50").
// Names stored in existing documents were made this way, so it stays.
std::string ToIso8601(std::int64_t timePoint);

// "261213_1928515": two-digit year to seconds, then the milliseconds, when
// there is at least one, without separator or leading zeros.
std::string ToDataSetFormat(std::int64_t timePoint);

}  // namespace BAM
}  // namespace Helvix
