/*
 * Checks which paths count as special files and how WriteFileAtomically treats them. A pipe or
 * device is written in place, while a regular file gets its new content whole or keeps the old
 * one. The tests use real pipes, /dev/null and a file size limit, so they depend on a POSIX
 * system.
 */
#include "ErrorText.h"
#include "FileSizeLimit.h"
#include "ScratchDir.h"

#include <hxcopper/utility/FileTargets.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <stdexcept>
#include <string>

using namespace Helvix::Utility;
using namespace Helvix::Testing;
namespace fs = std::filesystem;

namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream in{path, std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

}  // namespace

TEST(FileTargets, SpecialFilesAreThoseAMoveWouldDestroy)
{
    const ScratchDir dir;
    const std::string fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The standard stream paths are expected to be special whatever the test's output is connected
    // to. The last path starts with /dev but leads out of it again, so a check of the prefix alone
    // would get it wrong.
    const struct
    {
        std::string path;
        bool special;
    } cases[] = {
        {dir.Write("plain.txt", "x"), false},
        {dir.Path().string(), false},
        {dir / "missing.txt", false},
        {fifo, true},
        {"/dev/null", true},
        {"/dev/stdout", true},
        {"/dev/fd/1", true},
        {"/proc/self/fd/2", true},
        {"/dev/../" + (dir / "missing.txt"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsSpecialFile(c.path), c.special) << c.path;
}

// A pipe and /dev/null are written in place and stay what they were; a
// regular file is replaced whole, or kept whole when the write fails.
TEST(FileTargets, AtomicWritesLeaveSpecialFilesInPlace)
{
    const ScratchDir dir;
    const std::string fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a pipe for writing blocks until someone opens it for reading, so the reader has to
    // run in a thread of its own before the write starts.
    auto received = std::async(std::launch::async, [&] { return ReadAll(fifo); });
    WriteFileAtomically(fifo, "through the pipe\n", "[test] ERROR:");
    // The reader ends only at end of file, so get() also shows that the writer closed the pipe.
    EXPECT_EQ(received.get(), "through the pipe\n");
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_FALSE(fs::exists(fifo + ".tmp"));

    WriteFileAtomically("/dev/null", "nothing\n", "[test] ERROR:");
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_FALSE(fs::exists("/dev/null.tmp"));

    const std::string plain = dir.Write("plain.txt", "old\n");
    WriteFileAtomically(plain, "new\n", "[test] ERROR:");
    EXPECT_EQ(ReadAll(plain), "new\n");
    {
        // "newer\n" has six bytes and the limit is two, so the write fails with EFBIG.
        const FileSizeLimit limit{2};
        EXPECT_EQ(
            ErrorText<std::runtime_error>(
                [&] { WriteFileAtomically(plain, "newer\n", "[test] ERROR:"); }),
            "[test] ERROR: could not write file:\n  file: " + plain + "\n  reason: File too large");
    }
    EXPECT_EQ(ReadAll(plain), "new\n");
    // The two entries are the pipe and plain.txt: the failed write left no temporary file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator{dir.Path()}, fs::directory_iterator{}), 2);
}
