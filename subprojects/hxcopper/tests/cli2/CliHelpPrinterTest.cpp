/*
 * Builds small tool and multi-tool interfaces in memory, renders their help with the two printers
 * and compares the result with fixture files or with exact pieces of text. The pieces include runs
 * of spaces and empty lines, so they pin column positions and section breaks as well as words. The
 * two terminal tests point descriptor 1 elsewhere while they measure the width, which affects the
 * whole process until they put it back.
 */
#include "FileText.h"
#include "TestData.h"

#include <hxcopper/cli2/HelpLayout.h>
#include <hxcopper/cli2/Interface.h>
#include <hxcopper/cli2/MultiToolHelpPrinter.h>
#include <hxcopper/cli2/MultiToolInterface.h>
#include <hxcopper/cli2/ToolHelpPrinter.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace Helvix::CLI_v2;

namespace {

std::string Fixture(const std::string& name)
{
    return Helvix::Testing::ReadFile(Helvix::Testing::TestDataPath(name));
}

// Shared by the worked example, the full help test and the width test without a terminal. Two of
// them compare its whole help with demo_tool_help.txt, so a change to a name, description or
// default here needs the same change in that fixture.
Interface DemoInterface()
{
    Interface demo{"demo",
                   "Demonstrates the layout of a help text with option groups, positional "
                   "arguments and the built-in options of every tool.",
                   "1.0"};
    demo.AddOptionGroup(
        "Settings",
        {Option{
             R"({"names":["m","min-length"],"description":"Minimum length of a record to keep.","type":"int","default":50})"},
         Option{
             R"({"names":["mode"],"description":"Search mode.","type":"string","choices":["fast","exact"],"default":"fast"})"},
         Option{R"({"names":["keep"],"description":"Keep temporary files."})"}});
    demo.AddPositionalArguments(
        {PositionalArgument{R"({"name":"INPUT","description":"Input file.","type":"file"})"},
         PositionalArgument{
             R"({"name":"OUTPUT","description":"Output file; standard output when not given.","type":"file","required":false})"}});
    return demo;
}

// With an empty description and no thread-count option, little stands around what a test adds, so
// the expected pieces stay short. Options, groups, positional arguments and footers are added to
// the returned copy.
Interface Bare(const std::string& name = "t")
{
    Interface bare{name, "", "1"};
    bare.DisableNumThreadsOption();
    return bare;
}

// Mode 0 leaves hidden options out and mode 1 lists them. The default width is the 79 columns the
// fixtures are laid out for.
std::string Help(const Interface& interface, HiddenOptionMode mode = 0, uint32_t width = 79)
{
    return ToolHelpPrinter{interface.Data(), width, mode}.Text();
}

bool Contains(const std::string& text, const std::string& piece)
{
    return text.find(piece) != std::string::npos;
}

}  // namespace

TEST(CliToolHelp, WorkedExampleAtWidth79)
{
    EXPECT_EQ(Help(DemoInterface()), Fixture("demo_tool_help.txt"));
    std::ostringstream printed;
    // The temporary interface lives until the end of this statement, so its data is still there
    // when the printer is streamed. Streaming has to give the same text as Text().
    printed << ToolHelpPrinter{DemoInterface().Data(), 79, 0};
    EXPECT_EQ(printed.str(), Fixture("demo_tool_help.txt"));
}

TEST(CliToolHelp, FullHelpListsHiddenBuiltinsAndWidensTheNameColumn)
{
    const std::string help = Help(DemoInterface(), 1);
    // The longest name, --allow-exceptions-passthrough, has 30 characters; with the indent of 2
    // and a gap of 2, types start at column 34. Here 2 + 8 + 24 gives 34, and for -m,--min-length
    // 2 + 15 + 17 does too. Descriptions then start at column 40 in every row checked.
    EXPECT_TRUE(
        Contains(help, "\n  --alarms" + std::string(24, ' ') + "FILE  Alarms JSON file for ZL\n"));
    EXPECT_TRUE(Contains(help, "\n  --allow-exceptions-passthrough        Allow exceptions"));
    EXPECT_TRUE(Contains(help, "\n  --show-all-help,--all-help            Show full help"));
    EXPECT_TRUE(
        Contains(help, "\n  -m,--min-length" + std::string(17, ' ') + "INT   Minimum length"));
    // These names must stay out even in mode 1, which lists the other hidden built-ins.
    EXPECT_FALSE(Contains(help, "process-log"));
    EXPECT_FALSE(Contains(help, "append-log-file"));
    EXPECT_FALSE(Contains(help, "logLevel"));
}

TEST(CliToolHelp, TerminalWidthWithoutTerminal)
{
    // Point standard output at a file for the measurement, whatever the
    // runner's own standard output is, then put it back.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int devNull = open("/dev/null", O_WRONLY);
    // Both descriptors are checked before the redirection: a failed assertion returns from the
    // test at once and would otherwise leave standard output pointing at /dev/null.
    ASSERT_GE(saved, 0);
    ASSERT_GE(devNull, 0);
    dup2(devNull, STDOUT_FILENO);
    const uint32_t width = HelpTerminalWidth();
    // Width 0 makes the printer measure the terminal itself, so the text must equal the fixture
    // made for 79 columns.
    const std::string text = ToolHelpPrinter(DemoInterface().Data(), 0).Text();
    // Put back before the expectations run, so that their failure messages are not lost in
    // /dev/null.
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(devNull);
    EXPECT_EQ(width, 79u);
    EXPECT_EQ(text, Fixture("demo_tool_help.txt"));
}

TEST(CliToolHelp, TerminalWidthFromATerminal)
{
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // process. The other end can be opened only after grantpt and unlockpt have succeeded.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        GTEST_SKIP() << "no pseudo-terminal available";
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);

    // Text still buffered would otherwise be written to the pseudo-terminal once descriptor 1
    // leads there.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    dup2(terminal, STDOUT_FILENO);
    std::vector<std::pair<unsigned short, uint32_t>> measured;
    // The size changes between calls within one process, so a width remembered from the first call
    // would fail this test.
    for (const unsigned short columns : {80, 200, 120, 1, 0}) {
        winsize size{};
        size.ws_col = columns;
        size.ws_row = 24;
        ioctl(terminal, TIOCSWINSZ, &size);
        measured.emplace_back(columns, HelpTerminalWidth());
    }
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(terminal);
    close(master);

    // The width is one less than the columns, at most 119: 80 gives 79, while 120 and 200 both
    // give 119. One column would leave nothing and 0 tells no size, so both fall back to 79.
    const std::vector<std::pair<unsigned short, uint32_t>> expected{
        {80, 79}, {200, 119}, {120, 119}, {1, 79}, {0, 79}};
    EXPECT_EQ(measured, expected);
}

TEST(CliToolHelp, SectionsAndDefaults)
{
    // Without groups the built-ins stand under "Options:"; without positional
    // arguments the usage line ends in "[options]" and one empty line follows.
    EXPECT_EQ(
        Help(Bare()).substr(0, 110),
        "t\n\nUsage:\n  t [options]\n\nOptions:\n  -h,--help          Show this help and exit.\n"
        "  --version          Show appl");

    Interface groups = Bare();
    groups.AddOption(Option{R"({"names":["x"],"description":"X."})"});
    groups.AddOptionGroup("Hidden",
                          {Option{R"({"names":["y"],"description":"Y.","hidden":true})"}});
    groups.AddOptionGroup("Empty", {});
    // A group whose only option is hidden keeps its heading, while a group added without options
    // shows none. With groups present, the built-ins follow without "Options:" directly above
    // them.
    EXPECT_TRUE(Contains(Help(groups), "\n\n  -x                 X.\n\nHidden:\n\n\n  -h,--help "));

    Interface values = Bare();
    values.AddOptionGroup(
        "V",
        {Option{R"({"names":["f"],"description":"F.","type":"float","default":0.1})"},
         Option{R"({"names":["g"],"description":"G.","type":"float","default":1000000})"},
         Option{R"({"names":["u"],"description":"U.","type":"uint","default":0})"},
         Option{R"({"names":["i"],"description":"I.","type":"int"})"},
         Option{R"({"names":["p"],"description":"P.","type":"file"})"},
         Option{
             R"({"names":["s"],"description":"S.","type":"string","default":"a","default.hidden":true})"},
         Option{
             R"({"names":["c"],"description":"C.","type":"string","choices":["","b"],"choices.hidden":true})"},
         Option{R"({"names":["d"],"description":"Desc\n  with   breaks."})"}});
    const std::string help = Help(values);
    EXPECT_TRUE(Contains(help, "F. [0.1]\n"));
    // Large float defaults turn to exponent form, so 1000000 is shown as 1e+06.
    EXPECT_TRUE(Contains(help, "G. [1e+06]\n"));
    // A default of 0 is still a default and is shown; the option without one, checked next, ends
    // right after its description.
    EXPECT_TRUE(Contains(help, "U. [0]\n"));
    EXPECT_TRUE(Contains(help, "I.\n"));
    EXPECT_TRUE(Contains(help, "P.\n"));
    EXPECT_TRUE(Contains(help, "S.\n"));
    EXPECT_TRUE(Contains(help, "C.\n"));
    // The \n in the raw string is a JSON escape, so the description holds a real line break; it
    // and each run of spaces become one space.
    EXPECT_TRUE(Contains(help, "Desc with breaks.\n"));
    // Choices marked hidden appear in mode 1 only. The empty choice prints as nothing before the
    // comma.
    EXPECT_TRUE(Contains(Help(values, 1), "C. Valid choices: (, b).\n"));

    // A typed default of the wrong kind fails when the help is built.
    Interface wrong = Bare();
    wrong.AddOption(Option{R"({"names":["r"],"description":"R.","type":"float"})", int32_t{1}});
    EXPECT_THROW(Help(wrong), std::runtime_error);
}

TEST(CliToolHelp, UsageFootersAndNarrowColumns)
{
    Interface posArgs = Bare();
    posArgs.AddPositionalArgument(
        PositionalArgument{R"({"name":"OPT","description":"o","required":false})"});
    posArgs.AddPositionalArgument(PositionalArgument{R"({"name":"REQ","description":"r"})"});
    // The usage line puts the required argument first although it was added second; the list below
    // it still starts with OPT, the first one added.
    EXPECT_TRUE(Contains(Help(posArgs), "  t [options] <REQ> [OPT]\n\n  OPT  "));

    Interface footer = Bare();
    footer.SetHelpFooter("x");
    EXPECT_TRUE(Contains(Help(footer), "\n\nx\n\nCopyright"));
    // Setting a footer again replaces the earlier one, and its own trailing line break adds no
    // further empty line.
    footer.SetHelpFooter("x\n");
    EXPECT_TRUE(Contains(Help(footer), "\n\nx\n\nCopyright"));

    // No room left: each description stays unbroken on its row's line.
    Interface narrow = Bare();
    narrow.AddOption(Option{R"({"names":["n"],"description":"a b c d e f"})"});
    // The description starts at column 21, already past the width of 10.
    EXPECT_TRUE(Contains(Help(narrow, 0, 10), "  -n                 a b c d e f\n"));
}

TEST(CliMultiToolHelp, WorkedExample)
{
    MultiToolInterface demo{"demo", "Demonstration Toolkit", "1.0"};
    // The last argument sets visibility: 0 lists the tool in every help, while the 1 given to
    // "secret" below keeps it for mode 1.
    auto tool = [](const std::string& name, const std::string& description) {
        return Tool{name, Interface{"demo " + name, description, "1.0"}, nullptr, 0};
    };
    demo.AddTools({tool("align", "Align records to a reference."),
                   tool("summarize", "Summarize aligned records."),
                   tool("deduplicate", "Remove duplicate records.")});
    EXPECT_EQ(MultiToolHelpPrinter(demo.Data(), 79, 0).Text(), Fixture("demo_multitool_help.txt"));

    // Hidden tools and the show-all-help column only in full help.
    demo.AddTool(Tool{"secret", Interface{"demo secret", "Hidden.", "1"}, nullptr, 1});
    EXPECT_FALSE(Contains(MultiToolHelpPrinter(demo.Data(), 79, 0).Text(), "secret"));
    const std::string full = MultiToolHelpPrinter(demo.Data(), 79, 1).Text();
    // Tool rows and option rows are aligned separately: this description starts at column 13 (2 +
    // 6 + 5), that of --help at column 32 (2 + 9 + 21).
    EXPECT_TRUE(Contains(full, "  secret     Hidden.\n"));
    EXPECT_TRUE(
        Contains(full, "  -h,--help" + std::string(21, ' ') + "Show this help and exit.\n"));
}

TEST(CliMultiToolHelp, EmptyDescriptionNoToolsFooterAndExamples)
{
    MultiToolInterface empty{"p", "", "1"};
    empty.SetHelpFooter("foot");
    // Without a description, the name is followed by a single empty line and the next section.
    EXPECT_EQ(MultiToolHelpPrinter(empty.Data(), 79, 0).Text().substr(0, 3), "p\n\n");
    EXPECT_TRUE(Contains(MultiToolHelpPrinter(empty.Data(), 79, 0).Text(),
                         "\nTools:\n\nfoot\n\nCopyright"));

    Interface withExample{"p a", "A.", "1"};
    withExample.SetExample("p a in.gtf");
    empty.AddTool(Tool{"a", withExample, nullptr, 0});
    // "Examples:" comes between the tools and the footer, and only once a tool has an example; the
    // check above finds the footer right after the empty tool list.
    EXPECT_TRUE(Contains(MultiToolHelpPrinter(empty.Data(), 79, 0).Text(),
                         "Tools:\n  a          A.\n\nExamples:\n  p a in.gtf\n\nfoot\n"));
}
