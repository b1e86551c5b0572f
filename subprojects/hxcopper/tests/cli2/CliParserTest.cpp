#include "ErrorText.h"

#include <hxcopper/cli2/BuiltinOptions.h>
#include <hxcopper/cli2/CommandLineParser.h>
#include <hxcopper/cli2/Interface.h>
#include <hxcopper/cli2/Results.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace Helvix::CLI_v2;
using Helvix::Testing::ErrorText;

namespace {

const Option MinLength{
    R"({"names":["m","min-length"],"names.hidden":["minLength"],"description":"d","type":"int"})"};
const Option Count{R"({"names":["n","count"],"description":"d","type":"uint"})"};
const Option Ratio{R"({"names":["f","ratio"],"description":"d","type":"float"})"};
const Option Mode{
    R"({"names":["s","mode"],"description":"d","type":"string","choices":["a","b"],"default":"a"})"};
const Option Out{R"({"names":["o","out"],"description":"d","type":"file"})"};
const Option Flag{R"({"names":["v","flag"],"description":"d"})"};
const Option Keep{R"({"names":["k","keep"],"description":"d"})"};

Interface TestInterface()
{
    Interface tool{"tarsel t", "Test.", "1"};
    tool.AddOptionGroup("G", {MinLength, Count, Ratio, Mode, Out, Flag, Keep});
    return tool;
}

// The recorded values of the test options, or the error text of the parse.
std::string Parsed(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "t");
    try {
        const Results results = CommandLineParser{TestInterface()}.Parse(arguments);
        std::ostringstream out;
        const std::pair<const char*, const Option*> shown[] = {
            {"m", &MinLength}, {"n", &Count}, {"f", &Ratio}, {"s", &Mode},
            {"o", &Out},       {"v", &Flag},  {"k", &Keep},  {"j", &Builtin::NumThreads}};
        for (const auto& [name, option] : shown) {
            try {
                const Result& result = results[*option];
                if (result.IsUserProvided()) out << name << '=' << result << ' ';
            } catch (const std::invalid_argument&) {}
        }
        out << '|';
        for (const auto& value : results.PositionalArguments())
            out << value << '|';
        return out.str();
    } catch (const std::exception& e) {
        return e.what();
    }
}

std::string ParserError(const std::string& message)
{
    return "[hxcopper] command line parser ERROR: " + message + "\n";
}

}  // namespace

TEST(CliParser, EdgeCases)
{
    struct Case
    {
        std::vector<std::string> arguments;
        std::string expected;
    };
    const Case cases[] = {
        // positional arguments
        {{"--", "-x", "--name", "--"}, "|-x|--name|--|"},
        {{"-", ""}, "|-||"},
        {{"a", "b", "c"}, "|a|b|c|"},
        {{"-5"}, ParserError("unknown option '5'")},
        {{"--", "-5"}, "|-5|"},
        // names
        {{"--unknown"}, ParserError("unknown option 'unknown'")},
        {{"-help"}, ParserError("unknown option 'e'")},
        {{"--j", "4"}, "j=4 |"},
        {{"-j", "4"}, "j=4 |"},
        {{"-j4"}, "j=4 |"},
        {{"-j=4"}, "j=4 |"},
        {{"-j==4"},
         "invalid value '=4' for option 'j': stoull (allowed: a whole number, 0 or more)"},
        {{"-vj4"}, "v=true j=4 |"},
        {{"-vj", "4"}, "v=true j=4 |"},
        {{"-vk"}, "v=true k=true |"},
        // empty and missing values
        {{"--mode="}, "s= |"},
        {{"--min-length="},
         "invalid value '' for option 'min-length': [hxcopper] string utility ERROR: cannot "
         "convert empty string to number. (allowed: a whole number)"},
        {{"--flag="}, ParserError("value '' is unexpected after a switch")},
        {{"-m"}, ParserError("value is missing for option 'm'")},
        {{"-vm"}, ParserError("value is missing for option 'm'")},
        {{"--min-length"}, ParserError("value is missing for option 'min-length'")},
        {{"-m", "--keep"}, ParserError("value is missing for option 'm'")},
        {{"-m", "-.5"}, ParserError("value is missing for option 'm'")},
        // dashes and signs
        {{"-m", "-5"}, "m=-5 |"},
        {{"-f", "-2.5"}, "f=-2.5 |"},
        {{"-n", "-5"}, ParserError("negative value -5 is not allowed for option 'n'")},
        {{"--count=-5"}, ParserError("negative value -5 is not allowed for option 'count'")},
        {{"-n-5"}, ParserError("negative value -5 is not allowed for option 'n'")},
        {{"--count=-1e3"}, ParserError("negative value -1e3 is not allowed for option 'count'")},
        {{"--count= -5"}, ParserError("negative value  -5 is not allowed for option 'count'")},
        {{"--count=-"},
         "invalid value '-' for option 'count': stoull (allowed: a whole number, 0 or more)"},
        {{"--count=-x"},
         "invalid value '-x' for option 'count': stoull (allowed: a whole number, 0 or more)"},
        {{"-s", "-5x"}, ParserError("negative value -5x is not allowed for option 's'")},
        {{"-o", "-"}, "o=- |"},
        {{"-m", "-"}, ParserError("single dash value '-' is not allowed for option 'm'")},
        {{"--min-length=-7"}, "m=-7 |"},
        {{"--out=a=b"}, "o=a=b |"},
        // number forms
        {{"-m", "2k"}, "m=2000 |"},
        {{"-m", "3M"}, "m=3000000 |"},
        {{"-m", "1e3"}, "m=1000 |"},
        {{"-m", "1.5e0"}, "m=1 |"},
        {{"-f", "1.5e0"}, "f=1.5 |"},
        {{"-n", "2G"}, "n=2000000000 |"},
        {{"-m", "12x"},
         "invalid value '12x' for option 'm': [hxcopper] string utility ERROR: cannot convert "
         "string '12x' to number, suffix 'x' is not a recognized multipler. (allowed: a whole "
         "number)"},
        {{"-m", "abc"}, "invalid value 'abc' for option 'm': stoll (allowed: a whole number)"},
        {{"-f", "abc"}, "invalid value 'abc' for option 'f': stod (allowed: a number)"},
        // a whole-number option refuses a fraction rather than cut it
        {{"-j", "2.5"},
         "invalid value '2.5' for option 'j': not a whole number (allowed: a whole number, 0 or more)"},
        {{"-m", "1.5k"},
         "invalid value '1.5k' for option 'm': not a whole number (allowed: a whole number)"},
        {{"-m", "12x3"},
         "invalid value '12x3' for option 'm': not a whole number (allowed: a whole number)"},
        {{"-m", " 12"}, "m=12 |"},
        // switch words
        {{"--flag=OFF"}, "v=false |"},
        {{"--flag=On"}, "v=true |"},
        {{"--flag=yes"}, ParserError("value 'yes' is unexpected after a switch")},
        {{"--flag=true1"}, ParserError("value 'true1' is unexpected after a switch")},
        {{"--flag"}, "v=true |"},
        {{"-v", "-v"}, "v=true |"},
        // repeated options: the last occurrence wins, whatever name it uses
        {{"-m", "5", "-m", "6"}, "m=6 |"},
        {{"-m", "5", "--min-length", "7"}, "m=7 |"},
        {{"--minLength", "3"}, "m=3 |"},
        {{"--minLength", "3", "-m", "4"}, "m=4 |"},
        {{"--mode", "b", "-s", "nope"}, "s=nope |"},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.arguments)
            joined += "[" + a + "]";
        EXPECT_EQ(Parsed(c.arguments), c.expected) << joined;
    }
}

TEST(CliParser, ResultsBeforeAndAfterParsing)
{
    EXPECT_EQ(Parsed({}), "|");
    const Results results =
        CommandLineParser{TestInterface()}.Parse({"t", "-k", "x", "--mode", "b"});
    EXPECT_EQ(results.InputCommandLine(), "t -k x --mode b");
    EXPECT_TRUE(results[Mode].IsUserProvided());
    EXPECT_EQ(static_cast<std::string>(results[Mode]), "b");
    EXPECT_EQ(results[Builtin::LogLevel].IsDefault(), true);
    EXPECT_EQ(static_cast<std::string>(results[Builtin::LogLevel]), "WARN");

    EXPECT_EQ(ErrorText<std::runtime_error>([] { CommandLineParser{TestInterface()}.Parse({}); }),
              ParserError("empty argument list (should have at least the program name)"));
}

TEST(CliParser, BuiltinNamesPerTool)
{
    Interface noThreads{"tarsel sort", "", "1"};
    noThreads.DisableNumThreadsOption();
    const CommandLineParser parser{noThreads};
    EXPECT_NO_THROW(parser.Parse({"t", "-h", "--help", "--version", "--show-all-help", "--all-help",
                                  "--logLevel", "INFO", "--logFile", "x.log"}));
    EXPECT_THROW(parser.Parse({"t", "-j", "1"}), std::runtime_error);
    EXPECT_THROW(parser.Parse({"t", "--num-threads", "1"}), std::runtime_error);
    EXPECT_THROW(parser.Parse({"t", "-v"}), std::runtime_error);
    EXPECT_THROW(parser.Parse({"t", "--verbose"}), std::runtime_error);

    const Results results = parser.Parse({"t", "--logLevel", "INFO", "--logFile", "a.log"});
    EXPECT_EQ(static_cast<int>(results.LogLevel()), 3);
    EXPECT_TRUE(results[Builtin::LogLevel].IsUserProvided());
    EXPECT_EQ(results.LogFile(), "a.log");
}
