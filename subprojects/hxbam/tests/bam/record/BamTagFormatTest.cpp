/*
 * Pins the binary form of BAM tags in both directions. TypeCode picks the type letter, ToRawData
 * writes the value bytes, and Encode joins name, letter and bytes for a whole TagMap in name
 * order. Decode turns such a block back into a map, and FromRawData reads one value starting at
 * its type letter, without the name. The last test feeds cut and damaged blocks to both readers
 * and expects the same message from each.
 */
#include "ErrorText.h"

#include <hxbam/bam/record/BamTagFormat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace Helvix::BAM;
using Helvix::Testing::ErrorText;

namespace {

const std::string TagFormatPrefix{"[hxbam] BAM tag format ERROR: "};

// Gives one byte per character, zero bytes included, provided the string was built with an
// explicit length; a plain literal would stop at its first zero.
std::vector<std::uint8_t> TagBytes(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace

TEST(BamTagFormat, TypeCodes)
{
    // Any integer width may stand for a character as long as its value is printable: 126 is
    // accepted, while 127, the space (32) and -1 are refused.
    EXPECT_EQ(BamTagFormat::TypeCode(Tag{std::uint8_t{65}}, TagModifier::ASCII_CHAR), 'A');
    EXPECT_EQ(BamTagFormat::TypeCode(Tag{std::int32_t{126}}, TagModifier::ASCII_CHAR), 'A');
    for (const std::int32_t value : {127, 32, -1}) {
        EXPECT_EQ(ErrorText([&] { BamTagFormat::TypeCode(Tag{value}, TagModifier::ASCII_CHAR); }),
                  TagFormatPrefix +
                      "invalid integer value for ASCII char, value: " + std::to_string(value));
    }
    // The number in the message stands for the type held by the tag, 7 for a float here and 0 for
    // an empty tag below.
    EXPECT_EQ(ErrorText([] { BamTagFormat::TypeCode(Tag{1.0F}, TagModifier::ASCII_CHAR); }),
              TagFormatPrefix + "tag-type not convertible to ASCII, tag-type: 7");
    // The hex modifier counts whether it sits on the tag or is passed beside it; without either,
    // the same text is a plain 'Z' string.
    EXPECT_EQ(BamTagFormat::TypeCode(Tag("ab", TagModifier::HEX_STRING)), 'H');
    EXPECT_EQ(BamTagFormat::TypeCode(Tag{"ab"}, TagModifier::HEX_STRING), 'H');
    EXPECT_EQ(BamTagFormat::TypeCode(Tag{"ab"}), 'Z');
    EXPECT_EQ(ErrorText([] { BamTagFormat::TypeCode(Tag{}); }),
              TagFormatPrefix + "unsupported tag-type encountered: 0");
    const std::vector<std::pair<Tag, char>> plain{
        {Tag{std::int8_t{1}}, 'c'},
        {Tag{std::uint8_t{1}}, 'C'},
        {Tag{std::int16_t{1}}, 's'},
        {Tag{std::uint16_t{1}}, 'S'},
        {Tag{std::int32_t{1}}, 'i'},
        {Tag{std::uint32_t{1}}, 'I'},
        {Tag{1.0F}, 'f'},
        {(Tag{std::vector<float>{}}), 'B'},
    };
    for (const auto& [tag, code] : plain) {
        EXPECT_EQ(BamTagFormat::TypeCode(tag), code);
    }
}

TEST(BamTagFormat, RawData)
{
    // Text is closed by a zero byte, which the reader needs to find its end.
    EXPECT_EQ(BamTagFormat::ToRawData(Tag{"ab"}), (std::vector<std::uint8_t>{'a', 'b', 0}));
    // Numbers are little-endian: -2 is 0xFFFE in 16 bits, so FE comes first.
    EXPECT_EQ(BamTagFormat::ToRawData(Tag{std::int16_t{-2}}),
              (std::vector<std::uint8_t>{0xFE, 0xFF}));
    const auto floats = BamTagFormat::ToRawData(Tag{std::vector<float>{1.0F, 2.0F}});
    ASSERT_EQ(floats.size(), 13U);
    EXPECT_EQ(std::vector<std::uint8_t>(floats.begin(), floats.begin() + 5),
              (std::vector<std::uint8_t>{'f', 2, 0, 0, 0}));
    EXPECT_EQ(BamTagFormat::ToRawData(Tag{std::uint8_t{66}}, TagModifier::ASCII_CHAR),
              (std::vector<std::uint8_t>{66}));
    EXPECT_EQ(BamTagFormat::ToRawData(Tag{std::vector<std::uint16_t>{}}),
              (std::vector<std::uint8_t>{'S', 0, 0, 0, 0}));
    EXPECT_EQ(ErrorText([] { BamTagFormat::ToRawData(Tag{}); }),
              TagFormatPrefix + "unsupported tag-type encountered: 0");
}

TEST(BamTagFormat, EncodesInNameOrder)
{
    // The map is listed with zz first, yet RG is written first, because 'R' sorts before 'z'.
    const TagMap tags{{"zz", Tag{std::int32_t{1}}}, {"RG", Tag{"x"}}};
    EXPECT_EQ(BamTagFormat::Encode(tags),
              (std::vector<std::uint8_t>{'R', 'G', 'Z', 'x', 0, 'z', 'z', 'i', 1, 0, 0, 0}));
    // An empty tag is left out of the block, although ToRawData refuses one. The name is checked
    // even so: NMX is refused with an empty value too.
    EXPECT_TRUE(BamTagFormat::Encode(TagMap{{"NM", Tag{}}}).empty());
    EXPECT_EQ(ErrorText([] {
                  BamTagFormat::Encode(TagMap{{"NMX", Tag{}}});
              }),
              TagFormatPrefix + "tag name (NMX) must have 2 characters only");
}

TEST(BamTagFormat, DecodeOfEncodeGivesTheMapBack)
{
    // Several values show a wrong width or sign at once: 250 read as signed would be -6, 60000
    // would be -5536, and -70000 does not fit 16 bits. Empty text and an empty array must survive
    // as well.
    const TagMap tags{
        {"ca", Tag(std::int8_t{'q'}, TagModifier::ASCII_CHAR)},
        {"ci", Tag{std::int8_t{-3}}},
        {"uc", Tag{std::uint8_t{250}}},
        {"si", Tag{std::int16_t{-300}}},
        {"us", Tag{std::uint16_t{60000}}},
        {"ii", Tag{std::int32_t{-70000}}},
        {"ui", Tag{std::uint32_t{70000}}},
        {"fl", Tag{0.25F}},
        {"zz", Tag{"text"}},
        {"ze", Tag{""}},
        {"hx", Tag("0A1B", TagModifier::HEX_STRING)},
        {"b1", (Tag{std::vector<std::int8_t>{-128, 127}})},
        {"b2", (Tag{std::vector<std::uint8_t>{}})},
        {"b3", (Tag{std::vector<std::int16_t>{-32768, 32767}})},
        {"b4", (Tag{std::vector<std::uint16_t>{0, 65535}})},
        {"b5", (Tag{std::vector<std::int32_t>{-2147483647 - 1, 2147483647}})},
        {"b6", (Tag{std::vector<std::uint32_t>{0, 4294967295U}})},
        {"b7", (Tag{std::vector<float>{-1.5F, 0.125F}})},
    };
    auto expected = tags;
    // A character comes back as one unsigned byte, whatever its width was.
    expected.at("ca") = Tag{std::uint8_t{'q'}}.Modifier(TagModifier::ASCII_CHAR);
    EXPECT_EQ(BamTagFormat::Decode(BamTagFormat::Encode(tags)), expected);
}

TEST(BamTagFormat, DecodeReadsLowerCaseAAndKeepsTheLastOfAName)
{
    // The type letter 'a' is read like 'A'.
    EXPECT_EQ(BamTagFormat::Decode(TagBytes("XXaQ")).at("XX"),
              Tag{std::uint8_t{'Q'}}.Modifier(TagModifier::ASCII_CHAR));
    // When a name occurs twice the later item wins, so 2 replaces 1 without an error.
    const auto twice = BamTagFormat::Decode(TagBytes(std::string{"XXC\x01XXC\x02", 8}));
    EXPECT_EQ(twice.at("XX"), Tag{std::uint8_t{2}});
    EXPECT_EQ(BamTagFormat::FromRawData(std::vector<std::uint8_t>{'B', 'S', 0, 0, 0, 0}),
              (Tag{std::vector<std::uint16_t>{}}));
}

// Blocks cut or damaged anywhere: every one is refused with its reason,
// and nothing is read past the block (the sanitizers see to that).
TEST(BamTagFormat, RefusesDamagedBlocks)
{
    const std::string truncated{TagFormatPrefix + "truncated tag block"};
    // The cases cut a block after the name, after the type letter, inside a value, before the
    // closing zero of a text, inside the array count and inside the elements. The count 0x40000000
    // times four bytes is exactly 2^32, which 32-bit arithmetic would turn into 0 and so let pass.
    const std::vector<std::pair<std::string, std::string>> cases{
        {std::string{"XX"}, truncated},
        {std::string{"XXi\x01\x02", 5}, truncated},
        {std::string{"XXs\x01", 4}, truncated},
        {std::string{"XXc", 3}, truncated},
        {std::string{"XXZabc", 6}, truncated},
        {std::string{"XXB", 3}, truncated},
        {std::string{"XXBC\x02\x00", 6}, truncated},
        {std::string{"XXBC\x03\x00\x00\x00\x01\x02", 10}, truncated},
        // A count near 2^32 times 4 does not wrap round to a small size.
        {std::string{"XXBI\xff\xff\xff\xff\x01\x02\x03\x04", 12}, truncated},
        {std::string{"XXBI\x00\x00\x00\x40\x01\x02\x03\x04", 12}, truncated},
        {std::string{"XXQ\x01", 4}, TagFormatPrefix + "unsupported tag-type encountered: Q"},
        {std::string{"XXBZ\x01\x00\x00\x00\x01", 9},
         TagFormatPrefix + "unsupported array-tag-type encountered: Z"},
    };
    for (const auto& [block, message] : cases) {
        EXPECT_EQ(ErrorText([&] { BamTagFormat::Decode(TagBytes(block)); }), message)
            << block.size();
        // Dropping the two name bytes must not change the outcome. For the block that is only a
        // name nothing remains, and empty input also counts as truncated.
        EXPECT_EQ(ErrorText([&] { BamTagFormat::FromRawData(TagBytes(block.substr(2))); }), message)
            << block.size();
    }
}
