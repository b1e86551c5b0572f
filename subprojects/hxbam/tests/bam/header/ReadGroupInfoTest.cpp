/*
 * Tests ReadGroupInfo as an object in memory: its defaults, chained setters, base feature tags,
 * barcode data, equality, copies and custom tags. The setters return the object, so a setter and a
 * getter can stand in one expression. Two kinds of absence are kept apart: optional values come
 * back empty, while the barcode data getters throw until the data is set.
 */
#include "ErrorText.h"

#include <hxbam/bam/header/ReadGroupInfo.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace Helvix::BAM;
using Helvix::Data::FrameEncoder;
using Helvix::Data::Strand;
using Helvix::Data::V1FrameEncoder;
using Helvix::Data::V2FrameEncoder;
using Helvix::Testing::ErrorText;

TEST(ReadGroupInfo, DefaultsToAnUnknownKovranReadGroupWithV1Codecs)
{
    const ReadGroupInfo readGroup;
    EXPECT_EQ(readGroup.ReadType(), "UNKNOWN");
    EXPECT_EQ(readGroup.PlatformModel(), PlatformModel::KOVRAN);
    EXPECT_EQ(readGroup.IpdCodec(), FrameCodec::V1);
    EXPECT_EQ(readGroup.PulseWidthCodec(), FrameCodec::V1);
    EXPECT_FALSE(readGroup.HasBarcodeData());
    EXPECT_FALSE(readGroup.Strand());
    EXPECT_FALSE(readGroup.Barcodes());
    // Barcode indices and strand are optional values, so asking for them on a fresh object is
    // allowed, unlike asking for the barcode file or hash.
    EXPECT_FALSE(readGroup.BarcodeForward());
    EXPECT_FALSE(readGroup.HasId());
    EXPECT_FALSE(readGroup.Control());
    EXPECT_EQ(readGroup.IpdFrameEncoder().Name(), "CodecV1");
    EXPECT_EQ(readGroup.PulseWidthFrameEncoder().Name(), "CodecV1");
    EXPECT_EQ(ReadGroupInfo::Platform(), "HELVIX");
}

TEST(ReadGroupInfo, SegmentIsExactlySegment)
{
    ReadGroupInfo readGroup;
    // The comparison takes case and length into account; a prefix or an extension of the word is
    // an ordinary read type.
    for (const std::string type : {"segment", "SEGMENTS", "SEGMEN", ""})
        EXPECT_FALSE(readGroup.ReadType(type).IsSegment()) << type;
    EXPECT_TRUE(readGroup.ReadType("SEGMENT").IsSegment());
}

TEST(ReadGroupInfo, CodecSettersSetTheKindAndTheFeatureTag)
{
    ReadGroupInfo readGroup;
    // Without a tag argument the setter stores the default for its feature, "ip" or "pw"; a given
    // tag such as "xy" takes its place.
    readGroup.IpdCodec(FrameCodec::FRAMES).PulseWidthCodec(FrameCodec::V1, "xy");
    EXPECT_EQ(readGroup.BaseFeatureTag(BaseFeature::IPD), "ip");
    EXPECT_EQ(readGroup.BaseFeatureTag(BaseFeature::PULSE_WIDTH), "xy");
    EXPECT_EQ(readGroup.IpdCodec(), FrameCodec::FRAMES);
    // Leaving out the tag does not keep the earlier one: "xy" is replaced by the default "pw".
    readGroup.PulseWidthCodec(FrameCodec::V2);
    EXPECT_EQ(readGroup.BaseFeatureTag(BaseFeature::PULSE_WIDTH), "pw");
    // The kind alone: the encoder stays what it was.
    EXPECT_EQ(readGroup.PulseWidthFrameEncoder().Name(), "CodecV1");
}

TEST(ReadGroupInfo, BaseFeatures)
{
    ReadGroupInfo readGroup;
    EXPECT_EQ(readGroup.BaseFeatureTag(BaseFeature::DELETION_QV), "");
    // An absent feature and one with an empty tag both read as "", so only HasBaseFeature can tell
    // them apart.
    readGroup.BaseFeatureTag(BaseFeature::DELETION_QV, "");
    EXPECT_TRUE(readGroup.HasBaseFeature(BaseFeature::DELETION_QV));
    readGroup.BaseFeatureTag(BaseFeature::DELETION_QV, "dq")
        .BaseFeatureTag(BaseFeature::PKMID, "pm");
    EXPECT_EQ(readGroup.BaseFeatureTag(BaseFeature::DELETION_QV), "dq");
    readGroup.RemoveBaseFeature(BaseFeature::DELETION_QV);
    EXPECT_FALSE(readGroup.HasBaseFeature(BaseFeature::DELETION_QV));
    EXPECT_TRUE(readGroup.HasBaseFeature(BaseFeature::PKMID));
    readGroup.ClearBaseFeatures();
    EXPECT_FALSE(readGroup.HasBaseFeature(BaseFeature::PKMID));
}

TEST(ReadGroupInfo, BarcodeDataIsReadableOnlyWhileSet)
{
    ReadGroupInfo readGroup;
    // The getters refer to the object and not to a copy, so the same list can run before the data
    // is set and again after it is cleared.
    const std::vector<std::pair<std::function<void()>, std::string>> getters{
        {[&] { readGroup.BarcodeFile(); },
         "[hxbam] read group ERROR: barcode file field is missing"},
        {[&] { readGroup.BarcodeHash(); },
         "[hxbam] read group ERROR: barcode hash field is missing"},
        {[&] { readGroup.BarcodeCount(); },
         "[hxbam] read group ERROR: barcode count requested but barcode data is missing"},
        {[&] { readGroup.BarcodeMode(); },
         "[hxbam] read group ERROR: barcode mode field is missing"},
        {[&] { readGroup.BarcodeQuality(); },
         "[hxbam] read group ERROR: barcode quality field is missing"},
    };
    for (const auto& [get, message] : getters)
        EXPECT_EQ(ErrorText(get), message);

    readGroup.BarcodeData("bc.fasta", "h", 12, BarcodeModeType::SYMMETRIC,
                          BarcodeQualityType::SCORE);
    EXPECT_EQ(readGroup.BarcodeFile(), "bc.fasta");
    EXPECT_EQ(readGroup.BarcodeCount(), 12u);
    EXPECT_EQ(readGroup.BarcodeMode(), BarcodeModeType::SYMMETRIC);
    // All five fields go together: after this call each getter throws its own message again.
    readGroup.ClearBarcodeData();
    for (const auto& [get, message] : getters)
        EXPECT_EQ(ErrorText(get), message);
    readGroup.BarcodeData("b2", "h2", 3, BarcodeModeType::TAILED, BarcodeQualityType::NONE);
    EXPECT_EQ(readGroup.BarcodeCount(), 3u);
    EXPECT_EQ(readGroup.BarcodeHash(), "h2");
}

TEST(ReadGroupInfo, EqualityIgnoresStrandBarcodeIndicesAndEncoders)
{
    ReadGroupInfo a{"abcd1234/1--2"};
    ReadGroupInfo b{"abcd1234/1--2"};
    // Strand and encoder now differ from those of a, yet the two still compare equal. Code that
    // needs them to match has to compare them itself.
    b.Strand(Strand::REVERSE).IpdFrameEncoder(FrameEncoder{V2FrameEncoder{3, 5}});
    EXPECT_EQ(a, b);
    b.CustomTags({{"XY", "z"}});
    EXPECT_NE(a, b);
    ReadGroupInfo c = a;
    c.Sample("s");
    EXPECT_NE(a, c);
    ReadGroupInfo d = a;
    // The codec kind does count for equality, although the frame encoder does not.
    d.IpdCodec(FrameCodec::V2);
    EXPECT_NE(a, d);
}

TEST(ReadGroupInfo, CopiesCloneTheirEncoders)
{
    ReadGroupInfo first;
    first.IpdFrameEncoder(FrameEncoder{V2FrameEncoder{2, 5}});
    ReadGroupInfo copy = first;
    // Replacing the copy's encoder must not reach the first object, which a shared encoder would
    // allow. The V2 name carries its two parameters, 2 and 5, and so shows which encoder each
    // object holds.
    copy.IpdFrameEncoder(FrameEncoder{V1FrameEncoder{}});
    EXPECT_EQ(first.IpdFrameEncoder().Name(), "CodecV2/2/5");
    EXPECT_EQ(copy.IpdFrameEncoder().Name(), "CodecV1");
}

TEST(ReadGroupInfo, BarcodeSequenceIsTheCustomTagBc)
{
    ReadGroupInfo readGroup;
    EXPECT_EQ(readGroup.BarcodeSequence(), "");
    readGroup.BarcodeSequence("ACGT");
    EXPECT_EQ(readGroup.BarcodeSequence(), "ACGT");
    // The sequence has no field of its own but lives in the custom tags under BC. It is therefore
    // written at the end of the SAM line, after PM, and replacing the custom tags replaces it too.
    EXPECT_EQ(readGroup.CustomTags(), (std::map<std::string, std::string>{{"BC", "ACGT"}}));
    EXPECT_TRUE(readGroup.ToSam().ends_with("\tPM:KOVRAN\tBC:ACGT"));
}
