/*
 * Reads small texts through LineReader and compares each line's content, number and offsets with
 * lists given by hand or worked out by a plain split at newlines. A reading test writes its text
 * into a ScratchDir, opens a reader on it, often with a buffer of one or two bytes so that lines
 * run over the buffer's edges, and gathers what is left of the file with ReadAll. The number and
 * offsets describe the line last read, so they are asked for after GetNext has succeeded. Seeking,
 * counting lines, byte-order marks, failures to open or read, and moves are checked on the same
 * footing.
 */
#include "ErrorText.h"
#include "ScratchDir.h"

#include <hxbam/text/LineReader.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace Helvix::BAM;
using namespace Helvix::Testing;

namespace {

// A line with its place in the file: `offset` is its first byte, `next` the reader's position
// after it. The newline counts towards `next` but is not in `text`: "a\n" gives {"a", 1, 0, 2},
// while "a" without one gives {"a", 1, 0, 1}.
struct Line
{
    std::string text;
    int64_t number = 0;
    int64_t offset = 0;
    int64_t next = 0;

    friend bool operator==(const Line&, const Line&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Line;
// without it a failed comparison would show raw bytes. PrintToString escapes control characters,
// which keeps a stray CR visible.
void PrintTo(const Line& line, std::ostream* out)
{
    *out << '{' << testing::PrintToString(line.text) << ", " << line.number << ", " << line.offset
         << ", " << line.next << '}';
}

// Reads on from where the reader stands, not from the top of the file, so after a Seek it gives
// just the remaining lines.
std::vector<Line> ReadAll(LineReader& reader)
{
    std::vector<Line> lines;
    std::string text;
    while (reader.GetNext(text))
        lines.push_back({text, reader.LineNumber(), reader.LineOffset(), reader.Offset()});
    return lines;
}

std::vector<Line> ReadAll(const std::string& path, std::size_t bufferSize)
{
    LineReader reader{path, bufferSize};
    return ReadAll(reader);
}

// The lines as splitting the text at every newline gives them.
std::vector<Line> Expected(const std::string& text)
{
    std::vector<Line> lines;
    std::size_t start = 0;
    // Stopping at the text's size means that a final newline opens no further empty line. For
    // "a\n\nbc" start goes 0, 2, 3 and then 5, the size, which gives three lines. Carriage returns
    // and byte-order marks get no special handling here, so this serves only for texts without
    // them.
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::size_t stop = end == std::string::npos ? text.size() : end;
        const std::size_t next = end == std::string::npos ? text.size() : end + 1;
        // The size is taken before the line is added, so numbers begin at 1.
        lines.push_back({text.substr(start, stop - start), static_cast<int64_t>(lines.size()) + 1,
                         static_cast<int64_t>(start), static_cast<int64_t>(next)});
        start = next;
    }
    return lines;
}

}  // namespace

TEST(LineReader, KeepsEveryLineWithItsNumberAndOffset)
{
    // Each line lists text, number, offset and next offset. A CR before the newline stays in the
    // text: "a\r\n" is the line "a\r", with the next one at 3.
    const std::vector<std::pair<std::string, std::vector<Line>>> cases{
        {"", {}},
        {"\n", {{"", 1, 0, 1}}},
        {"a", {{"a", 1, 0, 1}}},
        {"a\n", {{"a", 1, 0, 2}}},
        {"a\n\nbc", {{"a", 1, 0, 2}, {"", 2, 2, 3}, {"bc", 3, 3, 5}}},
        {"\n\n", {{"", 1, 0, 1}, {"", 2, 1, 2}}},
        {"a\r\n\r\n", {{"a\r", 1, 0, 3}, {"\r", 2, 3, 5}}},
        {"  \t\nx y\n", {{"  \t", 1, 0, 4}, {"x y", 2, 4, 8}}},
    };
    ScratchDir dir;
    for (const auto& [text, lines] : cases) {
        SCOPED_TRACE(testing::PrintToString(text));
        const std::string path = dir.Write("lines.txt", text);
        EXPECT_EQ(ReadAll(path, LineReader::DefaultBufferSize), lines);
        // With a buffer of one byte, a line of two or more characters cannot come from a single
        // fill.
        EXPECT_EQ(ReadAll(path, 1), lines);
    }
}

TEST(LineReader, AnyBufferSizeGivesTheSameLines)
{
    // Lines longer and shorter than the buffer, and newlines on its edges.
    std::mt19937 random{7};
    // Values 0 to 2 of the ten make a newline, so about three characters in ten end a line; the
    // others are letters from 'a' to 'j', never a byte that the reader would refuse. The fixed
    // seed repeats the texts from run to run.
    std::uniform_int_distribution<int> pick{0, 9};
    ScratchDir dir;
    for (int round = 0; round < 20; ++round) {
        std::string text;
        // Lengths run from 1 to 704, so the 4096-byte buffer holds the longest text whole while
        // the small ones need many fills.
        const int length = 1 + round * 37;
        for (int i = 0; i < length; ++i)
            text.push_back(pick(random) < 3 ? '\n' : static_cast<char>('a' + pick(random)));
        const std::string path = dir.Write("random.txt", text);
        for (const std::size_t size : {1u, 2u, 3u, 7u, 64u, 4096u}) {
            SCOPED_TRACE("round " + std::to_string(round) + ", buffer " + std::to_string(size));
            EXPECT_EQ(ReadAll(path, size), Expected(text));
        }
    }
}

TEST(LineReader, SeekNumbersTheLinesFromTheOffset)
{
    ScratchDir dir;
    const std::string path = dir.Write("seek.txt", "one\ntwo\n\nfour");
    LineReader reader{path, 2};
    std::string line;
    ASSERT_TRUE(reader.GetNext(line));
    ASSERT_TRUE(reader.GetNext(line));

    reader.Seek(4);
    EXPECT_EQ(reader.Offset(), 4);
    EXPECT_EQ(ReadAll(reader),
              (std::vector<Line>{{"two", 1, 4, 8}, {"", 2, 8, 9}, {"four", 3, 9, 13}}));

    // From the middle of a line, and past the end.
    reader.Seek(10);
    EXPECT_EQ(ReadAll(reader), (std::vector<Line>{{"our", 1, 10, 13}}));
    reader.Seek(100);
    // `line` still held "two" from the reads above, since ReadAll uses a string of its own; the
    // empty string shows that a read at the end clears it.
    EXPECT_FALSE(reader.GetNext(line));
    EXPECT_EQ(line, "");
}

// Lines that begin with 0xEF (a fullwidth letter's first byte, as a
// byte-order mark's) get the whole judgement; after a Seek they are read as
// any line, and a fault after them is still named by its line in the file.
TEST(LineReader, FullwidthLinesAfterASeekAndAFaultAfterThem)
{
    ScratchDir dir;
    const std::string wide = "\xEF\xBC\xA1";
    const std::string path = dir.Write("wide.txt", "#h\n" + wide + "1\n" + wide + "2\nx\ry\n");
    LineReader reader{path, 2};
    // Offset 3 is just behind "#h\n", the start of the first wide line.
    reader.Seek(3);
    std::string line;
    ASSERT_TRUE(reader.GetNext(line));
    EXPECT_EQ(line, wide + "1");
    ASSERT_TRUE(reader.GetNext(line));
    EXPECT_EQ(line, wide + "2");
    // This is the third line since the Seek, but the message counts "#h" as well and says 4.
    EXPECT_EQ(ErrorText([&] { reader.GetNext(line); }),
              "file: '" + path +
                  "': line 4 holds a carriage return inside it, with text after it on the line; "
                  "remove it (save the file with LF line ends)");
}

TEST(LineReader, LinesBeforeAnOffset)
{
    ScratchDir dir;
    const std::string path = dir.Write("count.txt", "a\n\nbc\nd");
    const std::vector<std::pair<int64_t, int64_t>> cases{{0, 0}, {1, 1}, {2, 1}, {3, 2},
                                                         {6, 3}, {7, 4}, {99, 4}};
    // Counts the lines that start before the offset. They start at 0, 2, 3 and 6, so offset 2
    // gives 1, offset 3 gives 2, and whatever lies beyond 6 gives 4.
    for (const auto& [offset, lines] : cases) {
        EXPECT_EQ(LineReader::LinesBefore(path, offset), lines) << "offset " << offset;
    }
    // A file that cannot be read gives -1, which keeps it apart from a count of 0.
    EXPECT_EQ(LineReader::LinesBefore(dir / "missing", 1), -1);
    EXPECT_EQ(LineReader::LinesBefore(dir.Path().string(), 1), -1);
}

TEST(LineReader, PassesOverAByteOrderMarkAtTheStartOnly)
{
    ScratchDir dir;
    const std::string mark{"\xEF\xBB\xBF"};
    // The lines keep the file's offsets: the first begins after the mark.
    const std::vector<std::pair<std::string, std::vector<Line>>> cases{
        {mark, {}},
        {mark + "\n", {{"", 1, 3, 4}}},
        {mark + "a\n\nbc", {{"a", 1, 3, 5}, {"", 2, 5, 6}, {"bc", 3, 6, 8}}},
        {"\xEF\xBB", {{"\xEF\xBB", 1, 0, 2}}},
    };
    for (const auto& [text, lines] : cases) {
        SCOPED_TRACE(testing::PrintToString(text));
        const std::string path = dir.Write("mark.txt", text);
        EXPECT_EQ(ReadAll(path, LineReader::DefaultBufferSize), lines);
        // The mark's three bytes cannot arrive in one fill here. The two-byte text is an
        // incomplete mark and stays an ordinary line at offset 0.
        EXPECT_EQ(ReadAll(path, 1), lines);
    }

    // Anywhere else a mark is where files each saved with one were joined.
    for (const auto& [text, line] : std::vector<std::pair<std::string, int>>{
             {mark + mark + "a\n", 1}, {"a\n" + mark + "b\n", 2}}) {
        const std::string path = dir.Write("joined.txt", text);
        EXPECT_EQ(ErrorText([&] { ReadAll(path, 1); }),
                  "file: '" + path + "': line " + std::to_string(line) +
                      " begins with a UTF-8 byte-order mark (the bytes EF BB BF), which only the "
                      "start of a file may hold: files each saved with one were joined; remove "
                      "it from the line");
    }

    const std::string path = dir.Write("mark.txt", mark + "one\ntwo\n");
    const std::vector<Line> all{{"one", 1, 3, 7}, {"two", 2, 7, 11}};
    LineReader reader{path, 2};
    // The mark is already passed over when the reader opens, before a line is read.
    EXPECT_EQ(reader.Offset(), 3);
    EXPECT_EQ(ReadAll(reader), all);
    // Back to the start, or to where an index places the first line.
    for (const int64_t offset : {0, 3}) {
        reader.Seek(offset);
        EXPECT_EQ(reader.Offset(), 3);
        EXPECT_EQ(ReadAll(reader), all);
    }
    reader.Seek(7);
    EXPECT_EQ(ReadAll(reader), (std::vector<Line>{{"two", 1, 7, 11}}));
    // The first line starts at 3, behind the mark, so none lies before that offset.
    EXPECT_EQ(LineReader::LinesBefore(path, 3), 0);
    EXPECT_EQ(LineReader::LinesBefore(path, 7), 1);
}

TEST(LineReader, OpenFailuresNameTheFileAndTheReason)
{
    ScratchDir dir;
    const std::string missing = dir / "missing.txt";
    // The braces make a temporary; with parentheses this statement would declare a variable named
    // `missing`.
    EXPECT_EQ(ErrorText([&] { LineReader{missing}; }),
              "[hxbam] line reader ERROR: could not open file:\n  file: " + missing +
                  "\n  reason: No such file or directory");

    // The quiet form leaves the wording to the caller and errno to tell why.
    LineReader reader;
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_FALSE(reader.Open(missing));
    // errno has to be looked at before other calls that may change it.
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(reader.IsOpen());
    std::string line = "kept?";
    EXPECT_FALSE(reader.GetNext(line));

    // A directory opens but cannot be read: no end of input.
    const std::string folder = dir.Path().string();
    EXPECT_TRUE(reader.Open(folder));
    EXPECT_EQ(reader.Read(line), LineReader::ReadStatus::Failed);
    EXPECT_EQ(errno, EISDIR);
    // Read gave the failure back as a status; GetNext reports the same one as an error with file
    // and reason.
    EXPECT_EQ(ErrorText([&] { reader.GetNext(line); }),
              "[hxbam] line reader ERROR: could not read file:\n  file: " + folder +
                  "\n  reason: Is a directory");
}

TEST(LineReader, MovesHandTheFileOver)
{
    ScratchDir dir;
    const std::string path = dir.Write("move.txt", "a\nb\n");
    LineReader first{path, 1};
    std::string line;
    ASSERT_TRUE(first.GetNext(line));

    LineReader second{std::move(first)};
    EXPECT_FALSE(first.IsOpen());
    EXPECT_FALSE(first.GetNext(line));
    EXPECT_EQ(ReadAll(second), (std::vector<Line>{{"b", 2, 2, 4}}));

    LineReader third;
    third = std::move(second);
    EXPECT_EQ(third.Path(), path);
    // `second` had been read to its end before the move, so no line is left for `third`.
    EXPECT_FALSE(third.GetNext(line));
}
