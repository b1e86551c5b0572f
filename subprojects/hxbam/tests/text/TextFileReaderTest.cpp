/*
 * Checks that TextFileReader gives the same lines from plain, gzip and BGZF files, leaves out
 * empty ones and still counts them in its line numbers. Inputs come from stored test data or are
 * written into a ScratchDir, with htslib packing the compressed copies. The lines are taken
 * through the range loop, ReadAllLines or GetNext, and LineNumber is asked after a read. The other
 * tests cover refused or damaged input, files that cannot be opened, and moves in the middle of a
 * file.
 */
#include "BgzfFile.h"
#include "ErrorText.h"
#include "RealData.h"
#include "ScratchDir.h"
#include "TestData.h"

#include <hxbam/text/TextFileReader.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <htslib/bgzf.h>

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace Helvix::BAM;
using namespace Helvix::Testing;

namespace {

// A CR inside a line, or a second one before the line end, would be
// classic-Mac line ends (PlainText.h): the fixture has none.
const std::vector<std::string> FixtureLines{"alpha", "  \t ", "be ta", "last"};

// The lines are copied out, because the reader is gone when this returns. An error raised while
// opening or reading passes through to the caller.
std::vector<std::string> ReadWithRangeLoop(const std::string& filename)
{
    TextFileReader reader{filename};
    std::vector<std::string> lines;
    for (const auto& line : reader)
        lines.push_back(line);
    return lines;
}

}  // namespace

TEST(TextFileReader, PlainGzipAndBgzfCopiesGiveTheSameLines)
{
    ScratchDir dir;
    const std::string bgzf = dir / "lines.bin";
    WriteBgzf(bgzf, ReadFile(TestDataPath("lines.txt")));

    // Neither packed copy has a name ending in .gz, so the reader cannot go by such an ending to
    // know that it must unpack them.
    for (const std::string& file :
         {TestDataPath("lines.txt"), TestDataPath("lines-gzip.dat"), bgzf}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(ReadWithRangeLoop(file), FixtureLines);
        EXPECT_EQ(TextFileReader::ReadAllLines(file), FixtureLines);
    }
}

TEST(TextFileReader, PassesOverAByteOrderMarkAtTheStartOfTheText)
{
    ScratchDir dir;
    const std::string mark{"\xEF\xBB\xBF"};
    // text, the lines handed out and the line number of the first
    const std::vector<std::tuple<std::string, std::vector<std::string>, int64_t>> cases{
        {mark + "a\tb\nc\n", {"a\tb", "c"}, 1},
        // A line of the mark alone is an empty line.
        {mark + "\r\nc\n", {"c"}, 2},
        {mark, {}, 0},
    };
    for (const auto& [text, lines, first] : cases) {
        SCOPED_TRACE(testing::PrintToString(text));
        const std::string plain = dir.Write("mark.txt", text);
        const std::string bgzf = dir / "mark.txt.bgz";
        WriteBgzf(bgzf, text);
        const std::string gzip = dir / "mark.txt.gz";
        // The "g" in the mode makes htslib write one ordinary gzip stream instead of BGZF blocks,
        // so both packed forms are read.
        BGZF* out = bgzf_open(gzip.c_str(), "wg");
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(bgzf_write(out, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        // The close writes out what is still buffered; the file is complete only after it.
        ASSERT_EQ(bgzf_close(out), 0);
        for (const std::string& file : {plain, bgzf, gzip}) {
            SCOPED_TRACE(file);
            EXPECT_EQ(TextFileReader::ReadAllLines(file), lines);
            TextFileReader reader{file};
            std::string line;
            // The result is left unchecked because the text of a mark alone has no line to give;
            // LineNumber is then compared with 0.
            reader.GetNext(line);
            EXPECT_EQ(reader.LineNumber(), first);
        }
    }
}

TEST(TextFileReader, GetNextStaysFalseAndLeavesTheLineAlone)
{
    TextFileReader reader{TestDataPath("lines.txt")};
    EXPECT_EQ(reader.Filename(), TestDataPath("lines.txt"));
    std::string line;
    for (const auto& expected : FixtureLines) {
        ASSERT_TRUE(reader.GetNext(line));
        EXPECT_EQ(line, expected);
    }
    line = "kept";
    // Asked twice, since a reader at its end has to stay there. Unlike LineReader, which clears
    // the string at the end, this one leaves the caller's text as it was.
    EXPECT_FALSE(reader.GetNext(line));
    EXPECT_FALSE(reader.GetNext(line));
    EXPECT_EQ(line, "kept");
}

TEST(TextFileReader, FilesWithoutLinesGiveNoRecord)
{
    ScratchDir dir;
    for (const std::string& content :
         {std::string{}, std::string{"\n\n"}, std::string{"\r\n\r\n\r"}}) {
        // The last text ends in a CR that no newline follows; it is trimmed like the others and
        // leaves an empty line, not a record.
        WriteFile(dir / "empty.txt", content);
        EXPECT_TRUE(ReadWithRangeLoop(dir / "empty.txt").empty());
    }
}

TEST(TextFileReader, LineNumbersCountTheSkippedEmptyLines)
{
    ScratchDir dir;
    // The lines are "", "", "a", "", "b", "" and "c" once the CRs are trimmed, so the three with
    // text are numbers 3, 5 and 7.
    const std::string text = "\n\na\n\nb\r\n\r\nc";
    WriteFile(dir / "plain.txt", text);
    WriteBgzf(dir / "packed.bin", text);
    for (const std::string& file : {dir / "plain.txt", dir / "packed.bin"}) {
        SCOPED_TRACE(file);
        TextFileReader reader{file};
        EXPECT_EQ(reader.LineNumber(), 0);
        std::vector<std::pair<std::string, int64_t>> lines;
        std::string line;
        while (reader.GetNext(line))
            lines.emplace_back(line, reader.LineNumber());
        EXPECT_EQ(lines,
                  (std::vector<std::pair<std::string, int64_t>>{{"a", 3}, {"b", 5}, {"c", 7}}));
        EXPECT_EQ(reader.LineNumber(), 7);
    }
}

TEST(TextFileReader, LineNumbersCountTheLinesNeverHandedOut)
{
    // lines.txt: "alpha", two empty lines (one a lone CR), then the others.
    TextFileReader reader{TestDataPath("lines.txt")};
    EXPECT_EQ(reader.LineNumber(), 0);
    std::vector<int64_t> numbers;
    std::string line;
    while (reader.GetNext(line))
        numbers.push_back(reader.LineNumber());
    EXPECT_EQ(numbers, (std::vector<int64_t>{1, 4, 5, 7}));
    EXPECT_EQ(reader.LineNumber(), 7);
}

TEST(TextFileReader, LastLineWithoutNewlineIsKeptAndZeroBytesAreRefused)
{
    ScratchDir dir;
    // Both texts are built with their length given. From the pointer alone, the second would end
    // at its NUL and hold just "a".
    WriteFile(dir / "x.txt", std::string{"ab\nc", 4});
    EXPECT_EQ(ReadWithRangeLoop(dir / "x.txt"), (std::vector<std::string>{"ab", "c"}));
    // A lone NUL between characters is never text; as few characters as
    // these cannot tell UTF-16, so it is binary data.
    WriteFile(dir / "z.txt", std::string{"a\0b\nc", 5});
    EXPECT_EQ(ErrorText<std::runtime_error>([&] { ReadWithRangeLoop(dir / "z.txt"); }),
              "file: '" + (dir / "z.txt") +
                  "' is binary data, not text (line 1 holds a NUL byte); give the text file, "
                  "saved as UTF-8");
}

TEST(TextFileReader, MissingFileNamesFileAndReason)
{
    ScratchDir dir;
    const std::string missing = dir / "missing.txt";
    // The constructor itself reports the failure; no read is needed to learn of it.
    EXPECT_EQ(ErrorText([&] { TextFileReader reader{missing}; }),
              "[hxbam] text file reader ERROR: could not open file:\n  file: " + missing +
                  "\n  reason: No such file or directory");
}

TEST(TextFileReader, TruncatedGzipFailsBeforeHandingOutTheLineBeforeIt)
{
    ScratchDir dir;
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "line " + std::to_string(i) + " with some text to fill the blocks\n";
    const std::string full = dir / "full.gz";
    {
        BGZF* out = bgzf_open(full.c_str(), "wg");
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(bgzf_write(out, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ASSERT_EQ(bgzf_close(out), 0);
    }
    const std::string compressed = ReadFile(full);
    // Half of a single gzip stream still unpacks up to the cut, so reading starts well and fails
    // on the way.
    WriteFile(dir / "cut.gz", compressed.substr(0, compressed.size() / 2));

    std::vector<std::string> lines;
    // `lines` lives outside the lambda so that what was handed out before the error can be looked
    // at afterwards. The expected text stops at the minus sign, which accepts whichever negative
    // code htslib gives.
    EXPECT_THAT(ErrorText<std::runtime_error>([&] {
                    TextFileReader reader{dir / "cut.gz"};
                    for (const auto& line : reader)
                        lines.push_back(line);
                }),
                testing::StartsWith("[hxbam] text file reader ERROR: could not read "
                                    "from file:\n  file: " +
                                    (dir / "cut.gz") + "\n  htslib error code: -"));
    ASSERT_FALSE(lines.empty());
    EXPECT_LT(lines.size(), 20000u);
    // Lines are numbered from 0 and none is empty, so after n lines the last must be line n - 1,
    // and whole. The fragment in front of the cut, handed out as a line, would fail here.
    EXPECT_EQ(lines.back(),
              "line " + std::to_string(lines.size() - 1) + " with some text to fill the blocks");
}

TEST(TextFileReader, BinaryInputIsRefusedWithoutCrashing)
{
    ScratchDir dir;
    std::string bytes;
    uint32_t state = 12345;
    for (int i = 0; i < 100000; ++i) {
        // Unsigned arithmetic wraps at 32 bits by definition, so the bytes are the same on each
        // run. The top eight bits are used because the low bits of such a generator repeat after a
        // short period.
        state = state * 1103515245u + 12345u;
        bytes += static_cast<char>(state >> 24);
    }
    WriteFile(dir / "random.bin", bytes);
    EXPECT_THROW(TextFileReader::ReadAllLines(dir / "random.bin"), std::runtime_error);
}

TEST(TextFileReader, DirectoryFailsWithAnError)
{
    ScratchDir dir;
    // Here the constructor already fails, whereas LineReader opens a directory and fails at the
    // first read.
    EXPECT_THROW(TextFileReader{dir.Path().string()}, std::runtime_error);
}

TEST(TextFileReader, MoveTakesOverTheFile)
{
    TextFileReader first{TestDataPath("lines.txt")};
    std::string line;
    ASSERT_TRUE(first.GetNext(line));
    TextFileReader second{std::move(first)};
    ASSERT_TRUE(second.GetNext(line));
    EXPECT_EQ(line, FixtureLines[1]);
    TextFileReader third{TestDataPath("lines-gzip.dat")};
    // `third` has a file of its own open, which the assignment must replace. Reading on there
    // would give "alpha"; the third fixture line proves that file and position came from `second`.
    third = std::move(second);
    ASSERT_TRUE(third.GetNext(line));
    EXPECT_EQ(line, FixtureLines[2]);
}

TEST(TextFileReader, RealGzipAndBgzfCopiesReadLikeThePlainFiles)
{
    const std::string dir = RealDataPath("mouse_chr9_1-4000000/src/");
    // The skip returns from the test, so a checkout without the large files passes over it.
    if (!std::filesystem::exists(dir + "chr9.4M.gtf")) GTEST_SKIP() << "no real data";
    // The annotation copy is one gzip stream, the genome copy BGZF blocks.
    for (const std::string& plain : {dir + "chr9.4M.gtf", dir + "chr9.4M.fa"}) {
        SCOPED_TRACE(plain);
        const auto lines = TextFileReader::ReadAllLines(plain);
        std::istringstream text{ReadFile(plain)};
        std::vector<std::string> expected;
        // The expected lines leave out empty ones as the reader does. getline keeps a CR that the
        // reader would trim, so the comparison relies on files with LF line ends.
        for (std::string line; std::getline(text, line);)
            if (!line.empty()) expected.push_back(line);
        ASSERT_EQ(lines, expected);
        EXPECT_EQ(TextFileReader::ReadAllLines(plain + ".gz"), lines);
    }
}
