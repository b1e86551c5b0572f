#include "ErrorText.h"
#include "ScratchDir.h"

#include <hxbam/text/FileUtils.h>
#include <hxbam/text/LineReader.h>
#include <hxbam/text/PlainText.h>
#include <hxbam/text/TextFileReader.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace Helvix::BAM;
using namespace Helvix::Testing;

namespace {

using namespace std::string_literals;

// "chr1\t5\n" as the encodings write it.
const std::string Utf16Le{"c\0h\0r\0001\0\t\0005\0\n\0"s};
const std::string Utf16Be{"\0c\0h\0r\0001\0\t\0005\0\n"s};
const std::string Utf32Le{"c\0\0\0h\0\0\0r\0\0\0001\0\0\0\t\0\0\0005\0\0\0\n\0\0\0"s};

const std::string Utf16Text{
    "' is UTF-16 text (line 1 holds NUL bytes between its characters); "
    "save it as UTF-8"};
const std::string Inside2{
    "': line 2 holds a carriage return inside it, with text after it on the line; remove it "
    "(save the file with LF line ends)"};
const std::string LaterMark2{
    "': line 2 begins with a UTF-8 byte-order mark (the bytes EF BB BF), which only the start of "
    "a file may hold: files each saved with one were joined; remove it from the line"};
const std::string ClassicMac{
    "' has classic-Mac line ends (CR only): line 1 holds a carriage "
    "return that no line feed follows; save it with LF line ends"};

// The error of the text, for each of the readers that judge it: by lines
// from the top (both line readers) and by its first bytes.
std::vector<std::string> Errors(const ScratchDir& dir, const std::string& text)
{
    const std::string path = dir.Write("t.txt", text);
    std::string line;
    return {ErrorText([&] {
                LineReader in{path};
                while (in.GetNext(line)) {}
            }),
            ErrorText([&] {
                TextFileReader in{path};
                while (in.GetNext(line)) {}
            }),
            ErrorText([&] { ReadTextStart(path, 4096); })};
}

}  // namespace

TEST(PlainText, OtherEncodingsAndLineEndsAreRefusedNamingFileLineAndCause)
{
    const ScratchDir dir;
    const std::string file = "file: '" + (dir / "t.txt");
    // text, the message after the file's name
    const std::vector<std::pair<std::string, std::string>> cases{
        {"\xFF\xFE" + Utf16Le,
         "' is UTF-16 text (it begins with the byte-order mark FF FE); save it as UTF-8"},
        {"\xFE\xFF" + Utf16Be,
         "' is UTF-16 text (it begins with the byte-order mark FE FF); save it as UTF-8"},
        {"\xFF\xFE\0\0"s + Utf32Le,
         "' is UTF-32 text (it begins with the byte-order mark FF FE 00 00); save it as UTF-8"},
        {"\0\0\xFE\xFF"s + "\0\0\0c",
         "' is UTF-32 text (it begins with the byte-order mark 00 00 FE FF); save it as UTF-8"},
        {Utf16Le + Utf16Le, Utf16Text},
        {Utf16Be + Utf16Be, Utf16Text},
        {Utf32Le,
         "' is UTF-32 text (line 1 holds NUL bytes between its characters); save it as UTF-8"},
        {"chr1\t5\nchr1\t9\0\n"s,
         "' is binary data, not text (line 2 holds a NUL byte); give the text file, saved as "
         "UTF-8"},
        // A NUL or two on a short line are too few characters to tell
        // UTF-16 by.
        {"chr1\t5\nAC\0\n"s,
         "' is binary data, not text (line 2 holds a NUL byte); give the text file, saved as "
         "UTF-8"},
        {"chr1\t5\nA\0\n"s,
         "' is binary data, not text (line 2 holds a NUL byte); give the text file, saved as "
         "UTF-8"},
        {"chr1\t5\nA\0C\0G\0\n"s,
         "' is binary data, not text (line 2 holds a NUL byte); give the text file, saved as "
         "UTF-8"},
        {"chr1\t5\rchr1\t9\r", ClassicMac},
        {"chr1\t5\rchr1\t9", ClassicMac},
        // A line feed after it: the CR stands inside a line.
        {"chr1\t5\r\nchr2\t9\r\r8\r\n", Inside2},
        {"chr1\t5\nchr2\t9\r \n", Inside2},
        {"chr1\t5\r\n\rchr2\n", Inside2},
        // Files joined with cat: the second one's mark on a later line, and
        // a mark twice at the start.
        {"chr1\t5\n\xEF\xBB\xBF"
         "chr2\t9\n",
         LaterMark2},
        {"\xEF\xBB\xBF\xEF\xBB\xBF"
         "chr1\t5\n",
         "': line 1 begins with a UTF-8 byte-order mark (the bytes EF BB BF), which only the "
         "start of a file may hold: files each saved with one were joined; remove it from the "
         "line"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(testing::PrintToString(text));
        for (const std::string& error : Errors(dir, text))
            EXPECT_EQ(error, file + message);
    }
}

TEST(PlainText, Utf8WithLfOrCrLfLineEndsPasses)
{
    const ScratchDir dir;
    for (const std::string text :
         {"chr1\t5\n", "chr1\t5\r\nchr2\t9\r\n", "chr1\t5\nchr2\t9\r\n", "chr1\t5\r",
          // What a text-mode writer makes of "\r\n", and CRs before the end
          // of a last line: the readers trim them.
          "chr1\t5\r\r\nchr2\t9\r\r\n", "chr1\t5\r\r", "\r\r\n",
          "\xEF\xBB\xBF"
          "chr1\t5\n",
          "\xFF"
          "chr1 in Latin-1\n",
          "\xFE\n", "\r\n\r\n"}) {
        SCOPED_TRACE(testing::PrintToString(text));
        for (const std::string& error : Errors(dir, text))
            EXPECT_EQ(error, "no error");
    }
    // The marks' first bytes count only at the start of the file.
    EXPECT_TRUE(IsPlainTextLine("\xFF\xFE", false));
    EXPECT_FALSE(IsPlainTextLine("\xFF\xFE", true));
    EXPECT_TRUE(IsPlainTextLine("a\r", true));
    EXPECT_TRUE(IsPlainTextLine("a\r\r", false));
    EXPECT_FALSE(IsPlainTextLine("a\rb", false));
    EXPECT_FALSE(IsPlainTextLine("a\r\rb", false));
    // A fullwidth letter (EF BC A1) begins any line; a mark only the first,
    // and only one.
    EXPECT_TRUE(
        IsPlainTextLine("\xEF\xBC\xA1"
                        "chr1",
                        false));
    EXPECT_TRUE(
        IsPlainTextLine("\xEF\xBC\xA1"
                        "chr1",
                        true));
    EXPECT_FALSE(
        IsPlainTextLine("\xEF\xBB\xBF"
                        "chr1",
                        false));
    EXPECT_TRUE(
        IsPlainTextLine("\xEF\xBB\xBF"
                        "chr1",
                        true));
    EXPECT_FALSE(
        IsPlainTextLine("\xEF\xBB\xBF\xEF\xBB\xBF"
                        "chr1",
                        true));
    // A Latin-1 "\xEF" begins no mark.
    EXPECT_EQ(ErrorText([] { CheckTextLine("\xEFtoile", false, "t", 2); }), "no error");
}

TEST(PlainText, ALineReadAfterASeekIsNamedByItsLineInTheWholeFile)
{
    const ScratchDir dir;
    const std::string path = dir.Write("t.bed", "chr1\t1\nchr1\t2\nchr2\t3\rchr2\t4\r");
    LineReader in{path};
    in.Seek(14);
    std::string line;
    EXPECT_EQ(ErrorText([&] { in.GetNext(line); }),
              "file: '" + path +
                  "' has classic-Mac line ends (CR only): line 3 holds a carriage return that "
                  "no line feed follows; save it with LF line ends");
}

TEST(PlainText, AFileWithoutLineFeedsIsJudgedOnItsFirstBuffer)
{
    // Classic-Mac lines, with a NUL byte and the file's only line feed far
    // past the first buffer: a reader that read the line whole before it
    // judged it would find the NUL first.
    std::string text;
    while (text.size() < 4 * JudgedLineStart)
        text += "chr1\t5\t9\r";
    text += std::string{"\0\n", 2};
    const ScratchDir dir;
    for (const std::string& error : Errors(dir, text))
        EXPECT_EQ(error, "file: '" + (dir / "t.txt") + ClassicMac);
}

// A line longer than a reader's buffer with one CR inside and a line feed at
// its end shows no lines ended by CR alone: the readers read on to its end
// and tell the CR inside it; the head of the file, which holds no end of it,
// leaves it to them.
TEST(PlainText, ALongLineWithACarriageReturnInsideIsNoClassicMacText)
{
    const ScratchDir dir;
    for (const std::size_t cr : {std::size_t{10}, 2 * JudgedLineStart}) {
        std::string text = "chr1\t5\n" + std::string(3'000'000, 'a') + "\nchr2\t9\n";
        text[8 + cr] = '\r';
        SCOPED_TRACE("CR at " + std::to_string(cr));
        const std::vector<std::string> errors = Errors(dir, text);
        const std::string inside = "file: '" + (dir / "t.txt") + Inside2;
        EXPECT_EQ(errors, (std::vector<std::string>{inside, inside, "no error"}));
    }
}

TEST(PlainText, TheHeadOfAFileIsJudgedByItsLines)
{
    const ScratchDir dir;
    // A CR at the end of the bytes read may be the start of a CR LF.
    const std::string path = dir.Write("t.txt", "a\r\nb\r\nc\r\n");
    EXPECT_EQ(ReadTextStart(path, 2), "a\r");
    EXPECT_EQ(ReadTextStart(dir.Write("m.txt", "\xEF\xBB\xBF>a\n"), 64), ">a\n");
    EXPECT_EQ(ReadTextStart(dir / "missing.txt", 64), "");
}
