/*
 * Checks the conversion of nanosecond time points since the Unix epoch to two UTC texts, and the
 * clock that supplies such time points. Fixed expectations pin the handling of fractions, the
 * system's date command serves as an independent calendar, and eight threads format at once to
 * show any shared state.
 */
#include "Commands.h"

#include <hxbam/dataset/TimeStamps.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

using namespace Helvix::BAM;

namespace {

constexpr std::int64_t Second = 1'000'000'000;
constexpr std::int64_t Millisecond = 1'000'000;
constexpr std::int64_t Microsecond = 1'000;

struct TimeCase
{
    std::int64_t timePoint;
    std::string iso;
    std::string compact;
};

TEST(TimeStamps, WholeMillisecondsFollowWithoutLeadingZeros)
{
    const std::int64_t s = 1797190131;  // 2026-12-13 19:28:51 UTC
    // The fraction is the plain count of whole milliseconds: 5 ms gives .5, 50 ms gives .50, and
    // zero gives no fraction at all. Microseconds are cut off, not rounded, so 999 us adds nothing
    // and 999 ms + 999 us stays in the same second.
    const std::vector<TimeCase> cases{
        {s * Second + 5 * Millisecond, "2026-12-13T19:28:51.5Z", "261213_1928515"},
        {s * Second + 50 * Millisecond, "2026-12-13T19:28:51.50Z", "261213_19285150"},
        {s * Second + 250 * Millisecond, "2026-12-13T19:28:51.250Z", "261213_192851250"},
        {s * Second + 999 * Microsecond, "2026-12-13T19:28:51Z", "261213_192851"},
        {s * Second + 999 * Millisecond + 999 * Microsecond, "2026-12-13T19:28:51.999Z",
         "261213_192851999"},
        {946684800 * Second, "2000-01-01T00:00:00Z", "000101_000000"},
        {0, "1970-01-01T00:00:00Z", "700101_000000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToIso8601(c.timePoint), c.iso) << c.timePoint;
        EXPECT_EQ(ToDataSetFormat(c.timePoint), c.compact) << c.timePoint;
    }
}

TEST(TimeStamps, CalendarAgreesWithDate)
{
    // The epoch, the leap days of 1972, 2000 and 2024 (the last at 12:34:56), and the last second
    // of 2099, which needs more than 32 signed bits.
    for (const std::int64_t s : {0LL, 68169600LL, 951782400LL, 1709210096LL, 4102444799LL}) {
        const std::string date =
            Helvix::Testing::RunCommand("date -u -d @" + std::to_string(s) + " +%FT%TZ");
        // The newline matches the one that date prints after its text.
        EXPECT_EQ(ToIso8601(s * Second) + '\n', date) << s;
        const std::string compact =
            Helvix::Testing::RunCommand("date -u -d @" + std::to_string(s) + " +%y%m%d_%H%M%S");
        EXPECT_EQ(ToDataSetFormat(s * Second) + '\n', compact) << s;
    }
}

TEST(TimeStamps, CurrentTimeIsTheWallClock)
{
    const std::int64_t before = static_cast<std::int64_t>(std::time(nullptr));
    // Division drops the fraction, so all three readings are whole seconds and may be equal.
    const std::int64_t now = CurrentTime() / Second;
    const std::int64_t after = static_cast<std::int64_t>(std::time(nullptr));
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
}

TEST(TimeStamps, ThreadsFormattingAtOnceGetTheirOwnText)
{
    std::vector<std::thread> threads;
    // One counter per thread, so no lock is needed; they are compared only after every join.
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &wrong] {
            // Each thread its own day, so a shared buffer would show.
            const std::int64_t timePoint = (946684800LL + t * 86400LL) * Second;
            const std::string expected = "2000-01-0" + std::to_string(t + 1) + "T00:00:00Z";
            for (int i = 0; i < 2000; ++i) {
                if (ToIso8601(timePoint) != expected) ++wrong[static_cast<std::size_t>(t)];
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(8, 0));
}

}  // namespace
