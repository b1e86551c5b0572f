/*
 * Checks the file helpers against real files in a scratch directory and, for pure path and stream
 * work, against tables of inputs. It covers path splitting and resolving, compression detection by
 * content, existence, time and size queries, the working directory and line reading. Failures are
 * checked in two forms: some helpers throw, and their whole message is compared, while others
 * return a value and leave the reason in errno.
 */
#include "BgzfFile.h"
#include "ErrorText.h"
#include "ScratchDir.h"

#include <hxbam/text/FileUtils.h>
#include <hxbam/text/TextFileWriter.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace Helvix::BAM;
using namespace Helvix::Testing;
namespace fs = std::filesystem;

// The path is cut at its last slash: "a/" gives "a" and "/c.txt" gives an empty string, not "/".
// Without a slash the result is ".".
TEST(FileUtils, DirectoryName)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"a/b/c.txt", "a/b"}, {"c.txt", "."}, {"/c.txt", ""}, {"a/", "a"}, {"", "."}};
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(DirectoryName(path), expected) << path;
}

// By content, whatever the name: BGZF is gzip with its own extra field.
TEST(FileUtils, DetectCompressionReadsTheFirstBytes)
{
    ScratchDir dir;
    // The name claims gzip but the content is plain, so a check by extension would fail here.
    const std::string plain = dir.Write("plain.gz", "a\n");
    EXPECT_EQ(DetectCompression(plain), FileCompression::NONE);
    const std::string gzip = dir / "gzip.txt";
    {
        TextFileWriter writer{gzip, TextFileWriter::Compression::GZIP};
        writer.Write("a");
        // Closed before the check, so that the gzip header is in the file when it is read.
        writer.Close();
    }
    EXPECT_EQ(DetectCompression(gzip), FileCompression::GZIP);
    const std::string bgzf = dir / "bgzf.txt";
    WriteBgzf(bgzf, "a\n");
    EXPECT_EQ(DetectCompression(bgzf), FileCompression::BGZF);
    EXPECT_EQ(ErrorText([&] { DetectCompression(dir / "missing"); }),
              "[hxbam] ERROR: could not open file:\n  file: " + (dir / "missing") +
                  "\n  reason: No such file or directory");
}

// The magic alone, where htslib wants a whole member header before it
// calls a file gzip.
TEST(FileUtils, ReadGzipMagicReadsTwoBytes)
{
    ScratchDir dir;
    // Two bytes decide: fewer are TOO_SHORT even if the first one matches. The explicit length 4
    // keeps the trailing NUL, which a plain literal would lose.
    const std::vector<std::pair<std::string, GzipMagic>> cases{
        {"", GzipMagic::TOO_SHORT},
        {"\x1f", GzipMagic::TOO_SHORT},
        {"ab", GzipMagic::ABSENT},
        {std::string{"\x1f\x8b", 2}, GzipMagic::PRESENT},
        {std::string{"\x1f\x8b\x08\x00", 4}, GzipMagic::PRESENT},
        {"plain text\n", GzipMagic::ABSENT},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(ReadGzipMagic(dir.Write("file", text)), expected) << testing::PrintToString(text);
    }
    const std::string bgzf = dir / "bgzf.txt";
    WriteBgzf(bgzf, "a\n");
    EXPECT_EQ(ReadGzipMagic(bgzf), GzipMagic::PRESENT);

    EXPECT_EQ(ReadGzipMagic(dir / "missing"), GzipMagic::CANNOT_OPEN);
    EXPECT_EQ(errno, ENOENT);
    // A directory can be opened but not read, so it comes back as TOO_SHORT like an empty file,
    // and errno is what tells the two apart.
    EXPECT_EQ(ReadGzipMagic(dir.Path().string()), GzipMagic::TOO_SHORT);
    EXPECT_EQ(errno, EISDIR);
}

TEST(FileUtils, ResolvedFilePath)
{
    const std::vector<std::tuple<std::string, std::string, std::string>> cases{
        {"x.bam", "/data", "/data/x.bam"},
        {"./x.bam", "/data", "/data/x.bam"},
        {"././x.bam", "/data", "/data/./x.bam"},
        {"file:///abs/x.bam", "/data", "/abs/x.bam"},
        {"file://x.bam", "/data", "/data/x.bam"},
        {"/abs/x.bam", "/data", "/abs/x.bam"},
        {"x.bam", "", "/x.bam"},
        {"", "/data", ""},
        {"../x.bam", "/data/", "/data//../x.bam"},
    };
    for (const auto& [path, directory, expected] : cases)
        EXPECT_EQ(ResolvedFilePath(path, directory), expected) << path << " in " << directory;

    EXPECT_EQ(ErrorText([] { ResolvedFilePath("dir/file://x", "/data"); }),
              "[hxbam] file utilities ERROR: malformed URI, scheme is not at beginning:\n"
              "  uri: dir/file://x");
}

TEST(FileUtils, ExistenceFollowsLinks)
{
    ScratchDir dir;
    WriteFile(dir / "file", "x");
    // Its target is never created, so the link itself exists while what it points to does not.
    fs::create_symlink(dir / "missing", dir / "dangling");
    fs::create_symlink(dir / "file", dir / "link");
    EXPECT_TRUE(FileExists(dir / "file"));
    EXPECT_TRUE(FileExists(dir / "link"));
    EXPECT_TRUE(FileExists(dir.Path().string()));
    EXPECT_FALSE(FileExists(dir / "dangling"));
    EXPECT_FALSE(FileExists(dir / "missing"));
}

TEST(FileUtils, LastModifiedDropsFractionalSecondsAndSizeCounts)
{
    ScratchDir dir;
    WriteFile(dir / "file", "12345");
    // The first entry is the access time and the second the modification time. They differ so that
    // reading the wrong one shows, and .9 seconds would give 1700000124 if the time were rounded
    // instead of cut.
    const timespec times[2] = {{1700000000, 750000000}, {1700000123, 900000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "file").c_str(), times, 0), 0);
    EXPECT_EQ(LastModified(dir / "file"), std::chrono::system_clock::from_time_t(1700000123));
    EXPECT_EQ(FileSize(dir / "file"), 5);

    EXPECT_EQ(ErrorText([&] { LastModified(dir / "missing"); }),
              "[hxbam] file utilities ERROR: could not determine 'last modified' timestamp:\n"
              "  file: " +
                  (dir / "missing"));
    EXPECT_EQ(ErrorText([&] { FileSize(dir / "missing"); }),
              "[hxbam] file utilities ERROR: could not determine file size:\n  file: " +
                  (dir / "missing"));
}

TEST(FileUtils, CurrentWorkingDirectoryHandlesLongPaths)
{
    ScratchDir dir;
    const fs::path previous = fs::current_path();
    fs::path deep = dir.Path();
    const std::string part(200, 'd');
    // Parts of 200 characters stay below the usual 255 limit for one name. Each round adds 201
    // with the slash, so the path ends between 3000 and 3200 characters, still under Linux's 4096
    // limit for chdir.
    while (deep.string().size() < 3000)
        deep /= part;
    fs::create_directories(deep);
    ASSERT_EQ(::chdir(deep.c_str()), 0);
    const std::string cwd = CurrentWorkingDirectory();
    // The working directory belongs to the whole process, so it is put back before the results are
    // compared; otherwise later tests would start inside this scratch directory.
    ASSERT_EQ(::chdir(previous.c_str()), 0);
    EXPECT_EQ(cwd, deep.string());
    EXPECT_EQ(CurrentWorkingDirectory(), previous.string());
}

TEST(FileUtils, ReadLinesKeepsEmptyLines)
{
    std::istringstream in{"a\n\nb\r\nc"};
    // Lines end at the line feed alone: the carriage return stays in "b\r", and the last line
    // counts without a line feed.
    EXPECT_EQ(ReadLines(in), (std::vector<std::string>{"a", "", "b\r", "c"}));
    // A byte-order mark is no part of the first name.
    const std::string mark{"\xEF\xBB\xBF"};
    std::istringstream marked{mark + "a\n" + mark + "b\n"};
    // The mark is dropped at the start of the stream but kept on the second line, where it is
    // ordinary content.
    EXPECT_EQ(ReadLines(marked), (std::vector<std::string>{"a", mark + "b"}));
}

TEST(FileUtils, ErrnoReasonOnlyWhenSet)
{
    std::ostringstream none;
    // Earlier calls may have left a value in errno, so it is cleared to test the silent case.
    errno = 0;
    MaybePrintErrnoReason(none);
    EXPECT_EQ(none.str(), "");

    std::ostringstream reason;
    errno = ENOENT;
    MaybePrintErrnoReason(reason);
    EXPECT_EQ(reason.str(), "\n  reason: No such file or directory");
    // Printing leaves errno as it was, so a caller can still act on it afterwards.
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
}
