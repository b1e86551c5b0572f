/*
 * Pins the exact text that tags become in a SAM line and the tags that such text becomes again.
 * Tables of single fields go through Encode and Decode, and further tests cover whole maps,
 * repeated names and a round trip. Tags are compared with their type and modifier, so a right
 * value in the wrong integer width fails. Error messages are compared word for word, except for
 * malformed plain numbers, where the boost exception type is checked.
 */
#include "ErrorText.h"

#include <hxbam/bam/record/SamTagFormat.h>

#include <boost/lexical_cast.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Helvix::BAM;
using Helvix::Testing::ErrorText;

namespace {

const std::string SamTagPrefix{"[hxbam] SAM tag ERROR: "};

// Decodes text that should hold one field and returns its tag. EXPECT does not stop the test, so
// an empty map has to be answered with a null Tag before begin() is dereferenced.
Tag Only(const std::string& text)
{
    const auto tags = SamTagFormat::Decode(text);
    EXPECT_EQ(tags.size(), 1U) << text;
    return tags.empty() ? Tag{} : tags.begin()->second;
}

}  // namespace

TEST(SamTagFormat, EncodesOneField)
{
    // Plain integers are written as i, signed or not, while arrays keep a letter for their element
    // type. Floats get six significant digits, so 1234567 becomes 1.23457e+06. A null tag gives no
    // text, not even its name.
    const std::vector<std::pair<Tag, std::string>> cases{
        {Tag{std::int32_t{-5}}, "NM:i:-5"},
        {Tag{std::uint8_t{200}}, "NM:i:200"},
        {Tag{std::int8_t{65}, TagModifier::ASCII_CHAR}, "NM:A:A"},
        {Tag{0.5F}, "NM:f:0.5"},
        {Tag{1234567.0F}, "NM:f:1.23457e+06"},
        {Tag("1AE3", TagModifier::HEX_STRING), "NM:H:1AE3"},
        {Tag{"1AE3"}, "NM:Z:1AE3"},
        {Tag{""}, "NM:Z:"},
        {(Tag{std::vector<std::int16_t>{}}), "NM:B:s"},
        {(Tag{std::vector<std::uint8_t>{7}}), "NM:B:C,7"},
        {(Tag{std::vector<std::int8_t>{-1, 0}}), "NM:B:c,-1,0"},
        {(Tag{std::vector<std::uint32_t>{4294967295U}}), "NM:B:I,4294967295"},
        {(Tag{std::vector<float>{0.5F, 1e-7F}}), "NM:B:f,0.5,1e-07"},
        {Tag{}, ""},
    };
    for (const auto& [tag, text] : cases) {
        EXPECT_EQ(SamTagFormat::Encode("NM", tag), text);
    }
}

TEST(SamTagFormat, EncodeErrors)
{
    // A null tag under a valid name encodes to empty text, so these errors show that the name is
    // checked even when there is nothing to write.
    for (const std::string name : {"X", "XYZ", ""}) {
        EXPECT_EQ(ErrorText([&] { SamTagFormat::Encode(name, Tag{}); }),
                  SamTagPrefix + "malformed tag name: " + name);
    }
    // Character 10 is not printable. The message carries the prefix of Tag, not that of
    // SamTagFormat.
    EXPECT_EQ(ErrorText([] {
                  SamTagFormat::Encode("NM", Tag{std::int8_t{10}, TagModifier::ASCII_CHAR});
              }),
              "[hxbam] tag ERROR: char is outside valid ASCII range");
}

TEST(SamTagFormat, EncodesAMapInNameOrder)
{
    // The null zz adds no text, but the tab before it is still written.
    const TagMap tags{{"NM", Tag{std::uint8_t{1}}}, {"RG", Tag{"a"}}, {"zz", Tag{}}};
    EXPECT_EQ(SamTagFormat::Encode(tags), "NM:i:1\tRG:Z:a\t");
    const TagMap ordered{{"zm", Tag{std::int32_t{1}}}, {"RG", Tag{"x"}}};
    EXPECT_EQ(SamTagFormat::Encode(ordered), "RG:Z:x\tzm:i:1");
}

TEST(SamTagFormat, DecodesIntegersToTheNarrowestType)
{
    const std::vector<std::pair<std::string, Tag>> cases{
        {"XX:i:-128", Tag{std::int8_t{-128}}},
        {"XX:i:-0", Tag{std::int8_t{0}}},
        {"XX:i:-129", Tag{std::int16_t{-129}}},
        {"XX:i:-32769", Tag{std::int32_t{-32769}}},
        {"XX:i:-2147483648", Tag{std::int32_t{-2147483647 - 1}}},
        {"XX:i:255", Tag{std::uint8_t{255}}},
        {"XX:i:256", Tag{std::uint16_t{256}}},
        {"XX:i:65536", Tag{std::uint32_t{65536}}},
        {"XX:i:+7", Tag{std::uint8_t{7}}},
        {"XX:c:5", Tag{std::uint8_t{5}}},
        {"XX:I:4294967295", Tag{std::uint32_t{4294967295U}}},
    };
    for (const auto& [text, tag] : cases) {
        EXPECT_EQ(Only(text), tag) << text;
    }
    for (const std::string text : {"XX:i:4294967296", "XX:i:-2147483649", "XX:i:1.5", "XX:i: 5",
                                   "XX:i:5 ", "XX:i:0x10", "XX:f:1e", "XX:f:abc"}) {
        EXPECT_THROW(SamTagFormat::Decode(text), boost::bad_lexical_cast) << text;
    }
}

TEST(SamTagFormat, DecodesOtherTypes)
{
    // Encode writes 1234567 as this same text, so a float needing more than six digits does not
    // come back unchanged.
    EXPECT_EQ(Only("XX:f:1.23457e+06"), Tag{1234570.0F});
    EXPECT_EQ(Only("XX:Z:a:b"), Tag{"a:b"});
    EXPECT_EQ(Only("XX:A:hello"), Tag(std::int8_t{'h'}, TagModifier::ASCII_CHAR));
    EXPECT_EQ(Only("XX:H:1AE3"), Tag("1AE3", TagModifier::HEX_STRING));
    // Empty texts are valid values.
    EXPECT_EQ(Only("XX:Z:"), Tag{""});
    EXPECT_EQ(Only("XX:H:"), Tag("", TagModifier::HEX_STRING));
    EXPECT_EQ(Only("XX:B:s"), (Tag{std::vector<std::int16_t>{}}));
    // The outer parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(Only("XX:B:C,16,8,9"), (Tag{std::vector<std::uint8_t>{16, 8, 9}}));
    EXPECT_EQ(Only("XX:B:c,-128,+127"), (Tag{std::vector<std::int8_t>{-128, 127}}));
    EXPECT_EQ(Only("XX:B:I,4294967295"), (Tag{std::vector<std::uint32_t>{4294967295U}}));
    EXPECT_EQ(Only("XX:B:f,0.5,-2,1e3"), (Tag{std::vector<float>{0.5F, -2.0F, 1000.0F}}));
    EXPECT_TRUE(SamTagFormat::Decode("\t\tXX:i:1\t\tYY:i:2\t").size() == 2);
    // Unlike empty Z and H text, an empty number yields neither a tag nor an error.
    EXPECT_TRUE(SamTagFormat::Decode("XX:i:").empty());
}

TEST(SamTagFormat, RefusesArrayElementsThatAreNoDecimalOfTheType)
{
    // Each text is paired with the element the message must quote. Elements end at commas, so
    // "1,,2" and a trailing comma each yield an empty one. A single plus sign is accepted in
    // arrays, as +127 shows above, but two are not.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"XX:B:C,0x10", "'0x10'"}, {"XX:B:C,256", "'256'"}, {"XX:B:c,200", "'200'"},
        {"XX:B:C,-1", "'-1'"},     {"XX:B:S,1,,2", "''"},   {"XX:B:S,1,", "''"},
        {"XX:B:i,1 ", "'1 '"},     {"XX:B:i, 1", "' 1'"},   {"XX:B:i,++1", "'++1'"},
        {"XX:B:f,x", "'x'"},       {"XX:B:C;1", "';1'"},    {"XX:B:C,", "''"},
    };
    for (const auto& [text, element] : cases) {
        EXPECT_EQ(ErrorText([&] { SamTagFormat::Decode(text); }),
                  SamTagPrefix + "malformed array element for tag 'XX': " + element)
            << text;
    }
}

TEST(SamTagFormat, DecodeErrors)
{
    EXPECT_EQ(ErrorText([] { SamTagFormat::Decode("XX:Q:1"); }),
              SamTagPrefix + "unsupported tag-type encountered for tag 'XX': Q");
    EXPECT_EQ(ErrorText([] { SamTagFormat::Decode("XX:B:Z1"); }),
              SamTagPrefix + "unsupported array-tag-type encountered for tag 'XX': Z");
}

TEST(SamTagFormat, LastFieldWinsAndModifiersFollowATypes)
{
    // A later field replaces the value, but the modifier from an earlier H or A stays when the
    // later type brings none: H:ab then Z:cd leaves cd marked as a hex string.
    auto tags = SamTagFormat::Decode("XX:H:ab\tXX:Z:cd");
    EXPECT_EQ(tags.at("XX"), Tag("cd", TagModifier::HEX_STRING));
    tags = SamTagFormat::Decode("XX:Z:cd\tXX:H:ab");
    EXPECT_EQ(tags.at("XX"), Tag("ab", TagModifier::HEX_STRING));
    tags = SamTagFormat::Decode("XX:H:ab\tXX:B:C,1\tYY:A:q\tYY:i:7");
    EXPECT_EQ(tags.at("XX"), Tag{std::vector<std::uint8_t>{1}}.Modifier(TagModifier::HEX_STRING));
    EXPECT_EQ(tags.at("YY"), Tag{std::uint8_t{7}}.Modifier(TagModifier::ASCII_CHAR));
}

TEST(SamTagFormat, RoundTripsEveryType)
{
    // Decode picks integer types by value, so each integer here must already have its narrowest
    // type to compare equal. 70000 exceeds uint16 and stays uint32, whereas an int32 of 5 would
    // return as uint8.
    const TagMap tags{
        {"ca", Tag(std::int8_t{'q'}, TagModifier::ASCII_CHAR)},
        {"ci", Tag{std::int8_t{-3}}},
        {"uc", Tag{std::uint8_t{250}}},
        {"si", Tag{std::int16_t{-300}}},
        {"us", Tag{std::uint16_t{60000}}},
        {"ii", Tag{std::int32_t{-70000}}},
        {"ui", Tag{std::uint32_t{70000}}},
        {"fl", Tag{0.25F}},
        {"zz", Tag{"text with spaces"}},
        {"hx", Tag("0A1B", TagModifier::HEX_STRING)},
        {"b1", (Tag{std::vector<std::int8_t>{-128, 127}})},
        {"b2", (Tag{std::vector<std::uint8_t>{0, 255}})},
        {"b3", (Tag{std::vector<std::int16_t>{-32768, 32767}})},
        {"b4", (Tag{std::vector<std::uint16_t>{0, 65535}})},
        {"b5", (Tag{std::vector<std::int32_t>{-2147483647 - 1, 2147483647}})},
        {"b6", (Tag{std::vector<std::uint32_t>{0, 4294967295U}})},
        {"b7", (Tag{std::vector<float>{-1.5F, 0.125F}})},
    };
    EXPECT_EQ(SamTagFormat::Decode(SamTagFormat::Encode(tags)), tags);
}
