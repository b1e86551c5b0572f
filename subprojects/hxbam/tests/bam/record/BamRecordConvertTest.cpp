/*
 * Checks how a BamRecord is placed on a reference with Map or Mapped, turned into a read with
 * ToRead or ToMappedRead, and given JSON data in its ds tag. The helpers build unmapped records;
 * the tests then map or tag them and compare the raw fields and the converted result. Orientation
 * ties them together: Map stores bases and qualities along the reference, while kinetics stay in
 * native order. Several errors are compared as full texts, so a reworded message shows up here.
 */
#include "ErrorText.h"

#include <hxbam/bam/record/BamRecord.h>

#include <gtest/gtest.h>
#include <htslib/sam.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

using namespace Helvix::BAM;
using Helvix::Data::Cigar;
using Helvix::Data::Frames;
using Helvix::Data::Orientation;
using Helvix::Data::QualityValues;
using Helvix::Data::Strand;
using Helvix::Testing::ErrorText;

namespace {

const std::string ConvertPrefix{"[hxbam] BAM record ERROR: "};

BamRecord ConvertUnmapped(const std::string& name, const std::string& bases,
                          const std::string& qualities = {})
{
    BamRecord record;
    record.Raw().SetName(name).SetSequenceAndQualities(bases, qualities);
    return record;
}

// A record ToRead accepts: sn, rq and cx present, and a query range in the
// name.
BamRecord Readable(const std::string& bases, const std::string& qualities)
{
    // The end of the range is the base count, so AACG is named movie/7/0_4. Tests that store no qs
    // and qe tags rely on this for the query range.
    auto record = ConvertUnmapped("movie/7/0_" + std::to_string(bases.size()), bases, qualities);
    record.SetSignalToNoise({1.0F, 2.0F, 3.0F, 4.0F}).SetReadAccuracy(0.9F).SetLocalContextFlags(3);
    return record;
}

std::string StoredFastq(const BamRecord& record) { return record.Raw().Qualities().Fastq(); }

}  // namespace

TEST(BamRecordConvert, MapStoresBasesInTheFormOfItsStrand)
{
    struct Case
    {
        std::string bases, qualities;
        Strand strand;
        std::string storedBases, storedQualities;
    };
    // Qualities 10 20 30 40 are "+5?I" in FASTQ text.
    const std::vector<Case> cases{
        {"AACG", "+5?I", Strand::REVERSE, "CGTT", "I?5+"},
        {"AACG", "+5?I", Strand::FORWARD, "AACG", "+5?I"},
        {"A=CN", "+5?I", Strand::REVERSE, "NG=T", "I?5+"},
        {"ACGTN", "", Strand::REVERSE, "NACGT", ""},
    };
    for (const auto& c : cases) {
        auto record = ConvertUnmapped("r", c.bases, c.qualities);
        // The strand flag starts out opposite to the one asked for, so Map has to write it in both
        // directions. The forward case also shows that an old reverse flag does not make Map turn
        // the bases.
        record.Raw().SetReverseStrand(c.strand == Strand::FORWARD);
        const auto cigar = std::to_string(c.bases.size()) + "=";
        record.Map(2, 100, c.strand, Cigar::FromString(cigar), 42);

        EXPECT_EQ(record.Raw().Sequence(), c.storedBases) << c.bases;
        EXPECT_EQ(StoredFastq(record), c.storedQualities) << c.bases;
        EXPECT_EQ(record.Sequence(Orientation::NATIVE), c.bases) << c.bases;
        EXPECT_TRUE(record.IsMapped());
        EXPECT_EQ(record.IsReverseStrand(), c.strand == Strand::REVERSE);
        EXPECT_EQ(record.ReferenceId(), 2);
        EXPECT_EQ(record.ReferenceStart(), 100);
        EXPECT_EQ(record.MapQuality(), 42);
        EXPECT_EQ(record.CigarData().ToString(), cigar);
        EXPECT_EQ(record.Raw().HtslibRecord()->core.flag & (BAM_FUNMAP | BAM_FREVERSE),
                  c.strand == Strand::REVERSE ? BAM_FREVERSE : 0);
    }
}

TEST(BamRecordConvert, MapDropsTheOldCigarAndAlignedPositions)
{
    auto record = ConvertUnmapped("movie/1/0_5", "ACGTA");
    // BAM packs the length above a four-bit operation code, so this is 5M. SAM uses CG for a CIGAR
    // too long for the normal field, so a stale one could be taken for the real alignment.
    record.Raw().AddTag("CG", Tag{std::vector<std::uint32_t>{5U << 4U}});
    // This call matters beyond its result: it can leave -1 in the position cache, which Map has to
    // reset for the values below to come out right.
    EXPECT_EQ(record.AlignedStart(), -1);
    // One clipped base at each end of the five gives the aligned range 1 to 4, and the three
    // matches move the reference from 10 to 13.
    record.Map(0, 10, Strand::FORWARD, Cigar::FromString("1S3=1S"), 60);
    EXPECT_FALSE(record.Raw().HasTag("CG"));
    EXPECT_EQ(record.AlignedStart(), 1);
    EXPECT_EQ(record.AlignedEnd(), 4);
    EXPECT_EQ(record.ReferenceEnd(), 13);
}

// The strand is refused before anything is written: mapped state, bases and position keep their
// old values, so a caller that catches the error does not hold a half-mapped record.
TEST(BamRecordConvert, MapRefusesTheUnmappedStrand)
{
    auto record = ConvertUnmapped("m/1/0_4", "AACG", "+5?I");
    EXPECT_EQ(ErrorText([&] { record.Map(0, 5, Strand::UNMAPPED, Cigar::FromString("4="), 1); }),
              ConvertPrefix + "'m/1/0_4' cannot be mapped to an unmapped strand");
    EXPECT_FALSE(record.IsMapped());
    EXPECT_EQ(record.Raw().Sequence(), "AACG");
    EXPECT_EQ(record.ReferenceStart(), -1);
}

// Mapped works on a copy, so turning the bases in the result must not reach the storage of the
// source.
TEST(BamRecordConvert, MappedLeavesTheSourceAlone)
{
    const auto source = ConvertUnmapped("r", "AACG", "+5?I");
    const auto mapped =
        BamRecord::Mapped(source, 1, 3, Strand::REVERSE, Cigar::FromString("4="), 9);
    EXPECT_FALSE(source.IsMapped());
    EXPECT_EQ(source.Raw().Sequence(), "AACG");
    EXPECT_EQ(StoredFastq(source), "+5?I");
    EXPECT_EQ(mapped.Raw().Sequence(), "CGTT");
    EXPECT_EQ(mapped.ReferenceStart(), 3);
}

TEST(BamRecordConvert, ToReadTakesEachFieldFromItsTag)
{
    auto record = Readable("AACG", "+5?I");
    // These five values replace the four set by Readable. ToRead uses the first four, in the order
    // A, C, G, T, and the fifth has no place in the read.
    record.SetSignalToNoise({1.0F, 2.0F, 3.0F, 4.0F, 5.0F});
    // Straight into the tags: SetQueryStart would also rename the record.
    record.Raw().AddTag("qs", Tag{std::int32_t{10}});
    // The range 10 to 14 differs from the 0_4 in the name, which shows that the tags win over the
    // name.
    record.Raw().AddTag("qe", Tag{std::int32_t{14}});
    record.QueryStartFrameNumber(77).QueryEndFrameNumber(88);
    record.SetIPD(Frames{std::vector<std::uint16_t>{1, 2, 3, 4}}, FrameEncodingType::LOSSLESS);
    record.SetPulseWidth(Frames{std::vector<std::uint16_t>{5, 6, 7, 8}},
                         FrameEncodingType::LOSSLESS);

    const auto read = record.ToRead("model-x");
    EXPECT_EQ(read.Name(), "movie/7/0_4");
    EXPECT_EQ(read.Seq, "AACG");
    EXPECT_EQ(read.Qualities.Fastq(), "+5?I");
    EXPECT_EQ(read.QueryStart, 10);
    EXPECT_EQ(read.QueryEnd, 14);
    EXPECT_EQ(read.SignalToNoise.A, 1.0F);
    EXPECT_EQ(read.SignalToNoise.C, 2.0F);
    EXPECT_EQ(read.SignalToNoise.G, 3.0F);
    EXPECT_EQ(read.SignalToNoise.T, 4.0F);
    EXPECT_EQ(read.Model, "model-x");
    EXPECT_FLOAT_EQ(read.ReadAccuracy.Value(), 0.9F);
    EXPECT_EQ(read.Flags, 3);
    EXPECT_TRUE(read.FullLength);
    ASSERT_TRUE(read.IPD && read.PulseWidth);
    EXPECT_EQ(read.IPD->Data(), (std::vector<std::uint16_t>{1, 2, 3, 4}));
    EXPECT_EQ(read.PulseWidth->Data(), (std::vector<std::uint16_t>{5, 6, 7, 8}));
    EXPECT_EQ(read.WsValue, 77);
    EXPECT_EQ(read.WeValue, 88);

    // Without the tags, kinetics are left unset and both frame numbers are -1, while the query
    // range falls back to the name, here 0_2.
    const auto bare = Readable("AC", "").ToRead("m");
    EXPECT_FALSE(bare.IPD || bare.PulseWidth);
    EXPECT_EQ(bare.QueryStart, 0);
    EXPECT_EQ(bare.QueryEnd, 2);
    EXPECT_EQ(bare.WsValue, -1);
    EXPECT_EQ(bare.WeValue, -1);
}

// FullLength needs the bits with values 1 and 2 together. A further bit does not matter: 7 is 1 +
// 2 + 4 and passes, 6 is 2 + 4 and fails.
TEST(BamRecordConvert, FullLengthNeedsBothEndBits)
{
    const std::vector<std::pair<std::uint8_t, bool>> cases{{0, false}, {1, false}, {2, false},
                                                           {3, true},  {7, true},  {6, false}};
    for (const auto& [flags, fullLength] : cases) {
        auto record = Readable("ACGT", "");
        record.SetLocalContextFlags(flags);
        const auto read = record.ToRead("m");
        EXPECT_EQ(read.Flags, flags);
        EXPECT_EQ(read.FullLength, fullLength) << int{flags};
    }
}

// The name decides here, as neither record has a read group. A name ending in ccs lets ToRead fill
// in -1 for the range and 0 for the flags; a name with a range and the same tags makes the missing
// cx tag an error.
TEST(BamRecordConvert, OnlyCcsRecordsMayLackContextAndRange)
{
    auto ccs = ConvertUnmapped("movie/5/ccs", "ACGT");
    ccs.SetSignalToNoise({1, 2, 3, 4}).SetReadAccuracy(0.99F);
    const auto read = ccs.ToRead("m");
    EXPECT_EQ(read.QueryStart, -1);
    EXPECT_EQ(read.QueryEnd, -1);
    EXPECT_EQ(read.Flags, 0);
    EXPECT_FALSE(read.FullLength);

    auto subread = ConvertUnmapped("movie/5/0_4", "ACGT");
    subread.SetSignalToNoise({1, 2, 3, 4}).SetReadAccuracy(0.99F);
    EXPECT_EQ(ErrorText([&] { (void)subread.ToRead("m"); }),
              ConvertPrefix + "'movie/5/0_4' is missing local context flags (SAM tag 'cx')");
}

TEST(BamRecordConvert, ToReadRefusesShortOrMissingSources)
{
    struct Case
    {
        std::vector<float> snr;
        bool withSnr, withAccuracy;
        std::string error;
    };
    const std::vector<Case> cases{
        {{1, 2, 3},
         true,
         true,
         ConvertPrefix +
             "'movie/7/0_4' holds 3 signal-to-noise values (SAM tag 'sn'), 4 are needed"},
        {{},
         true,
         true,
         ConvertPrefix +
             "'movie/7/0_4' holds 0 signal-to-noise values (SAM tag 'sn'), 4 are needed"},
        {{}, false, true, ConvertPrefix + "tag sn was requested but is missing"},
    };
    for (const auto& c : cases) {
        auto record = ConvertUnmapped("movie/7/0_4", "ACGT");
        record.SetLocalContextFlags(3).SetReadAccuracy(0.9F);
        // Setting an empty list still creates the tag, which is why that case reports 0 values
        // instead of a missing tag.
        if (c.withSnr) record.SetSignalToNoise(c.snr);
        EXPECT_EQ(ErrorText([&] { (void)record.ToRead("m"); }), c.error) << c.snr.size();
    }
    auto noAccuracy = ConvertUnmapped("movie/7/0_4", "ACGT");
    noAccuracy.SetLocalContextFlags(3).SetSignalToNoise({1, 2, 3, 4});
    EXPECT_ANY_THROW((void)noAccuracy.ToRead("m"));
}

// Map turns the bases and qualities but leaves the ip values as they were, and ToRead passes both
// on in that form. For a reverse read, the first interval thus belongs to the last base of Seq.
TEST(BamRecordConvert, ReverseReadRunsAlongTheReferenceWithNativeKinetics)
{
    auto record = Readable("AACG", "+5?I");
    record.SetIPD(Frames{std::vector<std::uint16_t>{1, 2, 3, 4}}, FrameEncodingType::LOSSLESS);
    record.Map(0, 100, Strand::REVERSE, Cigar::FromString("4="), 30);
    ASSERT_EQ(record.Raw().Sequence(), "CGTT");

    const auto read = record.ToRead("m");
    EXPECT_EQ(read.Seq, "CGTT");
    EXPECT_EQ(read.Qualities.Fastq(), "I?5+");
    ASSERT_TRUE(read.IPD);
    EXPECT_EQ(read.IPD->Data(), (std::vector<std::uint16_t>{1, 2, 3, 4}));
}

TEST(BamRecordConvert, ToMappedReadCarriesTheAlignment)
{
    struct Case
    {
        Strand strand;
        std::int32_t offset;
        bool pinStart, pinEnd;
        std::int32_t templateStart, templateEnd;
    };
    // Template positions are reference positions minus the offset. The 50 matches span 100 to 150,
    // so offset 100 gives 0 to 50 and offset -5 gives 105 to 155; the two clipped bases shift
    // nothing.
    const std::vector<Case> cases{
        {Strand::FORWARD, 100, false, true, 0, 50},
        {Strand::REVERSE, 0, true, false, 100, 150},
        {Strand::FORWARD, -5, true, true, 105, 155},
    };
    for (const auto& c : cases) {
        auto record = Readable(std::string(52, 'A'), "");
        record.Map(4, 100, c.strand, Cigar::FromString("2S50="), 17);
        const auto mapped = record.ToMappedRead("m", c.offset, c.pinStart, c.pinEnd);
        // The record lies on reference 4, yet the result has RefId 0: the reference number is not
        // carried over.
        EXPECT_EQ(mapped.RefId, 0);
        EXPECT_EQ(mapped.Strand, c.strand);
        EXPECT_EQ(mapped.TemplateStart, c.templateStart);
        EXPECT_EQ(mapped.TemplateEnd, c.templateEnd);
        EXPECT_EQ(mapped.PinStart, c.pinStart);
        EXPECT_EQ(mapped.PinEnd, c.pinEnd);
        EXPECT_EQ(mapped.Cigar.ToString(), "2S50=");
        EXPECT_EQ(mapped.MapQuality, 17);
        EXPECT_EQ(mapped.Seq, record.Raw().Sequence());
    }

    const auto unmapped = Readable("ACGT", "");
    EXPECT_EQ(
        ErrorText([&] { (void)unmapped.ToMappedRead("m", 0, false, false); }),
        ConvertPrefix + "'movie/7/0_4' cannot be converted to MappedRead because it is not mapped");
}

TEST(BamRecordConvert, SupplementalDataReadsBackAsWritten)
{
    const std::vector<nlohmann::json> values{
        nlohmann::json::object({{"key", 1}}),
        nlohmann::json::array({5, 6}),
        nlohmann::json::array(),
        nlohmann::json::array({nlohmann::json::object({{"a", "b"}})}),
        nlohmann::json(42),
        nlohmann::json("text"),
        nlohmann::json(nullptr),
    };
    for (const auto& value : values) {
        auto record = ConvertUnmapped("r", "ACGT");
        EXPECT_FALSE(record.HasSegmentSupplementalData());
        // Written first so that the next call meets an existing ds tag and has to replace it, even
        // when the new value has another size or kind.
        record.SetSegmentSupplementalData(nlohmann::json::array({1}));
        record.SetSegmentSupplementalData(value);
        EXPECT_EQ(record.SegmentSupplementalData(), value) << value.dump();
        EXPECT_EQ(record.Raw().TagValue("ds").ToUInt8Array(), nlohmann::json::to_msgpack(value));
    }
}

TEST(BamRecordConvert, SupplementalDataErrors)
{
    auto record = ConvertUnmapped("r", "ACGT");
    EXPECT_EQ(ErrorText([&] { (void)record.SegmentSupplementalData(); }),
              ConvertPrefix + "segment read's supplemental tag (ds) was requested but is missing");

    // Two MessagePack values (1, then 2) where one is allowed; a value cut
    // short.
    const std::vector<std::vector<std::uint8_t>> bad{{0x01, 0x02}, {0x92, 0x01}, {}};
    const std::string decode{ConvertPrefix +
                             "could not decode segment read's supplemental tag (ds)\n  reason: "};
    for (const auto& bytes : bad) {
        // The first pass has no ds tag to remove, so RemoveTag must accept an absent one. The
        // empty byte list makes a tag that exists without a value, so it fails in decoding, not as
        // missing.
        record.Raw().RemoveTag("ds");
        record.Raw().AddTag("ds", Tag{bytes});
        EXPECT_TRUE(ErrorText([&] { (void)record.SegmentSupplementalData(); }).starts_with(decode))
            << bytes.size();
    }

    record.Raw().RemoveTag("ds");
    record.Raw().AddTag("ds", Tag{std::string{"not bytes"}});
    EXPECT_ANY_THROW((void)record.SegmentSupplementalData());
}
