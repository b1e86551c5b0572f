/*
 * Checks one BamHeader at a time: parsing SAM text, looking up and changing its sequences, read
 * groups, programs and comments, and writing it back with ToSam. Parsing is lenient about lines it
 * does not know but strict about short fields, old versions and duplicate sequence names. Setters
 * mostly store what they are given, and characters that would break a line are refused on writing.
 * Copies of a header share one state, so a change through one shows in the others unless DeepCopy
 * was used.
 */
#include "ErrorText.h"
#include "FileText.h"
#include "TestData.h"

#include <hxbam/bam/header/BamHeader.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace Helvix::BAM;
using Helvix::Testing::ErrorText;
using Helvix::Testing::ReadFile;
using Helvix::Testing::TestDataPath;

TEST(BamHeader, EmptyTextGivesAnEmptyHeaderWrittenWithDefaults)
{
    // The defaults for VN, SO and hx exist only in the written line. The object itself stays
    // empty, so writing a header and reading it again gives one that is no longer Empty.
    const BamHeader header = BamHeader::FromSamText("");
    EXPECT_TRUE(header.Empty());
    EXPECT_EQ(header.ToSam(), "@HD\tVN:1.6\tSO:unknown\thx:5.0.0\n");
    EXPECT_TRUE(BamHeader{}.Empty());
}

TEST(BamHeader, WritesTheFixtureBackByteForByte)
{
    const std::string text = ReadFile(TestDataPath("header/full_header.sam"));
    ASSERT_FALSE(text.empty());
    const BamHeader header = BamHeader::FromSamText(text);
    // Holds because the fixture already has its lines and tags in the order the writer uses; a
    // header with another tag order would come back rearranged.
    EXPECT_EQ(header.ToSam(), text);
    EXPECT_EQ(header.Version(), "1.6");
    EXPECT_EQ(header.SortOrder(), "coordinate");
    EXPECT_EQ(header.HxVersion(), "5.0.0");
    EXPECT_EQ(header.SequenceNames(), (std::vector<std::string>{"chr1", "chr2", "chrM"}));
    EXPECT_EQ(header.SequenceLength(2), "16569");
    // Positions count from zero, as the reference IDs of BAM records do, so the second sequence
    // has ID 1.
    EXPECT_EQ(header.SequenceId("chr2"), 1);
    EXPECT_EQ(header.ReadGroupIds(), (std::vector<std::string>{"2932d62a", "6330a095/3--7"}));
    EXPECT_EQ(header.ReadGroup("2932d62a").Sample(), "sample one");
    EXPECT_EQ(header.ReadGroup("6330a095/3--7").BarcodeCount(), 96u);
    EXPECT_EQ(header.ProgramIds(), (std::vector<std::string>{"ccs", "align"}));
    EXPECT_EQ(header.Program("align").PreviousProgramId(), "ccs");
    EXPECT_EQ(header.Comments(), (std::vector<std::string>{"a comment with\ttabs inside"}));
}

TEST(BamHeader, FindReadGroupLooksUpInPlace)
{
    BamHeader header;
    header.AddReadGroup(ReadGroupInfo{"movie1", "SUBREAD"});
    // The ID is taken from the header instead of being written out, because the constructor
    // derives it from the movie name and read type.
    const auto id = header.ReadGroupIds().front();
    const auto* found = header.FindReadGroup(id);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, header.FindReadGroup(id));
    EXPECT_EQ(found->MovieName(), "movie1");
    // A barcoded ID finds its base read group, as ReadGroup does.
    EXPECT_EQ(header.FindReadGroup(id + "/1--2"), found);
    // An unknown or empty ID gives a null pointer here, where ReadGroup would throw. Callers have
    // to test the result before using it.
    EXPECT_EQ(header.FindReadGroup("0badf00d"), nullptr);
    EXPECT_EQ(header.FindReadGroup(""), nullptr);
}

TEST(BamHeader, HdLine)
{
    // No VN stays no VN: the writer's own default applies when writing.
    const BamHeader sorted = BamHeader::FromSamText("@HD\tSO:coordinate\tGO:query\n");
    EXPECT_EQ(sorted.SortOrder(), "coordinate");
    EXPECT_EQ(sorted.HxVersion(), "");
    EXPECT_EQ(sorted.Version(), "");
    // GO is read without an error but not kept, so it is missing from the written line, while VN
    // and hx are filled in with defaults.
    EXPECT_EQ(sorted.ToSam(), "@HD\tVN:1.6\tSO:coordinate\thx:5.0.0\n");

    // With several @HD lines, or one tag given twice in a line, the later value replaces the
    // earlier: 1.6 over 1.5 and y over x.
    const BamHeader twice = BamHeader::FromSamText("@HD\tVN:1.5\n@HD\tVN:1.6\tSO:x\tSO:y\n");
    EXPECT_EQ(twice.Version(), "1.6");
    EXPECT_EQ(twice.SortOrder(), "y");

    EXPECT_EQ(BamHeader::FromSamText("@HD\thx:5.1\n").HxVersion(), "5.1");
    // The last line needs no line feed, and 3.0.1 itself passes, as the minimum is inclusive.
    EXPECT_EQ(BamHeader::FromSamText("@HD\thx:3.0.1").HxVersion(), "3.0.1");
    // A field needs at least its tag and one separator character. The three texts have fields of
    // zero, one and two characters, and each is refused with out_of_range instead of being
    // skipped.
    for (const std::string text :
         {"@HD\tVN:1.6\t\tSO:x\n", "@HD\tVN:1.6\tS\n", "@HD\tVN:1.6\tSO\n"})
        EXPECT_NE(ErrorText<std::out_of_range>([&] { BamHeader::FromSamText(text); }), "no error")
            << text;
}

TEST(BamHeader, HxVersionsOlderThanTheMinimumAreRefusedAndNotStored)
{
    EXPECT_EQ(ErrorText([] { BamHeader::FromSamText("@HD\thx:3.0.0\n"); }),
              "[hxbam] BAM header ERROR: invalid Helvix BAM version number (3.0.0) is older than "
              "the minimum supported version (3.0.1)");
    BamHeader header;
    header.SetHxVersion("5.0.0");
    // Missing parts of a version count as zero, so "3" is compared, and reported, as 3.0.0. The
    // check comes before the assignment, which is why 5.0.0 survives.
    EXPECT_EQ(ErrorText([&] { header.SetHxVersion("3"); }),
              "[hxbam] BAM header ERROR: invalid Helvix BAM version number (3.0.0) is older than "
              "the minimum supported version (3.0.1)");
    EXPECT_EQ(header.HxVersion(), "5.0.0");
    EXPECT_EQ(
        ErrorText([&] { header.SetHxVersion("x"); }),
        "[hxbam] version string parsing ERROR: failed to parse:\n  version: x\n  reason: not a number");
    EXPECT_EQ(header.HxVersion(), "5.0.0");
    // The parsed form serves the comparison only; the string is stored as it was given and not
    // filled up to 7.0.0.
    header.SetHxVersion("7");
    EXPECT_EQ(header.HxVersion(), "7");
}

TEST(BamHeader, DuplicateSequenceNamesAreRefused)
{
    const std::string message =
        "[hxbam] BAM header ERROR: duplicate sequence name (records address references by "
        "position, so every @SQ must name another sequence): chr1";
    EXPECT_EQ(
        ErrorText([] {
            BamHeader::FromSamText("@SQ\tSN:chr1\tLN:5\n@SQ\tSN:chr2\tLN:6\n@SQ\tSN:chr1\tLN:7\n");
        }),
        message);
    BamHeader header;
    header.AddSequence(SequenceInfo{"chr1", "5"});
    EXPECT_EQ(ErrorText([&] { header.AddSequence(SequenceInfo{"chr1", "9"}); }), message);
    EXPECT_EQ(header.NumSequences(), 1u);
    // The new list is checked as a whole before it replaces the old one. chrX comes ahead of the
    // duplicate but is not stored either, and the chr1 added above remains.
    EXPECT_EQ(ErrorText([&] {
                  header.SetSequences({SequenceInfo{"chrX", "1"}, SequenceInfo{"chr1", "1"},
                                       SequenceInfo{"chr1", "2"}});
              }),
              message);
    EXPECT_EQ(header.SequenceNames(), std::vector<std::string>{"chr1"});
}

TEST(BamHeader, ReadGroupsKeepTheFirstOfAnId)
{
    const BamHeader header =
        BamHeader::FromSamText("@RG\tID:A\tSM:first\n@RG\tID:A\tSM:second\n@RG\tID:B\tSM:b\n");
    EXPECT_EQ(header.ReadGroupIds(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(header.ReadGroup("A").Sample(), "first");
    // ReadGroup falls back from a barcoded ID to its base ID, here from A/1--2 to A, while
    // HasReadGroup wants the exact ID. A false answer from HasReadGroup thus does not mean that
    // ReadGroup would throw.
    EXPECT_EQ(header.ReadGroup("A/1--2").Sample(), "first");
    EXPECT_FALSE(header.HasReadGroup("A/1--2"));
    EXPECT_TRUE(header.HasReadGroup("A"));
    // When the base ID is unknown too, the message names the ID as the caller gave it, not the
    // shortened one.
    EXPECT_EQ(ErrorText([&] { header.ReadGroup("C/1--2"); }),
              "[hxbam] BAM header ERROR: read group ID not found: C/1--2");
    EXPECT_EQ(ErrorText([&] { header.ReadGroup(""); }),
              "[hxbam] BAM header ERROR: read group ID not found: ");
}

TEST(BamHeader, ProgramsGetFreeIds)
{
    // Repeated program IDs are renamed where read groups would be dropped: the suffix counts up
    // from 1 until an ID is free. In the second text P.1 is already taken by a program of its own,
    // so the repeated P becomes P.2.
    EXPECT_EQ(BamHeader::FromSamText("@PG\tID:P\n@PG\tID:P\n@PG\tID:P\n").ProgramIds(),
              (std::vector<std::string>{"P", "P.1", "P.2"}));
    EXPECT_EQ(BamHeader::FromSamText("@PG\tID:P\n@PG\tID:P.1\n@PG\tID:P\n").ProgramIds(),
              (std::vector<std::string>{"P", "P.1", "P.2"}));
    // A renamed program is not linked to the one whose ID it repeats: P.1 has no PP because its
    // line had none, and it does not take over Q from P.
    BamHeader header = BamHeader::FromSamText("@PG\tID:P\tPP:Q\n@PG\tID:P\n");
    EXPECT_EQ(header.Program("P.1").PreviousProgramId(), "");
    EXPECT_TRUE(header.HasProgram("P.1"));
    EXPECT_EQ(ErrorText([&] { header.Program("X"); }),
              "[hxbam] BAM header ERROR: program ID not found: X");
    // Clearing must also forget the IDs in use, or the new P would be renamed to P.1.
    header.ClearPrograms();
    header.AddProgram(ProgramInfo{"P"});
    EXPECT_EQ(header.ProgramIds(), std::vector<std::string>{"P"});
    header.SetPrograms({ProgramInfo{"Q"}, ProgramInfo{"Q"}});
    EXPECT_EQ(header.ProgramIds(), (std::vector<std::string>{"Q", "Q.1"}));
}

TEST(BamHeader, LinesThatAreSkipped)
{
    // A comment with no text after its tab, or with no tab at all, is dropped, as are unknown line
    // types, plain text and empty lines. What remains is written in the writer's own order: @HD,
    // then @SQ, then @CO, although the comment came first here.
    const BamHeader header = BamHeader::FromSamText(
        "@CO\n@CO\t\n@CO\tabc\n@XY\tSN:x\nnot a header line\n\n@SQ\tSN:s\tLN:1");
    EXPECT_EQ(header.Comments(), std::vector<std::string>{"abc"});
    EXPECT_EQ(header.SequenceNames(), std::vector<std::string>{"s"});
    EXPECT_EQ(header.ToSam(), "@HD\tVN:1.6\tSO:unknown\thx:5.0.0\n@SQ\tSN:s\tLN:1\n@CO\tabc\n");
}

TEST(BamHeader, CarriageReturnsStayInTheirLine)
{
    // Lines end at the line feed alone, so a carriage return becomes the last character of the
    // line's last value.
    const BamHeader header = BamHeader::FromSamText("@HD\tVN:1.6\r\n@SQ\tSN:c\tLN:5\r\n");
    EXPECT_EQ(header.Version(), "1.6\r");
    EXPECT_EQ(header.SequenceLength(0), "5\r");
    // ... and are refused when written, since htslib would keep them too.
    EXPECT_NE(ErrorText([&] { header.ToSam(); }), "no error");
}

TEST(BamHeader, Sequences)
{
    BamHeader header;
    header.AddSequence(SequenceInfo{"a", "1"}).AddSequence(SequenceInfo{"b", "2"});
    EXPECT_EQ(header.Sequence("b").Length(), "2");
    // The two lookups by name differ for an unknown sequence: Sequence returns a default entry,
    // SequenceId throws.
    EXPECT_EQ(header.Sequence("zz"), SequenceInfo{});
    EXPECT_EQ(ErrorText([&] { header.SequenceId("zz"); }),
              "[hxbam] BAM header ERROR: sequence name not found: zz");
    // Two sequences allow the positions 0 and 1, so these are the nearest values outside on either
    // side.
    for (const int32_t position : {-1, 2})
        EXPECT_EQ(ErrorText<std::out_of_range>([&] { header.Sequence(position); }),
                  "[hxbam] BAM header ERROR: sequence position " + std::to_string(position) +
                      " outside 0 to 1");
    // Replacing the list must rebuild the map from names to positions: a moves from 0 to 1, and b
    // must no longer be found.
    header.SetSequences({SequenceInfo{"c", "3"}, SequenceInfo{"a", "4"}});
    EXPECT_EQ(header.SequenceId("a"), 1);
    EXPECT_FALSE(header.HasSequence("b"));
    EXPECT_EQ(header.SequenceName(0), "c");
    header.ClearSequences();
    EXPECT_EQ(header.NumSequences(), 0u);
    EXPECT_FALSE(header.HasSequence("a"));
}

TEST(BamHeader, CopiesShareDeepCopiesDoNot)
{
    BamHeader header;
    BamHeader shared = header;
    const BamHeader deep = header.DeepCopy();
    // The change goes through the copy and is read through the original. The deep copy was taken
    // before it and has its own contents.
    shared.AddComment("seen by all").SetSortOrder("queryname");
    EXPECT_EQ(header.Comments(), std::vector<std::string>{"seen by all"});
    EXPECT_EQ(header.SortOrder(), "queryname");
    EXPECT_TRUE(deep.Comments().empty());
    BamHeader other = header.DeepCopy();
    other.ClearComments();
    EXPECT_EQ(header.Comments().size(), 1u);
    // Setting a whole list replaces it inside the shared state. It does not detach this header
    // from its copies, so shared sees x and y too.
    header.SetComments({"x", "y"});
    EXPECT_EQ(shared.Comments(), (std::vector<std::string>{"x", "y"}));
}

TEST(BamHeader, RefusesCommentsAndValuesThatWouldInjectLines)
{
    BamHeader header;
    // A comment is everything after the first tab of its line, so further tabs do no harm and are
    // allowed here, unlike in the values of other lines.
    header.AddComment("ok\twith tab");
    EXPECT_EQ(ErrorText([&] { header.ToSam(); }), "no error");
    // Adding succeeds and the check comes in ToSam. Written unchecked, this comment would end its
    // line early and add a sequence named x.
    header.AddComment("bad\n@SQ\tSN:x\tLN:1");
    EXPECT_EQ(ErrorText([&] { header.ToSam(); }),
              "[hxbam] BAM header ERROR: comment contains a carriage return, a line feed or a NUL "
              "character, which would break the header line:\n  text: bad\\n@SQ\\tSN:x\\tLN:1");
    BamHeader sorted;
    // On the @HD line the tab matters, since it would turn one value into SO and an extra GO
    // field.
    sorted.SetSortOrder("coordinate\tGO:none");
    EXPECT_NE(ErrorText([&] { sorted.ToSam(); }), "no error");
    BamHeader version;
    // The explicit length of 4 keeps the NUL in the string; built from the bare literal it would
    // end after 1.6.
    version.SetVersion(std::string{"1.6\0", 4});
    EXPECT_NE(ErrorText([&] { version.ToSam(); }), "no error");
}
