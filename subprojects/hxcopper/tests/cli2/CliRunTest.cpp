/*
 * Runs whole command lines through CLI_v2::Run, for a single tool and for a multi-tool, and checks
 * the exit status, the text on stdout and stderr, and the log and alarm files. Failures are told
 * apart by when they happen. A bad command line is answered on stderr before a log file exists,
 * bad log settings are thrown out of Run, and what a runner throws becomes status 1 with a FATAL
 * record and an alarm, unless passthrough is asked for. Runs within one fixture test share a
 * scratch directory, so files carry over from one Run to the next.
 */
#include "ErrorText.h"
#include "ScratchDir.h"

#include <hxcopper/cli2/BuiltinOptions.h>
#include <hxcopper/cli2/Interface.h>
#include <hxcopper/cli2/MultiToolInterface.h>
#include <hxcopper/cli2/Results.h>
#include <hxcopper/cli2/Run.h>
#include <hxcopper/logging/LogLevel.h>
#include <hxcopper/system/ProcessLogger.h>
#include <hxcopper/utility/Alarm.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Helvix;
using namespace Helvix::CLI_v2;
using Helvix::Testing::ErrorText;
using Helvix::Testing::ReadFile;
namespace fs = std::filesystem;

namespace {

const PositionalArgument Input{R"({"name":"INPUT","description":"Input file."})"};

// withRequired decides what the bare command "t" does: with INPUT it prints the help, without it
// the runner is called on its defaults. The WARN and FULL set here apply when the command line
// names no level of its own.
Interface ToolInterface(bool withRequired = true)
{
    Interface tool{"tarsel t", "Test tool.", "1.0"};
    tool.SetLogConfig(Logging::LogConfig{Logging::LogLevel::WARN, "| ", " | ",
                                         Logging::TIMESTAMP | Logging::LEVEL});
    tool.SetDefaultProcessLogLevel(System::ProcessLogLevel::FULL);
    if (withRequired) tool.AddPositionalArgument(Input);
    return tool;
}

// std::getline drops the newline and adds no element for a trailing one, so "a\nb\n" gives two
// lines and an empty text gives none. The record counts in the tests rely on this.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in{text};
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class CliRun : public testing::Test
{
protected:
    std::string Path(const std::string& name) const { return dir_ / name; }

    Testing::ScratchDir dir_;
};

// "| YYYYMMDD HH:MM:SS.mmm | LEVEL | text" with the tools' log layout.
bool IsLogLine(const std::string& line, const std::string& level, const std::string& text)
{
    // A 'd' stands for one digit and any other character must match itself, so the time may vary
    // but the layout may not: "12:30:05.250" fits the time part, "1:30:05.250" does not.
    const std::string shape = "| dddddddd dd:dd:dd.ddd | ";
    // Checked first because the loop indexes line over the full length of shape.
    if (line.size() < shape.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        // The cast is needed because std::isdigit is undefined for the negative values a plain
        // char can hold.
        const bool digit = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
        if (shape[i] == 'd' ? !digit : line[i] != shape[i]) return false;
    }
    // The rest is compared whole, so text trailing the message fails as well.
    return line.substr(shape.size()) == level + " | " + text;
}

}  // namespace

TEST_F(CliRun, RunnerStatusPassesThroughAndLogLevelIsADefault)
{
    bool ran = false;
    const auto runner = [&ran](const Results& results) {
        ran = true;
        EXPECT_TRUE(results[Builtin::LogLevel].IsDefault());
        EXPECT_EQ(static_cast<std::string>(results[Builtin::LogLevel]), "WARN");
        results.StopProcessLogSnapshots();
        // A status other than 0 and 1 cannot be mistaken for one that Run returns for its own
        // answers and failures.
        return 3;
    };
    EXPECT_EQ(CLI_v2::Run({"t", "in", "--log-file", Path("run.log")}, ToolInterface(), runner), 3);
    EXPECT_TRUE(ran);
    // At WARN the process logger's lines are not written.
    EXPECT_EQ(ReadFile(Path("run.log")), "");

    // Both defaults are overridden here: INFO lets the process logger's lines through, and the
    // comma splits the argument into two log files that each receive the full set of lines.
    EXPECT_EQ(CLI_v2::Run({"t", "in", "--log-level", "INFO", "--process-log", "EXIT_ONLY",
                           "--log-file", Path("a.log") + "," + Path("b.log")},
                          ToolInterface(), [](const Results&) { return 0; }),
              0);
    for (const char* name : {"a.log", "b.log"}) {
        const auto lines = Lines(ReadFile(Path(name)));
        // This must be an ASSERT, since lines[3] would read past the end of a shorter vector.
        ASSERT_EQ(lines.size(), 4u) << name;
        EXPECT_TRUE(IsLogLine(lines[3], "INFO", "Exit code : 0")) << lines[3];
    }
    // Appending keeps what is there.
    EXPECT_EQ(CLI_v2::Run({"t", "in", "--log-level", "INFO", "--process-log", "EXIT_ONLY",
                           "--append-log-file", "--log-file", Path("a.log")},
                          ToolInterface(), [](const Results&) { return 0; }),
              0);
    // Four lines from the earlier run plus four from this one.
    EXPECT_EQ(Lines(ReadFile(Path("a.log"))).size(), 8u);
}

TEST_F(CliRun, FailuresBecomeOneFatalRecordAndOneAlarm)
{
    // logText is what follows the level in the log record, while message is the thrown text as it
    // stands. exception stays empty for an AlarmException and otherwise tells what sort of thing
    // was caught.
    struct Case
    {
        std::function<int(const Results&)> runner;
        std::string logText;
        std::string name;
        std::string message;
        std::string exception;
    };
    // An AlarmException names the alarm after its kind; the other failures use the tool's name.
    // The log text gets "tarsel t ERROR: " in front unless it already starts that way, as in the
    // third case. Throwing 42 carries no text, so the message is empty. The nullptr becomes an
    // empty std::function, and calling it throws std::bad_function_call, which is handled like an
    // exception from a real runner.
    const Case cases[] = {
        {[](const Results&) -> int {
             throw Utility::AlarmException{"src/t/T.cpp", "Parse", 7,
                                           Utility::AlarmKind::FileNotFoundError, "no such file"};
         },
         "tarsel t ERROR: no such file", "FileNotFoundError", "no such file", ""},
        {[](const Results&) -> int { throw std::runtime_error{"boom"}; }, "tarsel t ERROR: boom",
         "tarsel t", "boom", "std::exception"},
        {[](const Results&) -> int { throw std::runtime_error{"tarsel t ERROR: said once"}; },
         "tarsel t ERROR: said once", "tarsel t", "tarsel t ERROR: said once", "std::exception"},
        {[](const Results&) -> int { throw 42; }, "caught unknown exception type", "tarsel t", "",
         "unknown exception"},
        {nullptr, "tarsel t ERROR: bad_function_call", "tarsel t", "bad_function_call",
         "std::exception"},
    };
    for (const auto& c : cases) {
        // Each case starts without a log, so the single line counted below comes from this run
        // alone.
        fs::remove(Path("run.log"));
        const int status =
            CLI_v2::Run({"t", "in", "--alarms", Path("alarms.json"), "--log-file", Path("run.log")},
                        ToolInterface(), c.runner);
        EXPECT_EQ(status, 1);
        const auto lines = Lines(ReadFile(Path("run.log")));
        ASSERT_EQ(lines.size(), 1u) << c.logText;
        EXPECT_TRUE(IsLogLine(lines[0], "FATAL", c.logText)) << lines[0];

        // The alarms file is not removed between cases, so finding one entry also shows that a run
        // replaces the former content instead of adding to it.
        const std::string text = ReadFile(Path("alarms.json"));
        const auto alarms = nlohmann::json::parse(text);
        ASSERT_EQ(alarms.size(), 1u);
        EXPECT_EQ(alarms[0]["name"], c.name);
        EXPECT_EQ(alarms[0]["message"], c.message);
        EXPECT_EQ(alarms[0]["exception"], c.exception);
        EXPECT_EQ(alarms[0]["severity"], "FATAL");
        EXPECT_EQ(alarms[0]["owner"], "tarsel t");
        EXPECT_EQ(alarms[0]["id"].get<std::string>().size(), 36u);
        // Parsing ignores whitespace, so the layout is checked on the raw text: a closing newline
        // and an indent of four spaces.
        EXPECT_EQ(text.back(), '\n');
        EXPECT_EQ(text.substr(0, 7), "[\n    {");
    }
}

TEST_F(CliRun, AlarmsFileThatCannotBeWritten)
{
    // The parent directories do not exist, so the file cannot be opened. The quote in the name
    // shows the escaping: a"b.json is logged as a\"b.json.
    const std::string alarms = Path("missing/dir/a\"b.json");
    EXPECT_EQ(
        CLI_v2::Run({"t", "in", "--alarms", alarms, "--log-file", Path("run.log")}, ToolInterface(),
                    [](const Results&) -> int { throw std::runtime_error{"boom"}; }),
        1);
    // The failed write adds a second line to the log and leaves the status at 1.
    const auto lines = Lines(ReadFile(Path("run.log")));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(
        IsLogLine(lines[1], "FATAL",
                  "Could not rewrite alarms JSON to \"" + Path("missing/dir/a\\\"b.json") + "\""))
        << lines[1];
}

TEST_F(CliRun, PassthroughLetsFailuresOut)
{
    // With the flag set, the exception reaches the caller with its type kept, and neither an alarm
    // nor a log record is written for it.
    EXPECT_THROW(
        CLI_v2::Run({"t", "in", "--allow-exceptions-passthrough", "--alarms", Path("a.json"),
                     "--log-file", Path("run.log")},
                    ToolInterface(), [](const Results&) -> int { throw std::runtime_error{"x"}; }),
        std::runtime_error);
    EXPECT_FALSE(fs::exists(Path("a.json")));
    EXPECT_EQ(ReadFile(Path("run.log")), "");
}

TEST_F(CliRun, AnswersBeforeLoggingExists)
{
    bool ran = false;
    // One runner serves the whole test, and ran tells whether a command line got as far as calling
    // it.
    const auto runner = [&ran](const Results&) {
        ran = true;
        return 0;
    };

    // Parse error: the tool's name, the parser's text and one more newline.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    // The unknown option ends the run even though a valid --log-file precedes it, so run.log is
    // not created.
    EXPECT_EQ(CLI_v2::Run({"t", "--log-file", Path("run.log"), "--bogus"}, ToolInterface(), runner),
              1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tarsel t ERROR: [hxcopper] command line parser ERROR: unknown option 'bogus'\n\n");
    EXPECT_FALSE(fs::exists(Path("run.log")));

    // The name alone shows the help when something is required ...
    testing::internal::CaptureStdout();
    EXPECT_EQ(CLI_v2::Run({"t"}, ToolInterface(), runner), 0);
    // 22 is the length of the title line with its newline; the rest of the help is left open.
    EXPECT_EQ(testing::internal::GetCapturedStdout().substr(0, 22), "tarsel t - Test tool.\n");
    EXPECT_FALSE(ran);
    // ... and runs the tool on its defaults otherwise.
    EXPECT_EQ(CLI_v2::Run({"t", "--log-file", Path("run.log")}, ToolInterface(false), runner), 0);
    EXPECT_TRUE(ran);
    // Reset so that the last check of ran covers the help and version requests that follow.
    ran = false;

    testing::internal::CaptureStdout();
    // The help is printed although --version comes first.
    EXPECT_EQ(CLI_v2::Run({"t", "--version", "--help"}, ToolInterface(), runner), 0);
    const std::string help = testing::internal::GetCapturedStdout();
    EXPECT_EQ(help.substr(0, 22), "tarsel t - Test tool.\n");
    // The short help leaves --alarms out, and --all-help below lists it.
    EXPECT_EQ(help.find("--alarms"), std::string::npos);

    testing::internal::CaptureStdout();
    EXPECT_EQ(CLI_v2::Run({"t", "--all-help"}, ToolInterface(), runner), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("--alarms"), std::string::npos);

    testing::internal::CaptureStdout();
    EXPECT_EQ(CLI_v2::Run({"t", "--version"}, ToolInterface(), runner), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "tarsel t 1.0\n");
    EXPECT_FALSE(ran);
}

TEST_F(CliRun, SetUpFailuresLeaveTheFrame)
{
    const auto runner = [](const Results&) { return 0; };
    // These command lines parse, but their values are refused while the run is being set up, so
    // the message arrives as an exception without the "tarsel t ERROR: " prefix. Level names must
    // match in case, and the comma after a.log leaves an empty second filename.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"t", "--log-level", "warn"},
         "[hxcopper] logging ERROR: invalid log level 'warn' (choices: TRACE, DEBUG, INFO, WARN, "
         "FATAL, in upper case)"},
        {{"t", "--process-log", "full"},
         "[hxcopper] logging ERROR: invalid process log level 'full' (choices: NONE, EXIT_ONLY, "
         "FULL)"},
        {{"t", "--process-log-interval", "0"},
         "[hxcopper] command line results ERROR: process-log-interval option must be > 0"},
        {{"t", "--log-file", Path("a.log") + ","},
         "[hxcopper] logging ERROR: empty filename provided"},
    };
    for (const auto& [arguments, message] : cases) {
        // arguments is a structured binding, which a lambda cannot capture by name before C++20,
        // hence the capture with an initializer.
        EXPECT_EQ(ErrorText([&, &arguments = arguments] {
                      CLI_v2::Run(arguments, ToolInterface(false), runner);
                  }),
                  message);
    }
}

TEST(CliMultiToolRun, Dispatch)
{
    MultiToolInterface multi{"tarsel", "Toolkit", "1"};
    std::vector<std::string> seen;
    multi.AddTool(Tool{"sort", Interface{"tarsel sort", "Sorting", "1"},
                       [&seen](const Results& results) {
                           // Only positional words are kept, so neither --process-log nor its
                           // value NONE shows up between "a" and "b".
                           seen = results.PositionalArguments();
                           return 5;
                       },
                       0});

    testing::internal::CaptureStdout();
    EXPECT_EQ(CLI_v2::Run({"tarsel"}, multi), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout().substr(0, 27),
              "tarsel - Toolkit\n\nUsage:\n  ");

    // Captured and dropped, because this run is judged by its status and by seen.
    testing::internal::CaptureStderr();
    EXPECT_EQ(CLI_v2::Run({"tarsel", "sort", "a", "--process-log", "NONE", "b"}, multi), 5);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));

    // Tool names must match exactly: a different case, a mere prefix and a trailing space are all
    // unknown.
    for (const std::string word : {"Sort", "sor", "sort "}) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(CLI_v2::Run({"tarsel", word}, multi), 1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(
            testing::internal::GetCapturedStderr(),
            "tarsel ERROR: [hxcopper] command line ERROR: unknown tool '" + word + "' requested\n");
    }

    testing::internal::CaptureStdout();
    // A help or version flag is answered with status 0 even though no tool is called nope.
    EXPECT_EQ(CLI_v2::Run({"tarsel", "nope", "-h", "--version"}, multi), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout().substr(0, 7), "tarsel ");
    testing::internal::CaptureStdout();
    EXPECT_EQ(CLI_v2::Run({"tarsel", "nope", "--version", "-h"}, multi), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "tarsel 1\n");

    // Without even a program name there is nothing to dispatch on, and the exception leaves Run
    // instead of becoming a status.
    EXPECT_THROW(CLI_v2::Run(std::vector<std::string>{}, multi), std::out_of_range);
}
