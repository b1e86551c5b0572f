/*
 * Checks process logging by the text that finally comes out, with level names and single-line
 * formats tested directly and the rest through a fixture that puts a logger over an in-memory
 * sink. A ProcessLogger logs through the current Logger, whose writer thread fills the sink while
 * the test thread can wait there for snapshot lines. The tests close the ProcessLogger's inner
 * scope before they drain the Logger, so that end lines written by its destructor are counted too.
 * Draining destroys the Logger, which makes the line list final and lets exact counts be compared.
 */
#include "ErrorText.h"

#include <hxcopper/logging/Logger.h>
#include <hxcopper/system/ProcessLogger.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

using namespace Helvix::System;
using namespace Helvix::Logging;
using Helvix::Testing::ErrorText;
using ::testing::MatchesRegex;

namespace {

// A sink the test can watch while the logger's writer thread fills it.
class WatchedSink : public std::streambuf
{
public:
    std::vector<std::string> Lines()
    {
        std::lock_guard lock{mutex_};
        return Split();
    }

    // Blocks until count lines satisfy the predicate; no time limit of its
    // own, the behaviour under test ends the wait.
    template <typename Predicate>
    void WaitFor(Predicate predicate, std::size_t count = 1)
    {
        std::unique_lock lock{mutex_};
        // The count starts afresh from the whole text at each wake-up, so lines that came before
        // the wait are included and a spurious wake-up does no harm.
        lineArrived_.wait(lock, [&] {
            std::size_t matching = 0;
            for (const auto& line : Split()) {
                if (predicate(line)) ++matching;
            }
            return matching >= count;
        });
    }

protected:
    int_type overflow(int_type c) override
    {
        // An eof argument carries no character to store; the answer must differ from eof, which
        // would report a failure.
        if (c == traits_type::eof()) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        // No put area is ever set, so single characters arrive here one by one; going through
        // xsputn gives them the same locking and notification as longer text.
        xsputn(&ch, 1);
        return c;
    }

    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        {
            // The lock ends with this inner block, before the notification, so a woken waiter can
            // take the mutex at once.
            std::lock_guard lock{mutex_};
            text_.append(s, static_cast<std::size_t>(n));
        }
        lineArrived_.notify_all();
        return n;
    }

private:
    // Takes no lock itself: Lines and WaitFor already hold mutex_, which is not recursive, so
    // locking here would deadlock. Text after the last newline comes back as a line too, so a
    // waiter may match a line that is still being written.
    std::vector<std::string> Split() const
    {
        std::vector<std::string> lines;
        std::istringstream in{text_};
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    std::mutex mutex_;  // guards text_
    std::condition_variable lineArrived_;
    std::string text_;
};

// Installs a logger on a watched sink whose lines are "function text".
class ProcessLoggerTest : public ::testing::Test
{
protected:
    ProcessLoggerTest() { Logger::Current(&logger_.emplace(out_, Config())); }

    // The header holds just the function name, with none of the fields that change from run to
    // run, so whole lines can be compared.
    static LogConfig Config() { return LogConfig{LogLevel::INFO, "", " ", FUNCTION}; }

    // Destroying the logger writes everything queued so far.
    std::vector<std::string> DrainedLines()
    {
        logger_.reset();
        return sink_.Lines();
    }

    // The order of these members matters: they are destroyed in reverse, so a logger still alive
    // at the end can write its queue while the stream and the sink exist.
    WatchedSink sink_;
    std::ostream out_{&sink_};
    std::optional<Logger> logger_;
};

bool IsSnapshot(const std::string& line)
{
    // A search limited to position 0 is a prefix test. The snapshot task logs from a lambda, hence
    // operator() as the function name, while end lines begin with Shutdown.
    return line.rfind("operator() ProcessMonitorSnapshot", 0) == 0;
}

// The index from is where the end lines start, and as the size must match exactly, nothing may
// follow them. A failed ASSERT leaves this helper before the indexing below, but does not stop the
// calling test.
void ExpectEndLines(const std::vector<std::string>& lines, std::size_t from, int exitCode)
{
    ASSERT_EQ(lines.size(), from + 4);
    EXPECT_THAT(lines[from], MatchesRegex(R"(Shutdown Run Time  : ([0-9]+(d|h|m|s|ms|us|ns) )+)"));
    // The star lets CPU time come without a single unit, whereas the run time above needs at least
    // one.
    EXPECT_THAT(lines[from + 1],
                MatchesRegex(R"(Shutdown CPU Time  : ([0-9]+(d|h|m|s|ms|us|ns) )*)"));
    EXPECT_THAT(lines[from + 2], MatchesRegex(R"(Shutdown Peak RSS  : [0-9]+\.[0-9]{3} GB)"));
    EXPECT_EQ(lines[from + 3], "Shutdown Exit code : " + std::to_string(exitCode));
}

}  // namespace

TEST(ProcessLogLevel, ParsesExactNames)
{
    EXPECT_EQ(ProcessLogLevelFromString("NONE"), ProcessLogLevel::NONE);
    EXPECT_EQ(ProcessLogLevelFromString("EXIT_ONLY"), ProcessLogLevel::EXIT_ONLY);
    EXPECT_EQ(ProcessLogLevelFromString("FULL"), ProcessLogLevel::FULL);
    for (const std::string text : {"full", "", "FULL "}) {
        EXPECT_EQ(ErrorText<std::invalid_argument>([&] { ProcessLogLevelFromString(text); }),
                  "[hxcopper] logging ERROR: invalid process log level '" + text +
                      "' (choices: NONE, EXIT_ONLY, FULL)");
    }
    // The text comes from a command line: its control bytes are shown.
    EXPECT_EQ(ErrorText<std::invalid_argument>([] {
                  // The length 6 is given because the text has a null inside: built from the bare
                  // literal, the string would stop after four characters and be the valid name
                  // FULL.
                  ProcessLogLevelFromString(std::string{"FULL\0\xff", 6});
              }),
              "[hxcopper] logging ERROR: invalid process log level 'FULL\\0\\xff' (choices: NONE, "
              "EXIT_ONLY, FULL)");
}

TEST(ProcessLogLevel, PeakRssIsGibibytesWithThreeDecimals)
{
    // Bytes are divided by 1024 cubed, although the unit is printed as GB: 1610612736 / 1073741824
    // = 1.5.
    EXPECT_EQ(FormatPeakRss(1'610'612'736), "1.500 GB");
    EXPECT_EQ(FormatPeakRss(0), "0.000 GB");
}

TEST(SnapshotLine, UsesTheDefaultNumberFormatBehindAFullHeader)
{
    struct Case
    {
        double cpuPercent;
        double residentMemory;
        std::int32_t numThreads;
        std::uint32_t majorFaults;
        std::string text;
    };
    // Default formatting keeps six significant digits: 523.4567 becomes 523.457 and 1234567 turns
    // to 1.23457e+06. The largest 32-bit fault count shows that it is printed unsigned.
    const std::vector<Case> cases{
        {98.7654, 523.4567, 9, 0,
         "ProcessMonitorSnapshot | CPU: 98.7654%, ResMem: 523.457 MiB, Threads: 9, MajorFaults: 0"},
        {0.0, 0.9765625, 1, 4294967295u,
         "ProcessMonitorSnapshot | CPU: 0%, ResMem: 0.976562 MiB, Threads: 1, MajorFaults: "
         "4294967295"},
        {1234567.0, 12345678.9, 12, 7,
         "ProcessMonitorSnapshot | CPU: 1.23457e+06%, ResMem: 1.23457e+07 MiB, Threads: 12, "
         "MajorFaults: 7"},
    };
    for (const auto& c : cases) {
        ProcessMonitorSnapshot snapshot;
        snapshot.cpuPercent = c.cpuPercent;
        snapshot.residentMemory = c.residentMemory;
        snapshot.numThreads = c.numThreads;
        snapshot.majorFaults = c.majorFaults;
        // Written behind a full header (thread id in hex included), as the
        // snapshot task writes it, so that no stream state leaks into it.
        std::ostringstream out;
        {
            Logger logger{out, LogConfig{LogLevel::INFO}};
            LogMessage message{__FILE__, "operator()", __LINE__, LogLevel::INFO, logger};
            ASSERT_NE(message.Stream(), nullptr);
            WriteSnapshotLine(*message.Stream(), snapshot);
        }
        // Just the end is compared, since the header before it holds values such as the thread id.
        // The message and the logger are gone by now, so the line is complete.
        EXPECT_THAT(out.str(), ::testing::EndsWith("|| -|- " + c.text + "\n"));
    }
}

TEST_F(ProcessLoggerTest, NoneLogsNothing)
{
    {
        ProcessLogger processLogger{ProcessLogLevel::NONE, 5000};
        EXPECT_FALSE(processLogger.StopSnapshots());
        processLogger.Shutdown(0);
    }
    EXPECT_TRUE(DrainedLines().empty());
}

TEST_F(ProcessLoggerTest, ExitOnlyLogsTheFourEndLinesOnce)
{
    {
        ProcessLogger processLogger{ProcessLogLevel::EXIT_ONLY, 5000};
        processLogger.Shutdown(0);
        // The second call must change nothing: the check below expects one set of end lines with
        // code 0, not 3, and none added by the destructor.
        processLogger.Shutdown(3);
    }
    ExpectEndLines(DrainedLines(), 0, 0);
}

TEST_F(ProcessLoggerTest, DestructionWithoutShutdownReportsExitCodeOne)
{
    {
        ProcessLogger processLogger{ProcessLogLevel::EXIT_ONLY, 5000};
    }
    // Leaving the scope without Shutdown counts as a failure, so a run abandoned by an exception
    // would not be reported with exit code 0.
    ExpectEndLines(DrainedLines(), 0, 1);
}

TEST_F(ProcessLoggerTest, FullLogsSnapshotsUntilShutdown)
{
    {
        ProcessLogger processLogger{ProcessLogLevel::FULL, 5};
        sink_.WaitFor(IsSnapshot, 3);
        processLogger.Shutdown(0);
    }
    const auto lines = DrainedLines();
    // Three awaited snapshots and four end lines make seven; more snapshots may slip in before
    // Shutdown, so this is a lower bound. It also keeps the unsigned subtraction below from
    // wrapping.
    ASSERT_GE(lines.size(), 7u);
    const std::size_t snapshots = lines.size() - 4;
    for (std::size_t i = 0; i < snapshots; ++i) {
        EXPECT_THAT(
            lines[i],
            MatchesRegex(R"(operator\(\) ProcessMonitorSnapshot \| CPU: [0-9.e+-]+%, )"
                         R"(ResMem: [0-9.e+-]+ MiB, Threads: [0-9]+, MajorFaults: [0-9]+)"));
    }
    ExpectEndLines(lines, snapshots, 0);
}

TEST_F(ProcessLoggerTest, ShutdownInterruptsALongInterval)
{
    // Shutdown used to sleep out the task's current interval; with an
    // interval of an hour this test would hang instead of finishing.
    {
        ProcessLogger processLogger{ProcessLogLevel::FULL, 3'600'000};
        // The first snapshot has to come without waiting out the interval, or this line would
        // block for an hour. The next one is not due during the test, hence exactly 1 + 4 lines
        // below.
        sink_.WaitFor(IsSnapshot);
        processLogger.Shutdown(0);
    }
    const auto lines = DrainedLines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_TRUE(IsSnapshot(lines[0]));
    ExpectEndLines(lines, 1, 0);
}

TEST_F(ProcessLoggerTest, StopSnapshotsKeepsTheEndLines)
{
    {
        ProcessLogger processLogger{ProcessLogLevel::FULL, 3'600'000};
        sink_.WaitFor(IsSnapshot);
        // True means that this call ended the snapshot task; the second call finds nothing left to
        // stop. Shutdown must still write its four lines, here with code 2.
        EXPECT_TRUE(processLogger.StopSnapshots());
        EXPECT_FALSE(processLogger.StopSnapshots());
        processLogger.Shutdown(2);
    }
    const auto lines = DrainedLines();
    ASSERT_EQ(lines.size(), 5u);
    ExpectEndLines(lines, 1, 2);
}
