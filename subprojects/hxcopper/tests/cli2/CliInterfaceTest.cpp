/*
 * Checks how a tool's command line is declared and how its values are read back. Option
 * definitions go in as JSON text, are translated into typed data and are collected by an
 * Interface, which refuses clashing names and groups when they are added. A Results object is then
 * built from the finished Interface and starts with the declared defaults; the tests write further
 * values straight into it instead of parsing arguments. Most error texts are compared whole, so
 * wording and line ends are pinned too.
 */
#include "ErrorText.h"

#include <hxcopper/cli2/BuiltinOptions.h>
#include <hxcopper/cli2/Interface.h>
#include <hxcopper/cli2/MultiToolInterface.h>
#include <hxcopper/cli2/OptionTranslator.h>
#include <hxcopper/cli2/Results.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace Helvix::CLI_v2;
using Helvix::Logging::LogConfig;
using Helvix::Logging::LogLevel;
using Helvix::Testing::ErrorText;

namespace {

// Builds a minimal definition with one visible name and, on request, one hidden name. Named("a",
// "x") yields {"names":["a"],"description":"d","names.hidden":["x"]}. The names are pasted in
// without escaping, so a quote or backslash in one would spoil the JSON. With no type given, the
// option is a switch.
Option Named(const std::string& name, const std::string& hidden = "")
{
    std::string text = R"({"names":[")" + name + R"("],"description":"d")";
    if (!hidden.empty()) text += R"(,"names.hidden":[")" + hidden + R"("])";
    return Option{text + "}"};
}

// Reduces options to one name each, so a test can compare content and order in one step. It calls
// front() on the visible names, so each option must have at least one.
std::vector<std::string> FirstNames(const std::vector<internal::OptionData>& options)
{
    std::vector<std::string> names;
    for (const auto& option : options)
        names.push_back(option.names.front());
    return names;
}

const std::string Unique =
    "[hxcopper] command line interface setup ERROR: option names must be unique";

}  // namespace

// Translates built-in definitions directly, without an Interface. Equality of OptionValue covers
// the stored alternative as well as the number, so uint64_t{0} and int64_t{5000} pin width and
// sign too: int32_t{5000} would not match.
TEST(CliBuiltins, TranslateAsDeclared)
{
    const auto logLevel = OptionTranslator::Translate(Builtin::LogLevel);
    EXPECT_EQ(logLevel.hiddenNames, std::vector<std::string>{"logLevel"});
    EXPECT_EQ(logLevel.type, OptionValueType::STRING);
    EXPECT_EQ(logLevel.choices.size(), 5u);
    EXPECT_EQ(*OptionTranslator::Translate(Builtin::NumThreads).defaultValue,
              OptionValue{uint64_t{0}});
    EXPECT_EQ(*OptionTranslator::Translate(Builtin::ProcessLogInterval).defaultValue,
              OptionValue{int64_t{5000}});
    EXPECT_EQ(*OptionTranslator::Translate(Builtin::ProcessLog).defaultValue,
              OptionValue{std::string{"NONE"}});
    EXPECT_EQ(OptionTranslator::Translate(Builtin::LogFile).type, OptionValueType::FILE);
    EXPECT_TRUE(OptionTranslator::Translate(Builtin::Alarms).isHidden);
    EXPECT_TRUE(OptionTranslator::Translate(Builtin::ShowAllHelp).isHidden);
    EXPECT_EQ(OptionTranslator::Translate(Builtin::ShowAllHelp).names,
              (std::vector<std::string>{"show-all-help", "all-help"}));
    EXPECT_EQ(OptionTranslator::Translate(Builtin::Verbose).names,
              (std::vector<std::string>{"v", "verbose"}));
}

// Each lambda chains calls on a temporary Interface, so the last call in the chain is the one
// under test. ErrorText gives "no error" when nothing is thrown, which lets accepted setups be
// checked in the same way.
TEST(CliInterface, SetupErrors)
{
    EXPECT_EQ(ErrorText([] {
                  Interface{"", "", ""};
              }),
              "[hxcopper] command line interface setup ERROR: application name must not be empty");
    EXPECT_EQ(ErrorText([] { Interface{"t", "", ""}; }), "no error");
    // Built-in names are claimed as soon as the Interface exists, short, long and alternative
    // spellings alike, so a tool's own option cannot take one of these.
    for (const char* taken : {"h", "j", "logFile", "all-help", "process-log"})
        EXPECT_EQ(ErrorText([&] {
                      Interface{"t", "", ""}.AddOption(Named(taken));
                  }),
                  Unique)
            << taken;
    // Disabling the thread option does not free its names: j still counts as taken.
    EXPECT_EQ(ErrorText([] {
                  Interface{"t", "", ""}.DisableNumThreadsOption().AddOption(Named("j"));
              }),
              Unique);
    // The verbose option is off until it is enabled, so both of its names are free for a tool's
    // own options.
    EXPECT_EQ(ErrorText([] {
                  Interface{"t", "", ""}.AddOption(Named("v")).AddOption(Named("verbose"));
              }),
              "no error");
    // Hidden names must differ from each other and, as the next case shows, from visible names: a
    // hidden b blocks a later visible b.
    EXPECT_EQ(ErrorText([] {
                  Interface{"t", "", ""}.AddOption(Named("a", "x")).AddOption(Named("b", "x"));
              }),
              Unique);
    EXPECT_EQ(ErrorText([] {
                  Interface{"t", "", ""}.AddOption(Named("a", "b")).AddOption(Named("b"));
              }),
              Unique);
    // The second G is refused although it brings no options; the title alone decides.
    EXPECT_EQ(ErrorText([] {
                  Interface{"t", "", ""}.AddOptionGroup("G", {Named("a")}).AddOptionGroup("G", {});
              }),
              "[hxcopper] command line interface setup ERROR: option groups must be unique");
    // An option added before any group ends up in a group with an empty title, so a later group
    // titled "" is a duplicate.
    EXPECT_EQ(ErrorText([] {
                  Interface{"t", "", ""}.AddOption(Named("a")).AddOptionGroup("", {});
              }),
              "[hxcopper] command line interface setup ERROR: option groups must be unique");
}

TEST(CliInterface, GroupsAndOptionOrder)
{
    Interface tool{"t", "", ""};
    EXPECT_EQ(FirstNames(tool.Options()),
              (std::vector<std::string>{"h", "version", "alarms", "allow-exceptions-passthrough",
                                        "show-all-help", "process-log", "process-log-interval", "j",
                                        "log-level", "log-file", "append-log-file"}));
    EXPECT_FALSE(tool.HasRequiredOptions());

    // AddOption joins the group added last, so b lands behind a and the number of groups stays at
    // one.
    tool.AddOptionGroup("Input/Output", {Named("a")}).AddOption(Named("b"));
    ASSERT_EQ(tool.OptionGroups().size(), 1u);
    EXPECT_EQ(FirstNames(tool.OptionGroups()[0].options), (std::vector<std::string>{"a", "b"}));

    tool.DisableNumThreadsOption().EnableVerboseOption();
    const auto names = FirstNames(tool.Options());
    EXPECT_EQ(std::count(names.begin(), names.end(), "j"), 0);
    EXPECT_EQ(names.back(), "v");

    // Required options and required positional arguments are tracked apart: r changes the first
    // answer and leaves the second false until X is added. X is required although its definition
    // does not say so.
    tool.AddOption(Option{R"({"names":["r"],"description":"d","required":true})"});
    EXPECT_TRUE(tool.HasRequiredOptions());
    EXPECT_FALSE(tool.HasRequiredPositionalArguments());
    tool.AddPositionalArgument(PositionalArgument{R"({"name":"X","description":"d"})"});
    EXPECT_TRUE(tool.HasRequiredPositionalArguments());
}

TEST(CliInterface, LoggingDefaultsAndVersionPrinter)
{
    Interface tool{"tarsel t", "d", "1.2"};
    EXPECT_EQ(tool.LogConfig().header, ">|> ");
    EXPECT_EQ(tool.LogConfig().fields, 15);
    EXPECT_EQ(tool.DefaultProcessLogLevel(), Helvix::System::ProcessLogLevel::NONE);
    tool.SetLogConfig(LogConfig{LogLevel::WARN, "| ", " | ", 3});
    EXPECT_EQ(tool.LogConfig().delimiter, " | ");
    // The level shows up in two places that must agree: the level itself and the default text of
    // the log-level option.
    tool.SetDefaultLogLevel(LogLevel::INFO);
    EXPECT_EQ(static_cast<int>(tool.DefaultLogLevel()), LogLevel::INFO);
    EXPECT_EQ(*tool.LogLevelOption()->defaultValue, OptionValue{std::string{"INFO"}});

    testing::internal::CaptureStdout();
    tool.PrintVersion();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "tarsel t 1.2\n");
    std::string seen;
    // A custom printer replaces the standard text and receives the Interface. It holds seen by
    // reference, so seen must outlive the calls to PrintVersion().
    tool.SetVersionPrinter([&seen](const Interface& i) { seen = i.Name(); });
    tool.PrintVersion();
    EXPECT_EQ(seen, "tarsel t");
    // A null printer does not bring the standard text back: it leaves an empty function, and
    // calling that throws.
    tool.SetVersionPrinter(nullptr);
    EXPECT_THROW(tool.PrintVersion(), std::bad_function_call);
}

TEST(CliMultiTool, LookupAndSharedLogConfig)
{
    MultiToolInterface multi{"tarsel", "T", "1"};
    EXPECT_FALSE(multi.HasTool("sort"));
    EXPECT_EQ(ErrorText([&] { multi.ToolFor("sort"); }),
              "[hxcopper] command line ERROR: unknown tool 'sort' requested");
    multi.AddTools({});
    EXPECT_TRUE(multi.Tools().empty());

    // One tool is added before the shared log configuration is set and one after. Both must end up
    // with header H, so the setting has to reach tools already present and also be applied to
    // later ones.
    multi.AddTool(Tool{"sort", Interface{"tarsel sort", "", ""}, nullptr, 0});
    multi.SetLogConfig(LogConfig{LogLevel::INFO, "H"});
    multi.AddTool(Tool{"index", Interface{"tarsel index", "", ""}, nullptr, 1});
    for (const auto& tool : multi.Tools())
        EXPECT_EQ(tool.interface.LogConfig().header, "H") << tool.name;
    for (const char* other : {"Sort", "sort ", "sor", ""})
        EXPECT_FALSE(multi.HasTool(other)) << other;
    EXPECT_EQ(multi.ToolFor("index").interface.Name(), "tarsel index");

    testing::internal::CaptureStdout();
    multi.PrintVersion();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "tarsel 1\n");
}

TEST(CliResults, LookupsAndConversions)
{
    Interface tool{"t", "", ""};
    // 4294967297 is 2^32 + 1. Cut to 32 bits it would become 1, a believable number, so the checks
    // below would expose a narrowing that drops the high bits.
    tool.AddOptionGroup(
        "G", {Named("k"),
              Option{R"({"names":["n"],"description":"d","type":"int","default":4294967297})"},
              Option{R"({"names":["d"],"description":"d","type":"double","default":0.5})"},
              Option{R"({"names":["u"],"description":"d","type":"uint","default":4294967297})"}});
    tool.AddPositionalArguments({PositionalArgument{R"({"name":"A","description":"d"})"},
                                 PositionalArgument{R"({"name":"B","description":"d"})"}});
    Results results{tool};
    // Values fill positional arguments in the order of declaration: the single text goes to A, B
    // is known but has no value, and C is not declared, which gives three distinct outcomes.
    results.AddPositionalArgument("a.txt");

    EXPECT_EQ(results[PositionalArgument{R"({"name":"A","description":"d"})"}], "a.txt");
    EXPECT_EQ(ErrorText([&] { results[PositionalArgument{R"({"name":"B","description":"d"})"}]; }),
              "[hxcopper] command line results ERROR: missing value for positional argument: B");
    EXPECT_EQ(ErrorText([&] { results[PositionalArgument{R"({"name":"C","description":"d"})"}]; }),
              "[hxcopper] command line results ERROR: unknown positional argument, with name: C\n");
    EXPECT_EQ(ErrorText([&] { results[Option{R"({"names":["x","xx"],"description":"d"})"}]; }),
              "[hxcopper] command line results ERROR: unknown option, with name(s):\n  x\n  xx\n");

    // The lookup goes by name, so a definition with nothing but a name is enough as a key.
    const Result& big = results[Option{R"({"names":["n"]})"}];
    EXPECT_EQ(static_cast<int64_t>(big), 4294967297);
    // Too wide for the requested type: refused, never cut.
    EXPECT_EQ(ErrorText([&] { static_cast<void>(static_cast<int32_t>(big)); }),
              "[hxcopper] command line option ERROR: invalid value '4294967297' for option 'n' "
              "(allowed: a whole number from -2147483648 to 2147483647)");
    // An option that takes part of the range names that part.
    EXPECT_EQ(big.WholeNumberIn(0, 4294967297), 4294967297);
    EXPECT_EQ(ErrorText([&] { static_cast<void>(big.WholeNumberIn(0, 2147483647)); }),
              "[hxcopper] command line option ERROR: invalid value '4294967297' for option 'n' "
              "(allowed: a whole number from 0 to 2147483647)");
    // A signed value is no unsigned one, whatever its size.
    EXPECT_EQ(ErrorText([&] { static_cast<void>(static_cast<uint32_t>(big)); }),
              "[hxcopper] command line option ERROR: cannot convert value to unsigned integer");
    // This value is already unsigned, so its kind fits and the failure is a range error, unlike
    // the signed case above.
    const Result& wide = results[Option{R"({"names":["u"]})"}];
    EXPECT_EQ(ErrorText([&] { static_cast<void>(static_cast<uint32_t>(wide)); }),
              "[hxcopper] command line option ERROR: invalid value '4294967297' for option 'u' "
              "(allowed: a whole number from 0 to 4294967295)");
    const Result& ratio = results[Option{R"({"names":["d"]})"}];
    EXPECT_EQ(static_cast<float>(ratio), 0.5f);
    EXPECT_EQ(ErrorText([&] { static_cast<void>(static_cast<int>(ratio)); }),
              "[hxcopper] command line option ERROR: cannot convert value to integer");

    // Nothing was set, so these answers are defaults. Verbose() gives false even though this tool
    // did not enable that option.
    EXPECT_FALSE(results.Verbose());
    EXPECT_FALSE(results.ExceptionPassthrough());
    EXPECT_EQ(results.ProcessLogInterval(), 5000);
    EXPECT_EQ(results.ProcessLogLevel(), Helvix::System::ProcessLogLevel::NONE);
    EXPECT_TRUE(results.AlarmsFile().empty());

    for (const auto& [value, error] :
         std::vector<std::pair<int64_t, bool>>{{0, true}, {-3, true}, {1, false}}) {
        results.SetOption("process-log-interval", OptionValue{value}, 1);
        EXPECT_EQ(ErrorText([&] { results.ProcessLogInterval(); }) != "no error", error) << value;
    }
    // Cut to 32 bits this would be 1 and pass as a valid interval, so the upper bound must be
    // checked on the 64-bit value.
    results.SetOption("process-log-interval", OptionValue{int64_t{4294967297}}, 1);
    EXPECT_EQ(ErrorText([&] { results.ProcessLogInterval(); }),
              "[hxcopper] command line option ERROR: invalid value '4294967297' for option "
              "'process-log-interval' (allowed: a whole number from 1 to 2147483647)");
    // Below 0 by more than 32 bits is still a value not above 0.
    results.SetOption("process-log-interval", OptionValue{int64_t{-4294967297}}, 1);
    EXPECT_EQ(ErrorText([&] { results.ProcessLogInterval(); }),
              "[hxcopper] command line results ERROR: process-log-interval option must be > 0");
}

TEST(CliResults, LogFilesAndThreads)
{
    Interface tool{"t", "", ""};
    Results results{tool};
    // An empty piece between two names is dropped, while a leading or trailing comma leaves an
    // empty name: "a,,b" gives a and b, but "a," gives a and an empty text. An empty option text
    // gives no files.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"", {}}, {"a,b", {"a", "b"}}, {"a,,b", {"a", "b"}}, {"a,", {"a", ""}}, {",a", {"", "a"}},
    };
    for (const auto& [text, files] : cases) {
        results.SetOption("log-file", OptionValue{text}, 1);
        EXPECT_EQ(results.LogFiles(), files) << text;
        EXPECT_EQ(results.LogFile(), files.empty() ? "" : files.front());
    }

    // hardware_concurrency() may return 0 when the count is unknown, hence the floor of 1. The
    // option's default of 0 then resolves to this count.
    const uint32_t processors = std::max(1u, std::thread::hardware_concurrency());
    EXPECT_EQ(results.NumThreads(), processors);
    results.SetOption("j", OptionValue{uint64_t{1}}, 1);
    EXPECT_EQ(results.NumThreads(), 1u);
    // This name sets the same option as j. A request above the processor count is lowered to that
    // count.
    results.SetOption("num-threads", OptionValue{uint64_t{100000}}, 1);
    EXPECT_EQ(results.NumThreads(), processors);

    Interface sort{"tarsel sort", "", ""};
    sort.DisableNumThreadsOption();
    // With the option disabled there is no entry to read, so even the default count is refused.
    EXPECT_EQ(
        ErrorText([&] { Results{sort}.NumThreads(); }),
        "[hxcopper] command line results ERROR: unknown option, with name(s):\n  j\n  num-threads\n");
}

TEST(CliResults, EffectiveCommandLineListsEachOptionOnceUnderItsLongestName)
{
    Interface tool{"tarsel t", "", ""};
    tool.DisableNumThreadsOption();
    tool.AddOptionGroup("G",
                        {Option{R"({"names":["k","keep"],"description":"d"})"},
                         Option{R"({"names":["m"],"description":"d","type":"int","default":3})"}});
    Results results{tool};
    results.SetInputCommandLine("t -k x");
    results.SetSwitch("k", 1);
    results.AddPositionalArgument("x");
    const std::string line = results.EffectiveCommandLine();
    EXPECT_EQ(line.substr(0, 1), "t");
    EXPECT_EQ(line.substr(line.size() - 2), " x");
    // k was set by its short name but is written as --keep, while m has one letter and keeps a
    // single dash. Defaults appear as name=value. Each piece is searched for alone, so the order
    // of the options is not pinned.
    for (const char* piece : {" --keep", " -m=3", " --log-level=WARN", " --process-log=NONE",
                              " --process-log-interval=5000"})
        EXPECT_NE(line.find(piece), std::string::npos) << piece << " in " << line;
    // False switches, empty texts and hidden-name duplicates are left out.
    for (const char* piece : {" -k", "--help", "--log-file", "logLevel", "--alarms"})
        EXPECT_EQ(line.find(piece + std::string{" "}), std::string::npos)
            << piece << " in " << line;
}
