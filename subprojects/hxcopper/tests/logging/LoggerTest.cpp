/*
 * Checks log levels, line layout, filtering, threads, file output and the process-wide current
 * logger. Most tests write to a string stream through Capture, and the others use files or
 * captured standard error. Destroying a logger drains it, so output is generally read only after
 * the logger's scope has ended. The current and default loggers are state shared by the whole
 * process, which is why the order of steps matters in the last test.
 */
#include "ErrorText.h"
#include "ScratchDir.h"

#include <hxcopper/logging/Logger.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace Helvix::Logging;
using Helvix::Testing::ErrorText;
using Helvix::Testing::ReadFile;
using Helvix::Testing::ScratchDir;
namespace fs = std::filesystem;

namespace {

// The tools' line shape: "| " header, " | " delimiter, time stamp and level.
LogConfig ToolConfig(LogLevel level) { return LogConfig{level, "| ", " | ", TIMESTAMP | LEVEL}; }

// A last piece without a line end would count as a line too, so LineLayouts checks the final
// newline separately.
std::vector<std::string> LogLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in{text};
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Runs body with a logger on a string stream and returns everything the
// logger wrote; the logger is destroyed (drained) before returning.
template <typename Body>
std::string Capture(const LogConfig& config, Body body)
{
    // Declared outside the inner scope because the logger writes to it until its destructor is
    // done.
    std::ostringstream out;
    {
        Logger logger{out, config};
        body(logger);
    }
    return out.str();
}

// Spelled with bracket ranges because POSIX extended regular expressions, which GoogleTest uses on
// Linux, have no \d.
const std::string Stamp = R"([0-9]{8} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3})";

}  // namespace

TEST(LogLevel, NamesRoundTripAndOutOfRangeIsOther)
{
    // Listed in numeric order, from 0 for TRACE to 8 for FATAL, since the index serves as the
    // expected level.
    const std::vector<std::string> names{"TRACE", "DEBUG", "VERBOSE",  "INFO", "NOTICE",
                                         "WARN",  "ERROR", "CRITICAL", "FATAL"};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(LogLevel::ToString(i), names[i]);
        EXPECT_EQ(static_cast<int>(LogLevel::FromString(names[i])), i);
    }
    EXPECT_EQ(LogLevel::ToString(9), "OTHER");
    EXPECT_EQ(LogLevel::ToString(-1), "OTHER");
    // WARNING is accepted as a second spelling of WARN, although ToString does not produce it.
    EXPECT_EQ(static_cast<int>(LogLevel::FromString("WARNING")), LogLevel::WARN);
}

TEST(LogLevel, FromStringRefusesAnythingButExactNames)
{
    // OTHER is what ToString gives for an unknown number, but it does not parse back into a level.
    for (const std::string text : {"warn", " INFO", "OTHER", ""}) {
        EXPECT_EQ(ErrorText<std::invalid_argument>([&] { LogLevel::FromString(text); }),
                  "[hxcopper] logging ERROR: invalid log level '" + text +
                      "' (choices: TRACE, DEBUG, INFO, WARN, FATAL, in upper case)");
    }
    // The text comes from a command line: its control bytes are shown.
    EXPECT_EQ(ErrorText<std::invalid_argument>([] { LogLevel::FromString("INFO\r\x1b[2J"); }),
              "[hxcopper] logging ERROR: invalid log level 'INFO\\r\\x1b[2J' (choices: TRACE, "
              "DEBUG, INFO, WARN, FATAL, in upper case)");
}

TEST(LogMessage, TimestampIsUtcWithPaddedMilliseconds)
{
    // 2024-01-02 10:11:12 UTC
    constexpr std::int64_t Seconds = 1704190272;
    // Nanoseconds are cut to milliseconds, not rounded: 3,999,999 ns gives .003. Leading zeros are
    // kept, so 45 ms prints as .045.
    const std::vector<std::pair<std::int64_t, std::string>> cases{
        {45'000'000, "20240102 10:11:12.045"},
        {3'999'999, "20240102 10:11:12.003"},
        {999'000'000, "20240102 10:11:12.999"},
        {0, "20240102 10:11:12.000"},
    };
    for (const auto& [nanos, expected] : cases) {
        std::ostringstream out;
        WriteLogTimestamp(out, Seconds * 1'000'000'000 + nanos);
        EXPECT_EQ(out.str(), expected);
    }
}

TEST(LogMessage, LineLayouts)
{
    struct Case
    {
        LogConfig config;
        LogLevel level;
        std::string pattern;
    };
    // With level alignment on, names are padded to the eight characters of CRITICAL, so INFO gets
    // four extra blanks before the delimiter. With no fields selected, only the header precedes
    // the text. A level equal to the configured one is still written, as the first case shows.
    const std::vector<Case> cases{
        {ToolConfig(LogLevel::WARN), LogLevel::WARN, R"(\| )" + Stamp + R"( \| WARN \| x)"},
        {LogConfig{LogLevel::INFO, "| ", " | ", TIMESTAMP | LEVEL, 0, true}, LogLevel::INFO,
         R"(\| )" + Stamp + R"( \| INFO     \| x)"},
        {LogConfig{LogLevel::INFO, "| ", " | ", TIMESTAMP | LEVEL, 0, true}, LogLevel::CRITICAL,
         R"(\| )" + Stamp + R"( \| CRITICAL \| x)"},
        {LogConfig{LogLevel::INFO, "| ", " | ", 0}, LogLevel::INFO, R"(\| x)"},
        {LogConfig{LogLevel::INFO, "", "/", FUNCTION}, LogLevel::INFO, R"(TestBody/x)"},
        {LogConfig{LogLevel::INFO}, LogLevel::INFO,
         ">\\|> " + Stamp + R"( -\|- INFO -\|- TestBody -\|- 0x[0-9a-f]+\|\| -\|- x)"},
    };
    for (const auto& c : cases) {
        const std::string text = Capture(c.config, [&](Logger& logger) {
            // The function name is passed as a literal because __func__ inside a lambda would name
            // its call operator. The message is a temporary and ends with this statement, before
            // Capture drains the logger.
            LogMessage{__FILE__, "TestBody", __LINE__, c.level, logger} << "x";
        });
        const auto lines = LogLines(text);
        // Stops the test here on failure, since the checks below index the first line and read the
        // last character.
        ASSERT_EQ(lines.size(), 1u) << text;
        EXPECT_THAT(lines[0], ::testing::MatchesRegex(c.pattern));
        EXPECT_EQ(text.back(), '\n');
    }
}

TEST(LogMessage, ThreadIdIsTheCreatorsAndNumbersStayDecimal)
{
    std::ostringstream expectedId;
    // Formatted on the test's own thread, because the line must carry the id of the thread that
    // created the message.
    expectedId << std::hex << std::showbase << std::this_thread::get_id();
    const std::string text =
        Capture(LogConfig{LogLevel::INFO, "", " ", THREAD_ID},
                [](Logger& logger) { HX_LOG_TO(logger, LogLevel::INFO) << 255; });
    EXPECT_EQ(text, expectedId.str() + "|| 255\n");
}

TEST(LogMessage, BelowLevelBuildsNothingAndEvaluatesNoOperand)
{
    int evaluated = 0;
    // Counts its calls, which makes it visible whether the macro evaluated what follows <<.
    auto operand = [&] {
        ++evaluated;
        return "shown";
    };
    const std::string text = Capture(LogConfig{LogLevel::WARN, "", "", 0}, [&](Logger& logger) {
        // Built directly, without the macro, to show that a rejected message has no stream and
        // adds no line when it is destroyed.
        LogMessage rejected{__FILE__, __func__, __LINE__, LogLevel::DEBUG, logger};
        EXPECT_EQ(rejected.Stream(), nullptr);
        HX_LOG_TO(logger, LogLevel::DEBUG) << operand();
        EXPECT_EQ(evaluated, 0);
        HX_LOG_TO(logger, LogLevel::ERROR) << operand();
        EXPECT_EQ(evaluated, 1);
    });
    EXPECT_EQ(text, "shown\n");
}

TEST(LogMessage, MacroIsOneStatementInsideUnbracedIfElse)
{
    const std::string text = Capture(LogConfig{LogLevel::INFO, "", "", 0}, [](Logger& logger) {
        // The missing braces are the point of the test: a macro that expanded to a bare if would
        // capture the else, and adding braces would hide that.
        for (int i = 0; i < 2; ++i)
            if (i == 0)
                HX_LOG_TO(logger, LogLevel::INFO) << "first";
            else
                HX_LOG_TO(logger, LogLevel::INFO) << "second";
    });
    EXPECT_EQ(text, "first\nsecond\n");
}

TEST(LogKeyValue, PadsKeyToConfiguredWidth)
{
    struct Case
    {
        bool alignLevel;
        std::string value;
        std::string expected;
    };
    // The configured width is 20. With level alignment the five-letter key gets 15 blanks to fill
    // it; without, it gets 11 and ends at column 16. An empty value leaves the key alone, with
    // neither padding nor colon.
    const std::vector<Case> cases{
        {false, "v", "abcde" + std::string(11, ' ') + " : v\n"},
        {true, "v", "abcde" + std::string(15, ' ') + " : v\n"},
        {false, "", "abcde\n"},
    };
    for (const auto& c : cases) {
        const std::string text =
            Capture(LogConfig{LogLevel::INFO, "", "", 0, 20, c.alignLevel}, [&](Logger& logger) {
                // LogKeyValue takes no logger and writes to the current one, so this logger has to
                // be installed first.
                Logger::Current(&logger);
                LogKeyValue(__FILE__, __func__, __LINE__, "abcde", LogLevel::INFO, c.value);
                LogKeyValue(__FILE__, __func__, __LINE__, "hidden", LogLevel::DEBUG, "x");
            });
        EXPECT_EQ(text, c.expected);
    }
}

TEST(Logger, ConcurrentThreadsLoseNoLineAndKeepTheirOrder)
{
    // Being constexpr, these can be used inside the lambdas without a capture.
    constexpr int Threads = 8;
    constexpr int PerThread = 2000;
    const std::string text = Capture(LogConfig{LogLevel::INFO, "", "", 0}, [](Logger& logger) {
        std::vector<std::thread> threads;
        for (int t = 0; t < Threads; ++t) {
            // The number t is captured by value because the loop changes it while the threads are
            // running.
            threads.emplace_back([&logger, t] {
                for (int i = 0; i < PerThread; ++i) {
                    HX_LOG_TO(logger, LogLevel::INFO) << t << ' ' << i;
                }
            });
        }
        // Threads have to be joined before the body returns, as Capture destroys the logger right
        // after it.
        for (auto& thread : threads)
            thread.join();
    });
    // Holds the next number due from each thread. Lines of different threads may interleave
    // freely, but within one thread they must count up without a gap, for 8 * 2000 = 16000 lines
    // in all.
    std::vector<int> next(Threads, 0);
    int count = 0;
    for (const auto& line : LogLines(text)) {
        std::istringstream in{line};
        int t = -1;
        int i = -1;
        ASSERT_TRUE(in >> t >> i) << line;
        // Guards the index into next, so a garbled line ends the test instead of reading outside
        // the vector.
        ASSERT_TRUE(t >= 0 && t < Threads) << line;
        ASSERT_EQ(i, next[t]) << "thread " << t << " out of order";
        ++next[t];
        ++count;
    }
    EXPECT_EQ(count, Threads * PerThread);
}

TEST(Logger, WritesEveryLineToEveryFileAndHonoursAppend)
{
    ScratchDir dir;
    const fs::path a = dir.Path() / "a.log";
    const fs::path b = dir.Path() / "b.log";
    // The temporary stream closes at the end of the statement, so the old text is in the file
    // before a logger opens it.
    std::ofstream{a} << "old\n";
    std::ofstream{b} << "old\n";

    LogConfig config{LogLevel::INFO, "", "", 0};
    {
        Logger logger{std::vector<fs::path>{a, b}, config};
        EXPECT_EQ(ReadFile(a), "");  // truncated at construction
        HX_LOG_TO(logger, LogLevel::INFO) << "one";
        HX_LOG_TO(logger, LogLevel::INFO) << "two";
    }
    EXPECT_EQ(ReadFile(a), "one\ntwo\n");
    EXPECT_EQ(ReadFile(b), "one\ntwo\n");

    // With append set the two earlier lines survive; without it, opening the file would empty it
    // as above.
    config.append = true;
    {
        Logger logger{a, config};
        HX_LOG_TO(logger, LogLevel::INFO) << "three";
    }
    EXPECT_EQ(ReadFile(a), "one\ntwo\nthree\n");
}

TEST(Logger, BadFileListsFailAtConstruction)
{
    ScratchDir dir;
    const fs::path good = dir.Path() / "good.log";
    const fs::path missingDir = dir.Path() / "no-such-dir" / "x.log";
    std::ofstream{good} << "old\n";
    const LogConfig config{LogLevel::INFO};

    const auto expectError = [&](const std::vector<fs::path>& files, const std::string& message) {
        EXPECT_EQ(ErrorText<std::runtime_error>([&] { Logger logger(files, config); }), message);
    };
    expectError({}, "[hxcopper] logging ERROR: empty file list provided");
    // Files are opened in order, so the good one has already been emptied when the empty name
    // raises the error.
    expectError({good, ""}, "[hxcopper] logging ERROR: empty filename provided");
    EXPECT_EQ(ReadFile(good), "");

    // A log file that cannot be opened would lose every record silently.
    EXPECT_THAT(ErrorText<std::runtime_error>([&] {
                    Logger logger{std::vector<fs::path>{good, missingDir}, config};
                }),
                ::testing::StartsWith("[hxcopper] logging ERROR: could not open log file '" +
                                      missingDir.string() + "'"));
}

// A log file that cannot take its lines (a full disk) is named once on
// standard error with the reason; the other files get every line.
TEST(Logger, AFileThatCannotBeWrittenIsNamedOnce)
{
    ScratchDir dir;
    const fs::path good = dir.Path() / "good.log";
    // Capturing starts before the logger exists, so nothing it reports from construction to
    // destruction is missed.
    testing::internal::CaptureStderr();
    {
        // On Linux /dev/full can be opened, but writing to it fails with "No space left on
        // device", which stands in for a full disk.
        Logger logger{std::vector<fs::path>{"/dev/full", good},
                      LogConfig{LogLevel::INFO, "", "", 0}};
        HX_LOG_TO(logger, LogLevel::INFO) << "one";
        HX_LOG_TO(logger, LogLevel::INFO) << "two";
    }
    // Two lines were lost, yet the report appears once.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "could not write log file '/dev/full': No space left on device; its later lines "
              "are lost\n");
    EXPECT_EQ(ReadFile(good), "one\ntwo\n");
}

// A line at ERROR or above that a log file could not take (the run's own
// failure, on a full disk) still reaches standard error; lower ones do not.
TEST(Logger, AnErrorALogFileCouldNotTakeReachesStandardError)
{
    // Both levels run the same steps. The INFO and WARN lines are lost along with the file, so
    // standard error holds the report on the file followed by the one severe line.
    for (const LogLevel level : {LogLevel{LogLevel::ERROR}, LogLevel{LogLevel::FATAL}}) {
        testing::internal::CaptureStderr();
        {
            Logger logger{std::vector<fs::path>{"/dev/full"}, LogConfig{LogLevel::INFO, "", "", 0}};
            HX_LOG_TO(logger, LogLevel::INFO) << "going";
            HX_LOG_TO(logger, LogLevel::WARN) << "careful";
            HX_LOG_TO(logger, level) << "tool ERROR: the run failed";
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "could not write log file '/dev/full': No space left on device; its later "
                  "lines are lost\n"
                  "tool ERROR: the run failed\n");
    }
}

TEST(Logger, CurrentFallsBackToDefaultAndDestroyedLoggerIsUninstalled)
{
    {
        std::ostringstream out;
        Logger logger{out, LogLevel::INFO};
        // Passing a pointer installs that logger and returns it; calling without an argument only
        // looks it up.
        EXPECT_EQ(&Logger::Current(&logger), &logger);
        EXPECT_EQ(&Logger::Current(), &logger);
    }
    // The destroyed logger is no longer reachable: the default takes over.
    Logger& current = Logger::Current();
    EXPECT_EQ(&current, &Logger::Default());
    EXPECT_EQ(static_cast<int>(current.Level()), LogLevel::INFO);
    EXPECT_EQ(CurrentLogLevel(), LogLevel::INFO);

    ::testing::internal::CaptureStderr();
    // These macros name no logger and so reach the default one, which is the current logger after
    // the fallback above.
    HX_LOG_DEBUG << "hidden";
    HX_LOG_INFO << "shown";
    // Replacing the default drains the previous one before returning.
    auto replacement = std::make_unique<Logger>(std::cerr, LogLevel::INFO);
    // Taken before the move, which leaves the unique_ptr null.
    Logger* raw = replacement.get();
    EXPECT_EQ(&Logger::Default(std::move(replacement)), raw);
    // Read only after the replacement: the old default has been drained by then, so its line is
    // sure to be in the captured text.
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(&Logger::Current(), raw);
    EXPECT_EQ(err.find("hidden"), std::string::npos);
    // The macro was used directly in the test, whose generated function is called TestBody, so
    // that name appears in the line.
    EXPECT_THAT(
        err, ::testing::MatchesRegex(">\\|> " + Stamp +
                                     R"( -\|- INFO -\|- TestBody -\|- 0x[0-9a-f]+\|\| -\|- shown)"
                                     "\n"));
}
