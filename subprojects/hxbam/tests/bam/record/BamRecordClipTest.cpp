/*
 * Checks what clipping a BAM record to a window leaves behind: its bases, qualities, CIGAR,
 * reference position, query range and per-base tags. The tests climb from the run-length pileup
 * function over ClipTags, which takes an offset and a count, to whole-record clips, which take a
 * half-open start and end. Small helpers build a mapped or unmapped record with bases in
 * sequencing order, so expected values can be cut straight out of the input strings. Tests of
 * refused or empty clips take the record's bytes before the call and compare them afterwards,
 * since a failing clip must leave the record as it was.
 */
#include "ErrorText.h"

#include <hxbam/bam/record/BamRecord.h>
#include <hxbam/bam/record/SubreadPileup.h>

#include <gtest/gtest.h>
#include <htslib/sam.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace Helvix::BAM;
using Helvix::Data::Cigar;
using Helvix::Data::Orientation;
using Helvix::Testing::ErrorText;

namespace {

// Error texts are compared in full, so each expected message is this prefix plus the exact
// wording. The refusal of an 'M' operation carries a different prefix and is spelled out in its
// own test.
const std::string ClipPrefix{"[hxbam] BAM record ERROR: "};
using U8 = std::vector<std::uint8_t>;
using U16 = std::vector<std::uint16_t>;
using U32 = std::vector<std::uint32_t>;

// The name matters as much as the bases: a name such as m/1/0_6 carries the query range [0, 6)
// that ClipToQuery measures its window against. Leaving out the qualities stores an empty string
// for them.
BamRecord ClipUnmapped(const std::string& name, const std::string& bases,
                       const std::string& qualities = {})
{
    BamRecord record;
    record.Raw().SetName(name).SetSequenceAndQualities(bases, qualities);
    return record;
}

// A mapped record with its bases and qualities given as sequenced.
BamRecord Mapped(const std::string& name, const std::string& bases, const std::string& qualities,
                 bool reverse, std::int32_t position, const std::string& cigar)
{
    auto record = ClipUnmapped(name, bases, qualities);
    // The CIGAR is given in reference order even for a reverse read, while the bases went in as
    // sequenced. Map has to come after the bases are set, because for a reverse read the stored
    // bases end up reverse-complemented: the strand test below reads GCAAC from the raw record
    // where the native sequence is GTTGC.
    record.Map(0, position, reverse ? Helvix::Data::Strand::REVERSE : Helvix::Data::Strand::FORWARD,
               Cigar::FromString(cigar), 60);
    return record;
}

std::string Native(const BamRecord& record) { return record.Sequence(Orientation::NATIVE); }
std::string NativeFastq(const BamRecord& record)
{
    return record.Qualities(Orientation::NATIVE).Fastq();
}

// The whole record as bytes, to see that a call changed nothing.
std::string Bytes(const BamRecord& record)
{
    // Only l_data bytes of the data block are in use; comparing the whole allocation could report
    // differences in spare capacity. The core holds position, flags and lengths, the data holds
    // name, CIGAR, bases, qualities and tags, so together they catch a change to either part.
    const auto* b = record.Raw().HtslibRecord();
    return std::string{reinterpret_cast<const char*>(&b->core), sizeof b->core} +
           std::string{reinterpret_cast<const char*>(b->data), static_cast<std::size_t>(b->l_data)};
}

}  // namespace

TEST(ClipSubreadPileup, Runs)
{
    struct Case
    {
        std::size_t length;
        // Flat pairs of a run length and its value: {10, 7, 10, 9} means ten bases of 7 followed
        // by ten of 9. The run lengths must add up to the read length.
        U32 sa;
        std::size_t offset, count;
        U32 kept;
    };
    // A window cuts the runs at its ends and keeps the values. Offset 5 and count 10 cover [5,
    // 15), which takes five bases from each run and gives {5, 7, 5, 9}. A window that starts or
    // ends on a run border leaves no run of length zero, and an empty window gives no runs at all.
    const std::vector<Case> cases{
        {20, {10, 7, 10, 9}, 5, 10, {5, 7, 5, 9}},
        {20, {10, 7, 10, 9}, 12, 8, {8, 9}},
        {20, {10, 7, 10, 9}, 0, 20, {10, 7, 10, 9}},
        {20, {10, 7, 10, 9}, 0, 10, {10, 7}},
        {20, {10, 7, 10, 9}, 10, 10, {10, 9}},
        {20, {10, 7, 10, 9}, 3, 4, {4, 7}},
        {20, {10, 7, 10, 9}, 5, 0, {}},
        {30, {10, 1, 10, 2, 10, 3}, 9, 12, {1, 1, 10, 2, 1, 3}},
        // Runs beyond 16 bits are cut and summed whole.
        {70000, {65536, 4, 4464, 5}, 1, 65536, {65535, 4, 1, 5}},
    };
    for (const auto& c : cases) {
        const U8 sm(c.length, 1);
        // Sx counts upwards, wrapping at 256 for the long read, so a window taken from a wrong
        // offset shows up in the comparison. The constant Sm could only reveal a wrong length.
        U8 sx(c.length);
        for (std::size_t i = 0; i < c.length; ++i)
            sx[i] = static_cast<std::uint8_t>(i);
        const auto clipped = ClipSubreadPileup(c.length, c.sa, sm, sx, c.offset, c.count);
        EXPECT_EQ(clipped.Sa, c.kept) << c.offset << ' ' << c.count;
        EXPECT_EQ(clipped.Sm, U8(c.count, 1));
        EXPECT_EQ(clipped.Sx, U8(sx.begin() + static_cast<std::ptrdiff_t>(c.offset),
                                 sx.begin() + static_cast<std::ptrdiff_t>(c.offset + c.count)));
    }
    // A read with no pileup at all is accepted and yields three empty series, although the empty
    // runs do not add up to the 20 bases.
    const auto none = ClipSubreadPileup(20, {}, {}, {}, 3, 4);
    EXPECT_TRUE(none.Sa.empty() && none.Sm.empty() && none.Sx.empty());
}

TEST(ClipSubreadPileup, BrokenLimitsAreErrors)
{
    const U8 twenty(20);
    // The run lengths are summed against the read: 10 + 9 = 19, one short of 20. The window [0, 5)
    // lies well inside the first run, so the whole list is checked and not just the part that is
    // kept.
    EXPECT_EQ(ErrorText([&] {
                  ClipSubreadPileup(20, {10, 7, 9, 9}, twenty, twenty, 0, 5);
              }),
              ClipPrefix + "the runs of tag 'sa' add up to 19 bases, but the read has 20");
    EXPECT_EQ(ErrorText([&] {
                  ClipSubreadPileup(20, {10, 7, 10}, twenty, twenty, 0, 5);
              }),
              ClipPrefix + "tag 'sa' holds 3 values, not pairs of a run length and its value");
    // The need is counted up to the end of the window, 0 + 10 = 10 values, so a series of 8 is too
    // short.
    EXPECT_EQ(ErrorText([&] {
                  ClipSubreadPileup(20, {10, 7, 10, 9}, U8(8), twenty, 0, 10);
              }),
              ClipPrefix + "tag 'sm' holds 8 values, fewer than the 10 the kept bases need");
    EXPECT_EQ(ErrorText([&] {
                  ClipSubreadPileup(20, {10, 7, 10, 9}, twenty, twenty, 15, 10);
              }),
              ClipPrefix + "cannot keep bases [15, 25) of a read of 20 bases");
}

TEST(BamRecordClipTags, PerBaseSeriesKeepTheirWindowAndWidth)
{
    auto record = ClipUnmapped("m/1/0_6", "ACGTAC");
    // The same six values in two widths, spread over the kinetics tags, so that each width is met
    // both in a series stored from the read's start and in one stored from its end.
    const U16 counts{1, 2, 3, 4, 5, 6};
    const U8 codes{1, 2, 3, 4, 5, 6};
    auto& raw = record.Raw();
    raw.AddTag("ip", Tag{counts});
    raw.AddTag("pw", Tag{codes});
    raw.AddTag("fi", Tag{codes});
    raw.AddTag("fp", Tag{counts});
    raw.AddTag("ri", Tag{counts});
    raw.AddTag("rp", Tag{codes});
    raw.AddTag("dq", Tag{"!#%')+"});
    raw.AddTag("dt", Tag{"ACGTNA"});
    raw.AddTag("zm", Tag{std::int32_t{1}});
    raw.AddTag("iq", Tag{""});
    raw.AddTag("pc", Tag{""});
    raw.AddTag("pa", Tag{U16{}});
    // Keeps bases [1, 3) of six. A series stored from the start gives up its values 1 and 2, one
    // stored from the end is cut at 6 - 1 - 2 = 3.
    record.ClipTags(1, 2);

    EXPECT_EQ(raw.TagValue("ip"), Tag{(U16{2, 3})});
    EXPECT_EQ(raw.TagValue("pw"), Tag{(U8{2, 3})});
    EXPECT_EQ(raw.TagValue("fi"), Tag{(U8{2, 3})});
    EXPECT_EQ(raw.TagValue("fp"), Tag{(U16{2, 3})});
    // Stored from the read's end: bases 1 and 2 are the values [3, 5).
    EXPECT_EQ(raw.TagValue("ri"), Tag{(U16{4, 5})});
    EXPECT_EQ(raw.TagValue("rp"), Tag{(U8{4, 5})});
    EXPECT_EQ(raw.TagValue("dq"), Tag{"#%"});
    EXPECT_EQ(raw.TagValue("dt"), Tag{"CG"});
    EXPECT_EQ(raw.TagValue("zm"), Tag{std::int32_t{1}});
    // Nothing stored stays so, whatever its kind.
    EXPECT_EQ(raw.TagValue("iq"), Tag{""});
    EXPECT_EQ(raw.TagValue("pc"), Tag{""});
    EXPECT_EQ(raw.TagValue("pa"), Tag{U16{}});
}

TEST(BamRecordClipTags, KineticsKeepTheirCodingWhateverTheReadGroupSays)
{
    // The read group announces each codec in turn while the stored tags stay the same. The stored
    // width must decide: 16-bit counts are not turned into codes under V1, nor are 8-bit codes
    // expanded under FRAMES.
    for (const auto codec : {FrameCodec::FRAMES, FrameCodec::V1}) {
        BamHeader header;
        ReadGroupInfo group{"m1", "SUBREAD"};
        group.IpdCodec(codec).PulseWidthCodec(codec);
        header.AddReadGroup(group);
        BamRecord record{header};
        record.Raw().SetName("m1/1/0_4").SetSequenceAndQualities("ACGT");
        // Ties the record to the group above; without this tag the codec setting would have no
        // link to the record.
        record.Raw().AddTag(KnownTag::RG, group.Id());
        // Lossless counts beyond what a code holds, and codes of a V1 coder.
        record.Raw().AddTag("ip", Tag{U16{900, 1000, 1100, 1200}});
        record.Raw().AddTag("pw", Tag{U8{200, 201, 202, 203}});
        record.ClipTags(1, 3);
        EXPECT_EQ(record.Raw().TagValue("ip"), Tag{(U16{1000, 1100, 1200})});
        EXPECT_EQ(record.Raw().TagValue("pw"), Tag{(U8{201, 202, 203})});
    }
}

TEST(BamRecordClipTags, PulseRangeRunsFromBaseCallToBaseCall)
{
    struct Case
    {
        // Counted in base calls, not in pulses. The upper-case letters of pc are base calls and
        // the lower-case ones are other pulses, so two bases can span three pulses, as in AcG.
        std::size_t offset, count;
        std::string calls;
    };
    // Base calls at pulses 0, 2, 3.
    const std::vector<Case> cases{
        {1, 2, "GT"}, {0, 2, "AcG"}, {0, 3, "AcGT"}, {2, 1, "T"}, {1, 0, ""}};
    for (const auto& c : cases) {
        auto record = ClipUnmapped("m/1/0_3", "AGT");
        auto& raw = record.Raw();
        raw.AddTag("pc", Tag{"AcGTt"});
        raw.AddTag("pt", Tag{"acgtt"});
        raw.AddTag("pv", Tag{"!#%')"});
        raw.AddTag("pa", Tag{U16{10, 11, 12, 13, 14}});
        raw.AddTag("pd", Tag{U8{20, 21, 22, 23, 24}});
        raw.AddTag("px", Tag{U16{30, 31, 32, 33, 34}});
        raw.AddTag("sf", Tag{U32{40, 41, 42, 43, 44}});
        raw.AddTag("pe", Tag{U8{0, 1, 0, 0, 1}});
        // An empty series beside a pc of five pulses is left empty, whereas a series with some
        // values but the wrong number of them is an error.
        raw.AddTag("pm", Tag{U16{}});
        (void)record.PulseCall(Orientation::NATIVE, false, false, PulseBehavior::BASECALLS_ONLY);
        // Pulses before the first kept base call and after the last one go, those in between stay.
        // Bases [1, 3) are the calls at pulses 2 and 3, so the c at pulse 1 is dropped and GT
        // remains; bases [0, 2) run from pulse 0 to 2 and keep that c.
        record.ClipTags(c.offset, c.count);

        // Turns the expected pc into a pulse offset. This works because each expected string first
        // occurs in the right place: the upper-case T is found at 3, not the t at 4. The empty
        // string is found at 0 and gives an empty window.
        const auto first = std::string{"AcGTt"}.find(c.calls);
        ASSERT_NE(first, std::string::npos);
        // Builds the expected tag in the container type of the full series, so 8-, 16- and 32-bit
        // values keep their own kind. The length is the number of pulses kept, which can exceed
        // c.count.
        const auto window = [&](const auto& values) {
            using V = std::decay_t<decltype(values)>;
            return Tag{V(values.begin() + static_cast<std::ptrdiff_t>(first),
                         values.begin() + static_cast<std::ptrdiff_t>(first + c.calls.size()))};
        };
        EXPECT_EQ(raw.TagValue("pc"), Tag{c.calls}) << c.offset << ' ' << c.count;
        EXPECT_EQ(raw.TagValue("pt"), window(std::string{"acgtt"}));
        EXPECT_EQ(raw.TagValue("pv"), window(std::string{"!#%')"}));
        EXPECT_EQ(raw.TagValue("pa"), window(U16{10, 11, 12, 13, 14}));
        EXPECT_EQ(raw.TagValue("pd"), window(U8{20, 21, 22, 23, 24}));
        EXPECT_EQ(raw.TagValue("px"), window(U16{30, 31, 32, 33, 34}));
        EXPECT_EQ(raw.TagValue("sf"), window(U32{40, 41, 42, 43, 44}));
        EXPECT_EQ(raw.TagValue("pe"), window(U8{0, 1, 0, 0, 1}));
        EXPECT_EQ(raw.TagValue("pm"), Tag{U16{}});
        // The base calls of the new pc, not of the old one.
        if (!c.calls.empty()) {
            // The same request was made before the clip, so an answer remembered from the old pc
            // would still hold three calls and fail here whenever fewer are kept.
            EXPECT_EQ(
                record.PulseCall(Orientation::NATIVE, false, false, PulseBehavior::BASECALLS_ONLY)
                    .size(),
                c.count);
        }
    }
}

TEST(BamRecordClipTags, BaseModificationsAndSubreadPileup)
{
    auto record = ClipUnmapped("m/1/0_6", "CACCGC");
    record.Raw().AddTag("MM", Tag{"C+m?,0,1,0;"});
    record.Raw().AddTag("ML", Tag{U8{10, 20, 30}});
    record.Raw().AddTag("sa", Tag{U32{3, 1, 3, 2}});
    record.Raw().AddTag("sm", Tag{U8{1, 2, 3, 4, 5, 6}});
    record.Raw().AddTag("sx", Tag{U8{6, 5, 4, 3, 2, 1}});
    record.ClipTags(2, 3);
    // C at 0 (10), skip C at 2, C at 3 (20), C at 5 (30): of [2, 5) only 3.
    EXPECT_EQ(record.Raw().TagValue("MM"), Tag{"C+m?,1;"});
    EXPECT_EQ(record.Raw().TagValue("ML"), Tag{U8{20}});
    // The window [2, 5) takes the last base of the first run and two bases of the second.
    EXPECT_EQ(record.Raw().TagValue("sa"), Tag{(U32{1, 1, 2, 2})});
    EXPECT_EQ(record.Raw().TagValue("sm"), Tag{(U8{3, 4, 5})});
    EXPECT_EQ(record.Raw().TagValue("sx"), Tag{(U8{4, 3, 2})});
}

TEST(BamRecordClipTags, RecordWithoutSeriesKeepsItsTags)
{
    auto record = ClipUnmapped("m/1/0_4", "ACGT");
    record.Raw().AddTag("zm", Tag{std::int32_t{1}});
    // The text is as long as the read, yet it must not be taken for a per-base series: the tag's
    // name decides, not its length.
    record.Raw().AddTag("XY", Tag{"text"});
    const auto before = record.Raw().Tags();
    record.ClipTags(1, 2);
    EXPECT_EQ(record.Raw().Tags(), before);
    // ClipTags cuts tags only. The bases keep their full length until a whole-record clip deals
    // with them.
    EXPECT_EQ(record.Raw().Sequence(), "ACGT");
}

TEST(BamRecordClipTags, ErrorsLeaveTheTagsAlone)
{
    struct Case
    {
        std::vector<std::pair<std::string, Tag>> tags;
        std::size_t offset, count;
        std::string error;
    };
    // Each case breaks one rule. Lengths are measured to the window's end: offset 1 and count 3
    // need 4 values, so a dq of 3 fails. A pc of AcGT has four pulses but only three base calls,
    // so it fails for the same window. The ri case shows that a series stored from the read's end
    // is held to the same need, and the ip case has enough values but an element type that is not
    // accepted.
    const std::vector<Case> cases{
        {{{"MM", Tag{"C+m?,0;"}}}, 0, 2, "cannot clip 'Mm' tag without a corresponding 'Ml' tag."},
        {{{"sm", Tag{U8{1, 2, 3, 4}}}}, 0, 2, "cannot clip subread pileup tags without 'sa' tag. "},
        {{{"sa", Tag{U32{4, 1}}}, {"sx", Tag{U8{1, 2, 3, 4}}}},
         0,
         2,
         "cannot clip subread pileup tags without 'sm' tag. "},
        {{{"sa", Tag{U32{4, 1}}}, {"sm", Tag{U8{1, 2, 3, 4}}}},
         0,
         2,
         "cannot clip subread pileup tags without 'sx' tag. "},
        {{{"dq", Tag{"!!!"}}},
         1,
         3,
         "tag 'dq' holds 3 values, fewer than the 4 the kept bases need"},
        {{{"ri", Tag{U16{1, 2}}}},
         0,
         3,
         "tag 'ri' holds 2 values, fewer than the 3 the kept bases need"},
        {{{"ip", Tag{U32{1, 2, 3, 4}}}},
         0,
         3,
         "tag 'ip' holds neither 8-bit frame codes nor 16-bit frame counts"},
        {{{"pc", Tag{"AcGT"}}, {"pa", Tag{U16{1, 2, 3}}}},
         0,
         2,
         "tag 'pa' holds 3 values, but tag 'pc' holds 4 pulses"},
        {{{"pc", Tag{"AcGT"}}},
         1,
         3,
         "tag 'pc' holds 3 base calls, fewer than the 4 the kept bases need"},
        {{{"pc", Tag{"ACGT"}}, {"sf", Tag{U16{1, 2, 3, 4}}}},
         0,
         2,
         "tag data are not a std::uint32_t array, tag sf"},
    };
    for (const auto& c : cases) {
        auto record = ClipUnmapped("m/1/0_4", "ACGT");
        for (const auto& [name, tag] : c.tags)
            record.Raw().AddTag(name, tag);
        // An unrelated tag rides along, so the byte comparison also notices when a failed call
        // drops or reorders tags it had no business with.
        record.Raw().AddTag("zz", Tag{std::int32_t{5}});
        const auto before = Bytes(record);
        EXPECT_EQ(ErrorText([&] { record.ClipTags(c.offset, c.count); }), ClipPrefix + c.error);
        EXPECT_EQ(Bytes(record), before) << c.error;
    }
}

TEST(BamRecordClip, ToQueryOnBothStrands)
{
    // Qualities 0..9 as sequenced.
    const std::string bases{"ACGTTGCAAC"};
    const std::string qualities{"!\"#$%&'()*"};
    for (const bool reverse : {false, true}) {
        auto record = Mapped("m/7/0_10", bases, qualities, reverse, 100, "10=");
        record.Raw().AddTag("dq", Tag{qualities});
        record.ClipToQuery(2, 7);
        EXPECT_EQ(record.CigarData().ToString(), "5=");
        // On the reverse strand the first sequenced bases sit at the right end of the alignment.
        // Keeping [2, 7) of 10 therefore removes 10 - 7 = 3 bases on the left and 2 on the right,
        // which gives [103, 108) instead of [102, 107).
        EXPECT_EQ(record.ReferenceStart(), reverse ? 103 : 102);
        EXPECT_EQ(record.ReferenceEnd(), reverse ? 108 : 107);
        EXPECT_EQ(Native(record), bases.substr(2, 5));
        EXPECT_EQ(NativeFastq(record), qualities.substr(2, 5));
        // The raw record holds the bases in reference orientation, so the reverse case reads as
        // the reverse complement of GTTGC. The dq tag below stays in sequencing order on both
        // strands.
        EXPECT_EQ(record.Raw().Sequence(), reverse ? "GCAAC" : "GTTGC");
        EXPECT_EQ(record.Raw().TagValue("dq"), Tag{qualities.substr(2, 5)});
        EXPECT_EQ(record.Raw().TagValue("qs"), Tag{std::int32_t{2}});
        EXPECT_EQ(record.Raw().TagValue("qe"), Tag{std::int32_t{7}});
        EXPECT_EQ(record.QueryStart(), 2);
        EXPECT_EQ(record.QueryEnd(), 7);
        EXPECT_EQ(record.AlignedStart(), 2);
        EXPECT_EQ(record.AlignedEnd(), 7);
    }
}

TEST(BamRecordClip, ToQueryThroughClipsAndGaps)
{
    struct Case
    {
        bool reverse;
        // Written in reference order for both strands; for a reverse read the query window is
        // counted from the other end.
        std::string cigar;
        std::int32_t start, end;
        std::string clipped;
        std::int32_t position;
    };
    // Read ACGTACGTACGT as sequenced, query range [0, 12), position 50. A
    // deletion next to the cut stays with the kept bases.
    const std::vector<Case> cases{
        {false, "2S3=1I2=2D3=1S", 1, 12, "1S3=1I2=2D3=1S", 50},
        {false, "2S3=1I2=2D3=1S", 3, 9, "2=1I2=2D1=", 51},
        {false, "2S3=1I2=2D3=1S", 6, 8, "2=2D", 53},
        // As sequenced the reverse read runs 1S3=2D2=1I3=2S.
        {true, "2S3=1I2=2D3=1S", 0, 4, "2D3=1S", 55},
        {true, "2S3=1I2=2D3=1S", 2, 10, "3=1I2=2D2=", 50},
        {true, "1H2S3=1I2=2D3=1S", 2, 10, "3=1I2=2D2=", 50},
        {true, "2S3=1I2=2D3=1S", 5, 9, "2=1I1=", 51},
    };
    const std::string bases{"ACGTACGTACGT"};
    for (const auto& c : cases) {
        auto record = Mapped("m/7/0_12", bases, {}, c.reverse, 50, c.cigar);
        // Keeping [6, 8) of the forward read drops 2S, 3= and 1I. Only the three matches use up
        // reference, so the position moves from 50 to 53. For the reverse window [0, 4) the stored
        // bases [8, 12) are kept, and the start is 50 + 3 + 2 = 55, where the deletion begins. In
        // the 1H case the query range equals the 12 stored bases, so the hard clip takes up none
        // of it.
        record.ClipToQuery(c.start, c.end);
        EXPECT_EQ(record.CigarData().ToString(), c.clipped) << c.cigar << ' ' << c.start;
        EXPECT_EQ(record.ReferenceStart(), c.position) << c.cigar << ' ' << c.start;
        EXPECT_EQ(Native(record), bases.substr(static_cast<std::size_t>(c.start),
                                               static_cast<std::size_t>(c.end - c.start)));
    }
}

TEST(BamRecordClip, WindowCoveringTheReadChangesNothing)
{
    auto record = Mapped("m/7/10_20", "ACGTTGCAAC", "!\"#$%&'()*", true, 100, "2S8=");
    record.Raw().AddTag("dq", Tag{"!!!!!!!!!!"});
    const auto before = Bytes(record);
    // An exact or larger window returns the record byte for byte. Not even the qs and qe tags are
    // added, and the soft clip survives a reference window that covers the alignment [100, 108).
    record.ClipToQuery(10, 20);
    record.ClipToQuery(0, 50);
    record.ClipToReference(100, 108, true);
    record.ClipToReference(50, 500, false);
    EXPECT_EQ(Bytes(record), before);
}

TEST(BamRecordClip, WindowsOutsideTheReadAreErrors)
{
    auto record = Mapped("m/7/10_20", "ACGTTGCAAC", {}, false, 100, "10=");
    const auto before = Bytes(record);
    const auto query = [&](std::int32_t start, std::int32_t end) {
        return ErrorText<std::out_of_range>([&] { record.ClipToQuery(start, end); });
    };
    // A query window may cover the whole read, but it may not stick out on one side while cutting
    // on the other. Reference windows are more lenient: they are trimmed to the alignment and fail
    // only when they share no base with it.
    EXPECT_EQ(query(5, 15), ClipPrefix +
                                "'m/7/10_20' cannot be clipped to query window [5, 15): it "
                                "reaches outside the read's query range [10, 20)");
    EXPECT_EQ(query(15, 25), ClipPrefix +
                                 "'m/7/10_20' cannot be clipped to query window [15, 25): "
                                 "it reaches outside the read's query range [10, 20)");
    EXPECT_EQ(query(16, 14), ClipPrefix +
                                 "'m/7/10_20' cannot be clipped to query window [16, 14): "
                                 "it reaches outside the read's query range [10, 20)");
    const auto reference = [&](std::int32_t start, std::int32_t end) {
        return ErrorText<std::out_of_range>([&] { record.ClipToReference(start, end, false); });
    };
    // Ends are exclusive, so [10, 100) merely touches the alignment that starts at 100. The same
    // holds for a window starting at 110, and an empty window shares no base even when it lies
    // inside.
    EXPECT_EQ(reference(10, 100), ClipPrefix +
                                      "'m/7/10_20' cannot be clipped to reference window "
                                      "[10, 100): it shares no base with the alignment [100, "
                                      "110)");
    EXPECT_EQ(reference(110, 200), ClipPrefix +
                                       "'m/7/10_20' cannot be clipped to reference window "
                                       "[110, 200): it shares no base with the alignment "
                                       "[100, 110)");
    EXPECT_EQ(reference(105, 105), ClipPrefix +
                                       "'m/7/10_20' cannot be clipped to reference window "
                                       "[105, 105): it shares no base with the alignment "
                                       "[100, 110)");
    EXPECT_EQ(Bytes(record), before);

    // Bases fewer than the query range says: refused whichever window.
    auto short_ = Mapped("m/7/0_20", "ACGTTGCAAC", {}, false, 100, "10=");
    const auto shortBefore = Bytes(short_);
    // One window lies beyond the ten stored bases and one lies within them. Both are refused, as
    // the record is checked for agreement before the window is used.
    for (const auto& [start, end] : {std::pair{12, 15}, std::pair{2, 5}}) {
        EXPECT_EQ(ErrorText<std::out_of_range>([&] { short_.ClipToQuery(start, end); }),
                  ClipPrefix +
                      "'m/7/0_20' cannot be clipped: its query range [0, 20) holds 20 positions, "
                      "its CIGAR covers 10 (0 of them hard-clipped), it stores 10 bases");
    }
    EXPECT_EQ(Bytes(short_), shortBefore);
}

TEST(BamRecordClip, ToReferenceOnBothStrands)
{
    struct Case
    {
        bool reverse;
        std::string cigar;
        std::int32_t start, end;
        // Decides about an insertion right at the window's edge, which takes up no reference and
        // so could belong to either side. It changes the query range too, not just the CIGAR.
        bool removeFlankingInsertions;
        std::string clipped;
        std::int32_t position, queryStart, queryEnd;
    };
    // Read ACGTACGTACGT as sequenced, query range [0, 12), position 100.
    const std::vector<Case> cases{
        {false, "2S10=", 103, 107, false, "4=", 103, 5, 9},
        {true, "2S10=", 103, 107, false, "4=", 103, 3, 7},
        {false, "2S10=", 90, 105, false, "2S5=", 100, 0, 7},
        {true, "2S10=", 105, 200, false, "5=", 105, 0, 5},
        {false, "3=2I5=2S", 103, 106, false, "2I3=", 103, 3, 8},
        {false, "3=2I5=2S", 103, 106, true, "3=", 103, 5, 8},
        {true, "3=2I5=2S", 103, 106, true, "3=", 103, 4, 7},
        {false, "3=2D7=2S", 104, 107, false, "1D2=", 104, 3, 5},
    };
    const std::string bases{"ACGTACGTACGT"};
    for (const auto& c : cases) {
        auto record = Mapped("m/7/0_12", bases, {}, c.reverse, 100, c.cigar);
        // For 3=2I5=2S and the window [103, 106) the insertion sits just before position 103.
        // Kept, it gives 2I3= and query [3, 8); removed, it gives 3= and query [5, 8). On the
        // reverse strand that last range is mirrored in the 12 bases to [12 - 8, 12 - 5) = [4, 7).
        // A deletion is cut by position: of 2D at 103 and 104 the window [104, 107) keeps 1D.
        record.ClipToReference(c.start, c.end, c.removeFlankingInsertions);
        const auto what = c.cigar + " [" + std::to_string(c.start) + ", " + std::to_string(c.end) +
                          ") " + (c.reverse ? "reverse" : "forward");
        EXPECT_EQ(record.CigarData().ToString(), c.clipped) << what;
        EXPECT_EQ(record.ReferenceStart(), c.position) << what;
        EXPECT_EQ(record.QueryStart(), c.queryStart) << what;
        EXPECT_EQ(record.QueryEnd(), c.queryEnd) << what;
        EXPECT_EQ(Native(record), bases.substr(static_cast<std::size_t>(c.queryStart),
                                               static_cast<std::size_t>(c.queryEnd - c.queryStart)))
            << what;
    }
}

TEST(BamRecordClip, UnmappedRecords)
{
    auto record = ClipUnmapped("m/3/0_6", "ACGTAC", "!#%')+");
    const auto before = Bytes(record);
    // Without an alignment there is nothing to measure a reference window against, so the call
    // does nothing and raises no error. A query window still applies, as it needs only the bases.
    record.ClipToReference(0, 3, true);
    EXPECT_EQ(Bytes(record), before);
    record.ClipToQuery(1, 4);
    EXPECT_FALSE(record.IsMapped());
    EXPECT_TRUE(record.CigarData().empty());
    EXPECT_EQ(record.Raw().Sequence(), "CGT");
    EXPECT_EQ(record.Raw().Qualities().Fastq(), "#%'");
}

TEST(BamRecordClip, ReverseStrandKeepsSameAsReferenceBases)
{
    auto record = Mapped("m/7/0_6", "A=CGT=", {}, true, 10, "6=");
    // The symbol = has no complement and must come through the reverse-complementing as itself,
    // both in the stored and in the native sequence.
    record.ClipToQuery(1, 6);
    EXPECT_EQ(Native(record), "=CGT=");
    EXPECT_EQ(record.Raw().Sequence(), "=ACG=");
}

TEST(BamRecordClip, ConsensusRecordsGainQueryTags)
{
    auto record = Mapped("m/7/ccs", "ACGTTGCAAC", {}, false, 100, "10=");
    // The name ends in ccs and gives no range, so the query range starts at 0 and is as long as
    // the bases, here [0, 10).
    EXPECT_FALSE(record.HasQueryStart());
    record.ClipToQuery(3, 8);
    EXPECT_EQ(record.Raw().TagValue("qs"), Tag{std::int32_t{3}});
    EXPECT_EQ(record.Raw().TagValue("qe"), Tag{std::int32_t{8}});
    EXPECT_EQ(Native(record), "TTGCA");
    // Its query range is its bases, whatever the tags now say.
    record.ClipToQuery(1, 3);
    // The second window is counted from the first base that is left: [1, 3) of TTGCA is TG. The
    // new qs is therefore 1 and not 3 + 1 = 4.
    EXPECT_EQ(Native(record), "TG");
    EXPECT_EQ(record.Raw().TagValue("qs"), Tag{std::int32_t{1}});
}

TEST(BamRecordClip, NewCigarDropsTheLongCigarTag)
{
    auto record = Mapped("m/7/0_10", "ACGTTGCAAC", {}, false, 100, "10=");
    // One CIGAR operation in BAM packing, with the length above the low four bits and the
    // operation code in them: length 10, code 7, which is =. Left in place after a clip, the tag
    // would still describe the old ten-base alignment.
    record.Raw().AddTag("CG", Tag{U32{10U << 4U | 7U}});
    record.ClipToReference(102, 105, false);
    EXPECT_FALSE(record.Raw().HasTag("CG"));
    EXPECT_EQ(record.CigarData().ToString(), "3=");
}

TEST(BamRecordClip, DispatchAndCopies)
{
    const auto source = Mapped("m/7/0_10", "ACGTTGCAAC", {}, false, 100, "10=");
    const auto before = Bytes(source);
    auto record = source;
    // With CLIP_NONE the window is ignored, although [2, 5) would otherwise cut the read.
    record.Clip(ClipType::CLIP_NONE, 2, 5, false);
    EXPECT_EQ(Bytes(record), before);
    // A value outside the handled clip types raises an error instead of passing as no clip.
    EXPECT_EQ(ErrorText([&] { record.Clip(static_cast<ClipType>(3), 2, 5, false); }),
              ClipPrefix + "unsupported clip type requested");
    EXPECT_EQ(Bytes(record), before);

    // Clipped works on a copy and returns it, so one source can serve several clips. The byte
    // comparison at the end confirms the source was not touched.
    const auto query = BamRecord::Clipped(source, ClipType::CLIP_TO_QUERY, 2, 5, false);
    EXPECT_EQ(Native(query), "GTT");
    const auto reference = BamRecord::Clipped(source, ClipType::CLIP_TO_REFERENCE, 104, 108, false);
    EXPECT_EQ(Native(reference), "TGCA");
    EXPECT_EQ(Bytes(source), before);
}

TEST(BamRecordClip, AmbiguousMatchesAreRefusedBeforeAnythingChanges)
{
    BamRecord record;
    record.Raw().SetName("m/1/0_4").SetSequenceAndQualities("ACGT");
    record.Raw().SetMapped(true).SetReferenceId(0).SetPosition(5);
    // AcceptM lets the ambiguous operation into the record, so that it is the clip that has to
    // refuse it.
    record.Raw().SetCigarData(Cigar::FromString("4M", Helvix::Data::CigarCheck::AcceptM));
    const auto before = Bytes(record);
    EXPECT_EQ(ErrorText([&] { record.ClipToQuery(1, 3); }),
              "[hxcopper] CIGAR operation ERROR: 'M' is not allowed in Helvix BAM files. Use "
              "'X/=' instead.");
    EXPECT_EQ(Bytes(record), before);
}

TEST(BamRecordClip, HardClipsCountInTheQueryRange)
{
    // A subread whose range [0, 100) holds 30 hard-clipped positions and 70
    // stored bases; on the reverse strand the hard clip ends the read.
    std::string bases;
    for (int i = 0; i < 70; ++i)
        bases += "ACGT"[i % 4];
    struct Case
    {
        bool reverse;
        char kind;
        std::int32_t start, end;
        std::string cigar;
        std::int32_t position, qs, qe;
        // An index into the 70 stored bases, not a query position. On the forward strand query
        // position 40 is stored base 40 - 30 = 10.
        std::size_t from, length;  // the kept bases, as sequenced
    };
    const std::vector<Case> cases{
        {false, 'q', 10, 60, "20H30=", 1000, 10, 60, 0, 30},
        {false, 'q', 40, 60, "20=", 1010, 40, 60, 10, 20},
        {false, 'q', 5, 20, "15H", 1000, 5, 20, 0, 0},
        {false, 'r', 1000, 1040, "30H40=", 1000, 0, 70, 0, 40},
        {false, 'r', 1010, 1040, "30=", 1010, 40, 70, 10, 30},
        {true, 'q', 10, 60, "50=", 1010, 10, 60, 10, 50},
        {true, 'q', 50, 90, "20H20=", 1000, 50, 90, 50, 20},
        {true, 'r', 1000, 1040, "30H40=", 1000, 30, 100, 30, 40},
    };
    for (const auto& c : cases) {
        const auto record = Mapped("m/1/0_100", bases, "", c.reverse, 1000, "30H70=");
        // The query window [10, 60) on the forward read gives up 10 of the 30 hard-clipped
        // positions, keeps the other 20 and then 30 bases, so the CIGAR is 20H30= and the position
        // stays 1000. A window wholly inside the hard clip leaves 15H and no bases. A reference
        // window starting at the alignment's start keeps the hard clip whole, while one starting
        // at 1010 drops it and moves the query start to 30 + 10 = 40.
        const auto clipped = BamRecord::Clipped(
            record, c.kind == 'q' ? ClipType::CLIP_TO_QUERY : ClipType::CLIP_TO_REFERENCE, c.start,
            c.end, false);
        const auto what = std::string{c.reverse ? "reverse " : "forward "} + c.kind +
                          std::to_string(c.start) + "-" + std::to_string(c.end);
        EXPECT_EQ(clipped.CigarData().ToString(), c.cigar) << what;
        EXPECT_EQ(clipped.ReferenceStart(), c.position) << what;
        EXPECT_EQ(clipped.QueryStart(), c.qs) << what;
        EXPECT_EQ(clipped.QueryEnd(), c.qe) << what;
        EXPECT_EQ(Native(clipped), bases.substr(c.from, c.length)) << what;
    }
}

TEST(BamRecordClip, RefusesARecordWhoseRangeCigarAndBasesDisagree)
{
    struct Case
    {
        std::string name, bases, cigar, message;
    };
    const std::string seventy(70, 'A');
    // The range must match the stored bases, with or without the hard clips. A range of 90 is
    // neither 70 nor 100. In the second case range and CIGAR agree on 100, but 69 bases are stored
    // where the CIGAR needs 70.
    const std::vector<Case> cases{
        {"m/1/0_90", seventy, "30H70=",
         "'m/1/0_90' cannot be clipped: its query range [0, 90) holds 90 positions, its CIGAR "
         "covers 100 (30 of them hard-clipped), it stores 70 bases"},
        {"m/1/0_100", std::string(69, 'A'), "30H70=",
         "'m/1/0_100' cannot be clipped: its query range [0, 100) holds 100 positions, its CIGAR "
         "covers 100 (30 of them hard-clipped), it stores 69 bases"},
    };
    for (const auto& c : cases) {
        BamRecord record;
        record.Raw()
            .SetName(c.name)
            .SetSequenceAndQualities(c.bases)
            .SetCigarData(c.cigar)
            .SetMapped(true)
            .SetReferenceId(0)
            .SetPosition(1000);
        const auto before = Bytes(record);
        // Both kinds of clip make this check first and word the refusal alike, although only one
        // of them takes its window in query positions.
        EXPECT_EQ(ErrorText([&] { record.ClipToQuery(10, 60); }), ClipPrefix + c.message);
        EXPECT_EQ(ErrorText([&] { record.ClipToReference(1010, 1040, false); }),
                  ClipPrefix + c.message);
        EXPECT_EQ(Bytes(record), before);
    }
}
