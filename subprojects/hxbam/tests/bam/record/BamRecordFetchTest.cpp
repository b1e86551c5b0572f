/*
 * Checks how a BamRecord hands out its stored series: sequence, qualities, per-base tags,
 * per-pulse tags and kinetics. The tests write fields or tags, then fetch them by orientation,
 * with or without gap fillers, soft-clipped bases and pulses that gave no base call. Bases are
 * stored along the reference but the tags tested here in native order, so on a reverse record the
 * two are turned for opposite requests. Errors for absent, mistyped or ill-fitting data are
 * compared as texts.
 */
#include "ErrorText.h"

#include <hxbam/bam/record/BamRecord.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Helvix::BAM;
using Helvix::Data::Frames;
using Helvix::Data::Orientation;
using Helvix::Data::QualityValues;
using Helvix::Testing::ErrorText;

namespace {

const std::string FetchPrefix{"[hxbam] BAM record ERROR: "};
constexpr auto NATIVE = Orientation::NATIVE;
constexpr auto GENOMIC = Orientation::GENOMIC;

// Writes the fields directly instead of calling Map, so the bases stay exactly as passed, also for
// a reverse record. They are therefore the genomic form, and NATIVE has to give the turned one.
BamRecord FetchMapped(const std::string& bases, const std::string& cigar, bool reverse)
{
    BamRecord record;
    record.Raw()
        .SetSequenceAndQualities(bases)
        .SetCigarData(cigar)
        .SetReferenceId(0)
        .SetPosition(10)
        .SetMapped(true)
        .SetReverseStrand(reverse);
    return record;
}

}  // namespace

TEST(BamRecordFetch, SequenceInEveryOrientation)
{
    struct Case
    {
        std::string bases, cigar;
        bool reverse;
        Orientation orientation;
        bool aligned, excise;
        std::string expected;
    };
    // Take ACGTT with 1S3=1D1= on the reverse strand. Genomic order drops the clipped A, copies
    // CGT, writes - for the deletion and copies T, giving CGT-T; native order is the reverse
    // complement of that, A-ACG. In the long CIGAR, N and H add nothing, while 2P adds two stars.
    const std::vector<Case> cases{
        {"ACGT", "4=", false, NATIVE, false, false, "ACGT"},
        {"ACGT", "4=", false, GENOMIC, false, false, "ACGT"},
        {"AACG", "4=", true, GENOMIC, false, false, "AACG"},
        {"AACG", "4=", true, NATIVE, false, false, "CGTT"},
        {"ACGTT", "1S3=1D1=", true, GENOMIC, true, true, "CGT-T"},
        {"ACGTT", "1S3=1D1=", true, NATIVE, true, true, "A-ACG"},
        {"ACGTT", "1S3=1D1=", true, GENOMIC, false, true, "CGTT"},
        {"ACGTT", "1S3=1D1=", true, GENOMIC, true, false, "ACGT-T"},
        {"AACCG", "2S3=", false, GENOMIC, false, true, "CCG"},
        {"AACCG", "2S3=", false, GENOMIC, false, false, "AACCG"},
        {"AACCG", "2H2S1=2N2P2X3H", false, GENOMIC, true, false, "AAC**CG"},
        {"A=CG", "4=", true, NATIVE, false, false, "CG=T"},
        {"ACGT", "2=2I", false, NATIVE, true, true, "ACGT"},
    };
    for (const auto& c : cases) {
        const auto record = FetchMapped(c.bases, c.cigar, c.reverse);
        EXPECT_EQ(record.Sequence(c.orientation, c.aligned, c.excise), c.expected)
            << c.bases << " " << c.cigar << " " << c.reverse << c.aligned << c.excise;
    }

    // Unmapped records have no CIGAR to follow.
    auto unmapped = FetchMapped("ACGTT", "1S4=", true);
    // Only the mapped flag changes. The gap and clip options are then ignored, but the reverse
    // flag still makes a native request turn the bases.
    unmapped.Raw().SetMapped(false);
    EXPECT_EQ(unmapped.Sequence(GENOMIC, true, true), "ACGTT");
    EXPECT_EQ(unmapped.Sequence(NATIVE, true, true), "AACGT");
}

// ComplementBase returns upper case and turns an unknown byte such as x into N, while gap and
// match characters pass through. Ambiguity codes go to their partners, such as B to V and K to M.
TEST(BamRecordFetch, ComplementKeepsMatchesAndNamesUnknownBytes)
{
    const std::string in{"acgn-*x=ACGTUBVDHKMRYSW"};
    std::string out;
    for (const char c : in)
        out += BamRecord::ComplementBase(c);
    EXPECT_EQ(out, "TGCN-*N=TGCAAVBHDMKYRSW");

    BamRecord record = FetchMapped("AC", "2=", true);
    record.DeletionTag("AC").SetPulseCall("Ac-x");
    EXPECT_EQ(record.DeletionTag(GENOMIC), "GT");
    // Pulse calls follow another rule than ComplementBase: case is kept, since it marks base
    // calls, so c becomes g, and x becomes the byte 4. Read backwards, Ac-x thus gives that byte,
    // then -gT.
    EXPECT_EQ(record.PulseCall(GENOMIC), std::string("\x04") + "-gT");
    EXPECT_EQ(record.PulseCall(NATIVE), "Ac-x");
}

// A position without a query base gets quality 0 in both series, be it a deletion or padding; only
// the sequence tells them apart, as - and *.
TEST(BamRecordFetch, AlignedFillers)
{
    auto record = FetchMapped("ACGT", "2=1D2=", false);
    record.Raw().SetSequenceAndQualities("ACGT", std::string{"+5?I"});
    record.DeletionQV(QualityValues{1, 2, 3, 4});
    EXPECT_EQ(record.Qualities(GENOMIC, true), (QualityValues{10, 20, 0, 30, 40}));
    EXPECT_EQ(record.DeletionQV(GENOMIC, true), (QualityValues{1, 2, 0, 3, 4}));
    EXPECT_EQ(record.Sequence(GENOMIC, true), "AC-GT");
    record.Raw().SetCigarData("2=1P2=");
    EXPECT_EQ(record.Qualities(GENOMIC, true), (QualityValues{10, 20, 0, 30, 40}));
    EXPECT_EQ(record.Sequence(GENOMIC, true), "AC*GT");

    // No qualities stored: nothing to lay out.
    record.Raw().SetSequenceAndQualities("ACGT");
    EXPECT_TRUE(record.Qualities(GENOMIC, true, true).empty());
}

// The length check belongs to following the CIGAR: 1S3= needs 4 query positions, and 3 values
// would run out. A plain fetch does not follow it and returns the short series as it is.
TEST(BamRecordFetch, SeriesThatDoNotFitTheCigarFail)
{
    auto record = FetchMapped("ACGT", "1S3=", false);
    record.DeletionQV(QualityValues{1, 2, 3});
    EXPECT_EQ(
        ErrorText([&] { (void)record.DeletionQV(GENOMIC, false, true); }),
        FetchPrefix + "tag 'dq' holds 3 values, fewer than the 4 query positions of the CIGAR");
    EXPECT_EQ(record.DeletionQV(GENOMIC), (QualityValues{1, 2, 3}));
    record.Raw().SetSequenceAndQualities("ACG");
    EXPECT_EQ(
        ErrorText([&] { (void)record.Sequence(GENOMIC, true); }),
        FetchPrefix + "the sequence holds 3 values, fewer than the 4 query positions of the CIGAR");
}

TEST(BamRecordFetch, PerPulseSeries)
{
    auto record = FetchMapped("ACG", "1S2=", false);
    // PulseBehavior defaults to all pulses, but the CIGAR counts base calls only, so the extra
    // pulses have no position in it. Both layout options are therefore refused.
    const std::string all{FetchPrefix +
                          "cannot return data at all pulses when gapping and/or soft-clipping are "
                          "requested. Use PulseBehavior::BASECALLS_ONLY instead."};
    record.PulseExclusionReason({1, 2, 3, 4, 5});
    EXPECT_EQ(ErrorText([&] {
                  (void)record.PulseExclusionReason(NATIVE, false, false,
                                                    PulseBehavior::BASECALLS_ONLY);
              }),
              FetchPrefix + "cannot calculate pulse2base mapping without 'pc' tag.");
    EXPECT_EQ(ErrorText([&] { (void)record.PulseExclusionReason(NATIVE, true); }), all);
    EXPECT_EQ(ErrorText([&] { (void)record.PulseCall(NATIVE, false, true); }),
              FetchPrefix + "tag 'pc' was requested but is missing");

    // Upper case marks a base call, so AacGT has calls at pulses 1, 4 and 5, one for each base of
    // ACG. Filtering the reasons gives 1, 4, 5, and the 1S of the CIGAR then removes the first,
    // leaving 4, 5.
    record.SetPulseCall("AacGT");
    EXPECT_EQ(record.PulseExclusionReason(), (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(record.PulseExclusionReason(NATIVE, false, false, PulseBehavior::BASECALLS_ONLY),
              (std::vector<std::uint8_t>{1, 4, 5}));
    EXPECT_EQ(record.PulseExclusionReason(GENOMIC, true, true, PulseBehavior::BASECALLS_ONLY),
              (std::vector<std::uint8_t>{4, 5}));
    EXPECT_EQ(record.PulseCall(NATIVE, false, false, PulseBehavior::BASECALLS_ONLY), "AGT");

    // Writing new calls drops the base-call bits of the old ones.
    record.SetPulseCall("aaCGT");
    EXPECT_EQ(record.PulseExclusionReason(NATIVE, false, false, PulseBehavior::BASECALLS_ONLY),
              (std::vector<std::uint8_t>{3, 4, 5}));

    // A series longer than the calls would read past the bits.
    record.PulseExclusionReason({1, 2, 3, 4, 5, 6});
    EXPECT_EQ(ErrorText([&] {
                  (void)record.PulseExclusionReason(NATIVE, false, false,
                                                    PulseBehavior::BASECALLS_ONLY);
              }),
              FetchPrefix + "tag 'pe' holds 6 pulses, more than the 5 of tag 'pc'");
}

TEST(BamRecordFetch, RawFetchErrors)
{
    BamRecord record;
    EXPECT_EQ(ErrorText([&] { (void)record.PkMean(); }),
              FetchPrefix + "tag 'pa' was requested but is missing");
    EXPECT_EQ(ErrorText([&] { (void)record.StartFrame(); }),
              FetchPrefix + "tag sf was requested but is missing");
    EXPECT_EQ(ErrorText([&] { (void)record.IPDRaw(); }),
              FetchPrefix + "tag ip was requested but is missing");
    record.Raw().AddTag(KnownTag::pa, std::vector<float>{1.0F});
    record.Raw().AddTag(KnownTag::sf, std::vector<std::uint16_t>{1});
    record.Raw().AddTag(KnownTag::pe, std::vector<std::uint16_t>{1});
    EXPECT_EQ(ErrorText([&] { (void)record.PkMean(); }),
              FetchPrefix + "photons are not a std::uint16_t array, tag pa");
    EXPECT_EQ(ErrorText([&] { (void)record.StartFrame(); }),
              FetchPrefix + "tag data are not a std::uint32_t array, tag sf");
    EXPECT_EQ(ErrorText([&] { (void)record.PulseExclusionReason(); }),
              FetchPrefix + "tag data are not a std::uint8_t array, tag pe");
    // Stored as tenths in 16-bit integers, so 123 reads back as 12.3.
    record.Pkmid(std::vector<std::uint16_t>{0, 5, 123});
    EXPECT_EQ(record.PkMid(), (std::vector<float>{0.0F, 0.5F, 12.3F}));
}

TEST(BamRecordFetch, KineticsThroughTheReadGroupsCodec)
{
    auto record = FetchMapped("ACG", "3=", true);
    // Bytes are codes, not frame counts: IPD expands 255 to 952, while IPDRaw hands out the code.
    // Genomic order on a reverse record only reverses the values, as there is nothing to
    // complement.
    record.Raw().AddTag(KnownTag::ip, std::vector<std::uint8_t>{0, 64, 255});
    EXPECT_EQ(record.IPD().Data(), (std::vector<std::uint16_t>{0, 64, 952}));
    EXPECT_EQ(record.IPD(GENOMIC).Data(), (std::vector<std::uint16_t>{952, 64, 0}));
    EXPECT_EQ(record.IPDRaw().Data(), (std::vector<std::uint16_t>{0, 64, 255}));
    EXPECT_EQ(record.IPDRaw(GENOMIC).Data(), (std::vector<std::uint16_t>{255, 64, 0}));

    // A read group the header lacks gives no codec to decode with.
    record.Raw().AddTag(KnownTag::RG, "0badf00d");
    EXPECT_THROW((void)record.IPD(), std::exception);
    EXPECT_THROW((void)record.SetPulseWidth(Frames{{1, 2, 3}}, FrameCodec::V1), std::exception);
    EXPECT_FALSE(record.HasPulseWidth());

    BamHeader header;
    ReadGroupInfo group{"m1", "SUBREAD"};
    // Only the IPD codec is changed. A lossy write follows the group's codec for the tag in
    // question, so ip ends up as plain 16-bit frames and pw as encoded bytes.
    group.IpdCodec(FrameCodec::FRAMES);
    header.AddReadGroup(group);
    BamRecord inGroup{header};
    inGroup.Raw().AddTag(KnownTag::RG, group.Id());
    const Frames frames{{1, 2, 500}};
    inGroup.SetIPD(frames, FrameEncodingType::LOSSY)
        .SetPulseWidth(frames, FrameEncodingType::LOSSY);
    EXPECT_EQ(inGroup.Raw().TagValue(KnownTag::ip).ToUInt16Array(), frames.Data());
    EXPECT_EQ(inGroup.Raw().TagValue(KnownTag::pw).ToUInt8Array(), frames.Encode());
    EXPECT_EQ(inGroup.PulseWidth(), Frames::Decode(frames.Encode()));
    // A lossless write overrides the group's codec, and the getter has to return the 16-bit array
    // without decoding it.
    inGroup.SetPulseWidth(frames, FrameEncodingType::LOSSLESS);
    EXPECT_EQ(inGroup.PulseWidth(), frames);

    // Without a read group, a codec passed in is enough, but a lossy write has no group to take
    // one from and must fail with the tag still unset.
    BamRecord noGroup;
    noGroup.SetForwardIPD(frames, FrameCodec::V1).SetReverseIPD(frames, FrameCodec::FRAMES);
    EXPECT_EQ(noGroup.ForwardIPD(), Frames::Decode(frames.Encode()));
    EXPECT_EQ(noGroup.ReverseIPD(), frames);
    EXPECT_THROW(noGroup.SetIPD(frames, FrameEncodingType::LOSSY), std::exception);
    EXPECT_FALSE(noGroup.HasIPD());
}
