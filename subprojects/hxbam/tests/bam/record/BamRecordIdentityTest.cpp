/*
 * Checks what a BamRecord reports about its identity: header, reference, read group, movie, type,
 * hole number, query range, aligned range and name. The tests build a small header and give
 * records raw names and tags, which controls the source a getter can use. Tags and a read group
 * known to the header come before the name, which serves as the fallback. In the other direction,
 * several setters rebuild the name from the tags, so the order of calls matters: a name set before
 * such a setter can be lost.
 */
#include "ErrorText.h"

#include <hxbam/bam/header/ReadGroupId.h>
#include <hxbam/bam/record/BamRecord.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Helvix::BAM;
using Helvix::Data::Frames;
using Helvix::Testing::ErrorText;

namespace {

const std::string IdentityPrefix{"[hxbam] BAM record ERROR: "};

// A header with one read group of movie m1 for each read type asked for.
BamHeader HeaderWith(const std::vector<std::string>& readTypes)
{
    BamHeader header;
    // The order gives the reference ids, so chr1 is 0 and chr2 is 1.
    header.AddSequence(SequenceInfo{"chr1", "1000"}).AddSequence(SequenceInfo{"chr2", "500"});
    for (const auto& type : readTypes)
        header.AddReadGroup(ReadGroupInfo{"m1", type});
    return header;
}

// Sets the raw name only. No tag is written and no name is rebuilt, so the name stays as given
// even when it is malformed.
BamRecord Named(const BamHeader& header, const std::string& name)
{
    BamRecord record{header};
    record.Raw().SetName(name);
    return record;
}

// The id follows from movie and type, so this matches the group made by HeaderWith without a
// lookup.
std::string IdOf(const std::string& readType) { return ReadGroupInfo{"m1", readType}.Id(); }

}  // namespace

// A record shares the header's contents instead of copying them. A group added later through the
// first handle is therefore visible in the record, in its copy and in an assigned record.
TEST(BamRecordHeader, RecordsShareTheirFilesHeader)
{
    auto header = HeaderWith({});
    BamRecord record{header};
    const BamRecord copy{record};
    header.AddReadGroup(ReadGroupInfo{"m9", "SUBREAD"});
    EXPECT_EQ(copy.Header().ReadGroups().size(), 1U);
    EXPECT_EQ(record.Header().ReadGroups().front().MovieName(), "m9");

    BamRecord assigned;
    assigned = record;
    EXPECT_EQ(assigned.Header().ReadGroups().size(), 1U);
    EXPECT_TRUE(BamRecord{}.Header().ReadGroups().empty());
}

TEST(BamRecordHeader, ReferenceName)
{
    BamRecord record{HeaderWith({})};
    EXPECT_EQ(ErrorText([&] { (void)record.ReferenceName(); }),
              IdentityPrefix + "unmapped record has no associated reference name");
    record.Raw().SetReferenceId(1).SetPosition(3).SetMapped(true);
    EXPECT_EQ(record.ReferenceName(), "chr2");
    // Id 7 is outside the two references of the header, which must raise an error and not give an
    // empty name.
    record.Raw().SetReferenceId(7);
    EXPECT_THROW((void)record.ReferenceName(), std::exception);
    EXPECT_EQ(ErrorText([] { (void)BamRecord{}.ReferenceName(); }),
              IdentityPrefix + "unmapped record has no associated reference name");
}

// For PrePulseFrames the codec picks the stored array: V1 writes encoded bytes, V2 and FRAMES
// write the 16-bit frames as they are. PulseCallWidth takes a bool instead, where true means
// 16-bit frames. The later calls must replace a tag of the other type.
TEST(BamRecordHeader, PulseFrameSetters)
{
    const Frames frames{std::vector<std::uint16_t>{0, 64, 952, 2000}};
    BamRecord record;
    record.PrePulseFrames(frames, FrameCodec::V1).PulseCallWidth(frames, true);
    EXPECT_EQ(record.Raw().TagValue(KnownTag::pd).ToUInt8Array(), frames.Encode());
    EXPECT_EQ(record.Raw().TagValue(KnownTag::px).ToUInt16Array(), frames.Data());
    record.PrePulseFrames(frames, FrameCodec::V2).PulseCallWidth(frames, false);
    EXPECT_EQ(record.Raw().TagValue(KnownTag::pd).ToUInt16Array(), frames.Data());
    EXPECT_EQ(record.Raw().TagValue(KnownTag::px).ToUInt8Array(), frames.Encode());
    record.PrePulseFrames(frames, FrameCodec::FRAMES);
    EXPECT_EQ(record.Raw().TagValue(KnownTag::pd).ToUInt16Array(), frames.Data());
}

TEST(BamRecordIdentity, HoleNumberAndQueryRangeFromTagsOrName)
{
    const auto header = HeaderWith({"SUBREAD"});
    auto record = Named(header, "m1/17/100_250");
    record.SetReadGroupId(IdOf("SUBREAD"));
    // SetReadGroupId rebuilds the name from the tags. No zm, qs or qe tag exists yet, so question
    // marks replace the numbers of the old name, and the name has to be set again.
    EXPECT_EQ(record.FullName(), "m1/?/?_?");
    record.Raw().SetName("m1/17/100_250");
    EXPECT_EQ(record.HoleNumber(), 17);
    EXPECT_EQ(record.QueryStart(), 100);
    EXPECT_EQ(record.QueryEnd(), 250);
    EXPECT_EQ(record.Type(), RecordType::SUBREAD);

    record.SetHoleNumber(5);
    // CreateOrEdit writes just the tag, whereas SetQueryStart and SetQueryEnd would also rebuild
    // the name. From here the getters return the tag values and no longer those in the name.
    BamRecord::CreateOrEdit(KnownTag::qs, std::int32_t{1}, record.Raw());
    BamRecord::CreateOrEdit(KnownTag::qe, std::int32_t{2}, record.Raw());
    EXPECT_EQ(record.HoleNumber(), 5);
    EXPECT_EQ(record.QueryStart(), 1);
    EXPECT_EQ(record.QueryEnd(), 2);
}

TEST(BamRecordIdentity, NamesThatDoNotRead)
{
    const auto header = HeaderWith({"SUBREAD", "CCS"});
    struct Case
    {
        std::string name;
        std::string holeNumber;  // the number, or the error text
    };
    // Parsing is lenient at the ends: a leading space and trailing letters are skipped, so 17abc
    // reads as 17, but a field that starts with a letter fails. 2147483648 is one more than a
    // signed 32-bit integer holds and is refused, not wrapped.
    const std::vector<Case> cases{
        {"m1/17abc/0_10", "17"},
        {"m1/ -3/0_10", "-3"},
        {"m1/x17/0_10", IdentityPrefix + "invalid hole number: 'x17'"},
        {"m1/2147483648/0_10", IdentityPrefix + "invalid hole number: '2147483648'"},
        {"m1", IdentityPrefix + "malformed record name: m1"},
        {"", IdentityPrefix + "malformed record name: "},
    };
    for (const auto& c : cases) {
        const auto record = Named(header, c.name);
        std::string got;
        try {
            got = std::to_string(record.HoleNumber());
        } catch (const std::exception& e) {
            got = e.what();
        }
        EXPECT_EQ(got, c.holeNumber) << c.name;
    }

    // A name without a readable range is an error, not a range of 0.
    for (const std::string name : {"m1/17", "m1/17/100-250", "m1/17/a_5"}) {
        auto record = Named(header, name);
        // Added straight to the tags, because SetReadGroupId would replace the name under test.
        record.Raw().AddTag(KnownTag::RG, IdOf("SUBREAD"));
        EXPECT_EQ(ErrorText([&] { (void)record.QueryStart(); }),
                  IdentityPrefix + "malformed record name: " + name);
        EXPECT_EQ(ErrorText([&] { (void)record.QueryEnd(); }),
                  IdentityPrefix + "malformed record name: " + name);
    }

    // CCS and transcript reads have no query range in their names, so the message gives the type
    // instead of calling the name malformed. A qs tag is still used when there is one.
    auto ccs = Named(header, "m1/17/ccs");
    ccs.Raw().AddTag(KnownTag::RG, IdOf("CCS"));
    EXPECT_EQ(ErrorText([&] { (void)ccs.QueryStart(); }),
              IdentityPrefix + "no query start is available for CCS read type");
    EXPECT_EQ(ErrorText([&] { (void)ccs.QueryEnd(); }),
              IdentityPrefix + "no query end is available for CCS read type");
    ccs.Raw().AddTag(KnownTag::qs, std::int32_t{0});
    EXPECT_EQ(ccs.QueryStart(), 0);
    const auto transcript = Named(header, "transcript/9");
    EXPECT_EQ(ErrorText([&] { (void)transcript.QueryEnd(); }),
              IdentityPrefix + "no query end is available for transcript read type");
}

// The read group decides if the header has it, even over a name that says otherwise. An id the
// header lacks counts as no group and the name is used, but a known group with an unrecognised
// type gives UNKNOWN without trying the name.
TEST(BamRecordIdentity, TypeFromReadGroupElseName)
{
    const auto header = HeaderWith({"SUBREAD", "NOT_A_TYPE"});
    struct Case
    {
        std::string name;
        RecordType type;
    };
    for (const auto& c : std::vector<Case>{{"m1/17/ccs/fwd", RecordType::CCS},
                                           {"m1/17/ccs", RecordType::CCS},
                                           {"m1/17/ccs/rev", RecordType::CCS},
                                           {"m1/17/ccs/0_10", RecordType::SEGMENT},
                                           {"transcript/9", RecordType::TRANSCRIPT},
                                           {"m1/17/0_10", RecordType::UNKNOWN}}) {
        auto record = Named(header, c.name);
        EXPECT_EQ(record.Type(), c.type) << c.name;
        record.Raw().AddTag(KnownTag::RG, "nothere");
        EXPECT_EQ(record.Type(), c.type) << c.name;
        record.Raw().EditTag(KnownTag::RG, IdOf("SUBREAD"));
        EXPECT_EQ(record.Type(), RecordType::SUBREAD) << c.name;
        record.Raw().EditTag(KnownTag::RG, IdOf("NOT_A_TYPE"));
        EXPECT_EQ(record.Type(), RecordType::UNKNOWN) << c.name;
    }
}

TEST(BamRecordIdentity, ReadGroupAndMovie)
{
    const auto header = HeaderWith({"SUBREAD", "SEGMENT"});
    auto record = Named(header, "m7/17/0_10");
    const std::string missingRg = IdentityPrefix + "tag RG was requested but is missing";
    EXPECT_EQ(ErrorText([&] { (void)record.MovieName(); }), missingRg);
    EXPECT_EQ(ErrorText([&] { (void)record.ReadGroupId(); }), missingRg);
    EXPECT_EQ(ErrorText([&] { (void)record.ReadGroupBaseId(); }), missingRg);
    EXPECT_EQ(ErrorText([&] { (void)record.IsSegment(); }), missingRg);

    record.Raw().AddTag(KnownTag::RG, "");
    EXPECT_EQ(record.MovieName(), "m7");
    EXPECT_EQ(ErrorText([&] { (void)Named(header, "").MovieName(); }), missingRg);
    auto unnamed = Named(header, "");
    unnamed.Raw().AddTag(KnownTag::RG, "");
    EXPECT_EQ(ErrorText([&] { (void)unnamed.MovieName(); }),
              IdentityPrefix + "has malformed name: ''");

    // The part from the slash on is a suffix to the id. The group is found by the part before it,
    // so the movie is now m1 from the header and no longer m7 from the name.
    record.Raw().EditTag(KnownTag::RG, IdOf("SEGMENT") + "/0--1");
    EXPECT_EQ(record.MovieName(), "m1");
    EXPECT_EQ(record.ReadGroupBaseId(), IdOf("SEGMENT"));
    EXPECT_EQ(record.ReadGroupNumericId(), ReadGroupIdToInt(IdOf("SEGMENT")));
    EXPECT_TRUE(record.IsSegment());
    record.Raw().EditTag(KnownTag::RG, std::int32_t{5});
    EXPECT_THROW((void)record.ReadGroupId(), std::exception);
}

TEST(BamRecordIdentity, SmallTags)
{
    BamRecord record;
    EXPECT_EQ(ErrorText([&] { (void)record.LocalContextFlags(); }),
              IdentityPrefix + "tag cx was requested but is missing");
    EXPECT_EQ(ErrorText([&] { (void)record.ScrapRegionType(); }),
              IdentityPrefix + "tag sc was requested but is missing");
    EXPECT_EQ(ErrorText([&] { (void)record.ScrapZmwType(); }),
              IdentityPrefix + "tag sz was requested but is missing");
    EXPECT_EQ(ErrorText([&] { (void)record.SignalToNoise(); }),
              IdentityPrefix + "tag sn was requested but is missing");

    record.SetLocalContextFlags(3).SetSignalToNoise({1.5F, 2.0F, 3.0F, 4.0F});
    EXPECT_EQ(record.LocalContextFlags(), 3);
    EXPECT_EQ(record.SignalToNoise(), (std::vector<float>{1.5F, 2.0F, 3.0F, 4.0F}));
    // The values are the character codes of the letters, such as 65 for A. A letter that is no
    // region code, such as Z, reads as 0 and not as an error.
    const std::vector<std::pair<char, std::int32_t>> regions{
        {'A', 65}, {'B', 66}, {'H', 72}, {'F', 70}, {'L', 76}, {'Z', 0}, {'C', 0}};
    for (const auto& [code, value] : regions) {
        record.SetScrapRegionType(code);
        EXPECT_EQ(static_cast<std::int32_t>(record.ScrapRegionType()), value) << code;
    }
    // The two tags have separate sets of codes: A is a region but gives 0 here, and C the reverse.
    const std::vector<std::pair<char, std::int32_t>> zmws{
        {'C', 67}, {'M', 77}, {'N', 78}, {'S', 83}, {'A', 0}};
    for (const auto& [code, value] : zmws) {
        record.SetScrapZmwType(static_cast<std::uint8_t>(code));
        EXPECT_EQ(static_cast<std::int32_t>(record.ScrapZmwType()), value) << code;
    }
}

// The type is checked before the tag: a subread is told that coverage is not available for its
// type, while a CCS record without the ec tag is told that the tag is missing.
TEST(BamRecordIdentity, EffectiveCoverage)
{
    const auto header = HeaderWith({"SUBREAD", "CCS"});
    auto subread = Named(header, "m1/1/0_5");
    subread.Raw().AddTag(KnownTag::RG, IdOf("SUBREAD"));
    EXPECT_EQ(ErrorText([&] { (void)subread.EffectiveCoverage(); }),
              IdentityPrefix +
                  "effective coverage tag (ec) was requested but is not available for read "
                  "type: SUBREAD");
    auto ccs = Named(header, "m1/1/ccs");
    ccs.Raw().AddTag(KnownTag::RG, IdOf("CCS"));
    EXPECT_EQ(ErrorText([&] { (void)ccs.EffectiveCoverage(); }),
              IdentityPrefix + "effective coverage tag (ec) was requested but is missing");
    ccs.SetEffectiveCoverage(12.5F);
    EXPECT_EQ(ccs.EffectiveCoverage(), 12.5F);
}

TEST(BamRecordIdentity, AlignedPositions)
{
    const auto header = HeaderWith({"SUBREAD", "CCS"});
    struct Case
    {
        std::string cigar;
        bool reverse;
        std::int32_t qs, qe;
        std::int32_t start, end;
    };
    // On the forward strand, 5S90=5S cuts 100 to 200 down to 105 to 195. On the reverse strand the
    // query runs against the CIGAR, so in 3S92=5S the last clip moves the start to 105 and the
    // first moves the end to 197. Hard clips at the outer ends are skipped, but one between soft
    // clip and matches makes both positions -1. In 100S the whole query is clipped, so start and
    // end meet at 100.
    const std::vector<Case> cases{
        {"5S90=5S", false, 100, 200, 105, 195},
        {"3S92=5S", true, 100, 200, 105, 197},
        {"2H5S90=5S3H", false, 100, 200, 105, 195},
        {"3S2H95=", false, 0, 100, -1, -1},
        {"95=2H3S", false, 0, 100, -1, -1},
        {"100S", false, 0, 100, 100, 100},
        {"100=", true, 7, 107, 7, 107},
    };
    for (const auto& c : cases) {
        BamRecord record{header};
        record.Raw().SetSequenceAndQualities(std::string(100, 'A'));
        record.Raw().SetCigarData(c.cigar).SetReferenceId(0).SetPosition(0).SetMapped(true);
        record.Raw().SetReverseStrand(c.reverse);
        record.Raw().AddTag(KnownTag::RG, IdOf("SUBREAD"));
        record.Raw().AddTag(KnownTag::qs, c.qs);
        record.Raw().AddTag(KnownTag::qe, c.qe);
        EXPECT_EQ(record.AlignedStart(), c.start) << c.cigar;
        EXPECT_EQ(record.AlignedEnd(), c.end) << c.cigar;
    }

    // Consensus reads span their whole sequence; unmapped records have no
    // aligned range; the cache holds until reset.
    BamRecord ccs{header};
    ccs.Raw().SetSequenceAndQualities(std::string(10, 'A'));
    ccs.Raw().SetCigarData("2S8=").SetReferenceId(0).SetPosition(0).SetMapped(true);
    ccs.Raw().AddTag(KnownTag::RG, IdOf("CCS"));
    EXPECT_EQ(ccs.AlignedStart(), 2);
    EXPECT_EQ(ccs.AlignedEnd(), 10);
    // A raw edit bypasses the cache, so the start stays 2 until ResetCachedPositions runs. Code
    // that changes the CIGAR or the mapped flag through Raw has to reset it.
    ccs.Raw().SetCigarData("4S6=");
    EXPECT_EQ(ccs.AlignedStart(), 2);
    ccs.ResetCachedPositions();
    EXPECT_EQ(ccs.AlignedStart(), 4);
    ccs.Raw().SetMapped(false);
    ccs.ResetCachedPositions();
    EXPECT_EQ(ccs.AlignedStart(), -1);
    EXPECT_EQ(ccs.AlignedEnd(), -1);
}

TEST(BamRecordIdentity, UpdateNameForEachType)
{
    auto header = HeaderWith({"SUBREAD", "CCS", "SEGMENT", "TRANSCRIPT"});
    struct Case
    {
        std::string type;
        std::string oldName;
        std::string name;
    };
    // The pattern depends on the type. CCS keeps one strand suffix from the old name, the fwd when
    // fwd/rev is there; a segment keeps its strand and replaces the range; a transcript drops the
    // movie.
    const std::vector<Case> cases{
        {"SUBREAD", "x", "m1/17/100_250"},
        {"CCS", "m1/17/ccs/rev", "m1/17/ccs/rev"},
        {"CCS", "m1/17/ccs/fwd/rev", "m1/17/ccs/fwd"},
        {"CCS", "anything", "m1/17/ccs"},
        {"SEGMENT", "m1/17/ccs/fwd/1_2", "m1/17/ccs/fwd/100_250"},
        {"TRANSCRIPT", "x", "transcript/17"},
    };
    for (const auto& c : cases) {
        auto record = Named(header, c.oldName);
        record.Raw().AddTag(KnownTag::RG, IdOf(c.type));
        record.Raw().AddTag(KnownTag::zm, std::int32_t{17});
        record.Raw().AddTag(KnownTag::qs, std::int32_t{100});
        record.Raw().AddTag(KnownTag::qe, std::int32_t{250});
        record.UpdateName();
        EXPECT_EQ(record.FullName(), c.name) << c.type << " " << c.oldName;
    }

    auto subread = Named(header, "old");
    subread.Raw().AddTag(KnownTag::RG, IdOf("SUBREAD"));
    subread.Raw().AddTag(KnownTag::zm, std::int32_t{17});
    // The name is rebuilt at once, while qe is still absent, so the end shows as a question mark
    // until SetQueryEnd.
    subread.SetQueryStart(5);
    EXPECT_EQ(subread.FullName(), "m1/17/5_?");
    subread.SetQueryEnd(9);
    EXPECT_EQ(subread.FullName(), "m1/17/5_9");

    auto noRg = Named(header, "m1/1/0_1");
    // The tag is written before the name is rebuilt, and rebuilding needs the read group. After
    // the error the record thus holds the new qs beside its old name.
    EXPECT_EQ(ErrorText([&] { noRg.SetQueryStart(3); }),
              IdentityPrefix + "tag RG was requested but is missing");
    EXPECT_EQ(noRg.Raw().TagValue(KnownTag::qs).ToInt32(), 3);
    EXPECT_EQ(noRg.FullName(), "m1/1/0_1");

    auto ccs = Named(header, "m1/17/ccs/rev");
    ccs.Raw().AddTag(KnownTag::zm, std::int32_t{17});
    // Added after the record was made, yet usable by SetReadGroupId through the shared header. The
    // rev suffix is carried over from the old name, while the hole number comes from zm.
    header.AddReadGroup(ReadGroupInfo{"m2", "CCS"});
    ccs.SetReadGroupId(ReadGroupInfo{"m2", "CCS"}.Id());
    EXPECT_EQ(ccs.FullName(), "m2/17/ccs/rev");
    ccs.SetReadGroup(ReadGroupInfo{"m1", "CCS"});
    EXPECT_EQ(ccs.FullName(), "m1/17/ccs/rev");
}
