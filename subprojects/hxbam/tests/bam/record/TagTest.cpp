/*
 * Pins how a Tag stores one value of a fixed set of types together with a modifier. The tests go
 * from construction and type queries through assignment, conversion, comparison and printing to
 * the memory estimate. Value and modifier are largely independent: constructors check the pair,
 * but later changes to either do not. Integer conversions check the range and raise boost
 * exceptions, while conversions from an unsuitable type raise the tag's own error or
 * std::bad_variant_access.
 */
#include "ErrorText.h"

#include <hxbam/bam/record/Tag.h>

#include <boost/numeric/conversion/cast.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

using namespace Helvix::BAM;
using Helvix::Testing::ErrorText;

namespace {

std::string Printed(const Tag& tag)
{
    std::ostringstream out;
    out << tag;
    return out.str();
}

const std::string TagPrefix{"[hxbam] tag ERROR: "};

}  // namespace

TEST(Tag, DefaultHoldsNothing)
{
    const Tag tag;
    EXPECT_TRUE(tag.IsNull());
    EXPECT_EQ(tag.Typename(), "none");
    EXPECT_EQ(Printed(tag), "");
    // An empty tag already counts 44 bytes, the base to which MemoryEstimate adds heap storage.
    EXPECT_EQ(tag.EstimatedBytesUsed(), 44U);
    EXPECT_EQ(tag, Tag{});
    EXPECT_EQ(tag.Modifier(), TagModifier::NONE);
}

TEST(Tag, TypeTestsByAlternative)
{
    // The checks below use the enumerator's number: 1 to 6 are integers, 7 is the float, 9 to 14
    // are integer arrays, and odd numbers among the integers and integer arrays are signed.
    // Inserting an enumerator in between would shift these ranges.
    const std::vector<std::pair<Tag, TagDataType>> cases{
        {Tag{std::int8_t{1}}, TagDataType::INT8},
        {Tag{std::uint8_t{1}}, TagDataType::UINT8},
        {Tag{std::int16_t{1}}, TagDataType::INT16},
        {Tag{std::uint16_t{1}}, TagDataType::UINT16},
        {Tag{std::int32_t{1}}, TagDataType::INT32},
        {Tag{std::uint32_t{1}}, TagDataType::UINT32},
        {Tag{1.0F}, TagDataType::FLOAT},
        {Tag{"x"}, TagDataType::STRING},
        {(Tag{std::vector<std::int8_t>{}}), TagDataType::INT8_ARRAY},
        {(Tag{std::vector<std::uint8_t>{}}), TagDataType::UINT8_ARRAY},
        {(Tag{std::vector<std::int16_t>{}}), TagDataType::INT16_ARRAY},
        {(Tag{std::vector<std::uint16_t>{}}), TagDataType::UINT16_ARRAY},
        {(Tag{std::vector<std::int32_t>{}}), TagDataType::INT32_ARRAY},
        {(Tag{std::vector<std::uint32_t>{}}), TagDataType::UINT32_ARRAY},
        {(Tag{std::vector<float>{}}), TagDataType::FLOAT_ARRAY},
    };
    for (const auto& [tag, type] : cases) {
        const auto index = static_cast<int>(type);
        EXPECT_EQ(tag.Type(), type);
        EXPECT_EQ(tag.IsSignedInt(), index == 1 || index == 3 || index == 5) << index;
        EXPECT_EQ(tag.IsUnsignedInt(), index == 2 || index == 4 || index == 6) << index;
        EXPECT_EQ(tag.IsIntegral(), index >= 1 && index <= 6) << index;
        EXPECT_EQ(tag.IsNumeric(), index >= 1 && index <= 7) << index;
        EXPECT_EQ(tag.IsArray(), index >= 9) << index;
        EXPECT_EQ(tag.IsIntegralArray(), index >= 9 && index <= 14) << index;
        EXPECT_EQ(tag.IsSignedArray(), index == 9 || index == 11 || index == 13) << index;
        EXPECT_EQ(tag.IsUnsignedArray(), index == 10 || index == 12 || index == 14) << index;
        EXPECT_FALSE(tag.IsHexString());
    }
    // The modifier alone separates a hex string from plain text, as the unmarked "x" above is not
    // one.
    EXPECT_TRUE(Tag("ab", TagModifier::HEX_STRING).IsHexString());
}

TEST(Tag, ModifierConstructorsRefuseWrongPairs)
{
    EXPECT_EQ(ErrorText([] { Tag(std::int8_t{1}, TagModifier::HEX_STRING); }),
              TagPrefix +
                  "HEX_STRING is not a valid tag modifier for std::int8_t data. It is intended "
                  "for string-type data only.");
    EXPECT_EQ(ErrorText([] { Tag(std::string{"x"}, TagModifier::ASCII_CHAR); }),
              TagPrefix +
                  "ASCII_CHAR is not a valid tag modifier for string-type data. To construct an "
                  "ASCII char tag, use a single-quoted value (e.g. 'X' instead of \"X\")");
    // The modifier does not affect printing: the stream shows the number 65, and only ToAscii
    // gives the letter.
    const Tag a{std::int8_t{65}, TagModifier::ASCII_CHAR};
    EXPECT_EQ(a.ToAscii(), 'A');
    EXPECT_EQ(Printed(a), "65");
    EXPECT_EQ(a.Typename(), "std::int8_t");
}

TEST(Tag, NewValueKeepsTheModifier)
{
    Tag tag{std::int8_t{65}, TagModifier::ASCII_CHAR};
    // Assigning a bare value replaces the data only, so this string now carries ASCII_CHAR, a pair
    // the constructor refuses.
    tag = std::string{"text"};
    EXPECT_TRUE(tag.IsString());
    EXPECT_TRUE(tag.HasModifier(TagModifier::ASCII_CHAR));
    Tag number{std::int32_t{3}};
    // The setter does not check the pair either and accepts HEX_STRING on an integer.
    number.Modifier(TagModifier::HEX_STRING);
    EXPECT_TRUE(number.HasModifier(TagModifier::HEX_STRING));
    // Assigning a whole Tag replaces both.
    Tag copy;
    copy = number;
    EXPECT_EQ(copy, number);
}

TEST(Tag, CharacterViewIsPrintableAsciiOnly)
{
    // No ASCII_CHAR modifier is needed, and any integer width will do. The accepted range is 33 to
    // 126, so the space (32) and DEL (127) just outside it are refused.
    EXPECT_EQ(Tag{std::int32_t{126}}.ToAscii(), '~');
    EXPECT_EQ(Tag{std::uint8_t{33}}.ToAscii(), '!');
    for (const Tag& tag : {Tag{std::int32_t{127}}, Tag{std::int32_t{32}}, Tag{std::int8_t{-1}},
                           Tag{std::uint8_t{200}}}) {
        EXPECT_EQ(ErrorText([&] { tag.ToAscii(); }),
                  TagPrefix + "char is outside valid ASCII range");
    }
    EXPECT_EQ(ErrorText([] { Tag{1.0F}.ToAscii(); }), TagPrefix + "cannot convert float to ASCII");
    EXPECT_EQ(ErrorText([] { Tag{}.ToAscii(); }),
              TagPrefix + "cannot convert std::monostate to ASCII");
}

TEST(Tag, IntegerConversionsCheckTheRange)
{
    EXPECT_THROW(Tag{std::int8_t{-1}}.ToUInt32(), boost::numeric::negative_overflow);
    EXPECT_THROW(Tag{std::uint32_t{4294967295U}}.ToInt32(), boost::numeric::positive_overflow);
    // The value decides, not the width of the type: 127 in a uint16 fits an int8, while 128 is one
    // too many.
    EXPECT_EQ(Tag{std::uint16_t{127}}.ToInt8(), 127);
    EXPECT_THROW(Tag{std::uint16_t{128}}.ToInt8(), boost::numeric::positive_overflow);
    EXPECT_THROW(Tag{std::int32_t{-32769}}.ToInt16(), boost::numeric::negative_overflow);
    EXPECT_EQ(Tag{std::uint8_t{200}}.ToInt16(), 200);
    // ErrorText returns "no error" when nothing is thrown.
    EXPECT_EQ(ErrorText([] { Tag{std::uint8_t{1}}.ToUInt32(); }), "no error");
    // Range errors come from boost with its own text and without the tag prefix.
    EXPECT_EQ(ErrorText([] { Tag{std::int8_t{-1}}.ToUInt8(); }),
              "bad numeric conversion: negative overflow");

    // The message spells out the type names as libstdc++ has them, so this text depends on the
    // standard library in use.
    EXPECT_EQ(ErrorText([] { Tag{"x"}.ToUInt8(); }),
              TagPrefix +
                  "cannot convert type std::__cxx11::basic_string<char, std::char_traits<char>, "
                  "std::allocator<char> > to unsigned char");
    // A float is refused outright, not cut down to 1.
    EXPECT_EQ(ErrorText([] { Tag{1.5F}.ToInt32(); }),
              TagPrefix + "cannot convert type float to int");
    EXPECT_EQ(
        ErrorText([] { (Tag{std::vector<float>{}}).ToInt16(); }),
        TagPrefix + "cannot convert type std::vector<float, std::allocator<float> > to short");
}

TEST(Tag, NoConversionsBetweenOtherAlternatives)
{
    // Outside the integers a getter needs exactly the stored type: an int32 does not widen to
    // float, nor a uint8 array to uint16.
    EXPECT_THROW(Tag{std::int32_t{1}}.ToFloat(), std::bad_variant_access);
    EXPECT_THROW(Tag{std::vector<std::uint8_t>{1}}.ToUInt16Array(), std::bad_variant_access);
    EXPECT_EQ((Tag{std::vector<std::uint8_t>{1, 2}}.ToUInt8Array()),
              (std::vector<std::uint8_t>{1, 2}));
}

TEST(Tag, Equality)
{
    // The stored type is part of the value, so 5 as int8 differs from 5 as uint8.
    EXPECT_NE(Tag{std::int8_t{5}}, Tag{std::uint8_t{5}});
    EXPECT_NE(Tag{std::int32_t{5}}, Tag{std::uint8_t{5}});
    EXPECT_NE(Tag("ab", TagModifier::NONE), Tag("ab", TagModifier::HEX_STRING));
    const Tag nan{std::numeric_limits<float>::quiet_NaN()};
    // Floats compare by value, not by bytes: NaN differs even from itself, and 0.0 equals -0.0
    // below. A bytewise comparison would break both.
    EXPECT_NE(nan, nan);
    EXPECT_EQ(Tag{std::vector<float>{0.0F}}, (Tag{std::vector<float>{-0.0F}}));
    EXPECT_EQ((Tag{std::vector<std::int16_t>{1, 2}}), (Tag{std::vector<std::int16_t>{1, 2}}));
    EXPECT_NE((Tag{std::vector<std::int16_t>{1, 2}}), (Tag{std::vector<std::int16_t>{1}}));
}

TEST(Tag, Printing)
{
    EXPECT_EQ(Printed(Tag{std::vector<std::uint16_t>{1, 2, 3}}), "1,2,3");
    // Elements of one byte must print as numbers, not as characters.
    EXPECT_EQ(Printed(Tag{std::vector<std::int8_t>{-1, 0}}), "-1,0");
    // Floats print with the stream's default six significant digits.
    EXPECT_EQ(Printed(Tag{1234567.0F}), "1.23457e+06");
    EXPECT_EQ(Printed(Tag{0.0001F}), "0.0001");
    // An empty array prints the same empty text as a null tag, so printed text cannot tell them
    // apart.
    EXPECT_EQ(Printed(Tag{std::vector<float>{}}), "");
    EXPECT_EQ(Printed(Tag{std::int8_t{-128}}), "-128");
    EXPECT_EQ(Printed(Tag{std::uint32_t{4294967295U}}), "4294967295");
}

TEST(Tag, MemoryEstimate)
{
    // Fifteen characters fit in the string object itself under libstdc++, so nothing is added; the
    // sixteenth forces a heap buffer.
    EXPECT_EQ(Tag{std::string(15, 'x')}.EstimatedBytesUsed(), 44U);
    const Tag longText{std::string(16, 'x')};
    // The capacity is read from the tag because the library may reserve more than 16 characters.
    EXPECT_EQ(longText.EstimatedBytesUsed(),
              44U + std::get<std::string>(longText.Data()).capacity());
    std::vector<std::uint16_t> array;
    array.reserve(10);
    // Reserved space counts even without elements: 10 uint16 take 20 bytes, and 44 + 20 is 64. The
    // move matters, since a copy of the empty vector would not keep the reserved capacity.
    EXPECT_EQ(Tag{std::move(array)}.EstimatedBytesUsed(), 64U);
    EXPECT_EQ(Tag{1.0F}.EstimatedBytesUsed(), 44U);
}
