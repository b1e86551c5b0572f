/*
 * Checks the path from a list of arguments to readable results. TestInterface() declares one
 * option of each relevant kind, CommandLineParser turns the arguments into Results, and Parsed()
 * boils those down to one string, or to the error message if parsing fails. That lets a single
 * table cover names, values, signs, number forms and repeats. The remaining tests look at Results
 * directly: defaults, built-in names and the name and text kept from the command line. The first
 * argument is the program name, so a list must hold at least that.
 */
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

// These definitions serve twice: they declare the options in TestInterface() and act as keys for
// reading the results. Int, uint and float options have no implicit default, so without input
// there is no value to show for this one.
const Option MinLength{
    R"({"names":["m","min-length"],"names.hidden":["minLength"],"description":"d","type":"int"})"};
const Option Count{R"({"names":["n","count"],"description":"d","type":"uint"})"};
const Option Ratio{R"({"names":["f","ratio"],"description":"d","type":"float"})"};
const Option Mode{
    R"({"names":["s","mode"],"description":"d","type":"string","choices":["a","b"],"default":"a"})"};
const Option Out{R"({"names":["o","out"],"description":"d","type":"file"})"};
// Uses the letter v, which is free because the test tool does not enable the built-in verbose
// option.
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
    // The cases leave out the program name, so it is put in front here; otherwise the first real
    // argument would be taken for it.
    arguments.insert(arguments.begin(), "t");
    try {
        const Results results = CommandLineParser{TestInterface()}.Parse(arguments);
        std::ostringstream out;
        const std::pair<const char*, const Option*> shown[] = {
            {"m", &MinLength}, {"n", &Count}, {"f", &Ratio}, {"s", &Mode},
            {"o", &Out},       {"v", &Flag},  {"k", &Keep},  {"j", &Builtin::NumThreads}};
        for (const auto& [name, option] : shown) {
            // The inner try belongs to one option. A lookup that throws std::invalid_argument just
            // leaves that option out of the text; without this catch the outer one would return
            // the lookup's message as if the parse had failed.
            try {
                const Result& result = results[*option];
                // Defaults are skipped, so the text shows what the command line set. The shown
                // names are fixed labels: --min-length 7 is still listed as m=7.
                if (result.IsUserProvided()) out << name << '=' << result << ' ';
            } catch (const std::invalid_argument&) {}
        }
        // The first bar ends the options, and each positional value is followed by a bar of its
        // own. The arguments "-" and "" therefore give "|-||", where the empty value shows as
        // nothing between two bars.
        out << '|';
        for (const auto& value : results.PositionalArguments())
            out << value << '|';
        return out.str();
    } catch (const std::exception& e) {
        return e.what();
    }
}

// Wraps a message in the parser's prefix and final newline. Messages about a value that cannot be
// converted have neither, so the table writes those out in full.
std::string ParserError(const std::string& message)
{
    return "[hxcopper] command line parser ERROR: " + message + "\n";
}

}  // namespace

// Runs each argument list through Parsed() with a new interface and parser, so no case can affect
// another and cases may be added in any place.
TEST(CliParser, EdgeCases)
{
    struct Case
    {
        // Without the program name, which Parsed() adds.
        std::vector<std::string> arguments;
        // Either the summary, such as "v=true j=4 |", or the whole error message. An accepted case
        // ends in a bar even when it has no positional values, since the bar is written after the
        // options.
        std::string expected;
    };
    // In a cluster the letters are read from left to right: -vj4 sets v and gives 4 to j, while
    // -help takes h and stops at e. -5 is an unknown option on its own but a value after -m,
    // whereas -.5 after -m is not taken as a value. For a whole-number option 1.5e3 passes as
    // 1500, yet 1.5k is refused although it comes to the same number. The mode value nope is
    // recorded although it is not among the choices, so parsing alone does not enforce them.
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
         "invalid value '=4' for option 'j': not a number (allowed: a whole number, 0 or more)"},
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
        {{"-n", "-5"},
         ParserError(
             "negative value -5 is not allowed for option 'n' (allowed: a whole number, 0 or more)")},
        {{"--count=-5"},
         ParserError(
             "negative value -5 is not allowed for option 'count' (allowed: a whole number, 0 or more)")},
        {{"-n-5"},
         ParserError(
             "negative value -5 is not allowed for option 'n' (allowed: a whole number, 0 or more)")},
        {{"--count=-1e3"},
         ParserError(
             "negative value -1e3 is not allowed for option 'count' (allowed: a whole number, 0 or more)")},
        {{"--count= -5"},
         ParserError(
             "negative value  -5 is not allowed for option 'count' (allowed: a whole number, 0 or more)")},
        {{"--count=-"},
         "invalid value '-' for option 'count': not a number (allowed: a whole number, 0 or more)"},
        {{"--count=-x"},
         "invalid value '-x' for option 'count': not a number (allowed: a whole number, 0 or more)"},
        {{"-s", "-5x"}, ParserError("negative value -5x is not allowed for option 's'")},
        {{"-o", "-5"}, ParserError("negative value -5 is not allowed for option 'o'")},
        {{"-o", "-"}, "o=- |"},
        {{"-m", "-"}, ParserError("single dash value '-' is not allowed for option 'm'")},
        {{"--min-length=-7"}, "m=-7 |"},
        {{"--out=a=b"}, "o=a=b |"},
        // number forms
        {{"-m", "2k"}, "m=2000 |"},
        {{"-m", "3M"}, "m=3000000 |"},
        {{"-m", "1e3"}, "m=1000 |"},
        {{"-m", "1.5e3"}, "m=1500 |"},
        {{"-m", "1E3"}, "m=1000 |"},
        {{"-f", "1.5e0"}, "f=1.5 |"},
        {{"-n", "2G"}, "n=2000000000 |"},
        {{"-m", "12x"},
         "invalid value '12x' for option 'm': [hxcopper] string utility ERROR: cannot convert "
         "string '12x' to number, suffix 'x' is not a recognized multipler. (allowed: a whole "
         "number)"},
        {{"-m", "abc"},
         "invalid value 'abc' for option 'm': not a number (allowed: a whole number)"},
        {{"-f", "abc"}, "invalid value 'abc' for option 'f': not a number (allowed: a number)"},
        // a whole-number option refuses a fraction rather than cut it
        {{"-j", "2.5"},
         "invalid value '2.5' for option 'j': not a whole number (allowed: a whole number, 0 or more)"},
        {{"-m", "1.5k"},
         "invalid value '1.5k' for option 'm': not a whole number (allowed: a whole number)"},
        {{"-m", "1.5e0"},
         "invalid value '1.5e0' for option 'm': not a whole number (allowed: a whole number)"},
        {{"-j", "2.5e0"},
         "invalid value '2.5e0' for option 'j': not a whole number (allowed: a whole number, 0 or "
         "more)"},
        {{"-m", "1e-3"},
         "invalid value '1e-3' for option 'm': not a whole number (allowed: a whole number)"},
        // the whole value is the number: text after it is refused, not dropped
        {{"-m", "12x3"},
         "invalid value '12x3' for option 'm': 'x3' follows the number (allowed: a whole number)"},
        {{"-m", "1ex"},
         "invalid value '1ex' for option 'm': 'ex' follows the number (allowed: a whole number)"},
        {{"-m", "7even"},
         "invalid value '7even' for option 'm': 'even' follows the number (allowed: a whole "
         "number)"},
        {{"-j", "3 threads"},
         "invalid value '3 threads' for option 'j': 'threads' follows the number (allowed: a whole "
         "number, 0 or more)"},
        {{"-m", "1e3x"},
         "invalid value '1e3x' for option 'm': 'x' follows the number (allowed: a whole number)"},
        {{"-m", "1e3k"},
         "invalid value '1e3k' for option 'm': 'k' follows the number (allowed: a whole number)"},
        {{"-m", "2e"},
         "invalid value '2e' for option 'm': 'e' follows the number (allowed: a whole number)"},
        {{"-m", "0x10"},
         "invalid value '0x10' for option 'm': 'x10' follows the number (allowed: a whole number)"},
        {{"-f", "2.5x"},
         "invalid value '2.5x' for option 'f': [hxcopper] string utility ERROR: cannot convert "
         "string '2.5x' to number, suffix 'x' is not a recognized multipler. (allowed: a number)"},
        {{"-f", "2.5 x"},
         "invalid value '2.5 x' for option 'f': 'x' follows the number (allowed: a number)"},
        {{"-f", "1e3k"},
         "invalid value '1e3k' for option 'f': 'k' follows the number (allowed: a number)"},
        {{"-f", "1\x01"},
         "invalid value '1\\x01' for option 'f': '\\x01' follows the number (allowed: a number)"},
        {{"-f", "nan5"},
         "invalid value 'nan5' for option 'f': not a finite number (allowed: a number)"},
        // the words strtod takes have no digits: the conversion refuses them
        {{"-f", "nan"}, "invalid value 'nan' for option 'f': not a number (allowed: a number)"},
        {{"-f", "inf"}, "invalid value 'inf' for option 'f': not a number (allowed: a number)"},
        {{"-f", "infinity"},
         "invalid value 'infinity' for option 'f': [hxcopper] string utility ERROR: cannot "
         "convert string 'infinity' to number, suffix 'y' is not a recognized multipler. "
         "(allowed: a number)"},
        {{"-f", "1e3 "}, "f=1000 |"},
        {{"-f", "1e400"},
         "invalid value '1e400' for option 'f': not a finite number (allowed: a number)"},
        {{"-f", " .5 "}, "f=0.5 |"},
        {{"-f", "2.5k"}, "f=2500 |"},
        {{"-m", "12 "}, "m=12 |"},
        {{"-m", " 12"}, "m=12 |"},
        {{"-m", " 7k"}, "m=7000 |"},
        // a multiplier counts only as the value's last character: one with
        // white space after it, or a second one, would be dropped
        {{"-j", "7k "},
         "invalid value '7k ' for option 'j': white space follows the multiplier 'k' (allowed: a "
         "whole number, 0 or more)"},
        {{"-m", "7k\t"},
         "invalid value '7k\\t' for option 'm': white space follows the multiplier 'k' (allowed: "
         "a whole number)"},
        {{"-f", "0.5k "},
         "invalid value '0.5k ' for option 'f': white space follows the multiplier 'k' (allowed: "
         "a number)"},
        {{"-m", "2kk"},
         "invalid value '2kk' for option 'm': 'kk' is more than one multiplier (allowed: a whole "
         "number)"},
        {{"-n", "9MM"},
         "invalid value '9MM' for option 'n': 'MM' is more than one multiplier (allowed: a whole "
         "number, 0 or more)"},
        {{"-m", "3Gm"},
         "invalid value '3Gm' for option 'm': 'Gm' is more than one multiplier (allowed: a whole "
         "number)"},
        {{"-f", "0.5kM"},
         "invalid value '0.5kM' for option 'f': 'kM' is more than one multiplier (allowed: a "
         "number)"},
        {{"-m", "0.5kM"},
         "invalid value '0.5kM' for option 'm': 'kM' is more than one multiplier (allowed: a "
         "whole number)"},
        {{"-m", "2kkk"},
         "invalid value '2kkk' for option 'm': 'kkk' is more than one multiplier (allowed: a "
         "whole number)"},
        {{"-m", "7k x"},
         "invalid value '7k x' for option 'm': 'x' follows the number (allowed: a whole number)"},
        {{"-m", "2kx"},
         "invalid value '2kx' for option 'm': [hxcopper] string utility ERROR: cannot convert "
         "string '2kx' to number, suffix 'x' is not a recognized multipler. (allowed: a whole "
         "number)"},
        // bytes of the command line are shown, never passed to the terminal
        {{"-n", "\f-1\r"},
         ParserError("negative value \\x0c-1\\r is not allowed for option 'n' (allowed: a whole "
                     "number, 0 or more)")},
        {{"-o", "-5\x1b[2J"},
         ParserError("negative value -5\\x1b[2J is not allowed for option 'o'")},
        {{"-f",
          "\x01"
          "e5"},
         "invalid value '\\x01e5' for option 'f': [hxcopper] string utility ERROR: cannot convert "
         "string '\\x01e5' to number (allowed: a number)"},
        {{"--b\xff"
          "d"},
         ParserError("unknown option 'b\\xffd'")},
        {{"-\x1b"}, ParserError("unknown option '\\x1b'")},
        {{"--flag=\x1b[2J"}, ParserError("value '\\x1b[2J' is unexpected after a switch")},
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
    // The arguments are joined in brackets to name a failing case, so empty values and spaces
    // remain visible, as in [-m][ 12].
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.arguments)
            joined += "[" + a + "]";
        EXPECT_EQ(Parsed(c.arguments), c.expected) << joined;
    }
}

TEST(CliParser, ResultsBeforeAndAfterParsing)
{
    // With no arguments the options hold defaults or nothing, so just the bar between options and
    // positional values remains.
    EXPECT_EQ(Parsed({}), "|");
    const Results results =
        CommandLineParser{TestInterface()}.Parse({"t", "-k", "x", "--mode", "b"});
    // The recorded line is the arguments joined by single spaces, including the program name.
    EXPECT_EQ(results.InputCommandLine(), "t -k x --mode b");
    EXPECT_TRUE(results[Mode].IsUserProvided());
    EXPECT_EQ(static_cast<std::string>(results[Mode]), "b");
    EXPECT_EQ(results[Builtin::LogLevel].IsDefault(), true);
    EXPECT_EQ(static_cast<std::string>(results[Builtin::LogLevel]), "WARN");

    // An empty list differs from a list with just the program name: the latter is valid, as shown
    // above, the former throws.
    EXPECT_EQ(ErrorText<std::runtime_error>([] { CommandLineParser{TestInterface()}.Parse({}); }),
              ParserError("empty argument list (should have at least the program name)"));
}

TEST(CliParser, BuiltinNamesPerTool)
{
    Interface noThreads{"tarsel sort", "", "1"};
    noThreads.DisableNumThreadsOption();
    // One parser serves several Parse() calls. Each returns its own Results, so values from one
    // call do not show up in the next.
    const CommandLineParser parser{noThreads};
    // Long, short and alternative spellings of the built-in options are accepted here, and
    // switches such as -h are merely recorded: parsing goes on to the arguments after them.
    EXPECT_NO_THROW(parser.Parse({"t", "-h", "--help", "--version", "--show-all-help", "--all-help",
                                  "--logLevel", "INFO", "--logFile", "x.log"}));
    // Built-in options depend on the tool. The thread option was disabled and the verbose option
    // was not enabled, so both names of each are unknown to the parser.
    EXPECT_THROW(parser.Parse({"t", "-j", "1"}), std::runtime_error);
    EXPECT_THROW(parser.Parse({"t", "--num-threads", "1"}), std::runtime_error);
    EXPECT_THROW(parser.Parse({"t", "-v"}), std::runtime_error);
    EXPECT_THROW(parser.Parse({"t", "--verbose"}), std::runtime_error);

    const Results results = parser.Parse({"t", "--logLevel", "INFO", "--logFile", "a.log"});
    // The text INFO is turned into a level when it is read. The result is found through the
    // built-in definition even though a hidden name was typed.
    EXPECT_EQ(static_cast<int>(results.LogLevel()), 3);
    EXPECT_TRUE(results[Builtin::LogLevel].IsUserProvided());
    EXPECT_EQ(results.LogFile(), "a.log");
}

TEST(CliParser, ResultsKeepTheNameAndTextAsTyped)
{
    const CommandLineParser parser{TestInterface()};
    // Parses the arguments and then reads the option as a 32-bit integer, returning the error of
    // that second step. Parsing itself accepts these values, since numbers are stored with 64
    // bits: 3G is 3000000000, above the 32-bit limit of 2147483647. The Results object is local,
    // so the message is taken while it still exists.
    const auto narrowed = [&parser](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "t");
        const Results results = parser.Parse(arguments);
        return ErrorText([&] { static_cast<void>(static_cast<int32_t>(results[MinLength])); });
    };
    // The message is assembled as prefix, text as typed, option name as typed and this ending, so
    // each case below spells out just its own two parts.
    const std::string allowed = "' (allowed: a whole number from -2147483648 to 2147483647)";
    const std::string prefix = "[hxcopper] command line option ERROR: invalid value '";
    EXPECT_EQ(narrowed({"-m", "3G"}), prefix + "3G' for option 'm" + allowed);
    EXPECT_EQ(narrowed({"--min-length=4e9"}), prefix + "4e9' for option 'min-length" + allowed);
    // The last occurrence supplies both the name and the text, and the leading space is kept. The
    // user sees " 3G" under minLength, not 5 under m.
    EXPECT_EQ(narrowed({"-m", "5", "--minLength", " 3G"}),
              prefix + " 3G' for option 'minLength" + allowed);
    EXPECT_EQ(narrowed({"-m3G"}), prefix + "3G' for option 'm" + allowed);
    // An option that takes no negative value names the range from 0.
    const Results big = parser.Parse({"t", "--min-length", "99999999999"});
    // The caller's own bounds appear in the message, while the option's name and text still come
    // from the command line.
    EXPECT_EQ(ErrorText([&] { static_cast<void>(big[MinLength].WholeNumberIn(0, 2147483647)); }),
              prefix +
                  "99999999999' for option 'min-length' (allowed: a whole number from 0 to "
                  "2147483647)");

    // In -vs the switch v takes no value and gets the text "true", while s, as the last letter,
    // takes the next argument. Each keeps the one-letter name it was typed with.
    const Results results = parser.Parse({"t", "-vs", "b"});
    EXPECT_EQ(results[Flag].Name(), "v");
    EXPECT_EQ(results[Flag].Text(), "true");
    EXPECT_EQ(results[Mode].Name(), "s");
    EXPECT_EQ(results[Mode].Text(), "b");
    // A default is named by its longest name and shown as its value.
    const Results defaults = parser.Parse({"t"});
    EXPECT_EQ(defaults[Mode].Name(), "mode");
    EXPECT_EQ(defaults[Mode].Text(), "a");
}
