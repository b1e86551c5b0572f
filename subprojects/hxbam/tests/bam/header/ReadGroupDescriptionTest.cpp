/*
 * Checks the DS text of a read group, a list of KEY=value entries separated by semicolons, as
 * ReadGroupInfo encodes and decodes it. Encoding writes the read type first, then the base
 * features with their codecs, then kits, run data, barcodes and strand, and leaves out what is not
 * set. Decoding changes an existing object: it sets what the text names and keeps the rest, skips
 * unknown keys and throws on values it cannot use. The error tests also fix the exception types,
 * some of which come straight from the standard library.
 */
#include "ErrorText.h"

#include <hxbam/bam/header/ReadGroupInfo.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace Helvix::BAM;
using Helvix::Data::FrameEncoder;
using Helvix::Data::Strand;
using Helvix::Data::V2FrameEncoder;
using Helvix::Testing::ErrorText;

TEST(ReadGroupDescription, EncodesEntriesInTheirOrder)
{
    EXPECT_EQ(ReadGroupInfo{}.EncodeSamDescription(), "READTYPE=UNKNOWN");

    ReadGroupInfo readGroup;
    // The features are set in another order than they are written, so the order of the output does
    // not depend on that of the calls. Ipd and PulseWidth carry a codec name after a colon, by
    // default CodecV1; DeletionQV has none.
    readGroup.BaseFeatureTag(BaseFeature::PULSE_WIDTH, "pw")
        .BaseFeatureTag(BaseFeature::IPD, "ip")
        .BaseFeatureTag(BaseFeature::DELETION_QV, "dq");
    EXPECT_EQ(readGroup.EncodeSamDescription(),
              "READTYPE=UNKNOWN;DeletionQV=dq;Ipd:CodecV1=ip;PulseWidth:CodecV1=pw");

    ReadGroupInfo full;
    full.ReadType("SEGMENT")
        .FrameRateHz("100")
        .MovieLength("30")
        .IcsVersion("ics")
        .RunId("r1")
        .CellId("c1")
        .CellKit("ck")
        .BasecallerVersion("5.0.1")
        .SequencingKit("sk")
        .BindingKit("bk")
        .Control(true)
        .Strand(Strand::REVERSE);
    full.ConvertToSegment();  // SEGMENT from SEGMENT: SOURCE=SEGMENT
    // Barcode entries are written as a group once barcode data was set, even with an empty file
    // name and hash and a count of 0.
    full.BarcodeData("", "", 0, BarcodeModeType::ASYMMETRIC, BarcodeQualityType::PROBABILITY);
    // The empty tag keeps LABEL_QV out of the text: a feature without a tag name has nothing to
    // write.
    full.BaseFeatureTag(BaseFeature::PULSE_EXCLUSION, "pe")
        .BaseFeatureTag(BaseFeature::LABEL_QV, "");
    EXPECT_EQ(full.EncodeSamDescription(),
              "READTYPE=SEGMENT;SOURCE=SEGMENT;PulseExclusion=pe;BINDINGKIT=bk;SEQUENCINGKIT=sk;"
              "BASECALLERVERSION=5.0.1;ZENTCELLKIT=ck;ZENTCELLID=c1;RUNID=r1;ICSVERSION=ics;"
              "MOVIELENGTH=30;FRAMERATEHZ=100;CONTROL=TRUE;BarcodeFile=;BarcodeHash=;"
              "BarcodeCount=0;BarcodeMode=Asymmetric;BarcodeQuality=Probability;STRAND=REVERSE");
}

TEST(ReadGroupDescription, CodecNamesTravelWithTheKineticsFeatures)
{
    ReadGroupInfo readGroup;
    // Setting the codec also sets the feature's tag to its default, ip, without a call to
    // BaseFeatureTag. The two numbers of the encoder become part of the codec name, exponent bits
    // first.
    readGroup.IpdCodec(FrameCodec::V2).IpdFrameEncoder(FrameEncoder{V2FrameEncoder{3, 5}});
    EXPECT_EQ(readGroup.EncodeSamDescription(), "READTYPE=UNKNOWN;Ipd:CodecV2/3/5=ip");

    ReadGroupInfo decoded;
    decoded.DecodeSamDescription("Ipd:CodecV2/3/5=ip");
    EXPECT_EQ(decoded.IpdCodec(), FrameCodec::V2);
    EXPECT_EQ(decoded.IpdFrameEncoder().Name(), "CodecV2/3/5");
    EXPECT_EQ(decoded.BaseFeatureTag(BaseFeature::IPD), "ip");

    ReadGroupInfo frames;
    // Frames means unencoded values and needs no encoder, so the encoder stays at CodecV1 while
    // the codec is FRAMES. Encoding again must take the name from the codec, or Frames would turn
    // into CodecV1.
    frames.DecodeSamDescription("READTYPE=X;Ipd:Frames=ip;PulseWidth:CodecV1=pw");
    EXPECT_EQ(frames.IpdCodec(), FrameCodec::FRAMES);
    EXPECT_EQ(frames.IpdFrameEncoder().Name(), "CodecV1");
    EXPECT_EQ(frames.EncodeSamDescription(), "READTYPE=X;Ipd:Frames=ip;PulseWidth:CodecV1=pw");

    ReadGroupInfo tagOnly;
    // An entry without a codec name replaces the tag alone; the codec set before is kept.
    tagOnly.IpdCodec(FrameCodec::FRAMES).DecodeSamDescription("Ipd=xx");
    EXPECT_EQ(tagOnly.IpdCodec(), FrameCodec::FRAMES);
    EXPECT_EQ(tagOnly.BaseFeatureTag(BaseFeature::IPD), "xx");

    // The encoder is ignored for V1, so its 2 and 6 do not show up in the name.
    EXPECT_EQ(FrameCodecName(FrameCodec::V1, FrameEncoder{V2FrameEncoder{2, 6}}), "CodecV1");
    // The codec is recognized by how the name starts; the bit counts are looked at when the
    // encoder is made. There they are read like stoi does, skipping the leading space and stopping
    // at the x.
    EXPECT_EQ(FrameCodecFromName("CodecV2anything"), FrameCodec::V2);
    EXPECT_EQ(MakeFrameEncoder("Frames").Name(), "CodecV1");
    EXPECT_EQ(MakeFrameEncoder("CodecV2/ 2/6x").Name(), "CodecV2/2/6");
}

TEST(ReadGroupDescription, DecodesTheValuesItKnowsAndSkipsTheRest)
{
    ReadGroupInfo readGroup;
    // Mixes entries to be skipped with ones to be read. Skipped are the empty one, the one without
    // an equals sign, unknown keys, and Ipd with an empty codec or a second colon. A value starts
    // after the first equals sign, so BINDINGKIT becomes a=b.
    readGroup.DecodeSamDescription(
        "READTYPE=CCS;;noequals;FOO=1;Foo:CodecV1=x;Ipd:=y;Ipd:a:b=z;BINDINGKIT=a=b;"
        "BarcodeOther=1;BarcodeCount=12;BarcodeMode=Tailed;STRAND=reverse;CONTROL=true;"
        "PkMid=pm;SEQUENCINGKIT=;BASECALLERVERSION=5.0");
    EXPECT_EQ(readGroup.ReadType(), "CCS");
    EXPECT_EQ(readGroup.BindingKit(), "a=b");
    // A count and a mode alone do not make barcode data.
    EXPECT_FALSE(readGroup.HasBarcodeData());
    EXPECT_FALSE(readGroup.HasBaseFeature(BaseFeature::IPD));
    EXPECT_EQ(readGroup.BaseFeatureTag(BaseFeature::PKMID), "pm");
    EXPECT_EQ(readGroup.Strand(), Strand::REVERSE);
    EXPECT_TRUE(readGroup.Control());
    EXPECT_EQ(readGroup.BasecallerVersion(), "5.0");

    // The file name completes the barcode data, and the count and mode from the earlier call are
    // still there: decoding adds to the object and does not reset it.
    readGroup.DecodeSamDescription("BarcodeFile=bc.fasta");
    EXPECT_TRUE(readGroup.HasBarcodeData());
    EXPECT_EQ(readGroup.BarcodeCount(), 12u);
    EXPECT_EQ(readGroup.BarcodeMode(), BarcodeModeType::TAILED);
    EXPECT_EQ(readGroup.BarcodeQuality(), BarcodeQualityType::NONE);

    ReadGroupInfo unchanged;
    // An empty text leaves even the read type alone.
    unchanged.DecodeSamDescription("");
    EXPECT_EQ(unchanged, ReadGroupInfo{});
}

TEST(ReadGroupDescription, StrandAndControlInAnyCaseAndNothingElse)
{
    // Letter case does not matter, but the whole word must match: fwd and the empty value are
    // errors, not a missing strand.
    const std::vector<std::pair<std::string, std::optional<Strand>>> strands{
        {"FORWARD", Strand::FORWARD}, {"forward", Strand::FORWARD}, {"Reverse", Strand::REVERSE},
        {"REVERSE", Strand::REVERSE}, {"", std::nullopt},           {"fwd", std::nullopt},
    };
    for (const auto& [value, strand] : strands) {
        ReadGroupInfo readGroup;
        const std::string error =
            ErrorText([&] { readGroup.DecodeSamDescription("STRAND=" + value); });
        if (strand) {
            EXPECT_EQ(error, "no error");
            EXPECT_EQ(readGroup.Strand(), strand) << value;
        } else {
            EXPECT_EQ(error, "[hxbam] read group ERROR: unknown STRAND value '" + value +
                                 "' (expected FORWARD or REVERSE)");
        }
    }
    const std::vector<std::pair<std::string, std::optional<bool>>> controls{
        {"TRUE", true},   {"true", true},     {"False", false},
        {"FALSE", false}, {"", std::nullopt}, {"1", std::nullopt},
    };
    for (const auto& [value, control] : controls) {
        ReadGroupInfo readGroup;
        // Starts from the opposite of the expected value, so the check below cannot pass on a
        // value that decoding left untouched.
        readGroup.Control(!control.value_or(true));
        const std::string error =
            ErrorText([&] { readGroup.DecodeSamDescription("CONTROL=" + value); });
        if (control) {
            EXPECT_EQ(error, "no error");
            EXPECT_EQ(readGroup.Control(), *control) << value;
        } else {
            EXPECT_EQ(error, "[hxbam] read group ERROR: unknown CONTROL value '" + value +
                                 "' (expected TRUE or FALSE)");
        }
    }
}

TEST(ReadGroupDescription, DecodeErrors)
{
    // Codec names, unlike strands, must match in case. A SEGMENT read group needs a SOURCE and
    // other types must not have one. CodecV2 needs both bit counts; negative ones are parsed first
    // and then refused by the frame encoder, so that message has another prefix.
    const std::vector<std::pair<std::string, std::string>> runtime{
        {"Ipd:CodecV3=ip", "[hxbam] read group ERROR: unknown codec name 'CodecV3'"},
        {"PulseWidth:codecv1=pw", "[hxbam] read group ERROR: unknown codec name 'codecv1'"},
        {"READTYPE=SEGMENT",
         "[hxbam] read group ERROR: segment read group is missing SOURCE type;"},
        {"READTYPE=SUBREAD;SOURCE=CCS",
         "[hxbam] read group ERROR: non-segment read groups cannot have a SOURCE type"},
        {"Ipd:CodecV2=ip",
         "[hxbam] read group ERROR: codec name 'CodecV2' lacks its exponent and mantissa bits "
         "(CodecV2/<exponent bits>/<mantissa bits>)"},
        {"Ipd:CodecV2/4=ip",
         "[hxbam] read group ERROR: codec name 'CodecV2/4' lacks its exponent and mantissa bits "
         "(CodecV2/<exponent bits>/<mantissa bits>)"},
        {"Ipd:CodecV2/-1/6=ip",
         "[hxcopper] invalid frame encoding ERROR: exponent and mantissa bits must not be negative "
         "and may add up to at most 30, not -1 and 6"},
    };
    for (const auto& [description, message] : runtime) {
        ReadGroupInfo readGroup;
        EXPECT_EQ(
            ErrorText<std::runtime_error>([&] { readGroup.DecodeSamDescription(description); }),
            message);
    }
    // These errors are those of std::stoi and std::stoul, passed on unchanged, so the message is
    // just the function's name.
    const std::vector<std::pair<std::string, std::string>> invalid{
        {"Ipd:CodecV2/x/6=ip", "stoi"},
        {"BarcodeCount=x", "stoul"},
    };
    for (const auto& [description, message] : invalid) {
        ReadGroupInfo readGroup;
        EXPECT_EQ(
            ErrorText<std::invalid_argument>([&] { readGroup.DecodeSamDescription(description); }),
            message);
    }
    // The type changes to out_of_range for numbers that do not fit and for mode or quality names
    // missing from the lookup table. That lookup depends on case: Tailed is known and tailed is
    // not.
    const std::vector<std::pair<std::string, std::string>> range{
        {"Ipd:CodecV2/99999999999/6=ip", "stoi"},
        {"BarcodeCount=99999999999999999999", "stoul"},
        {"BarcodeMode=tailed", "map::at"},
        {"BarcodeQuality=Bad", "map::at"},
    };
    for (const auto& [description, message] : range) {
        ReadGroupInfo readGroup;
        EXPECT_EQ(
            ErrorText<std::out_of_range>([&] { readGroup.DecodeSamDescription(description); }),
            message);
    }
    ReadGroupInfo segment;
    EXPECT_EQ(ErrorText([&] { segment.DecodeSamDescription("READTYPE=SEGMENT;SOURCE=SUBREAD"); }),
              "no error");
}

TEST(ReadGroupDescription, EncodeErrors)
{
    ReadGroupInfo unnamed;
    // The feature's name is looked up before the empty tag could drop the entry, so UNNAMED is an
    // error even without a tag.
    unnamed.BaseFeatureTag(BaseFeature::UNNAMED, "");
    EXPECT_EQ(ErrorText([&] { unnamed.EncodeSamDescription(); }),
              "[hxbam] read group ERROR: unrecognized base feature");

    ReadGroupInfo quality;
    // The casts make enum values that have no name, to reach the errors the encoder raises when
    // its lookup finds nothing.
    quality.BarcodeData("f", "h", 1, BarcodeModeType::NONE, static_cast<BarcodeQualityType>(3));
    EXPECT_EQ(ErrorText([&] { quality.EncodeSamDescription(); }),
              "[hxbam] read group ERROR: unrecognized barcode quality type");
    ReadGroupInfo mode;
    mode.BarcodeData("f", "h", 1, static_cast<BarcodeModeType>(-1), BarcodeQualityType::NONE);
    EXPECT_EQ(ErrorText([&] { mode.EncodeSamDescription(); }),
              "[hxbam] read group ERROR: unrecognized barcode mode type");
    ReadGroupInfo codec;
    // This call also sets the ip tag, which is why encoding gets as far as the codec. Removing the
    // feature below takes the tag away again.
    codec.IpdCodec(static_cast<FrameCodec>(3));
    EXPECT_EQ(ErrorText([&] { codec.EncodeSamDescription(); }),
              "[hxbam] read group ERROR: unrecognized frame codec");
    // A codec without a feature tag is not written, so not looked at.
    codec.RemoveBaseFeature(BaseFeature::IPD);
    EXPECT_EQ(codec.EncodeSamDescription(), "READTYPE=UNKNOWN");

    ReadGroupInfo semicolon;
    // Unchecked, the text would read back as two entries, a binding kit named a and a control flag
    // nobody set.
    semicolon.BindingKit("a;CONTROL=TRUE");
    EXPECT_EQ(ErrorText([&] { semicolon.EncodeSamDescription(); }),
              "[hxbam] read group ERROR: value of BINDINGKIT contains ';', which would split its "
              "description entry:\n  value: a;CONTROL=TRUE");
}

TEST(ReadGroupDescription, RoundTrips)
{
    ReadGroupInfo readGroup;
    // Uses values that differ from the defaults, such as the tag iq instead of ip, so that an
    // entry lost on the way shows up as a difference.
    readGroup.ReadType("SUBREAD")
        .BindingKit("101-500-400")
        .SequencingKit("101-427-800")
        .BasecallerVersion("5.0.0.6236")
        .FrameRateHz("100.000")
        .Strand(Strand::FORWARD)
        .PulseWidthCodec(FrameCodec::V2)
        .PulseWidthFrameEncoder(FrameEncoder{V2FrameEncoder{2, 5}})
        .IpdCodec(FrameCodec::FRAMES, "iq")
        .BaseFeatureTag(BaseFeature::SUBSTITUTION_TAG, "st");
    readGroup.BarcodeData("bc.fasta", "abc", 96, BarcodeModeType::SYMMETRIC,
                          BarcodeQualityType::SCORE);
    const std::string description = readGroup.EncodeSamDescription();
    ReadGroupInfo decoded;
    decoded.DecodeSamDescription(description);
    EXPECT_EQ(decoded, readGroup);
    EXPECT_EQ(decoded.Strand(), Strand::FORWARD);
    EXPECT_EQ(decoded.PulseWidthFrameEncoder().Name(), "CodecV2/2/5");
    // Encoding what was decoded must give the same text again, which also covers the order of the
    // entries.
    EXPECT_EQ(decoded.EncodeSamDescription(), description);
}
