/*
 * Checks the variant that holds option values: which alternative a typed default is stored in, how
 * values convert, print and compare. Conversions accept different widths of one kind but refuse to
 * cross kinds, so signed, unsigned, floating, bool and text stay apart.
 */
#include "ErrorText.h"

#include <hxcopper/cli2/Option.h>
#include <hxcopper/cli2/OptionValue.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using namespace Helvix::CLI_v2;
using Helvix::Testing::ErrorText;

namespace {

std::string Streamed(const OptionValue& value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

}  // namespace

TEST(CliOptionValue, TypedDefaultsKeepTheirWidth)
{
    const Option option{"{}", int32_t{6}};
    ASSERT_TRUE(option.DefaultValue());
    // index() is the position of the alternative within OptionValue, so reordering those
    // alternatives breaks the numbers in this test even if behaviour stays the same.
    EXPECT_EQ(option.DefaultValue()->index(), 2u);
    EXPECT_EQ(OptionValueToInt(*option.DefaultValue()), 6);
    EXPECT_EQ(ErrorText<std::runtime_error>([&] { OptionValueToUInt(*option.DefaultValue()); }),
              "[hxcopper] command line option ERROR: cannot convert value to "
              "unsigned integer");

    // The definition text is not checked on construction, so "{}" will do although it has no
    // names.
    EXPECT_FALSE(Option{"{}"}.DefaultValue());
    EXPECT_EQ(Option("{}", true).DefaultValue()->index(), 9u);
    EXPECT_EQ(Option("{}", uint8_t{1}).DefaultValue()->index(), 4u);
    EXPECT_EQ(Option("{}", uint64_t{1}).DefaultValue()->index(), 7u);
    EXPECT_EQ(Option("{}", 1.5).DefaultValue()->index(), 8u);
    // A literal must become text, not the bool a pointer would convert to.
    EXPECT_EQ(Option("{}", "abc").DefaultValue()->index(), 10u);
    EXPECT_EQ(Option("{}", std::string{"abc"}).DefaultValue()->index(), 10u);
}

// 0.1f and 0.1 round to different doubles, so widening must keep the float's own value. It still
// prints as 0.1, because a stream shows six significant digits by default.
TEST(CliOptionValue, FloatDefaultIsWidenedExactly)
{
    const Option option{"{}", 0.1f};
    EXPECT_EQ(OptionValueToDouble(*option.DefaultValue()), static_cast<double>(0.1f));
    EXPECT_NE(OptionValueToDouble(*option.DefaultValue()), 0.1);
    EXPECT_EQ(Streamed(*option.DefaultValue()), "0.1");
}

TEST(CliOptionValue, ConversionsAreStrictByKind)
{
    const std::string prefix = "[hxcopper] command line option ERROR: cannot convert value to ";
    EXPECT_EQ(ErrorText<std::runtime_error>([] { OptionValueToString(OptionValue{int64_t{3}}); }),
              prefix + "string");
    EXPECT_EQ(ErrorText<std::runtime_error>([] { OptionValueToDouble(OptionValue{int64_t{3}}); }),
              prefix + "double");
    EXPECT_EQ(ErrorText<std::runtime_error>([] { OptionValueToInt(OptionValue{uint64_t{3}}); }),
              prefix + "integer");
    // Even a 1 is no bool, just as the text "3" below is no integer.
    EXPECT_EQ(ErrorText<std::runtime_error>([] { OptionValueToBool(OptionValue{int8_t{1}}); }),
              prefix + "bool");
    EXPECT_EQ(
        ErrorText<std::runtime_error>([] { OptionValueToInt(OptionValue{std::string{"3"}}); }),
        prefix + "integer");

    EXPECT_EQ(OptionValueToInt(OptionValue{int8_t{-5}}), -5);
    EXPECT_EQ(OptionValueToUInt(OptionValue{uint16_t{65535}}), 65535u);
    EXPECT_EQ(OptionValueToString(OptionValue{std::string{"x"}}), "x");
}

// Streaming is meant for reading and prints an int8_t as a number, while the plain text form
// treats it as a character: 65 gives "65" and "A".
TEST(CliOptionValue, StreamAndPlainForms)
{
    EXPECT_EQ(Streamed(OptionValue{int8_t{65}}), "65");
    EXPECT_EQ(OptionValuePlainText(OptionValue{int8_t{65}}), "A");
    EXPECT_EQ(Streamed(OptionValue{true}), "true");
    EXPECT_EQ(OptionValuePlainText(OptionValue{true}), "1");
    EXPECT_EQ(Streamed(OptionValue{1000000.0}), "1e+06");
    EXPECT_EQ(Streamed(OptionValue{std::string{"a b"}}), "a b");
    EXPECT_EQ(Streamed(OptionValue{uint64_t{18446744073709551615u}}), "18446744073709551615");
}

// Variants holding different alternatives are unequal before their values are compared. NaN fails
// even with the same alternative, as floating-point rules demand.
TEST(CliOptionValue, EqualityNeedsTheSameAlternative)
{
    EXPECT_FALSE(OptionValue{int32_t{3}} == OptionValue{int64_t{3}});
    EXPECT_FALSE(OptionValue{std::string{"3"}} == OptionValue{int32_t{3}});
    EXPECT_TRUE(OptionValue{int64_t{3}} == OptionValue{int64_t{3}});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(OptionValue{nan} == OptionValue{nan});
}
