/*
 * Runs the file helpers on real files, pipes and folders in a scratch directory. The tests cover
 * the checks made before reading or writing, the removal of files and folders, the detection of a
 * file's type from its name or content, and two derived texts, a file name and a shell command.
 * Failures are compared through ErrorText, which gives the exception's message, or "no error" when
 * nothing was thrown. Warnings are read back from a logger that writes to a string.
 */
#include "ChildProcess.h"
#include "ErrorText.h"
#include "ScratchDir.h"
#include "io/FileUtils.h"
#include "io/gff/GffRecord.h"

#include <hxcopper/logging/Logger.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Helvix::Transcript;
using Helvix::Testing::ErrorText;
using Helvix::Testing::RaiseAndAwait;
using Helvix::Testing::StatusOfChild;
namespace fs = std::filesystem;

namespace {

// GoogleTest builds a new fixture for each test, so each one starts with its own ScratchDir
// object.
class FileChecks : public testing::Test
{
protected:
    // Returns the path of the file written, so a call can stand wherever a path is expected.
    std::string Write(const std::string& name, const std::string& content) const
    {
        return dir_.Write(name, content);
    }

    std::string Path(const std::string& name) const { return dir_ / name; }

    Helvix::Testing::ScratchDir dir_;
};

}  // namespace

TEST_F(FileChecks, InputCheckMessages)
{
    // The length is given because the last byte is zero, and a string built from the bare literal
    // would stop before it.
    const std::string gzipMagic{"\x1f\x8b\x08\x00", 4};
    // The link exists but its target does not. The check follows the link, so it must report the
    // file as missing.
    fs::create_symlink(Path("nowhere"), Path("dangling"));
    // Opening a pipe for reading waits for a writer, and there is none here. A check that opened
    // it before looking at its type would hang.
    ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
    const std::string special =
        "' is not a regular file (a pipe, a device or a socket cannot be "
        "read as an input)";
    struct Case
    {
        std::string path;
        bool skipGzipCheck;
        std::string error;
    };
    // The entries are evaluated from top to bottom, so a later one can use Path for a file that an
    // earlier one wrote. Keep that order. The file of one byte shows that the gzip check needs
    // more than that to read: it fails as truncated with the check and passes without it.
    const std::vector<Case> cases{
        {Path("missing"), false, "file: '" + Path("missing") + "' does not exist"},
        {Path("dangling"), true, "file: '" + Path("dangling") + "' does not exist"},
        {Write("empty", ""), true, "file: '" + Path("empty") + "' is empty"},
        {Write("one", "x"), false, "file: '" + Path("one") + "' cannot be read, may be truncated"},
        {Path("one"), true, "no error"},
        {Write("zipped.fa.gz", gzipMagic), false,
         "file: '" + Path("zipped.fa.gz") +
             "' is gzipped. Gzipped data is not supported. Please unzip to plain text. Note that "
             "this may require sorting and indexing the new text file if a .tvi file is required. "
             "See tarsel sort' and 'tarsel index' for usage.\n"},
        {Path("zipped.fa.gz"), true, "no error"},
        {Write("plain.gtf", "chr1\tx\tgene\n"), false, "no error"},
        {Path("pipe"), true, "file: '" + Path("pipe") + special},
        {"/dev/zero", true, "file: '/dev/zero" + special},
    };
    // C++17 does not let a lambda capture a structured binding by its plain name, hence the named
    // captures.
    for (const auto& [path, skip, error] : cases)
        EXPECT_EQ(ErrorText([&path = path, &skip = skip] { CheckInputFile(path, skip); }), error)
            << path;

    EXPECT_EQ(ErrorText([&] { CheckInputFile(dir_.Path(), true); }),
              "file: '" + dir_.Path().string() + "' is a directory, not a file");
    EXPECT_EQ(ErrorText([&] { CheckInputFile(Path("missing"), false, "Make it first."); }),
              "file: '" + Path("missing") + "' does not exist. Make it first.");
    // The first hint is for a missing file only; an empty one takes the second hint, as the next
    // checks show.
    EXPECT_EQ(ErrorText([&] { CheckInputFile(Path("empty"), false, "Make it first."); }),
              "file: '" + Path("empty") + "' is empty");
    EXPECT_EQ(ErrorText([&] { CheckInputFile(Path("empty"), false, "Make it first.", "redo it"); }),
              "file: '" + Path("empty") + "' is empty; redo it");
    EXPECT_EQ(
        ErrorText([&] { CheckInputFile(Path("missing"), false, "Make it first.", "redo it"); }),
        "file: '" + Path("missing") + "' does not exist. Make it first.");
    EXPECT_EQ(
        ErrorText([&] {
            // Files are checked in the order given and the first failure ends the check, so the
            // empty third file is not mentioned.
            CheckInputFiles(
                {{Path("plain.gtf"), false}, {Path("missing"), false}, {Path("empty"), false}});
        }),
        "file: '" + Path("missing") + "' does not exist");
}

TEST_F(FileChecks, ExistingOutputIsAnnouncedOnce)
{
    using namespace Helvix::Logging;
    const std::string existing = Write("out.txt", "keep");
    std::ostringstream log;
    {
        // The logger is gone at the end of this block, before the stream is read, so no line can
        // arrive after the count.
        Logger logger{log, LogConfig{LogLevel::WARN, "", " ", LEVEL}};
        Logger::Current(&logger);
        CheckOutputFiles({existing, Path("missing.txt")});
        CheckOutputFile(dir_.Path());
    }
    const std::string expected = "file: '" + existing + "' already exits. Overwriting!";
    std::istringstream lines{log.str()};
    std::vector<std::string> logged;
    for (std::string line; std::getline(lines, line);)
        logged.push_back(line);
    // One line for the file and one for the directory; the output that does not exist yet adds
    // none.
    ASSERT_EQ(logged.size(), 2u) << log.str();
    EXPECT_THAT(logged[0], testing::HasSubstr("WARN"));
    EXPECT_THAT(logged[0], testing::EndsWith(expected));
    EXPECT_THAT(logged[1], testing::EndsWith("file: '" + dir_.Path().string() +
                                             "' already exits. Overwriting!"));
    // The check only warns: the old content must still be there, neither emptied nor replaced.
    std::ifstream in{existing};
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>{in}, {}), "keep");
}

TEST_F(FileChecks, SpecialOutputsAreNotAnnounced)
{
    // Written where they stand, so nothing of theirs is overwritten.
    using namespace Helvix::Logging;
    ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
    std::ostringstream log;
    {
        Logger logger{log, LogConfig{LogLevel::WARN, "", " ", LEVEL}};
        Logger::Current(&logger);
        // These paths exist as well, so existence alone must not be enough for the warning.
        CheckOutputFiles({"/dev/null", "/dev/stdout", "/dev/fd/2", Path("pipe")});
    }
    EXPECT_EQ(log.str(), "");
}

TEST_F(FileChecks, RemoveFilesSkipsMissingOnes)
{
    const std::map<std::string, fs::path> files{{"a", Write("a.tmp", "x")}, {"b", Path("gone")}};
    RemoveFiles(files);
    EXPECT_FALSE(fs::exists(Path("a.tmp")));
    // Now both files are gone, and removing them again must still not throw.
    EXPECT_NO_THROW(RemoveFiles(files));
}

// The folders a run made go unless it keeps them, the inner one first and
// only while empty; a folder that stood before is never the run's. A run
// stopped by a signal takes them back the same way.
TEST_F(FileChecks, MadeDirectoriesAreTakenBackUnlessKept)
{
    fs::create_directory(Path("before"));
    {
        MadeDirectories made;
        // Accepting a folder that already exists must not make it the run's own, or it would be
        // removed at the end of the block.
        made.Ensure(Path("before"));
        made.Ensure(Path("out"));
        // A folder can be removed only while empty, so this one has to go before its parent.
        made.Ensure(Path("out/genes"));
        made.Ensure(Path("held"));
        made.Ensure(Path("held/isoforms"));
        // A file the run did not register keeps its folder alive, while the empty isoforms folder
        // beside it still goes.
        Write("held/theirs.txt", "kept");
        // Only the last level of a path is created; a missing parent is an error.
        EXPECT_EQ(ErrorText([&] { made.Ensure(Path("missing/x")); }),
                  "Could not create directory '" + Path("missing/x") +
                      "', reason: No such file or directory");
    }
    EXPECT_TRUE(fs::is_directory(Path("before")));
    EXPECT_FALSE(fs::exists(Path("out")));
    EXPECT_FALSE(fs::exists(Path("held/isoforms")));
    EXPECT_TRUE(fs::exists(Path("held/theirs.txt")));
    {
        MadeDirectories made;
        made.Ensure(Path("kept"));
        made.Keep();
    }
    EXPECT_TRUE(fs::is_directory(Path("kept")));

    // Done in a child so that the signal does not end the test program. The expected status
    // follows the shell's convention of 128 plus the signal number, 143 for SIGTERM.
    EXPECT_EQ(StatusOfChild([&] {
                  MadeDirectories made;
                  made.Ensure(Path("stopped"));
                  // The trailing slash must not keep the folder from being found and removed.
                  made.Ensure(Path("stopped/genes_seurat/"));
                  return RaiseAndAwait(SIGTERM);
              }),
              128 + SIGTERM);
    EXPECT_FALSE(fs::exists(Path("stopped")));
}

TEST_F(FileChecks, DetectFileType)
{
    // The end of the name decides, and case matters. A bare .fa counts as FASTA although
    // std::filesystem sees no extension in such a name.
    const std::vector<std::pair<std::string, FileType>> byName{
        {"reads.fa", FileType::FASTA},
        {"x.fasta", FileType::FASTA},
        {".fa", FileType::FASTA},
        {"reads.FA", FileType::OTHER_TEXT},
        {"reads.fa.gz", FileType::OTHER_TEXT},
        {"reads.fas", FileType::OTHER_TEXT},
        {"genes.gff3", FileType::OTHER_TEXT},
        {"genes.gtf.gz", FileType::OTHER_TEXT},
        {"genes.GTF", FileType::OTHER_TEXT},
        {"fa", FileType::OTHER_TEXT},
    };
    // The folder is not there, so an answer without an error shows that these files were not
    // opened.
    for (const auto& [name, type] : byName)
        EXPECT_EQ(DetectFileType(Path("missing/") + name), type) << name;

    // Comments and blank lines are passed over, and the third field of the first record decides.
    // Three fields are enough, and spaces may separate them.
    const std::vector<std::pair<std::string, FileType>> byContent{
        {"##gff-version 3\n#comment\nchr1\tsrc\tgene\t1\t9\n", FileType::GENE_ANNOTATION},
        {"chr1 src protein_coding_gene 1 9\n", FileType::GENE_ANNOTATION},
        {"\nchr1\tsrc\ttranscript\t1\t9\n", FileType::TRANSCRIPT_ANNOTATION},
        {"chr1\tsrc\tmRNA\n", FileType::TRANSCRIPT_ANNOTATION},
        {"#only\n#comments\n", FileType::OTHER_TEXT},
        {"", FileType::OTHER_TEXT},
    };
    for (const auto& [content, type] : byContent)
        EXPECT_EQ(DetectFileType(Write("genes.gtf", content)), type) << content;

    EXPECT_THROW(DetectFileType(Write("a.gff", "chr1\tsrc\texon\t1\t9\n")), GffFileException);
    // Both name the file, the record error its line too.
    const std::string a = Write("a.gff", "chr1\tsrc\texon\t1\t9\n");
    EXPECT_EQ(ErrorText([&] { DetectFileType(a); }),
              "GFF/GTF file error\n  reason : file must begin with either a gene or transcript "
              "record\n  file   : " +
                  a + "\nSee format documentation at README.md (section \"Input formats\")");
    // Two fields leave no third one to read the type from. The line reported below is 2 because
    // the comment line is counted too.
    EXPECT_THROW(DetectFileType(Write("b.gff", "#x\nchr1\tsrc\n")), GffRecordException);
    const std::string b = Write("b.gff", "#x\nchr1\tsrc\n");
    EXPECT_EQ(ErrorText([&] { DetectFileType(b); }),
              "GFF/GTF file error, improperly formatted record\n  reason : too few fields "
              "detected\n  record : chr1\tsrc\n  file   : " +
                  b +
                  "\n  line   : 2\nSee format documentation at README.md (section \"Input "
                  "formats\")");
    // Truncated compression and binary bytes end in an error, never a crash.
    std::string binary;
    // As 97 is odd, 256 steps reach every byte value once, so the 2048 bytes hold each value eight
    // times, zeros and line feeds included.
    for (int i = 0; i < 2048; ++i)
        binary += static_cast<char>((i * 97 + 13) & 0xff);
    for (const std::string& content :
         {std::string{"\x1f\x8b", 2}, std::string{"\x1f\x8b\x08\x00garbage", 12}, binary}) {
        EXPECT_THROW(DetectFileType(Write("c.gtf", content)), std::exception);
    }
    EXPECT_THAT(ErrorText([&] { DetectFileType(Path("missing.gtf")); }),
                testing::StartsWith("[hxbam] text file reader ERROR: could not open file:\n"));
}

TEST_F(FileChecks, PeekContentKind)
{
    const std::string gtf = "chr1\tsrc\ttranscript\t1\t9\t.\t+\t.\tgene_id \"G\";\n";
    // With 70000 letters the header's line end lies beyond the 65536 bytes looked at, so the
    // leading > has to be enough.
    const std::string longHeader = ">" + std::string(70000, 'x') + "\nACGT\n";
    const std::string longRecord = "chr1\tsrc\texon\t1\t9\t.\t+\t.\t" + std::string(70000, 'a');
    // An annotation line needs at least nine columns separated by tabs, with numbers as positions;
    // a tenth column does no harm.
    const std::vector<std::pair<std::string, ContentKind>> cases{
        {">chr1\nACGT\n", ContentKind::FASTA},
        {"\n\n>chr1 first\tsecond\nACGT\n", ContentKind::FASTA},
        {longHeader, ContentKind::FASTA},
        {gtf, ContentKind::GFF_GTF},
        {"##gff-version 3\n#comment\n\n" + gtf, ContentKind::GFF_GTF},
        {"chr1\tsrc\texon\t1\t9\t.\t+\t.\tID=e1\textra\n", ContentKind::GFF_GTF},
        // Cut inside its ninth column by the 64 KiB looked at.
        {longRecord, ContentKind::GFF_GTF},
        // Eight columns, a start that is no number, spaces for tabs.
        {"chr1\tsrc\texon\t1\t9\t.\t+\t.\n", ContentKind::UNKNOWN},
        {"chr1\tsrc\texon\tone\t9\t.\t+\t.\tx\n", ContentKind::UNKNOWN},
        {"chr1 src exon 1 9 . + . x\n", ContentKind::UNKNOWN},
        // A BED line, a sequence without header, comments alone, nothing.
        {"chr1\t0\t10\tname\n", ContentKind::UNKNOWN},
        {"ACGT\n>chr1\n", ContentKind::UNKNOWN},
        {"#only\n#comments\n", ContentKind::UNKNOWN},
        {"", ContentKind::UNKNOWN},
        // Compressed: not looked into.
        {std::string{"\x1f\x8b\x08\x00>chr1\n", 10}, ContentKind::UNKNOWN},
    };
    for (const auto& [content, kind] : cases)
        EXPECT_EQ(PeekContentKind(Write("input", content)), kind) << content.substr(0, 80);
    // Unlike DetectFileType, a path that cannot be read as a file gives UNKNOWN here and no
    // exception.
    EXPECT_EQ(PeekContentKind(Path("missing.fa")), ContentKind::UNKNOWN);
    EXPECT_EQ(PeekContentKind(dir_.Path()), ContentKind::UNKNOWN);
}

TEST(SortedCopyName, KeepsTheExtensionAfterSorted)
{
    // Only the last extension is moved behind the new part. A name without one, or with just a
    // leading dot, gets it at the end.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"genes.gtf", "genes.sorted.gtf"},   {"dir/genes.gtf", "dir/genes.sorted.gtf"},
        {"SJ.out.tab", "SJ.out.sorted.tab"}, {"genes.sorted.gtf", "genes.sorted.sorted.gtf"},
        {"table", "table.sorted"},           {"dir/.hidden", "dir/.hidden.sorted"},
    };
    for (const auto& [input, sorted] : cases)
        EXPECT_EQ(SortedCopyName(input).string(), sorted) << input;
}

TEST(BgzipRecompressCommand, WritesABgzCopyBeside)
{
    EXPECT_EQ(BgzipRecompressCommand("g.fa.gz"), "zcat g.fa.gz | bgzip > g.fa.bgz");
    // Without a .gz to replace, .bgz is appended. The target must differ from the input, since the
    // shell empties it before zcat starts to read.
    EXPECT_EQ(BgzipRecompressCommand("dir/g.fa"), "zcat dir/g.fa | bgzip > dir/g.fa.bgz");
}
