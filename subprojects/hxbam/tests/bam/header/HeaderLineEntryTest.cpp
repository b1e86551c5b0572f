/*
 * Checks how single @SQ and @PG lines are turned into SequenceInfo and ProgramInfo objects and
 * written back. Both types read fields the same way, by position and without checking the line's
 * type, and put unknown tags into a map of custom tags. Writing uses a fixed tag order and refuses
 * characters that would split a line or field. The tests pin that order, the exact error texts and
 * the cases where a written line does not read back to the same object.
 */
#include "ErrorText.h"

#include <hxbam/bam/header/ProgramInfo.h>
#include <hxbam/bam/header/SequenceInfo.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace Helvix::BAM;
using Helvix::Testing::ErrorText;

TEST(SequenceInfo, ReadsAndWritesAnSqLine)
{
    const SequenceInfo sequence = SequenceInfo::FromSam("@SQ\tSN:chr1\tLN:42");
    EXPECT_EQ(sequence.Name(), "chr1");
    EXPECT_EQ(sequence.Length(), "42");
    EXPECT_TRUE(sequence.CustomTags().empty());
    EXPECT_EQ(sequence.ToSam(), "@SQ\tSN:chr1\tLN:42");

    // Known tags are put into the writer's order whatever their order in the line; custom tags
    // follow, sorted by name as the map keeps them. The empty XY is written because it is in the
    // map, whereas empty known tags are left out. A colon inside a value, as in file:x.fa, belongs
    // to the value.
    const SequenceInfo full = SequenceInfo::FromSam(
        "@SQ\tZZ:1\tUR:file:x.fa\tSP:human\tM5:abc\tAS:hg38\tLN:7\tSN:c\tAA:2\tXY:");
    EXPECT_EQ(full.ToSam(),
              "@SQ\tSN:c\tLN:7\tAS:hg38\tM5:abc\tSP:human\tUR:file:x.fa\tAA:2\tXY:\tZZ:1");
    EXPECT_EQ(SequenceInfo::ToSam(full), full.ToSam());
    // SN is the exception among the known tags: it is written even when empty, as ID is for a
    // program.
    EXPECT_EQ(SequenceInfo{}.ToSam(), "@SQ\tSN:");
}

TEST(ProgramInfo, WritesKnownTagsInItsOwnOrder)
{
    const ProgramInfo program = ProgramInfo::FromSam("@PG\tPN:tool\tID:p1\tVN:1.0\tCL:run it");
    EXPECT_EQ(program.ToSam(), "@PG\tID:p1\tPN:tool\tVN:1.0\tCL:run it");
    EXPECT_EQ(ProgramInfo::FromSam("@PG\tCL:c\tPP:p0\tDS:d\tVN:v\tPN:n\tID:i\tQQ:q").ToSam(),
              "@PG\tID:i\tPN:n\tVN:v\tDS:d\tPP:p0\tCL:c\tQQ:q");
    EXPECT_EQ(ProgramInfo{}.ToSam(), "@PG\tID:");
    EXPECT_TRUE(ProgramInfo{"x"}.IsValid());
    EXPECT_FALSE(ProgramInfo{}.IsValid());
}

TEST(SequenceInfo, ReadsFieldsAsTheyStand)
{
    // The first two characters of a field are the tag, the third is skipped whatever it is, and
    // the rest is the value. That is why SN=chr1 reads like SN:chr1 and a:b keeps its colon.
    EXPECT_EQ(SequenceInfo::FromSam("@SQ\tSN=chr1").Name(), "chr1");
    EXPECT_EQ(ProgramInfo::FromSam("@PG\tID:a:b").Id(), "a:b");
    EXPECT_EQ(SequenceInfo::FromSam("@SQ\tSN:x\tSN:y").Name(), "y");
    // One tab at the end adds no empty field, though an empty field between two tabs is an error.
    EXPECT_EQ(SequenceInfo::FromSam("@SQ\tSN:x\t"), SequenceInfo::FromSam("@SQ\tSN:x"));
    EXPECT_EQ(SequenceInfo::FromSam("@SQ\t"), SequenceInfo{});
    // The first four characters are passed over unread, so the caller has to choose the right type
    // for the line.
    EXPECT_EQ(SequenceInfo::FromSam("XXXXSN:x").Name(), "x");
    EXPECT_EQ(SequenceInfo::FromSam("@SQ\tSN: x ").Name(), " x ");
}

TEST(SequenceInfo, RefusesFieldsShorterThanATag)
{
    // The cases are an empty field, a field of one character and a line too short to hold its four
    // leading characters. The message shows tabs as \t, so that an empty field can be seen.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"@SQ\tSN:x\t\tLN:5",
         "[hxbam] BAM header ERROR: malformed field '' (expected TAG:value):\n"
         "  line: @SQ\\tSN:x\\t\\tLN:5"},
        {"@SQ\tX",
         "[hxbam] BAM header ERROR: malformed field 'X' (expected TAG:value):\n"
         "  line: @SQ\\tX"},
        {"@SQ", "[hxbam] BAM header ERROR: line too short for a header line:\n  line: @SQ"},
    };
    for (const auto& [line, message] : cases) {
        EXPECT_EQ(ErrorText<std::out_of_range>([&] { SequenceInfo::FromSam(line); }), message);
        EXPECT_EQ(ErrorText<std::out_of_range>([&] { ProgramInfo::FromSam(line); }), message);
    }
}

TEST(SequenceInfo, ValidLengthsAsStrtolReadsThem)
{
    // strtol reads as far as the digits go, so 12abc counts as 12, a leading space is skipped and
    // an empty length counts as 0. The upper limit is that of a signed 32-bit integer: 2147483647
    // passes and one more does not. A number too large for strtol comes back as its largest value
    // and fails as well.
    const std::vector<std::pair<std::string, bool>> cases{
        {"", true},      {"-1", false}, {"2147483647", true}, {"2147483648", false},
        {"12abc", true}, {"0", true},   {" 5", true},         {"99999999999999999999", false},
    };
    for (const auto& [length, valid] : cases)
        EXPECT_EQ(SequenceInfo("x", length).IsValid(), valid) << length;
    EXPECT_FALSE(SequenceInfo("", "5").IsValid());
}

TEST(SequenceInfo, CustomTagsOfOtherLengthsAreWrittenButNotReadBack)
{
    SequenceInfo sequence{"c", "1"};
    // Written as ABC:v, the field reads back with AB as its tag; C is skipped as the separator,
    // and :v is left as the value.
    sequence.CustomTags({{"ABC", "v"}});
    EXPECT_EQ(sequence.ToSam(), "@SQ\tSN:c\tLN:1\tABC:v");
    EXPECT_EQ(SequenceInfo::FromSam(sequence.ToSam()).CustomTags(),
              (std::map<std::string, std::string>{{"AB", ":v"}}));
}

TEST(SequenceInfo, RefusesValuesThatWouldBreakTheLine)
{
    // One value for each refused character: tab, line feed, carriage return and NUL. The length 3
    // keeps the text after the NUL in the string. The setters accept all four, and the error comes
    // from ToSam.
    for (const std::string& bad :
         std::vector<std::string>{"a\tLN:9", "a\n@SQ\tSN:b", "a\r", std::string{"a\0b", 3}}) {
        SequenceInfo sequence{"c", "1"};
        sequence.Species(bad);
        EXPECT_TRUE(ErrorText([&] { sequence.ToSam(); })
                        .starts_with("[hxbam] BAM header ERROR: value of SP contains a tab, a "
                                     "carriage return, a line feed or a NUL character"))
            << ErrorText([&] { sequence.ToSam(); });
        ProgramInfo program{"p"};
        program.CommandLine(bad);
        EXPECT_NE(ErrorText([&] { program.ToSam(); }), "no error");
    }
    SequenceInfo tagged{"c", "1"};
    // Custom tag names are checked like values, since a tab in a name would split the field just
    // the same.
    tagged.CustomTags({{"X\tY", "v"}});
    EXPECT_EQ(ErrorText([&] { tagged.ToSam(); }),
              "[hxbam] BAM header ERROR: tag name 'X\\tY' contains a tab, a carriage return, a "
              "line feed or a NUL character, which would break the header line:\n  text: X\\tY");
    SequenceInfo named{"a\nb", "1"};
    EXPECT_EQ(ErrorText([&] { named.ToSam(); }),
              "[hxbam] BAM header ERROR: value of SN contains a tab, a carriage return, a line "
              "feed or a NUL character, which would break the header line:\n  text: a\\nb");
}
