// The companion index of whole BAM files, written by pysam for the test or
// taken from the public real data, checked against what pysam and samtools
// say of the same files (hxi_oracle.py, which decodes the index with the
// independent decoder beside it), and every way a build can fail, none of
// which may leave an index behind.

#include "BamFiles.h"
#include "BgzfFile.h"
#include "Commands.h"
#include "ErrorText.h"
#include "FileSizeLimit.h"
#include "FileText.h"
#include "RealData.h"
#include "ScratchDir.h"

#include <hxbam/bam/file/BamFile.h>
#include <hxbam/bam/file/BuildHxiForBamFile.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace Helvix::BAM;
using namespace Helvix::Testing;
namespace fs = std::filesystem;

namespace {

const std::string BuildScripts{TARSEL_TEST_DATA "/companion/"};

bool HaveTools() { return HaveSamtools() && !PythonWithPysam().empty(); }

std::string MakeBam(const ScratchDir& dir, const std::string& name)
{
    RunCommand(PythonWithPysam() + " '" + BuildScripts + "make_bams.py' '" + dir.Path().string() +
               "' " + name);
    return dir / (name + ".bam");
}

// "OK <rows> <sections>" when the index agrees with pysam and samtools,
// else the differences.
std::string Oracle(const std::string& bam)
{
    return RunCommand(PythonWithPysam() + " '" + BuildScripts + "hxi_oracle.py' '" + bam + "' '" +
                      bam + ".hxi' 2>&1 || true");
}

std::vector<std::string> FilesInDir(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator{dir})
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

namespace {

struct IndexCase
{
    std::string name;
    bool sorted;
    std::string expected;  // rows and section flags
};

void CheckIndexes(const std::vector<IndexCase>& cases)
{
    const ScratchDir dir;
    for (const IndexCase& c : cases) {
        const std::string bam = MakeBam(dir, c.name);
        // An index lets the oracle count each reference's records with
        // samtools.
        if (c.sorted) RunCommand("samtools index '" + bam + "'");
        const BamFile file{bam};
        EXPECT_EQ(file.HxiFilename(), bam + ".hxi");
        EXPECT_FALSE(file.HxiExists());
        file.CreateHxi();
        EXPECT_TRUE(file.HxiExists()) << c.name;
        EXPECT_TRUE(file.HxiIsCurrent()) << c.name;
        EXPECT_EQ(Oracle(bam), c.expected) << c.name;
        EXPECT_FALSE(fs::exists(bam + ".hxi.build")) << c.name;
    }
}

}  // namespace

TEST(BuildHxiForBamFile, IndexesBamFilesAsPysamAndSamtoolsReadThem)
{
    if (!HaveTools()) GTEST_SKIP() << "samtools or python3 with pysam not found";
    CheckIndexes({
        {"sorted", true, "OK 40 3\n"},
        {"unmapped_tail", true, "OK 42 3\n"},
        {"unsorted", false, "OK 31 1\n"},
        {"barcodes", true, "OK 10 7\n"},
        {"nobarcodes", true, "OK 10 3\n"},
        {"ccs", true, "OK 20 3\n"},
        {"noref", false, "OK 25 0\n"},
        {"empty", true, "OK 0 2\n"},
    });
}

// Across the spill boundaries: exactly 16384 records fill every 4-byte
// column once, 70,000 spill each column several times.
TEST(BuildHxiForBamFile, IndexesLargeBamFilesAcrossSpills)
{
    if (!HaveTools()) GTEST_SKIP() << "samtools or python3 with pysam not found";
    CheckIndexes({
        {"exact16384", true, "OK 16384 3\n"},
        {"many70000", true, "OK 70000 3\n"},
    });
}

TEST(BuildHxiForBamFile, IndexesTheRealBamFiles)
{
    if (!HaveTools()) GTEST_SKIP() << "samtools or python3 with pysam not found";
    const std::vector<std::string> bams = {
        "human_GRCh38_chr9_1-1000000/src/SGNex_A549_directRNA_replicate5_run1_chr9_1_1000000.bam",
        "mouse_chr9_1-4000000/src/chr9.4M.ont.sim.polya.bam",
        "mouse_chr9_1-4000000/src/chr9.4M.Illumina.bam",
        "mouse_Mapt_toy/derived/minimap2/MAPT.Mouse.ONT.simulated.minimap2.bam",
    };
    int found = 0;
    for (const std::string& relative : bams) {
        const std::string source = RealDataPath(relative);
        if (!fs::exists(source)) continue;
        ++found;
        const ScratchDir dir;
        // Their records carry no read group, which every row needs: the
        // build fails on the first record and leaves nothing.
        const std::string plain = dir / "plain.bam";
        fs::copy_file(source, plain);
        const std::string message = ErrorText([&] { BamFile{plain}.CreateHxi(); });
        EXPECT_EQ(message.substr(0, message.find("\n  record: ")),
                  "[hxbam] HXI index builder ERROR: could not index a record:\n  file: " + plain)
            << relative;
        EXPECT_NE(message.find(")\n[hxbam] BAM record ERROR: tag RG was requested but is missing"),
                  std::string::npos)
            << message;
        EXPECT_EQ(FilesInDir(dir.Path().string()), (std::vector<std::string>{"plain.bam"}))
            << relative;

        // With every record in one CCS read group, the whole file is indexed.
        const std::string bam = dir / "grouped.bam";
        RunCommand(
            "samtools addreplacerg -r 'ID:1a2b3c4d' -r 'PU:movieR' -r 'SM:real' "
            "-r 'DS:READTYPE=CCS' -o '" +
            bam + "' '" + plain + "'");
        RunCommand("samtools index '" + bam + "'");
        const std::string count = RunCommand("samtools view -c '" + bam + "'");
        BamFile{bam}.CreateHxi();
        EXPECT_EQ(Oracle(bam), "OK " + count.substr(0, count.size() - 1) + " 3\n") << relative;
    }
    if (found == 0) GTEST_SKIP() << "real data not found under " << RealDataDir();
}

TEST(BuildHxiForBamFile, NamesTheFileAndTheRecordItCannotIndex)
{
    if (!HaveSamtools()) GTEST_SKIP() << "samtools not found";
    const ScratchDir dir;
    // The first record has no barcode, as writers mark it; the second a
    // barcode tag of three numbers.
    const std::string bam =
        WriteBam(dir, "bad",
                 "@HD\tVN:1.6\tSO:unknown\n"
                 "@RG\tID:0a1b2c3d\tPU:movieA\tDS:READTYPE=SUBREAD\n"
                 "movieA/1/0_4\t4\t*\t0\t0\t*\t*\t0\t0\tACGT\t*\tRG:Z:0a1b2c3d\t"
                 "bc:B:S,65535,65535\tbq:i:255\n"
                 "movieA/2/0_4\t4\t*\t0\t0\t*\t*\t0\t0\tACGT\t*\tRG:Z:0a1b2c3d\t"
                 "bc:B:S,1,2,3\tbq:i:1\n");
    EXPECT_EQ(ErrorText([&] { BamFile{bam}.CreateHxi(); }),
              "[hxbam] HXI index builder ERROR: could not index a record:\n  file: " + bam +
                  "\n  record: 2 (movieA/2/0_4)\n"
                  "[hxbam] BAM record ERROR: barcode tag (bc) is malformed: should be a "
                  "std::uint16_t array of size==2.");
    EXPECT_EQ(FilesInDir(dir.Path().string()), (std::vector<std::string>{"bad.bam", "bad.sam"}));
}

TEST(BuildHxiForBamFile, EnsureLooksOnlyAtExistence)
{
    if (!HaveTools()) GTEST_SKIP() << "samtools or python3 with pysam not found";
    const ScratchDir dir;
    const std::string bam = MakeBam(dir, "sorted");
    const BamFile file{bam};
    WriteFile(file.HxiFilename(), "stale");
    fs::last_write_time(file.HxiFilename(), fs::last_write_time(bam) - std::chrono::seconds{5});
    file.EnsureHxiExists();
    EXPECT_EQ(ReadFile(file.HxiFilename()), "stale");
    EXPECT_FALSE(file.HxiIsCurrent());

    fs::remove(file.HxiFilename());
    file.EnsureHxiExists();
    EXPECT_EQ(Oracle(bam), "OK 40 3\n");

    // CreateHxi replaces an index, whatever it held.
    WriteFile(file.HxiFilename(), "stale");
    file.CreateHxi();
    EXPECT_EQ(Oracle(bam), "OK 40 3\n");
    BuildHxiForBamFile(file, 6, 1);
    EXPECT_EQ(Oracle(bam), "OK 40 3\n");
}

TEST(BuildHxiForBamFile, LeavesNoIndexWhenTheBamFileCannotBeRead)
{
    if (!HaveTools()) GTEST_SKIP() << "samtools or python3 with pysam not found";
    const ScratchDir dir;
    const std::string bam = MakeBam(dir, "many70000");
    const BamFile file{bam};
    WriteFile(file.HxiFilename(), "an index from before");

    // Cut in the middle: the reader fails after many records were added.
    const std::string whole = ReadFile(bam);
    WriteFile(bam, whole.substr(0, whole.size() / 2));
    const std::string message = ErrorText([&] { file.CreateHxi(); });
    EXPECT_EQ(message.rfind("[hxbam] BAM reader ERROR: cannot read from corrupted file:\n  file: " +
                                bam + "\n  reason: ",
                            0),
              0U)
        << message;
    EXPECT_EQ(ReadFile(file.HxiFilename()), "an index from before");

    // Replaced by a bgzipped SAM after the handle was made: refused by the
    // reader, not read as records.
    WriteBgzf(bam, SortedSam());
    EXPECT_EQ(
        ErrorText([&] { file.CreateHxi(); }),
        "[hxbam] BAM reader ERROR: expected BAM, encountered different format:\n  file: " + bam);
    EXPECT_EQ(ReadFile(file.HxiFilename()), "an index from before");
    EXPECT_EQ(FilesInDir(dir.Path().string()),
              (std::vector<std::string>{"many70000.bam", "many70000.bam.hxi"}));
}

TEST(BuildHxiForBamFile, LeavesNoIndexWhenWritingFails)
{
    if (!HaveTools()) GTEST_SKIP() << "samtools or python3 with pysam not found";
    const ScratchDir dir;
    const std::string bam = MakeBam(dir, "exact16384");
    const BamFile file{bam};
    {
        // The spills at 16384 records cross the limit, as the last record
        // is added.
        const FileSizeLimit limit{100000};
        const std::string message = ErrorText([&] { file.CreateHxi(); });
        EXPECT_EQ(message.rfind("[hxbam] HXI index builder ERROR: could not index a record:\n"
                                "  file: " +
                                    bam + "\n  record: 16384 (",
                                0),
                  0U)
            << message;
        EXPECT_TRUE(
            message.ends_with(")\n[hxbam] HXI index builder ERROR: could not write to temp "
                              "file:\n  file: " +
                              bam + ".hxi.build\n  reason: File too large"))
            << message;
    }
    EXPECT_EQ(FilesInDir(dir.Path().string()), (std::vector<std::string>{"exact16384.bam"}));

    // An index that leads to a full device. One compression thread: after
    // a failed write with several, htslib cannot release its handle.
    fs::create_symlink("/dev/full", file.HxiFilename());
    const std::string message = ErrorText([&] { BuildHxiForBamFile(file, -1, 1); });
    EXPECT_EQ(message.rfind("[hxbam] HXI index builder ERROR: could not ", 0), 0U) << message;
    EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
    EXPECT_EQ(FilesInDir(dir.Path().string()),
              (std::vector<std::string>{"exact16384.bam", "exact16384.bam.hxi"}));
}

TEST(BuildHxiForBamFile, RefusesADirectoryItCannotWriteTo)
{
    if (!HaveTools()) GTEST_SKIP() << "samtools or python3 with pysam not found";
    const ScratchDir dir;
    // Only the inner directory refuses: the child may pass through this one.
    fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    const std::string readOnly = dir / "read-only";
    fs::create_directory(readOnly);
    const std::string bam = readOnly + "/x.bam";
    fs::copy_file(MakeBam(dir, "sorted"), bam);
    const BamFile file{bam};
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec |
                                  fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    const std::string expected =
        "[hxbam] HXI index builder ERROR: could not open temp file:\n  file: " + bam +
        ".hxi.build\n  reason: Permission denied";
    if (::geteuid() != 0) {
        EXPECT_EQ(ErrorText([&] { file.CreateHxi(); }), expected);
    } else {
        // Root writes anywhere: the build runs in a child that gave up root.
        // It needs no access to the BAM file, whose header the handle holds,
        // since the builder opens its temporary file first.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
            const std::string message = ErrorText([&] { file.CreateHxi(); });
            ::_exit(!dropped ? 2 : message == expected ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the child saw another error";
    }
    EXPECT_EQ(FilesInDir(readOnly), (std::vector<std::string>{"x.bam"}));
    fs::permissions(readOnly, fs::perms::owner_all);
}
