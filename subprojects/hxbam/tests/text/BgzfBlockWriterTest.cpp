/*
 * Holds the block writer to htslib's own BGZF output. Generated text goes through both writers,
 * and the two byte strings must be equal for several sizes, modes and thread counts. A sink that
 * refuses its first bytes then shows how a failure reaches Write and Finish, and the last test
 * pins how a mode string becomes a level.
 */
#include "ScratchDir.h"

#include <hxbam/text/BgzfBlockWriter.h>

#include <gtest/gtest.h>
#include <htslib/bgzf.h>

#include <cerrno>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using namespace Helvix::BAM;
using namespace Helvix::Testing;

namespace {

// What htslib's own writer makes of the text, opened with the mode.
std::string HtslibBgzf(const ScratchDir& dir, const std::string& text, const std::string& mode)
{
    const std::string path = dir / "htslib.gz";
    BGZF* out = bgzf_open(path.c_str(), mode.c_str());
    EXPECT_NE(out, nullptr);
    EXPECT_EQ(bgzf_write(out, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    // Closing flushes the last partial block and appends the empty end-of-file block, so the file
    // must be closed before it is read back.
    EXPECT_EQ(bgzf_close(out), 0);
    std::ifstream in{path, std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, {}};
}

// Text that compresses somewhat, so blocks differ in size.
std::string Text(std::size_t size)
{
    // A fixed seed and the raw generator output give the same text on every run, and a shorter
    // text is a prefix of a longer one.
    std::mt19937 random{7};
    std::string text(size, 'A');
    for (char& c : text)
        c = "ACGT\n"[random() % 5];
    return text;
}

}  // namespace

TEST(BgzfBlockWriter, WritesTheBytesOfHtslibsWriterWithAnyThreadCount)
{
    const ScratchDir dir;
    constexpr std::size_t Block = BGZF_BLOCK_SIZE;
    // The sizes sit around the block edge: nothing at all, one byte, exactly one block, one byte
    // over, and five full blocks with 17 bytes left. With size 0 the loop below makes no Write
    // call, so Finish alone must yield what htslib writes for an empty file.
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1}, Block, Block + 1, 5 * Block + 17}) {
        const std::string text = Text(size);
        for (const std::string mode : {"wb", "wb0", "wb1", "wb6", "wb-1"}) {
            const std::string expected = HtslibBgzf(dir, text, mode);
            for (const std::size_t threads : {1, 3}) {
                std::string written;
                BgzfBlockWriter writer{[&](std::string_view bytes) {
                                           written.append(bytes);
                                           return true;
                                       },
                                       BgzfBlockWriter::LevelOfMode(mode), threads};
                // In uneven pieces, as a caller writes columns.
                for (std::size_t at = 0; at < text.size(); at += 1000)
                    ASSERT_TRUE(writer.Write(text.data() + at,
                                             std::min<std::size_t>(1000, text.size() - at)));
                // Must come before the comparison, since blocks still held back reach the sink
                // here.
                ASSERT_TRUE(writer.Finish());
                EXPECT_EQ(written, expected) << size << ' ' << mode << ' ' << threads;
            }
        }
    }
}

TEST(BgzfBlockWriter, ASinkThatFailsFailsTheWriterForGood)
{
    for (const std::size_t threads : {1, 3}) {
        int calls = 0;
        BgzfBlockWriter writer{[&](std::string_view) {
                                   ++calls;
                                   errno = ENOSPC;
                                   return false;
                               },
                               1, threads};
        const std::string text = Text(BGZF_BLOCK_SIZE * 20);
        // Blocks reach the sink only when a batch is full, or at the end.
        bool ok = true;
        // Stops at the first refused write. With larger batches every write may still succeed, and
        // then Finish has to report the failure.
        for (std::size_t at = 0; ok && at < text.size(); at += BGZF_BLOCK_SIZE)
            ok = writer.Write(text.data() + at, BGZF_BLOCK_SIZE);
        if (ok) {
            EXPECT_FALSE(writer.Finish()) << threads;
        }
        // The sink's errno must survive the way back through the writer, also when worker threads
        // are in use.
        EXPECT_EQ(errno, ENOSPC) << threads;
        // After the first refusal no further block is offered to the sink, though the text fills
        // 20.
        EXPECT_EQ(calls, 1) << threads;
        EXPECT_FALSE(writer.Write("x", 1)) << threads;
        EXPECT_FALSE(writer.Finish()) << threads;
    }
}

TEST(BgzfBlockWriter, ReadsTheLevelFromAModeAsHtslibDoes)
{
    EXPECT_EQ(BgzfBlockWriter::LevelOfMode("wb"), -1);
    // The first digit is the level and the minus sign is passed over, so "wb-1" means 1, not -1. A
    // mode without a digit gives -1, zlib's default level, and "12" gives 1 because one digit is
    // read.
    EXPECT_EQ(BgzfBlockWriter::LevelOfMode("wb-1"), 1);
    EXPECT_EQ(BgzfBlockWriter::LevelOfMode("wb6"), 6);
    EXPECT_EQ(BgzfBlockWriter::LevelOfMode("wb0"), 0);
    EXPECT_EQ(BgzfBlockWriter::LevelOfMode("12"), 1);
}
