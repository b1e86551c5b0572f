/*
 * Turns a nanosecond count into a short text and reads the processor time of the process; the two
 * functions share no state.
 */
#include <hxcopper/utility/TimeUtils.h>

#include <sys/resource.h>

namespace Helvix {
namespace Utility {

std::string FormatDuration(std::int64_t nanoseconds)
{
    std::string result;
    if (nanoseconds <= 0) return result;

    const std::int64_t n = nanoseconds;
    // Days have no larger unit to wrap into, so they take no remainder: 3'723 seconds split into 1
    // h, 2 min and 3 s.
    const std::int64_t days = n / 86'400'000'000'000;
    const std::int64_t hours = (n / 3'600'000'000'000) % 24;
    const std::int64_t minutes = (n / 60'000'000'000) % 60;
    const std::int64_t seconds = (n / 1'000'000'000) % 60;
    const std::int64_t millis = (n / 1'000'000) % 1000;
    const std::int64_t micros = (n / 1000) % 1000;
    const std::int64_t nanos = n % 1000;

    const auto append = [&result](std::int64_t value, const char* unit) {
        result += std::to_string(value);
        result += unit;
        result += ' ';
    };
    // Each unit shows only while the unit two steps larger is zero, so the
    // text keeps the leading units and drops the fine ones.
    if (days > 0) append(days, "d");
    if (hours > 0) append(hours, "h");
    if (minutes > 0 && days == 0) append(minutes, "m");
    if (seconds > 0 && hours == 0) append(seconds, "s");
    // For 123'004'000'000 the 4 ms are dropped because minutes is 2, which leaves "2m 3s ".
    if (millis > 0 && minutes == 0) append(millis, "ms");
    if (micros > 0 && seconds == 0) append(micros, "us");
    if (nanos > 0 && millis == 0) append(nanos, "ns");
    return result;
}

double CpuTime()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Seconds and microseconds are summed apart, so no carry is needed: 1.7 s user and 0.6 s
    // system give 1 + 1.3 = 2.3.
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 0.000001;
}

}  // namespace Utility
}  // namespace Helvix
