/*
 * Tests the way from a read group to its @RG header line and back. Reading accepts the fields in
 * any order, while writing uses one fixed order with custom tags at the end, so a line can change
 * on its first pass and is stable after that. Setters take any text; values that would break the
 * line are refused only when it is written.
 */
#include "ErrorText.h"

#include <hxbam/bam/header/ReadGroupInfo.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace Helvix::BAM;
using Helvix::Testing::ErrorText;

TEST(ReadGroupSamLine, DefaultReadGroup)
{
    // ID, PL, DS and PM are written even for a default object, with ID empty; the other fields
    // appear only when they have a value.
    EXPECT_EQ(ReadGroupInfo{}.ToSam(), "@RG\tID:\tPL:HELVIX\tDS:READTYPE=UNKNOWN\tPM:KOVRAN");
    EXPECT_EQ(ToSam(ReadGroupInfo{}), ReadGroupInfo{}.ToSam());
}

TEST(ReadGroupSamLine, ReadsFieldsAndWritesThemInItsOrder)
{
    // Two fields do not come back as they went in: the platform model DUV is read as MIRU and
    // written under that name, and the PL value is dropped for the fixed one.
    const ReadGroupInfo readGroup =
        ReadGroupInfo::FromSam("@RG\tID:abcd1234\tPU:m1\tSM:s1\tPM:DUV\tXY:z\tPL:OTHER");
    EXPECT_EQ(readGroup.Id(), "abcd1234");
    EXPECT_EQ(readGroup.MovieName(), "m1");
    EXPECT_EQ(readGroup.Sample(), "s1");
    EXPECT_EQ(readGroup.PlatformModel(), PlatformModel::MIRU);
    EXPECT_EQ(readGroup.CustomTags(), (std::map<std::string, std::string>{{"XY", "z"}}));
    EXPECT_EQ(readGroup.ToSam(),
              "@RG\tID:abcd1234\tPL:HELVIX\tDS:READTYPE=UNKNOWN\tPU:m1\tSM:s1\tPM:MIRU\tXY:z");

    // The first four characters are skipped unread, so "XXXX" does as well as the usual start.
    // Repeated DS fields add up, whereas for ID and AB the last one wins.
    const ReadGroupInfo all = ReadGroupInfo::FromSam(
        "XXXXSM:s\tPU:p\tPI:300\tPG:prog\tLB:lib\tKS:k\tFO:f\tDT:2024\tCN:c\tID:x/1--2\t"
        "DS:READTYPE=CCS\tDS:BINDINGKIT=b\tPM:QJ\tAB:1\tAB:2\tID:y");
    EXPECT_EQ(all.ToSam(),
              "@RG\tID:y\tPL:HELVIX\tDS:READTYPE=CCS;BINDINGKIT=b\tCN:c\tDT:2024\tFO:f\tKS:k\t"
              "LB:lib\tPG:prog\tPI:300\tPU:p\tSM:s\tPM:QJ\tAB:2");
    // The later "y" replaced "x/1--2", and the barcodes 1 and 2 went with it.
    EXPECT_FALSE(all.Barcodes());
}

TEST(ReadGroupSamLine, EdgesOfTheLine)
{
    EXPECT_EQ(ReadGroupInfo::FromSam("@RG\t"), ReadGroupInfo{});
    EXPECT_EQ(ReadGroupInfo::FromSam("@RG\tID:").Id(), "");
    EXPECT_EQ(ReadGroupInfo::FromSam("@RG\tID:a\t").Id(), "a");

    // The line needs its four leading characters and each field its two letters and colon. A tab
    // at the very end is accepted, but an empty field between two tabs is not.
    const std::vector<std::string> outOfRange{"@RG", "@RG\tID", "@RG\tID:a\t\tSM:b"};
    for (const std::string& line : outOfRange)
        EXPECT_NE(ErrorText<std::out_of_range>([&] { ReadGroupInfo::FromSam(line); }), "no error")
            << line;
    EXPECT_EQ(ErrorText([] { ReadGroupInfo::FromSam("@RG\tID:a\tPM:kovran"); }),
              "[hxbam] read group ERROR: unknown platform model 'kovran'");
    ReadGroupInfo unnamed;
    // The setter stores a value without a name; the error comes when ToSam looks for one.
    unnamed.PlatformModel(static_cast<PlatformModel>(6));
    EXPECT_EQ(ErrorText([&] { unnamed.ToSam(); }),
              "[hxbam] read group ERROR: unrecognized platform model type");
    // An ID in a line passes the same suffix check as SetId, which wants two dashes.
    EXPECT_NE(ErrorText([] { ReadGroupInfo::FromSam("@RG\tID:a/1-2"); }), "no error");
}

TEST(ReadGroupSamLine, WriteReadWriteGivesTheSameLine)
{
    ReadGroupInfo readGroup{"abcd1234"};
    readGroup.MovieName("m1")
        .ReadType("SUBREAD")
        .IpdCodec(FrameCodec::V1)
        .PulseWidthCodec(FrameCodec::V1)
        .BindingKit("101-500-400")
        .SequencingKit("101-427-800")
        .PlatformModel(PlatformModel::ZELTA);
    const std::string line = readGroup.ToSam();
    EXPECT_EQ(
        line,
        "@RG\tID:abcd1234\tPL:HELVIX\tDS:READTYPE=SUBREAD;Ipd:CodecV1=ip;PulseWidth:CodecV1=pw;"
        "BINDINGKIT=101-500-400;SEQUENCINGKIT=101-427-800\tPU:m1\tPM:ZELTA");
    const ReadGroupInfo back = ReadGroupInfo::FromSam(line);
    // Equality covers the codec kinds and their tags, which have to be recovered from the DS text.
    EXPECT_EQ(back, readGroup);
    EXPECT_EQ(back.ToSam(), line);
}

TEST(ReadGroupSamLine, RefusesValuesThatWouldInjectHeaderLines)
{
    // A sample name from dataset metadata that carries a line of its own.
    ReadGroupInfo readGroup{"abcd1234"};
    // The setter accepts the line break. ToSam refuses it and shows the control characters
    // escaped, so that the message does not break up either.
    readGroup.Sample("s1\n@SQ\tSN:evil\tLN:1");
    EXPECT_EQ(ErrorText([&] { readGroup.ToSam(); }),
              "[hxbam] BAM header ERROR: value of SM contains a tab, a carriage return, a line "
              "feed or a NUL character, which would break the header line:\n"
              "  text: s1\\n@SQ\\tSN:evil\\tLN:1");
    ReadGroupInfo kit{"abcd1234"};
    // The kit is part of the description, so the error names DS and shows its whole text rather
    // than the kit alone.
    kit.BindingKit("b\tPU:other");
    EXPECT_EQ(ErrorText([&] { kit.ToSam(); }),
              "[hxbam] BAM header ERROR: value of DS contains a tab, a carriage return, a line "
              "feed or a NUL character, which would break the header line:\n"
              "  text: READTYPE=UNKNOWN;BINDINGKIT=b\\tPU:other");
    ReadGroupInfo custom{"abcd1234"};
    // The length 3 keeps the NUL inside the string; without it the value would end after "a".
    custom.CustomTags({{"XY", std::string{"a\0b", 3}}});
    EXPECT_NE(ErrorText([&] { custom.ToSam(); }), "no error");
    ReadGroupInfo id{"ab\rcd"};
    EXPECT_NE(ErrorText([&] { id.ToSam(); }), "no error");
}
