#include "ErrorText.h"
#include "ScratchDir.h"

#include <hxcopper/utility/StringUtils.h>
#include <hxcopper/utility/ThreadCount.h>
#include <hxcopper/utility/TimeUtils.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace Helvix::Utility;
using Helvix::Testing::ErrorText;

namespace {

constexpr std::int64_t Second = 1'000'000'000;
constexpr std::int64_t Minute = 60 * Second;
constexpr std::int64_t Hour = 60 * Minute;
constexpr std::int64_t Day = 24 * Hour;

const std::string Prefix{"[hxcopper] string utility ERROR: "};

}  // namespace

TEST(FormatDuration, KeepsLeadingUnits)
{
    const std::vector<std::pair<std::int64_t, std::string>> cases{
        {0, ""},
        {-5, ""},
        {999, "999ns "},
        {1500, "1us 500ns "},
        {1'234'567, "1ms 234us "},
        {61 * Second + Second / 2, "1m 1s "},
        {Hour + 2 * Minute + 3 * Second, "1h 2m "},
        {Hour + 5 * Second, "1h "},
        {Day + Hour + Minute, "1d 1h "},
        {Day + 3 * Minute + 4 * Second, "1d 4s "},
        {2 * Minute + 3 * Second, "2m 3s "},
    };
    for (const auto& [nanos, expected] : cases) {
        EXPECT_EQ(FormatDuration(nanos), expected) << nanos;
    }
}

TEST(CpuTime, GrowsWithWork)
{
    const double before = CpuTime();
    EXPECT_GE(before, 0.0);
    volatile std::uint64_t sink = 0;
    for (std::uint64_t i = 0; i < 50'000'000; ++i)
        sink = sink + i;
    EXPECT_GE(CpuTime(), before);
}

TEST(SuffixedConversions, MultiplyByDecimalSuffix)
{
    const std::vector<std::pair<std::string, std::int64_t>> ints{
        {"10k", 10'000}, {"2M", 2'000'000}, {"3g", 3'000'000'000},
        {"12", 12},      {"-4K", -4'000},   {" 7", 7}};
    for (const auto& [text, expected] : ints)
        EXPECT_EQ(SuffixedStringToInt(text), expected) << text;

    EXPECT_EQ(SuffixedStringToUInt("1.9K"), 1000u);
    EXPECT_EQ(SuffixedStringToUInt("18446744073709551615"), UINT64_MAX);
    EXPECT_EQ(SuffixedStringToUInt("-0"), 0u);
    EXPECT_DOUBLE_EQ(SuffixedStringToDouble("1.5G"), 1'500'000'000.0);
    EXPECT_DOUBLE_EQ(SuffixedStringToDouble("2e5"), 200'000.0);
}

TEST(NumberConversions, FailWithTheirFixedTexts)
{
    using Conversion = std::function<void(const std::string&)>;
    const Conversion toInt = [](const std::string& t) { SuffixedStringToInt(t); };
    const Conversion toUInt = [](const std::string& t) { SuffixedStringToUInt(t); };
    const Conversion toDouble = [](const std::string& t) { SuffixedStringToDouble(t); };
    const Conversion plainDouble = [](const std::string& t) { StringToDouble(t); };
    const Conversion truncInt = [](const std::string& t) { StringToIntTruncated(t); };
    const Conversion truncUInt = [](const std::string& t) { StringToUIntTruncated(t); };

    const std::string Suffix = "' to number, suffix '";
    const std::string Negative = "' to number, a negative value is not an unsigned number.";
    const std::string Range = "' to number, value out of range.";
    struct Case
    {
        Conversion convert;
        std::string text;
        std::string message;  // after "cannot convert string '" and the text
    };
    const std::vector<Case> cases{
        {toInt, "12x", Suffix + "x' is not a recognized multipler."},
        {toDouble, "2e", Suffix + "e' is not a recognized multipler."},
        {plainDouble, "abc", "' to number"},
        // stoull would turn a negative number into a huge positive one.
        {toUInt, "-5", Negative},
        {toUInt, " -2K", Negative},
        {truncUInt, "-1e3", Negative},
        // The product with the multiplier would overflow.
        {toInt, "10000000000G", Range},
        {toInt, "-10000000000G", Range},
        {toUInt, "18446744073709552K", Range},
        // Converting these doubles to the integer type would be undefined.
        {truncInt, "1e19", Range},
        {truncInt, "-1e19", Range},
        {truncInt, "1e400", Range},
        {truncInt, "nan", Range},
        {truncUInt, "2e19", Range},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorText<std::runtime_error>([&] { c.convert(c.text); }),
                  Prefix + "cannot convert string '" + c.text + c.message);
    }
    for (const auto& convert : {toInt, toUInt, toDouble, plainDouble, truncInt, truncUInt}) {
        EXPECT_EQ(ErrorText<std::runtime_error>([&] { convert(""); }),
                  Prefix + "cannot convert empty string to number.");
    }
    // The number is read before the suffix is looked at.
    EXPECT_THROW(SuffixedStringToInt("k"), std::invalid_argument);
    EXPECT_THROW(SuffixedStringToInt("99999999999999999999"), std::out_of_range);
    EXPECT_EQ(SuffixedStringToInt("9223372036854775k"), 9'223'372'036'854'775'000);
}

TEST(StringToDouble, ConvertsLeadingNumber)
{
    EXPECT_DOUBLE_EQ(StringToDouble("3.5xyz"), 3.5);
    EXPECT_DOUBLE_EQ(StringToDouble("  -2e3"), -2000.0);
}

TEST(TruncatedConversions, TruncateTowardZeroWithinRange)
{
    EXPECT_EQ(StringToIntTruncated("1.5e3"), 1500);
    EXPECT_EQ(StringToIntTruncated("-2.9"), -2);
    EXPECT_EQ(StringToUIntTruncated("1.5e3"), 1500u);
    EXPECT_EQ(StringToUIntTruncated("-0.5"), 0u);
    EXPECT_EQ(StringToIntTruncated("-9.2e18"), static_cast<std::int64_t>(-9.2e18));
}

TEST(Split, DropsOnlyTheTrailingEmptyPiece)
{
    using Pieces = std::vector<std::string>;
    EXPECT_EQ(Split("a,,b,", ','), (Pieces{"a", "", "b"}));
    EXPECT_EQ(Split(",a", ','), (Pieces{"", "a"}));
    EXPECT_EQ(Split(",", ','), (Pieces{""}));
    EXPECT_EQ(Split(" a b ", ','), (Pieces{" a b "}));
    EXPECT_EQ(Split("", ','), Pieces{});
}

TEST(Join, PutsSeparatorBetweenPieces)
{
    EXPECT_EQ(Join({"a", "b", "c"}, ", "), "a, b, c");
    EXPECT_EQ(Join({"a", "", "c"}, '-'), "a--c");
    EXPECT_EQ(Join({"only"}, ", "), "only");
    EXPECT_EQ(Join({}, ", "), "");
}

TEST(WordWrap, GreedyLines)
{
    using Lines = std::vector<std::string>;
    EXPECT_EQ(WordWrap("aaa bbb ccc ddd", 10), "aaa bbb\nccc ddd");
    EXPECT_EQ(WordWrapLines("abcdefgh x y", 3), (Lines{"abcdefgh", "x y"}));
    EXPECT_EQ(WordWrap("  one\ttwo\n three ", 100), "one two three");
    EXPECT_EQ(WordWrap("aaa bbbbbb", 10), "aaa bbbbbb");
    EXPECT_EQ(WordWrap("aaa bbbbbbb", 10), "aaa\nbbbbbbb");
    EXPECT_EQ(WordWrap(" \n ", 10), "");
    EXPECT_EQ(WordWrapLines("", 10), Lines{});
}

TEST(VisibleText, ShowsEveryNulAndKeepsTheRest)
{
    using namespace std::string_literals;
    EXPECT_EQ(VisibleText("a\0b\0\0"s), "a\\0b\\0\\0");
    // Typed text that looks like an escape stays apart from the escape.
    EXPECT_EQ(VisibleText("\\0 plain"), "\\\\0 plain");
    EXPECT_EQ(VisibleText(""), "");
}

TEST(VisibleText, ShowsControlAndBrokenBytesAndKeepsTextAndUtf8)
{
    using namespace std::string_literals;
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        // A tab reads as a blank, or as the break of a tab-separated line.
        {"plain\ttab", "plain\\ttab"},
        {"a\0b"s, "a\\0b"},
        {"line\r\n", "line\\r\\n"},
        {"\x1b[31mred\x7f", "\\x1b[31mred\\x7f"},
        // BGZF's first bytes: gzip's magic, then flags and zeros.
        {"\x1f\x8b\x08\x04\0\0"s, "\\x1f\\x8b\\x08\\x04\\0\\0"},
        // Whole UTF-8 characters stay; a lead byte without its follower, an
        // overlong form and a surrogate do not.
        {"gène ✓ 𝄞", "gène ✓ 𝄞"},
        {"\xc3", "\\xc3"},
        {"\xc3(", "\\xc3("},
        {"\xc0\xaf", "\\xc0\\xaf"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        // A backslash doubles, so an escape byte and the typed text of its
        // escape differ.
        {"\\", "\\\\"},
        {"a\\x1b\x1b", "a\\\\x1b\\x1b"},
        {"C:\\runs\\", "C:\\\\runs\\\\"},
        // C1 controls: as characters (U+0080-U+009F) an escape of the code
        // point; as raw bytes outside UTF-8 an escape of the byte.
        {"\xc2\x80|\xc2\x9b"
         "31m|\xc2\x9f",
         "\\u0080|\\u009b31m|\\u009f"},
        {"\x80\x9b\x9f", "\\x80\\x9b\\x9f"},
        {"\xc2\xa0\xc2\xa9", "\xc2\xa0\xc2\xa9"},
        // The bidirectional embeddings, overrides and isolates, and their
        // neighbours that stay.
        {"a\u202ecod.gtf", "a\\u202ecod.gtf"},
        {"\u202a\u202b\u202c\u202d\u202e", "\\u202a\\u202b\\u202c\\u202d\\u202e"},
        {"\u2066\u2067\u2068\u2069", "\\u2066\\u2067\\u2068\\u2069"},
        {"\u2029\u202f\u2065\u206a", "\u2029\u202f\u2065\u206a"},
        // The characters of no width, a byte-order mark among them, and
        // their neighbours that stay.
        {"\ufeffchr1", "\\ufeffchr1"},
        {"a\u200bb\u200cc\u200dd\u2060e", "a\\u200bb\\u200cc\\u200dd\\u2060e"},
        {"\u200a\u2061\ufefe\ufeff\uff00", "\u200a\u2061\ufefe\\ufeff\uff00"},
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(VisibleText(text), shown) << shown;

    // A limit cuts before the escapes, at the start of a UTF-8 character.
    EXPECT_EQ(VisibleText("abcdef", 6), "abcdef");
    EXPECT_EQ(VisibleText("abcdef", 3), "abc...");
    EXPECT_EQ(VisibleText("a\x01"
                          "bc",
                          2),
              "a\\x01...");
    EXPECT_EQ(VisibleText("aé", 2), "a...");
    EXPECT_EQ(VisibleText("a\\b", 2), "a\\\\...");
}

// A record keeps its tabs, the columns it has in its file; everything else
// is shown as VisibleText shows it, a limit included.
TEST(RecordText, KeepsTabsAndShowsTheRestAsVisibleText)
{
    using namespace std::string_literals;
    const std::pair<std::string, std::string> cases[] = {
        {"chr1\tsrc\texon\t1\t9", "chr1\tsrc\texon\t1\t9"},
        {"a\t\tb\t", "a\t\tb\t"},
        {"a\0\tb\r\n"s, "a\\0\tb\\r\\n"},
        {"\x1b[2J\t\\\t\u202e\ufeff", "\\x1b[2J\t\\\\\t\\u202e\\ufeff"},
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(RecordText(text), shown) << shown;
    EXPECT_EQ(RecordText("a\tbcdef", 3), "a\tb...");
}

TEST(InvalidUtf8Offset, FirstByteThatBeginsNoCharacter)
{
    const std::pair<std::string, std::size_t> cases[] = {
        {"", std::string::npos},
        {"plain\ttext", std::string::npos},
        {"gène ✓ 𝄞", std::string::npos},
        {"Caf\xe9", 3},
        {"S\xc3", 1},
        {"a\xc3\xa9"
         "b\xff",
         4},
        {"\xed\xa0\x80", 0},
    };
    for (const auto& [text, offset] : cases)
        EXPECT_EQ(InvalidUtf8Offset(text), offset) << VisibleText(text);
}

TEST(ListedWithMore, FirstTextsAndHowManyMore)
{
    EXPECT_EQ(ListedWithMore({}, 0), "");
    EXPECT_EQ(ListedWithMore({"a"}, 1), "a");
    EXPECT_EQ(ListedWithMore({"a", "b\tc"}, 2), "a, b\\tc");
    EXPECT_EQ(ListedWithMore({"a", "b"}, 9), "a, b and 7 more");
}

TEST(Quoted, VisibleTextBetweenQuotes)
{
    const std::pair<std::string, std::string> single[] = {
        {"", "''"},
        {"run 1/a.gtf", "'run 1/a.gtf'"},
        {"it's", "'it's'"},
        {"say \"x\"", "'say \"x\"'"},
        {"a\x1b[2J\\\u202e", "'a\\x1b[2J\\\\\\u202e'"},
    };
    for (const auto& [text, quoted] : single)
        EXPECT_EQ(Quoted(text), quoted) << quoted;

    // Between double quotes a double quote and a backslash each get a
    // backslash before them.
    const std::pair<std::string, std::string> doubled[] = {
        {"", "\"\""},
        {"it's", "\"it's\""},
        {"say \"x\"", "\"say \\\"x\\\"\""},
        {"a\\b\n", "\"a\\\\b\\n\""},
    };
    for (const auto& [text, quoted] : doubled)
        EXPECT_EQ(Quoted(text, '"'), quoted) << quoted;

    // A limit cuts the text as VisibleText does, inside the quotes.
    EXPECT_EQ(Quoted("abcdef", '\'', 3), "'abc...'");
    EXPECT_EQ(Quoted("abc", '\'', 3), "'abc'");
    EXPECT_EQ(Quoted("a\"b\"c", '"', 2), "\"a\\\"...\"");
}

TEST(IgnoringCase, AsciiLettersOnly)
{
    struct Case
    {
        std::string text;
        std::string other;
        bool equal;
        bool starts;
        bool ends;
    };
    const std::vector<Case> cases{
        {"annotations.XML", "xml", false, false, true},
        {"MT-CO1", "mt-", false, true, false},
        {"Rpl13", "RPL", false, true, false},
        {".FoFn", ".fofn", true, true, true},
        {"", "", true, true, true},
        {"ab", "abc", false, false, false},
        // Beyond ASCII nothing is folded: the bytes must match.
        {"\xc3\x84", "\xc3\xa4", false, false, false},
        {"a-b", "A_B", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " / " + c.other);
        EXPECT_EQ(EqualsIgnoringCase(c.text, c.other), c.equal);
        EXPECT_EQ(StartsWithIgnoringCase(c.text, c.other), c.starts);
        EXPECT_EQ(EndsWithIgnoringCase(c.text, c.other), c.ends);
    }
    EXPECT_EQ(AsciiLowercase("StRing-42 \xc3\x84"), "string-42 \xc3\x84");
    EXPECT_EQ(AsciiLower('Z'), 'z');
    EXPECT_EQ(AsciiLower('['), '[');
}

TEST(ResolveThreadCount, ZeroMeansAllProcessorsAndRequestsAreCapped)
{
    EXPECT_EQ(ResolveThreadCount(0, 8), 8u);
    EXPECT_EQ(ResolveThreadCount(4, 8), 4u);
    EXPECT_EQ(ResolveThreadCount(16, 8), 8u);
    EXPECT_EQ(ResolveThreadCount(0, 0), 1u);
    EXPECT_EQ(ResolveThreadCount(5, 0), 5u);
    EXPECT_GE(ResolveThreadCount(0), 1u);
}

// A command shown in a message runs as typed: bash reads every word back as
// the bytes it was, whatever they hold; plain words stay as they are.
TEST(ShellCommand, BashReadsEveryWordBack)
{
    EXPECT_EQ(ShellCommand({"tarsel", "index", "out/ann.gtf"}), "tarsel index out/ann.gtf");
    EXPECT_EQ(ShellCommand({"cat", "my file"}), "cat 'my file'");
    const std::string words[] = {"a b",      "it's",    "",  "-x",    "$HOME", "a\tb",    "a\nb",
                                 "\xff\x01", "back\\'", "*", "\"q\"", "é ü",   "a'\x7f'b"};
    for (const std::string& word : words) {
        const std::string command = ShellCommand({"printf", "%s|", word});
        const Helvix::Testing::ScratchDir dir;
        const std::string script = dir.Write("script", command + "\n");
        FILE* shell = ::popen(("bash " + script).c_str(), "r");
        ASSERT_NE(shell, nullptr);
        std::string got;
        for (int c; (c = std::fgetc(shell)) != EOF;)
            got += static_cast<char>(c);
        EXPECT_EQ(::pclose(shell), 0) << command;
        EXPECT_EQ(got, word + "|") << command;
    }
}
