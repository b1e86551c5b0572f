/*
 * Exercises the BamFile handle on small files that each test writes into its own ScratchDir: what
 * the header tells, which reference lengths are refused, the .bai index beside the BAM, and what
 * copies, assignments and moves do. Inputs that need a header no ordinary writer would give come
 * from the two helpers here, one writing raw bytes, the other filling htslib's header struct by
 * hand. The tests share no state, and those that need samtools skip themselves before they make a
 * file.
 */
#include "BamFiles.h"
#include "BgzfFile.h"
#include "Commands.h"
#include "ErrorText.h"
#include "ScratchDir.h"
#include "StdinFrom.h"

#include <hxbam/bam/file/BamFile.h>
#include <hxbam/bam/file/BamReader.h>

#include <gtest/gtest.h>
#include <htslib/sam.h>

#include <string.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace Helvix::BAM;
using namespace Helvix::Testing;
namespace fs = std::filesystem;

namespace {

using References = std::vector<std::pair<std::string, std::int32_t>>;

// A BAM header of exactly this text and these binary references, written
// byte by byte, so that lengths htslib would refuse to write get in.
void WriteRawBamHeader(const std::string& path, const std::string& text,
                       const References& references)
{
    // The octal escape \1 is the single byte 0x01, so these are four bytes, and the literal's
    // closing NUL does not get in.
    std::string bytes{"BAM\1"};
    // BAM integers are little-endian. Going through unsigned makes the shifts work alike for
    // negative values: 5 becomes 05 00 00 00 and -1 becomes FF FF FF FF, which is how a negative
    // reference length reaches the file.
    const auto int32 = [&bytes](std::int32_t value) {
        const auto u = static_cast<std::uint32_t>(value);
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<char>((u >> shift) & 0xFFU));
    };
    int32(static_cast<std::int32_t>(text.size()));
    bytes += text;
    int32(static_cast<std::int32_t>(references.size()));
    for (const auto& [name, length] : references) {
        // The stored name length counts the closing NUL: "c1" is written as 3, then 'c', '1' and
        // '\0'. Leaving out the + 1 would shift every field after the name.
        int32(static_cast<std::int32_t>(name.size() + 1));
        bytes += name;
        bytes.push_back('\0');
        int32(length);
    }
    // No record follows the references, so such a file serves only questions about its header.
    WriteBgzf(path, bytes);
}

// A BAM written by htslib from a header object that holds the references
// in its arrays and the given text, which need not name them, and one
// record mapped to reference `recordReference`.
void WriteBamThroughHtslib(const std::string& path, const std::string& text,
                           const References& references, std::int32_t recordReference)
{
    // An ASSERT that fails in this helper leaves the helper alone; the calling test runs on, with
    // the file missing or unfinished.
    sam_hdr_t* header = sam_hdr_init();
    ASSERT_NE(header, nullptr);
    header->n_targets = static_cast<std::int32_t>(references.size());
    // sam_hdr_destroy releases these arrays, the names and the text with free(), so all of them
    // must come from calloc or strdup, not from new.
    header->target_len =
        static_cast<std::uint32_t*>(std::calloc(references.size(), sizeof(std::uint32_t)));
    header->target_name = static_cast<char**>(std::calloc(references.size(), sizeof(char*)));
    for (std::size_t i = 0; i < references.size(); ++i) {
        header->target_name[i] = ::strdup(references[i].first.c_str());
        header->target_len[i] = static_cast<std::uint32_t>(references[i].second);
    }
    header->text = ::strdup(text.c_str());
    // The length leaves out the closing NUL. For an empty text it is 0, and the references then
    // stand in the binary list alone.
    header->l_text = text.size();
    htsFile* out = hts_open(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(sam_hdr_write(out, header), 0);
    bam1_t* record = bam_init1();
    // A CIGAR element keeps its length above the low four bits and its operation in them: 4 << 4 |
    // 0 is 64, which means 4M and matches the four bases of the record.
    const std::uint32_t cigar = 4U << BAM_CIGAR_SHIFT | BAM_CMATCH;
    // Name length 2 without its NUL, flag 0, position 10 counted from zero, mapping quality 60,
    // one CIGAR element, no mate (-1, -1), no qualities and no tags. The result is negative on
    // failure, hence the comparison with 0.
    EXPECT_GE(bam_set1(record, 2, "r1", 0, recordReference, 10, 60, 1, &cigar, -1, -1, 0, 4, "ACGT",
                       nullptr, 0),
              0);
    EXPECT_GE(sam_write1(out, header, record), 0);
    bam_destroy1(record);
    // Closing writes out what is still buffered, so a failure to write may show only here, and the
    // file can be read back only after it.
    EXPECT_EQ(hts_close(out), 0);
    sam_hdr_destroy(header);
}

}  // namespace

TEST(BamFile, ReadsTheHeaderAndNamesItsIndex)
{
    if (!HaveSamtools()) GTEST_SKIP() << "samtools not found";
    const ScratchDir dir;
    const std::string bam = WriteBam(dir, "sorted", SortedSam());
    const BamFile file{bam};
    EXPECT_EQ(file.Filename(), bam);
    EXPECT_EQ(file.Header().SortOrder(), "coordinate");
    EXPECT_EQ(file.Header().SequenceNames(), (std::vector<std::string>{"chr1", "chr2"}));
    EXPECT_TRUE(file.HasReference("chr2"));
    EXPECT_FALSE(file.HasReference("chr3"));
    EXPECT_EQ(file.ReferenceId("chr2"), 1);
    EXPECT_EQ(file.ReferenceLength(0), 5000U);
    EXPECT_EQ(file.ReferenceLength("chr2"), 3000U);
    EXPECT_EQ(file.ReferenceName(1), "chr2");
    // Two references have the ids 0 and 1, so 2 is the first id out of range. The cast to void
    // drops the result on purpose.
    EXPECT_THROW(static_cast<void>(file.ReferenceLength(2)), std::out_of_range);
    EXPECT_FALSE(file.IsHelvixBam());
    EXPECT_TRUE(file.HasEof());
    // The index name is derived from the BAM's and is given even while no such index exists.
    EXPECT_EQ(file.BaiFilename(), bam + ".bai");
    EXPECT_FALSE(file.BaiExists());
}

TEST(BamFile, RefusesReferenceLengthsBeyond31Bits)
{
    if (!HaveSamtools()) GTEST_SKIP() << "samtools not found";
    const ScratchDir dir;
    const std::string bam =
        WriteBam(dir, "long", "@HD\tVN:1.6\tSO:unsorted\n@SQ\tSN:big\tLN:4294967297\n");
    // 4294967297 is 2^32 + 1: cut to 32 bits it would pass for a length of 1, so the error has to
    // show the full number from the text.
    EXPECT_EQ(ErrorText([&] { BamFile{bam}.ReferenceLength("big"); }),
              "[hxbam] BAM header ERROR: reference length is not a number from 0 to "
              "2147483647:\n  file: " +
                  bam + "\n  reference: big\n  length: 4294967297");
}

TEST(BamFile, ReadsReferencesKeptOnlyInTheBinaryHeader)
{
    // As htslib writes a header made from its reference arrays alone: no
    // text at all, or text without @SQ lines.
    const ScratchDir dir;
    for (const std::string text : {"", "@HD\tVN:1.6\tSO:unsorted\n"}) {
        const std::string bam = dir / "binary.bam";
        // The record lies on reference 1, the second entry, so reading "c2" back shows that record
        // ids follow the order of the binary list.
        WriteBamThroughHtslib(bam, text, {{"c1", 5000}, {"c2", 300}}, 1);
        const BamFile file{bam};
        EXPECT_EQ(file.Header().SequenceNames(), (std::vector<std::string>{"c1", "c2"})) << text;
        EXPECT_EQ(file.ReferenceLength("c1"), 5000U);
        EXPECT_EQ(file.ReferenceLength(1), 300U);
        BamReader reader{file};
        BamRecord record;
        ASSERT_TRUE(reader.GetNext(record));
        EXPECT_EQ(record.ReferenceName(), "c2");
        // Only this cross-check needs samtools; the rest of the test runs without it.
        if (HaveSamtools()) {
            EXPECT_EQ(RunCommand("samtools view '" + bam + "' | cut -f 3"), "c2\n");
        }
    }
}

TEST(BamFile, RefusesNegativeAndUnreadableReferenceLengths)
{
    struct Case
    {
        std::string text;
        std::int32_t binaryLength;
        std::string length;  // as the error shows it
    };
    // In the first four rows the binary length of 5 is valid, so the refusal must come from the LN
    // text. 2147483648 is 2^31, one above the largest length. In the last two the negative number
    // comes back as unsigned: -1 as 2^32 - 1 and -5 as 2^32 - 5.
    const std::vector<Case> cases{
        {"@SQ\tSN:c1\tLN:-1\n", 5, "-1"},
        {"@SQ\tSN:c1\tLN:2147483648\n", 5, "2147483648"},
        {"@SQ\tSN:c1\tLN:12abc\n", 5, "12abc"},
        {"@SQ\tSN:c1\tLN:+5\n", 5, "+5"},
        // A negative binary length with no @SQ line: htslib makes one.
        {"", -1, "4294967295"},
        {"@HD\tVN:1.6\n", -5, "4294967291"},
    };
    const ScratchDir dir;
    for (const Case& c : cases) {
        const std::string bam = dir / "bad.bam";
        WriteRawBamHeader(bam, c.text, {{"c1", c.binaryLength}});
        // Opening stands outside ErrorText: a bad length does not keep the file from opening, and
        // the error comes when the length is asked for.
        const BamFile file{bam};
        EXPECT_EQ(ErrorText([&] { file.ReferenceLength(0); }),
                  "[hxbam] BAM header ERROR: reference length is not a number from 0 to "
                  "2147483647:\n  file: " +
                      bam + "\n  reference: c1\n  length: " + c.length)
            << c.text;
    }
    // The bounds themselves are lengths.
    const std::string bam = dir / "bounds.bam";
    WriteRawBamHeader(bam, "", {{"empty", 0}, {"longest", 2147483647}});
    EXPECT_EQ(BamFile{bam}.ReferenceLength("empty"), 0U);
    EXPECT_EQ(BamFile{bam}.ReferenceLength("longest"), 2147483647U);
}

TEST(BamFile, CreatesTheSameBaiAsSamtools)
{
    if (!HaveSamtools()) GTEST_SKIP() << "samtools not found";
    const ScratchDir dir;
    // Two BAMs of the same content, so that each index has its own file and the two can be
    // compared byte for byte.
    const std::string ours = WriteBam(dir, "ours", SortedSam());
    const std::string theirs = WriteBam(dir, "theirs", SortedSam());
    const BamFile file{ours};
    file.CreateBai();
    RunCommand("samtools index '" + theirs + "'");
    ASSERT_TRUE(file.BaiExists());
    EXPECT_EQ(ReadFile(ours + ".bai"), ReadFile(theirs + ".bai"));
    EXPECT_TRUE(file.BaiIsCurrent());

    // A stale index is left alone by EnsureBaiExists and is no longer current.
    const auto bamTime = fs::last_write_time(ours);
    // Five seconds is well beyond the step of a coarse file clock, so the index is clearly older
    // than its BAM.
    fs::last_write_time(ours + ".bai", bamTime - std::chrono::seconds{5});
    file.EnsureBaiExists();
    EXPECT_FALSE(file.BaiIsCurrent());
    // An index built anew would carry a present time, so a time still before the BAM's shows that
    // nothing was rewritten.
    EXPECT_LT(fs::last_write_time(ours + ".bai"), bamTime);
}

TEST(BamFile, OpensABamCutShortButTellsItHasNoEof)
{
    if (!HaveSamtools()) GTEST_SKIP() << "samtools not found";
    const ScratchDir dir;
    const std::string bam = WriteBam(dir, "cut", SortedSam());
    // The BGZF end marker is an empty block of 28 bytes. Taking just these off leaves the header
    // and the records whole.
    fs::resize_file(bam, fs::file_size(bam) - 28);
    const BamFile file{bam};
    EXPECT_FALSE(file.HasEof());
    EXPECT_EQ(file.Header().SequenceNames().size(), 2U);
}

TEST(BamFile, CopiesOpenTheFileAgain)
{
    if (!HaveSamtools()) GTEST_SKIP() << "samtools not found";
    const ScratchDir dir;
    const std::string bam = WriteBam(dir, "a", SortedSam());
    const std::string other = WriteBam(dir, "b", UnsortedSam());
    BamFile file{bam};
    BamFile target{other};
    // Copying opens the file by its name, so with the name gone both the copy and the assignment
    // must fail.
    fs::remove(bam);
    EXPECT_EQ(ErrorText([&] { BamFile copy{file}; }),
              "[hxbam] BAM file ERROR: could not open:\n  file: " + bam +
                  "\n  reason: No such file or directory");
    EXPECT_THROW(target = file, std::runtime_error);
    // An assignment that throws leaves its target as it was, still on the other file and with that
    // file's header.
    EXPECT_EQ(target.Filename(), other);
    EXPECT_EQ(target.Header().SortOrder(), "unknown");
    EXPECT_EQ(file.Header().SortOrder(), "coordinate");

    BamFile moved{std::move(target)};
    EXPECT_EQ(moved.Filename(), other);
}

// Standard input is read once: a copy of its handle reads nothing more of
// it, and has the header all the same.
TEST(BamFile, CopiesOfStandardInputKeepItsHeader)
{
    if (!HaveSamtools()) GTEST_SKIP() << "samtools not found";
    const ScratchDir dir;
    const std::string bam = WriteBam(dir, "a", SortedSam());
    const std::string other = WriteBam(dir, "b", UnsortedSam());
    // Standard input has to be redirected before a handle on "-" is made.
    const StdinFrom input{bam};
    const BamFile file{"-"};
    // Reading standard input again would find its end, or no input at all.
    const BamFile copy{file};
    BamFile target{other};
    // The target starts on a file whose sort order is "unknown", so "coordinate" below can only
    // have come with the assignment.
    target = file;
    // The cast gives both list entries the type const BamFile*; with two different pointer types
    // the list's type could not be deduced.
    for (const BamFile* handle : {&copy, static_cast<const BamFile*>(&target)}) {
        EXPECT_EQ(handle->Filename(), "-");
        EXPECT_EQ(handle->Header().SortOrder(), "coordinate");
        EXPECT_EQ(handle->Header().SequenceNames(), (std::vector<std::string>{"chr1", "chr2"}));
    }
    EXPECT_FALSE(copy.HasEof());
}

TEST(BamFile, MergesTheHeadersOfFiles)
{
    if (!HaveSamtools()) GTEST_SKIP() << "samtools not found";
    const ScratchDir dir;
    const std::string a = WriteBam(dir, "a", UnsortedSam("s1", "rg1"));
    const std::string b = WriteBam(dir, "b", UnsortedSam("s2", "rg2"));
    const BamHeader merged = MergedBamHeader({a, b});
    // The read groups of both files are kept, in the order in which the files were given.
    EXPECT_EQ(merged.ReadGroupIds(), (std::vector<std::string>{"rg1", "rg2"}));
    EXPECT_EQ(ErrorText([&] {
                  MergedBamHeader({a, dir / "none.bam"});
              }),
              "[hxbam] BAM file ERROR: could not open:\n  file: " + (dir / "none.bam") +
                  "\n  reason: No such file or directory");
}
