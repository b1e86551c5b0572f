#include <hxbam/dataset/TimeStamps.h>

#include <chrono>
#include <ctime>
#include <mutex>

namespace Helvix {
namespace BAM {
namespace {

constexpr std::int64_t NanosecondsPerSecond = 1'000'000'000;
constexpr std::int64_t NanosecondsPerMillisecond = 1'000'000;

std::mutex TimeFormatMutex;

struct SplitTime
{
    std::int64_t seconds;
    std::int64_t milliseconds;  // whole milliseconds left over; 0 below one
};

SplitTime Split(std::int64_t timePoint)
{
    return {timePoint / NanosecondsPerSecond,
            (timePoint % NanosecondsPerSecond) / NanosecondsPerMillisecond};
}

}  // namespace

std::int64_t CurrentTime()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
}

std::string FormatUtcTime(std::int64_t seconds, const char* format)
{
    char buffer[50] = {};
    const auto time = static_cast<std::time_t>(seconds);
    std::lock_guard lock{TimeFormatMutex};
    // gmtime fills a buffer the whole process shares; the lock above covers
    // the conversion and its use. A year it cannot hold gives empty text.
    const std::tm* calendar = std::gmtime(&time);
    if (calendar == nullptr) return {};
    const std::size_t length = std::strftime(buffer, sizeof buffer, format, calendar);
    return std::string(buffer, length);
}

std::string ToIso8601(std::int64_t timePoint)
{
    const SplitTime split = Split(timePoint);
    std::string text = FormatUtcTime(split.seconds, "%FT%T");
    if (split.milliseconds > 0) text += '.' + std::to_string(split.milliseconds);
    text += 'Z';
    return text;
}

std::string ToDataSetFormat(std::int64_t timePoint)
{
    const SplitTime split = Split(timePoint);
    std::string text = FormatUtcTime(split.seconds, "%y%m%d_%H%M%S");
    if (split.milliseconds > 0) text += std::to_string(split.milliseconds);
    return text;
}

}  // namespace BAM
}  // namespace Helvix
