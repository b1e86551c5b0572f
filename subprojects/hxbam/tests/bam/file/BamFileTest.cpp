#include "BamFiles.h"
#include "BgzfFile.h"
#include "Commands.h"
#include "ErrorText.h"
#include "ScratchDir.h"
#include "StdinFrom.h"

#include <hxbam/bam/file/BamFile.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Helvix::BAM;
using namespace Helvix::Testing;
namespace fs = std::filesystem;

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
    EXPECT_THROW(static_cast<void>(file.ReferenceLength(2)), std::out_of_range);
    EXPECT_FALSE(file.IsHelvixBam());
    EXPECT_TRUE(file.HasEof());
    EXPECT_EQ(file.BaiFilename(), bam + ".bai");
    EXPECT_FALSE(file.BaiExists());
}

TEST(BamFile, KeepsReferenceLengthsBeyond32Bits)
{
    if (!HaveSamtools()) GTEST_SKIP() << "samtools not found";
    const ScratchDir dir;
    const std::string bam =
        WriteBam(dir, "long", "@HD\tVN:1.6\tSO:unsorted\n@SQ\tSN:big\tLN:4294967297\n");
    EXPECT_EQ(BamFile{bam}.ReferenceLength("big"), 4294967297ULL);
}

TEST(BamFile, CreatesTheSameBaiAsSamtools)
{
    if (!HaveSamtools()) GTEST_SKIP() << "samtools not found";
    const ScratchDir dir;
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
    fs::last_write_time(ours + ".bai", bamTime - std::chrono::seconds{5});
    file.EnsureBaiExists();
    EXPECT_FALSE(file.BaiIsCurrent());
    EXPECT_LT(fs::last_write_time(ours + ".bai"), bamTime);
}

TEST(BamFile, RefusesWhatIsNoBam)
{
    if (!HaveSamtools()) GTEST_SKIP() << "samtools not found";
    const ScratchDir dir;
    const std::string sam = dir.Write("plain.sam", SortedSam());
    const std::string bgzippedSam = dir / "zipped.sam.gz";
    WriteBgzf(bgzippedSam, SortedSam());
    const std::string missing = dir / "missing.bam";
    struct Case
    {
        std::string file;
        std::string message;
    };
    const std::vector<Case> cases = {
        {sam,
         "[hxbam] BAM file ERROR: expected BAM, encountered different format:\n  file: " + sam},
        {bgzippedSam,
         "[hxbam] BAM file ERROR: expected BAM, encountered different format:\n  file: " +
             bgzippedSam},
        {missing, "[hxbam] BAM file ERROR: could not open:\n  file: " + missing +
                      "\n  reason: No such file or directory"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorText([&] { BamFile{c.file}; }), c.message) << c.file;
}

TEST(BamFile, OpensABamCutShortButTellsItHasNoEof)
{
    if (!HaveSamtools()) GTEST_SKIP() << "samtools not found";
    const ScratchDir dir;
    const std::string bam = WriteBam(dir, "cut", SortedSam());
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
    fs::remove(bam);
    EXPECT_EQ(ErrorText([&] { BamFile copy{file}; }),
              "[hxbam] BAM file ERROR: could not open:\n  file: " + bam +
                  "\n  reason: No such file or directory");
    EXPECT_THROW(target = file, std::runtime_error);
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
    const StdinFrom input{bam};
    const BamFile file{"-"};
    // Reading standard input again would find its end, or no input at all.
    const BamFile copy{file};
    BamFile target{other};
    target = file;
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
    EXPECT_EQ(merged.ReadGroupIds(), (std::vector<std::string>{"rg1", "rg2"}));
    EXPECT_EQ(ErrorText([&] {
                  MergedBamHeader({a, dir / "none.bam"});
              }),
              "[hxbam] BAM file ERROR: could not open:\n  file: " + (dir / "none.bam") +
                  "\n  reason: No such file or directory");
}
