#include "ErrorText.h"

#include <hxcopper/utility/ErrnoText.h>
#include <hxcopper/utility/TextParsing.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

using namespace Helvix::Utility;
using Helvix::Testing::ErrorText;

namespace {

// What a conversion made of the text: its value, or the type and text of
// its exception. Both sides of a comparison are described the same way.
template <typename Convert>
std::string Outcome(Convert convert, const std::string& text)
{
    try {
        std::ostringstream out;
        const auto value = convert(text);
        if constexpr (std::is_floating_point_v<decltype(value)>) {
            if (std::isnan(value)) {
                out << (std::signbit(value) ? "-nan" : "nan");
                return out.str();
            }
            out.precision(17);
        }
        out << value;
        return out.str();
    } catch (const std::invalid_argument& e) {
        return std::string{"invalid_argument "} + e.what();
    } catch (const std::out_of_range& e) {
        return std::string{"out_of_range "} + e.what();
    }
}

const std::vector<std::string> IntegerTexts{"0",
                                            "17",
                                            "-17",
                                            "+17",
                                            " \t\n\v\f\r42",
                                            "42abc",
                                            "42 ",
                                            "007",
                                            "-0",
                                            "+-1",
                                            "-+1",
                                            "++1",
                                            "--1",
                                            "+",
                                            "-",
                                            "",
                                            " ",
                                            "abc",
                                            "0x1f",
                                            "1e3",
                                            "2147483647",
                                            "2147483648",
                                            "-2147483648",
                                            "-2147483649",
                                            "9223372036854775807",
                                            "9223372036854775808",
                                            "-9223372036854775808",
                                            "-9223372036854775809",
                                            "99999999999999999999999",
                                            "\xa0"
                                            "1",
                                            "1\0002"};

const std::vector<std::string> RealTexts{"0",
                                         "1.5",
                                         "-1.5",
                                         "+1.5",
                                         " 2.5x",
                                         ".5",
                                         "5.",
                                         "1e3",
                                         "1E-3",
                                         "1e",
                                         "e1",
                                         ".",
                                         "-",
                                         "",
                                         "inf",
                                         "INF",
                                         "-Infinity",
                                         "infinity",
                                         "+inf",
                                         "infx",
                                         "nan",
                                         "NaN",
                                         "-nan",
                                         "nan(123)",
                                         "0x1p3",
                                         "0x",
                                         "0x.8",
                                         "0X1P-2",
                                         "1e38",
                                         "3.5e38",
                                         "1e39",
                                         "-1e39",
                                         "1e-30",
                                         "1e-50",
                                         "1e308",
                                         "1e309",
                                         "1e-400",
                                         "abc",
                                         std::string(100, '9'),
                                         "1" + std::string(80, '0') + "e-80"};

bool ToInt64Succeeds(const std::string& text)
{
    return Outcome([](const std::string& t) { return std::stoll(t); }, text).find(' ') ==
           std::string::npos;
}

}  // namespace

TEST(TextParsing, IntegersReadAsTheStandardConversions)
{
    for (const auto& text : IntegerTexts) {
        SCOPED_TRACE(text);
        const std::string stoi = Outcome([](const std::string& t) { return std::stoi(t); }, text);
        EXPECT_EQ(Outcome([](const std::string& t) { return ToInt32(t); }, text), stoi);
        EXPECT_EQ(Outcome([](const std::string& t) { return ToInt64(t); }, text),
                  Outcome([](const std::string& t) { return std::stoll(t); }, text));
        EXPECT_EQ(TryInt32(text).has_value(), stoi.find(' ') == std::string::npos);
        EXPECT_EQ(TryInt64(text).has_value(), ToInt64Succeeds(text));
    }
}

TEST(TextParsing, IntegerLengthIsTheStandardPosition)
{
    for (const auto& text : IntegerTexts) {
        SCOPED_TRACE(text);
        std::size_t stoiRead = 0;
        const std::string stoi =
            Outcome([&](const std::string& t) { return std::stoi(t, &stoiRead); }, text);
        std::size_t read = 0;
        EXPECT_EQ(Outcome([&](const std::string& t) { return ToInt32Prefix(t, read); }, text),
                  stoi);
        // Set only where a number was read, as std::stoi sets it.
        EXPECT_EQ(read, stoiRead);
    }
}

// A number's text runs into another line only where what follows it, with
// the fields after, reads as a line of the layout (here 4 fields, numbers
// in the 2nd and 4th).
TEST(TextParsing, RunsIntoAnotherLineOnlyWhereALineFollows)
{
    struct Case
    {
        std::string line;
        std::size_t field;
        std::size_t read;
        bool runs;
    };
    const std::vector<Case> cases{
        {"a 1 b 7chr2 3 x 9", 3, 1, true},
        {"a 1 b 7chr2 3 x 9 more", 3, 1, true},
        {"a 1 b 7chr2 3 x", 3, 1, false},    // too few fields after it
        {"a 1 b 7chr2 x x 9", 3, 1, false},  // no number where one belongs
        {"a 1 b 7chr2 3 x y", 3, 1, false},
        {"a 1 b 7.5 3 x 9", 3, 1, false},    // a fraction
        {"a 1 b 7 3 x 9", 3, 1, false},      // nothing after the number
        {"a 1 b 7chr2", 3, 1, false},        // a word after it, no line
        {"a 1 b 7chr2 3 x 9", 9, 1, false},  // no such field
        // The line's own fields after a slip in its second: no other line.
        {"a 7x 3 b 9", 1, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::vector<std::string_view> fields = SplitViews(c.line, ' ');
        EXPECT_EQ(RunsIntoAnotherLine(fields, c.field, c.read, 4, {2, 4}), c.runs);
    }
}

// The first field, from the third on, whose number runs into a line of the
// layout (here 4 fields, numbers in the 2nd and 4th), with the length of
// that number; none where the line is one line.
TEST(TextParsing, FindLineJoinTellsTheFirstJoinAndItsNumber)
{
    struct Case
    {
        std::string line;
        std::optional<std::size_t> field;
        std::size_t number;
    };
    const std::vector<Case> cases{
        {"a 1 b 7chr2 3 x 9", 3, 1},
        {"a 1 b -1.5e+03chr2 3 x 9", 3, 8},    // the number with its sign and exponent
        {"a 1 77chr2 5 x 9chr3 3 x 9", 2, 2},  // two joins: the first told
        {"a 1 b 9 7chr2 3 x 9", 4, 1},         // a whole number passed by
        {"a 1 b 7.5 3 x 9", std::nullopt, 0},  // a fraction
        {"a 1 b 7chr2 3 x", std::nullopt, 0},  // too few fields after it
        {"a 1 b 7chr2 x x 9", std::nullopt, 0},
        {"a 1 b chr2 3 x 9", std::nullopt, 0},  // no number before the text
        {"a 7x 3 b 9", std::nullopt, 0},        // a slip in the second field
        {"a 1", std::nullopt, 0},
        {"", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::vector<std::string_view> fields = SplitViews(c.line, ' ');
        const std::optional<LineJoin> join = FindLineJoin(fields, 4, {2, 4});
        ASSERT_EQ(join.has_value(), c.field.has_value());
        if (!join) continue;
        EXPECT_EQ(join->field, *c.field);
        EXPECT_EQ(join->number, c.number);
    }
}

// Plain numbers read as ToInt32Prefix reads them; a number written with an
// exponent by its value, a fraction by its whole part toward zero, worked
// out from the digits (no rounding of a double decides it).
TEST(TextParsing, ScaledIntegersReadByTheirValue)
{
    struct Case
    {
        std::string text;
        std::string outcome;  // as Outcome describes it
        std::size_t read;
    };
    const std::vector<Case> cases{
        {"1e+05", "100000", 5},
        {"1.53e+03", "1530", 8},
        {"1.5e+03-1540", "1500", 7},
        {"2E3", "2000", 3},
        {" +1.0e2x", "100", 7},
        {"-1.5e+00", "-1", 8},
        {"12.5e-1", "1", 7},
        {"9.99e-01", "0", 8},
        {"1.e5", "100000", 4},
        {"0e+999999999999", "0", 15},
        {"0.000e5", "0", 7},
        {"2147483647e0", "2147483647", 12},
        {"2147483647.9999999999e0", "2147483647", 23},
        {"-2.147483648e9", "-2147483648", 14},
        {"2.147483648e9", "out_of_range stoi", 0},
        {"1e+999999999999", "out_of_range stoi", 0},
        // No exponent: the standard reading.
        {"1e", "1", 1},
        {"1e+", "1", 1},
        {"12.5", "12", 2},
        {"+17abc", "17", 3},
        {".5e3", "invalid_argument stoi", 0},
        {"e5", "invalid_argument stoi", 0},
        {"99999999999", "out_of_range stoi", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::size_t read = 0;
        EXPECT_EQ(Outcome([&](const std::string& t) { return ToInt32Scaled(t, read); }, c.text),
                  c.outcome);
        EXPECT_EQ(read, c.read);
        EXPECT_EQ(TryInt32Scaled(c.text).has_value(), c.read > 0);
    }
}

TEST(TextParsing, NumberTextLengthCoversSignsPointsListsAndExponents)
{
    const std::vector<std::pair<std::string, std::size_t>> cases{
        {"30chr2", 2}, {"-1.5e+03chr2", 8}, {"255,0,0chr2", 7}, {"12exon", 2},
        {"1e5", 3},    {"7.5", 3},          {"chr2", 0},        {"+", 0},
        {"", 0},       {"e5", 0},           {"1E-2x", 4},       {"0,41", 4},
    };
    for (const auto& [text, length] : cases)
        EXPECT_EQ(NumberTextLength(text), length) << text;
}

TEST(TextParsing, RealsReadAsTheStandardConversions)
{
    for (const auto& text : RealTexts) {
        SCOPED_TRACE(text);
        const std::string stof = Outcome([](const std::string& t) { return std::stof(t); }, text);
        const std::string stod = Outcome([](const std::string& t) { return std::stod(t); }, text);
        EXPECT_EQ(Outcome([](const std::string& t) { return ToFloat(t); }, text), stof);
        EXPECT_EQ(Outcome([](const std::string& t) { return ToDouble(t); }, text), stod);
        EXPECT_EQ(TryFloat(text).has_value(), stof.find(' ') == std::string::npos);
        EXPECT_EQ(TryDouble(text).has_value(), stod.find(' ') == std::string::npos);
    }
}

TEST(TextParsing, NumbersStopAtTheEndOfTheirView)
{
    // Views into a longer line: the digits after the view must not count.
    const std::string line = "12\t3.5\t-7";
    const std::string_view view{line};
    EXPECT_EQ(ToInt32(view.substr(0, 1)), 1);
    EXPECT_EQ(ToInt64(view.substr(7, 2)), -7);
    EXPECT_EQ(ToFloat(view.substr(3, 2)), 3.0f);
    EXPECT_EQ(ToDouble(view.substr(3, 3)), 3.5);
    EXPECT_EQ(ErrorText<std::invalid_argument>([&] { ToInt32(view.substr(7, 1)); }), "stoi");
    EXPECT_EQ(ErrorText<std::invalid_argument>([&] { ToFloat(view.substr(2, 0)); }), "stof");
    // A number longer than the small copy reads whole.
    EXPECT_EQ(ToDouble("0." + std::string(200, '0') + "1e201"), 1.0);
}

TEST(TextParsing, ErrnoIsLeftAsItWas)
{
    errno = EACCES;
    EXPECT_FALSE(TryFloat("1e39"));
    EXPECT_EQ(ToDouble("2"), 2.0);
    EXPECT_EQ(errno, EACCES);
}

TEST(TextParsing, TrimRemovesTheCLocaleWhiteSpaceAtBothEnds)
{
    EXPECT_EQ(Trim(" \t\n\v\f\ra b\r\n"), "a b");
    EXPECT_EQ(Trim(" \t "), "");
    EXPECT_EQ(Trim(""), "");
    EXPECT_EQ(Trim("\xa0x\xa0"), "\xa0x\xa0");
    for (int c = 0; c < 256; ++c) {
        EXPECT_EQ(IsSpace(static_cast<char>(c)), std::isspace(c) != 0) << c;
    }
}

TEST(TextParsing, SplitViewsKeepsEveryEmptyPiece)
{
    using Pieces = std::vector<std::string_view>;
    EXPECT_EQ(SplitViews("a\t\tb\t", '\t'), (Pieces{"a", "", "b", ""}));
    EXPECT_EQ(SplitViews("", '\t'), (Pieces{""}));
    EXPECT_EQ(SplitViews("\t", '\t'), (Pieces{"", ""}));
    EXPECT_EQ(SplitViews("a b\tc  d", "\t "), (Pieces{"a", "b", "c", "", "d"}));
    Pieces reused{"old", "pieces", "here"};
    SplitViews("x,y", ',', reused);
    EXPECT_EQ(reused, (Pieces{"x", "y"}));
}

TEST(ErrnoText, NamesTheErrorOrSaysUnknown)
{
    EXPECT_EQ(ErrnoText(ENOENT), "No such file or directory");
    EXPECT_EQ(ErrnoText(0), "unknown");
    errno = ENOSPC;
    EXPECT_EQ(ErrnoText(), std::strerror(ENOSPC));
    EXPECT_EQ(errno, ENOSPC);
}
