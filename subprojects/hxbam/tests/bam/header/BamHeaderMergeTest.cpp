/*
 * Checks how two or more headers are combined with +=, +, the list constructor and
 * MergeBamHeaderFiles, and how a header passes to htslib's sam_hdr_t and back. The merge tests
 * mostly build small headers from SAM text and compare lists of IDs, comments and sequences after
 * merging, or the exact error text. The file tests take a fixture through samtools into BAM files
 * in a scratch directory and read them with htslib, so they are skipped where samtools is not
 * installed. A refused merge must leave the left operand as it was, and several tests look at it
 * again after the error.
 */
#include "Commands.h"
#include "ErrorText.h"
#include "FileText.h"
#include "ScratchDir.h"
#include "TestData.h"

#include <hxbam/bam/header/BamHeader.h>
#include <hxbam/bam/header/HtslibHeader.h>

#include <gtest/gtest.h>
#include <htslib/sam.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Helvix::BAM;
using namespace Helvix::Testing;

namespace {

// The whole error text, trailing line feed included, because the tests compare it with EXPECT_EQ
// and not by prefix.
const std::string MergeMismatch{
    "[hxbam] BAM header ERROR: could not merge headers:\n"
    "  mismatched sequence lists (@SQ entries)\n"};

// Builds a header from the fields that follow VN on the @HD line and from complete further lines.
// The fields in hd are separated by tabs and come without a line feed; the lines in rest bring
// their own. Leaving hx out of hd gives a header with an empty version, which the version test
// depends on.
BamHeader Header(const std::string& hd, const std::string& rest)
{
    return BamHeader::FromSamText("@HD\tVN:1.6\t" + hd + "\n" + rest);
}

// Lets unique_ptr close an htslib file on every way out of a scope, including the throws in
// ReadBamHeader.
struct CloseSam
{
    void operator()(samFile* file) const noexcept { sam_close(file); }
};

// Stands in for the BAM file layer: the header of a BAM file, read by
// htslib and converted.
BamHeader ReadBamHeader(const std::string& path)
{
    const std::unique_ptr<samFile, CloseSam> file{sam_open(path.c_str(), "r")};
    if (!file) throw std::runtime_error{"cannot open " + path};
    // The handle takes over the header that sam_hdr_read allocates; htslib reports a failed read
    // by returning null, which becomes an exception here so that a test sees a message instead of
    // a null header.
    const SamHeaderHandle header{sam_hdr_read(file.get())};
    if (!header) throw std::runtime_error{"cannot read the header of " + path};
    return BamHeaderFromHtslib(header.get());
}

// A BAM file made by samtools from SAM text.
std::string SamtoolsBam(const ScratchDir& dir, const std::string& name, const std::string& sam)
{
    const std::string samPath = dir.Write(name + ".sam", sam);
    const std::string bamPath = dir / (name + ".bam");
    // Without --no-PG samtools would add a @PG line for its own run, and the header in the BAM
    // file would no longer equal the text it was made from.
    RunCommand("samtools view -b --no-PG -o '" + bamPath + "' '" + samPath + "'");
    return bamPath;
}

}  // namespace

TEST(BamHeaderMerge, CoordinateSortedHeadersWithEqualSequences)
{
    const std::string sq = "@SQ\tSN:c1\tLN:10\n@SQ\tSN:c2\tLN:20\n";
    BamHeader first =
        Header("SO:coordinate\thx:5.0.0", sq + "@RG\tID:A\tSM:a\n@PG\tID:p\tPN:one\n@CO\tfirst\n");
    // Repeats read group A and program p with other contents, adds B and q as new ones, and
    // carries the older version 3.0.1, which is the lowest one accepted.
    const BamHeader second = Header("SO:coordinate\thx:3.0.1",
                                    sq + "@RG\tID:B\tSM:b\n@RG\tID:A\tSM:other\n"
                                         "@PG\tID:p\tPN:two\n@PG\tID:q\n@CO\tsecond\n@CO\tfirst\n");
    first += second;
    EXPECT_EQ(first.ReadGroupIds(), (std::vector<std::string>{"A", "B"}));
    // For an ID both sides have, the left entry stays whole: sample a is kept and "other" is
    // dropped. The same holds for program p, whose name stays "one" and which gets no suffix such
    // as p.1, unlike a repeated ID within one header text.
    EXPECT_EQ(first.ReadGroup("A").Sample(), "a");
    EXPECT_EQ(first.ProgramIds(), (std::vector<std::string>{"p", "q"}));
    EXPECT_EQ(first.Program("p").Name(), "one");
    // Comments have no ID to match by, so they are appended as they are and "first" appears twice.
    EXPECT_EQ(first.Comments(), (std::vector<std::string>{"first", "second", "first"}));
    EXPECT_EQ(first.SortOrder(), "coordinate");
    EXPECT_EQ(first.HxVersion(), "5.0.0");
    EXPECT_EQ(first.SequenceNames(), (std::vector<std::string>{"c1", "c2"}));
}

TEST(BamHeaderMerge, SortOrdersAndSequenceLists)
{
    // Two different sort orders give "unknown", since the merged records follow neither. The
    // sequence lists differ as well, yet this is no error: the left list is kept. The same goes
    // for two queryname headers below; of the pairs tried here, it is two coordinate-sorted
    // headers that must agree on their sequences.
    BamHeader coordinate = Header("SO:coordinate\thx:5.0.0", "@SQ\tSN:c1\tLN:10\n");
    coordinate += Header("SO:queryname\thx:5.0.0", "@SQ\tSN:other\tLN:1\n");
    EXPECT_EQ(coordinate.SortOrder(), "unknown");
    EXPECT_EQ(coordinate.SequenceNames(), std::vector<std::string>{"c1"});

    BamHeader queryname = Header("SO:queryname\thx:5.0.0", "@SQ\tSN:c1\tLN:10\n");
    queryname += Header("SO:queryname\thx:5.0.0", "@SQ\tSN:c2\tLN:10\n");
    EXPECT_EQ(queryname.SequenceNames(), std::vector<std::string>{"c1"});

    // The same entries in another order differ: records address them by position.
    BamHeader swapped =
        Header("SO:coordinate\thx:5.0.0", "@SQ\tSN:c1\tLN:10\n@SQ\tSN:c2\tLN:20\n@RG\tID:A\n");
    const BamHeader other = Header("SO:coordinate\thx:5.0.0",
                                   "@SQ\tSN:c2\tLN:20\n@SQ\tSN:c1\tLN:10\n@RG\tID:B\n@CO\tx\n");
    EXPECT_EQ(ErrorText([&] { swapped += other; }), MergeMismatch);
    // A failed merge changes nothing.
    EXPECT_EQ(swapped.ReadGroupIds(), std::vector<std::string>{"A"});
    EXPECT_TRUE(swapped.Comments().empty());

    // The comparison covers whole @SQ entries, not just name and length: an M5 tag on one side is
    // enough to refuse the merge.
    BamHeader otherTags = Header("SO:coordinate\thx:5.0.0", "@SQ\tSN:c1\tLN:10\n");
    EXPECT_EQ(ErrorText([&] {
                  otherTags += Header("SO:coordinate\thx:5.0.0", "@SQ\tSN:c1\tLN:10\tM5:x\n");
              }),
              MergeMismatch);
}

TEST(BamHeaderMerge, VersionsMustBeAtLeastTheMinimum)
{
    // A header without hx has an empty version string, and it is parsed before it is compared with
    // the minimum. The message therefore nests the parser's own error as the reason inside the
    // outer one.
    BamHeader empty = Header("SO:queryname", "");
    EXPECT_EQ(ErrorText([&] { empty += Header("SO:queryname\thx:5.0.0", ""); }),
              "[hxbam] version string parsing ERROR: failed to parse:\n  version: \n  reason: "
              "[hxbam] version string parsing ERROR: empty string");

    BamHeader current = Header("SO:queryname\thx:5.0.0", "@CO\tkept\n");
    // Here the right side lacks the version. Its sort order differs too, so a merge that changed
    // fields before checking versions would leave "unknown" and the new comment behind.
    EXPECT_NE(ErrorText([&] { current += Header("SO:coordinate", "@CO\tnew\n"); }), "no error");
    // The sort order too is kept when the merge fails.
    EXPECT_EQ(current.SortOrder(), "queryname");
    EXPECT_EQ(current.Comments(), std::vector<std::string>{"kept"});
}

TEST(BamHeaderMerge, PlusLeavesBothOperandsAndMergingIntoItselfDoublesComments)
{
    const BamHeader a = Header("SO:coordinate\thx:5.0.0", "@RG\tID:A\n@CO\ta\n");
    const BamHeader b = Header("SO:coordinate\thx:5.0.0", "@RG\tID:B\n@CO\tb\n");
    // Copies of a BamHeader share their contents, so operator+ has to work on a deep copy of its
    // left side; otherwise a would list B as well.
    const BamHeader sum = a + b;
    EXPECT_EQ(sum.ReadGroupIds(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(a.ReadGroupIds(), std::vector<std::string>{"A"});
    EXPECT_EQ(b.Comments(), std::vector<std::string>{"b"});

    BamHeader self = Header("SO:coordinate\thx:5.0.0", "@PG\tID:p\n@CO\tc\n");
    // Source and target are the same lists here. The merge must not walk the comments while
    // appending to them; one c becomes exactly two, and p is not renamed to p.1.
    self += self;
    EXPECT_EQ(self.Comments(), (std::vector<std::string>{"c", "c"}));
    EXPECT_EQ(self.ProgramIds(), std::vector<std::string>{"p"});
}

TEST(BamHeaderMerge, ListsOfHeaders)
{
    EXPECT_EQ(ErrorText([] { BamHeader{std::vector<BamHeader>{}}; }),
              "[hxbam] BAM header merging ERROR: no input headers provided");
    const BamHeader one = Header("SO:coordinate\thx:5.0.0", "@CO\tx\n");
    // Even a list of one header must give contents of its own. If the constructor kept the shared
    // state of its only input, adding y would show up in one.
    BamHeader copy{std::vector<BamHeader>{one}};
    copy.AddComment("y");
    EXPECT_EQ(one.Comments(), std::vector<std::string>{"x"});
    const BamHeader merged{std::vector<BamHeader>{one, one, one}};
    EXPECT_EQ(merged.Comments(), (std::vector<std::string>{"x", "x", "x"}));
    EXPECT_EQ(one.Comments(), std::vector<std::string>{"x"});
}

TEST(BamHeaderMerge, FilesThroughHtslib)
{
    if (!HaveSamtools()) GTEST_SKIP() << "samtools not found";
    ScratchDir dir;
    const std::string text = ReadFile(TestDataPath("header/full_header.sam"));
    const std::string first = SamtoolsBam(dir, "first", text);
    std::string secondText = text;
    // Cuts the text from its comment line to the end and puts new lines there. The second file
    // thus lacks the first one's comment, has a new read group, repeats the program ID ccs and
    // adds the program extra.
    secondText.replace(secondText.find("@CO\t"), std::string::npos,
                       "@RG\tID:cafe0001\tPL:HELVIX\tDS:READTYPE=CCS\tSM:third\tPM:KOVRAN\n"
                       "@PG\tID:ccs\tPN:again\n@PG\tID:extra\tPN:x\n@CO\tsecond file\n");
    const std::string second = SamtoolsBam(dir, "second", secondText);

    EXPECT_EQ(ErrorText([] { MergeBamHeaderFiles({}, ReadBamHeader); }),
              "[hxbam] BAM header merging ERROR: no input filenames provided");
    // Every file is read before merging starts.
    std::vector<std::string> read;
    EXPECT_EQ(ErrorText([&] {
                  MergeBamHeaderFiles({first, dir / "missing.bam", second},
                                      [&](const std::string& path) {
                                          // The path is noted before the read is tried, so the
                                          // missing file counts as well: first and missing.bam
                                          // make two, and the failure keeps the third path from
                                          // being reached.
                                          read.push_back(path);
                                          return ReadBamHeader(path);
                                      });
              }),
              "cannot open " + (dir / "missing.bam"));
    EXPECT_EQ(read.size(), 2u);

    const BamHeader merged = MergeBamHeaderFiles({first, second}, ReadBamHeader);
    EXPECT_EQ(merged.ReadGroupIds(),
              (std::vector<std::string>{"2932d62a", "6330a095/3--7", "cafe0001"}));
    // The second file has ccs twice, read as ccs and ccs.1; of its programs
    // only those with IDs new to the first are added.
    EXPECT_EQ(merged.ProgramIds(), (std::vector<std::string>{"ccs", "align", "ccs.1", "extra"}));
    // The program named "again" came in under ccs.1, so ccs still describes the first file's
    // program.
    EXPECT_EQ(merged.Program("ccs").Name(), "ccs");
    EXPECT_EQ(merged.Comments(),
              (std::vector<std::string>{"a comment with\ttabs inside", "second file"}));
    EXPECT_EQ(merged.SequenceNames(), (std::vector<std::string>{"chr1", "chr2", "chrM"}));
}

TEST(HtslibHeader, BamMadeBySamtoolsReadsBackToItsText)
{
    if (!HaveSamtools()) GTEST_SKIP() << "samtools not found";
    ScratchDir dir;
    const std::string text = ReadFile(TestDataPath("header/full_header.sam"));
    const std::string bam = SamtoolsBam(dir, "h", text);
    const BamHeader header = ReadBamHeader(bam);
    EXPECT_EQ(header.ToSam(), text);
    EXPECT_EQ(header.ToSam(), RunCommand("samtools view -H --no-PG '" + bam + "'"));

    // Names and lengths as samtools lists them.
    std::istringstream idxstats{RunCommand("samtools view -H --no-PG '" + bam +
                                           "' | awk -F'\\t' '$1==\"@SQ\"{print $2\"\\t\"$3}'")};
    std::vector<std::string> expected;
    for (std::string line; std::getline(idxstats, line);)
        expected.push_back(line);
    std::vector<std::string> ours;
    for (const SequenceInfo& sequence : header.Sequences())
        ours.push_back("SN:" + sequence.Name() + "\tLN:" + sequence.Length());
    EXPECT_EQ(ours, expected);
}

TEST(HtslibHeader, OurHeaderWrittenByHtslibIsWhatSamtoolsReads)
{
    if (!HaveSamtools()) GTEST_SKIP() << "samtools not found";
    ScratchDir dir;
    const std::string text = ReadFile(TestDataPath("header/full_header.sam"));
    const BamHeader header = BamHeader::FromSamText(text);
    const std::shared_ptr<sam_hdr_t> htsHeader = HtslibHeaderFromBamHeader(header);
    ASSERT_TRUE(htsHeader);
    EXPECT_EQ(sam_hdr_nref(htsHeader.get()), 3);
    // Both the text pointer and its length are checked, since l_text tells readers how many bytes
    // of text belong to the header. The string is built from that length and not from a
    // terminating NUL.
    EXPECT_EQ(htsHeader->l_text, text.size());
    EXPECT_EQ(std::string(htsHeader->text, htsHeader->l_text), text);
    EXPECT_EQ(htsHeader->ignore_sam_err, 0);

    // The inner scope closes the file before samtools opens it. Closing is what writes out
    // htslib's buffered data and the end of the BAM file, so reading earlier could meet an
    // incomplete file.
    const std::string bam = dir / "ours.bam";
    {
        const std::unique_ptr<samFile, CloseSam> out{sam_open(bam.c_str(), "wb")};
        ASSERT_TRUE(out);
        ASSERT_EQ(sam_hdr_write(out.get(), htsHeader.get()), 0);
    }
    EXPECT_EQ(RunCommand("samtools view -H --no-PG '" + bam + "'"), text);
    EXPECT_EQ(ReadBamHeader(bam).ToSam(), text);
}

TEST(HtslibHeader, TextComesFromHtslibsRecordsNotItsStaleTextField)
{
    const std::shared_ptr<sam_hdr_t> htsHeader = HtslibHeaderFromBamHeader(
        BamHeader::FromSamText("@HD\tVN:1.6\thx:5.0.0\n@SQ\tSN:a\tLN:5\n"));
    // htslib adds the line to its parsed records; the null pointer ends its variable argument
    // list. The conversion has to ask htslib for the current text, or the sequence at position 1
    // would be missing.
    ASSERT_EQ(sam_hdr_add_line(htsHeader.get(), "SQ", "SN", "added", "LN", "7", nullptr), 0);
    const BamHeader header = BamHeaderFromHtslib(htsHeader.get());
    EXPECT_EQ(header.SequenceNames(), (std::vector<std::string>{"a", "added"}));
    EXPECT_EQ(header.SequenceLength(1), "7");
}

TEST(HtslibHeader, NullAndEmptyObjects)
{
    EXPECT_EQ(ErrorText([] { BamHeaderFromHtslib(nullptr); }),
              "[hxbam] BAM header ERROR: null BAM header");
    // A header fresh from sam_hdr_init has no lines, and that is a valid empty header, unlike a
    // null pointer, which is an error.
    const SamHeaderHandle empty{sam_hdr_init()};
    EXPECT_TRUE(BamHeaderFromHtslib(empty.get()).Empty());
}

TEST(HtslibHeader, TextHtslibRefusesIsReported)
{
    // An @SQ without a length, which SAM requires.
    BamHeader header;
    // An empty length is left out when writing, so htslib gets a line with SN alone. Our own
    // classes accept such an entry, and the error first appears when htslib parses the text. Only
    // the start of the message is compared, as the refused text follows it.
    header.AddSequence(SequenceInfo{"c", ""});
    const std::string error = ErrorText([&] { HtslibHeaderFromBamHeader(header); });
    EXPECT_TRUE(error.starts_with("[hxbam] BAM header ERROR: htslib refused the header text:\n"))
        << error;
}
