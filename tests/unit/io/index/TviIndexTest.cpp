#include "ErrorText.h"
#include "ScratchDir.h"
#include "io/index/TviIndex.h"

#include <hxbam/text/LineReader.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Helvix {
namespace Transcript {
namespace {

namespace fs = std::filesystem;
using Testing::ErrorText;

class TviIndexTest : public ::testing::Test
{
protected:
    fs::path Write(const std::string& text)
    {
        const fs::path path = dir_ / "input.txt";
        std::ofstream{path, std::ios::binary} << text;
        return path;
    }

    static std::string Text(const TviIndex& index)
    {
        std::ostringstream out;
        WriteTviIndex(index, out);
        return out.str();
    }

    Testing::ScratchDir scratch_;
    const fs::path dir_ = scratch_.Path();
};

TEST_F(TviIndexTest, IndexesRunsInNameOrder)
{
    const std::string b = "B\t1\t2\n";
    const std::string a1 = "A\t1\t2\n";
    const std::string comment = "# comment\n";
    // Comment and browser/track lines neither start nor end a run.
    const auto path = Write(comment + b + a1 + "track name=x\n" + "browser position\n" + a1);
    const TviIndex index = MakeTviIndex(path);
    EXPECT_EQ(Text(index), "A\t" + std::to_string(comment.size() + b.size()) + "\t2\nB\t" +
                               std::to_string(comment.size()) + "\t1\n");
}

// Header lines are known by their whole first word: a reference whose name
// begins with "track" or "browser" is a reference. A carriage return ending
// a line is no part of its reference, and a blank CRLF line holds none.
TEST_F(TviIndexTest, NameIsFirstFieldAndHeaderLinesAreWholeWords)
{
    const auto path = Write("chrX\nchr1 with space\ntrackless\t1\ntrac\t1\nbrowse\t1\n");
    EXPECT_EQ(Text(MakeTviIndex(path)),
              "browse\t40\t1\nchr1\t5\t1\nchrX\t0\t1\ntrac\t33\t1\ntrackless\t21\t1\n");
    EXPECT_TRUE(MakeTviIndex(Write("")).empty());
    EXPECT_TRUE(MakeTviIndex(Write("#x\ntrack\nbrowser\n")).empty());
    EXPECT_EQ(Text(MakeTviIndex(Write("#x\ntrack name=a\nbrowser\tb\ntrack\r\n\r\n"))), "");
    EXPECT_EQ(Text(MakeTviIndex(Write("tracker1\t1\nbrowserX 1\nA\r\n\r\nB\t1\r\n"))),
              "A\t22\t1\nB\t27\t1\nbrowserX\t11\t1\ntracker1\t0\t1\n");
    for (const auto& [line, reference] :
         std::vector<std::pair<std::string, std::string>>{{"chr1\t1", "chr1"},
                                                          {"chr1 1", "chr1"},
                                                          {"chr1\r", "chr1"},
                                                          {"\r", ""},
                                                          {"", ""},
                                                          {"# chr1", ""},
                                                          {"track", ""},
                                                          {"browser\tx", ""},
                                                          {"tracks\t1", "tracks"},
                                                          {"\tchr1", ""}}) {
        EXPECT_EQ(CountedReference(line), reference) << line;
    }
}

TEST_F(TviIndexTest, SecondRunOfAReferenceFails)
{
    const auto path = Write("A\t1\nB\t1\nA\t1\n");
    EXPECT_EQ(ErrorText<std::runtime_error>([&] { MakeTviIndex(path); }),
              "tarsel index ERROR: lines of reference A are not grouped together (again at line "
              "3); sort the file by reference with 'tarsel sort' first\n  file: " +
                  path.string());
}

// A line without a name inside one reference's lines splits them; sorting
// would not mend that, so the error names the line. Between references and
// at the end such lines split nothing and pass as before.
TEST_F(TviIndexTest, LineWithoutANameInsideAReferenceIsNamed)
{
    struct Case
    {
        std::string text;
        std::string error;
    };
    const std::vector<Case> cases{
        {"A\t1\n\nA\t2\n", "line 2 is empty"},
        {"A\t1\nA\t1\n \t\r\n\n# note\nA\t2\nB\t1\n", "line 3 is empty"},
        {"A\t1\n\tx\nA\t2\n", "line 2 has no reference name"},
        {"A\t1\n\nB\t1\n\nA\t2\n",
         "lines of reference A are not grouped together (again at line 5); sort the file by "
         "reference with 'tarsel sort' first"},
        {"A\t1\n\nB\t1\n\n", "no error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto path = Write(c.text);
        const std::string expected =
            c.error == "no error" ? c.error
                                  : "tarsel index ERROR: " + c.error + "\n  file: " + path.string();
        EXPECT_EQ(ErrorText<std::runtime_error>([&] { MakeTviIndex(path); }), expected);
    }
    const auto path = Write("A\t1\n\nB\t1\n\n");
    EXPECT_EQ(Text(MakeTviIndex(path)), "A\t0\t1\nB\t5\t1\n");
}

TEST_F(TviIndexTest, MissingFilesThrow)
{
    EXPECT_THROW(MakeTviIndex(dir_ / "missing.gtf"), std::runtime_error);
    EXPECT_THROW(LoadTviIndex(dir_ / "missing.gtf.tvi"), std::runtime_error);
    // A directory opens, but every read of it fails.
    EXPECT_THROW(MakeTviIndex(dir_), std::runtime_error);
    EXPECT_THROW(LoadTviIndex(dir_), std::runtime_error);
    TviIndex index;
    index.Insert({"A", 0, 1});
    EXPECT_THROW(SaveTviIndex(index, dir_ / "no" / "such" / "dir.tvi"), std::runtime_error);
}

// Only an index of header groups alone lists no reference; one that cannot
// be read, or is no text, is left to its loader to refuse.
TEST_F(TviIndexTest, ListsNoReferenceOnlyWithHeaderGroupsAlone)
{
    using namespace std::string_literals;
    const std::vector<std::pair<std::string, bool>> cases{
        {"", true},
        {"#\t0\t2\n\t40\t1\ntrack\t52\t1", true},
        {"#\t0\t2\r\n", true},
        {"#\t0\t2\nchr1\t40\t3\n", false},
        {"chr1 x\t0\t3\n", false},
        {"#\t0\t2\n\x01\x02\0\0\t9\t1\n"s, false},
    };
    for (const auto& [text, none] : cases) {
        EXPECT_EQ(TviListsNoReference(Write(text).string()), none) << text;
    }
    EXPECT_FALSE(TviListsNoReference((dir_ / "missing.tvi").string()));
    EXPECT_FALSE(TviListsNoReference(dir_.string()));
}

TEST_F(TviIndexTest, SaveAndLoadRoundTrip)
{
    TviIndex index;
    index.Insert({"chr 1", 5000000000LL, 3});
    index.Insert({"chr10", 0, 1});
    EXPECT_FALSE(index.Insert({"chr10", 7, 7}));
    const fs::path path = dir_ / "x.gtf.tvi";
    SaveTviIndex(index, path);
    EXPECT_FALSE(fs::exists(dir_ / "x.gtf.tvi.tmp"));
    EXPECT_EQ(LoadTviIndex(path), index);
    std::ifstream in{path};
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "chr 1\t5000000000\t3\nchr10\t0\t1\n");
}

TEST_F(TviIndexTest, ReadingChecksTheFormat)
{
    std::istringstream crlf{"A\t10\t2\r\nA\t0\t9\n"};
    const TviIndex index = ReadTviIndex(crlf);
    ASSERT_EQ(index.size(), 1u);
    EXPECT_EQ(index.find("A")->second, (TviIndexEntry{"A", 10, 2}));
    // A stream's text is judged as a file's: CR CR LF and a mark at its start
    // read, a CR inside a line and a later mark do not.
    std::istringstream crcrlf{
        "\xEF\xBB\xBF"
        "A\t10\t2\r\r\nB\t0\t9\r\r\n"};
    EXPECT_EQ(ReadTviIndex(crcrlf).find("B")->second, (TviIndexEntry{"B", 0, 9}));
    std::istringstream inside{"A\t10\t2\nB\t0\r\t9\n"};
    EXPECT_EQ(ErrorText<std::runtime_error>([&] { ReadTviIndex(inside); }),
              "file: '(stream)': line 2 holds a carriage return inside it, with text after it on "
              "the line; remove it (save the file with LF line ends)");

    for (const std::string bad : {"A\t1\t2\t3\n", "A\t1\t2\n\n", "A\t1\t2\t\n", "A\t1\n"}) {
        std::istringstream in{bad};
        EXPECT_EQ(ErrorText<std::runtime_error>([&] { ReadTviIndex(in); }),
                  "tarsel index ERROR: invalid TVI format");
    }
    // From a file, the line and the file are named, and for the index of a
    // file, the way to make it again.
    const std::string path = (dir_ / "bad.tvi").string();
    std::ofstream{path} << "A\t0\t1\nB\t5\n";
    EXPECT_EQ(ErrorText<std::runtime_error>([&] { LoadTviIndex(path); }),
              "tarsel index ERROR: invalid TVI format: line 2 is not a name, an offset and a line "
              "count separated by tabs; make the index again with 'tarsel index " +
                  (dir_ / "bad").string() + "'\n  file: " + path);
    std::istringstream notNumber{"A\tx\t2\n"};
    EXPECT_THROW(ReadTviIndex(notNumber), std::invalid_argument);
    std::istringstream tooBig{"A\t1\t3000000000\n"};
    EXPECT_THROW(ReadTviIndex(tooBig), std::out_of_range);
    // Cells are whole numbers: no sign, blank or text after the digits, and
    // no reference listed without lines.
    for (const std::string bad :
         {"A\t1\t3junk\n", "A\t-1\t2\n", "A\t1\t-1\n", "A\t1\t 2\n", "A\t+1\t2\n", "A\t1\t0\n"}) {
        std::istringstream in{bad};
        EXPECT_THROW(ReadTviIndex(in), std::invalid_argument) << bad;
    }
}

// An index cut short in a line, or holding garbage, is named with the way
// to make it again, whichever reading error it comes to.
TEST_F(TviIndexTest, DamagedIndexFileNamesTheWayToMakeItAgain)
{
    const std::string path = (dir_ / "in.gtf.tvi").string();
    const std::string remake =
        "make the index again with 'tarsel index " + (dir_ / "in.gtf").string() + "'";
    const std::string format = "tarsel index ERROR: invalid TVI format: line ";
    const std::string fields = " is not a name, an offset and a line count separated by tabs; ";
    const std::string cell = " (file '" + path + "', line 2): ";
    struct Case
    {
        std::string text;
        std::string error;
    };
    const std::vector<Case> cases{
        {"A\t0\t1\nB\t5", format + "2" + fields + remake + "\n  file: " + path},
        {"A\t0\t1\nB\t5\t", "invalid value '' in column '3'" + cell + "not a number; " + remake},
        {"A\t0\t1\nB\tx\t2\n",
         "invalid value 'x' in column '2'" + cell + "not a number; " + remake},
        {"A\t0\t1\nB\t0\t3000000000\n",
         "invalid value '3000000000' in column '3'" + cell + "out of range; " + remake},
        {"A\t0\t1\nB\t5\t3junk\n",
         "invalid value '3junk' in column '3'" + cell + "not a whole number; " + remake},
        {"A\t0\t1\nB\t-5\t3\n",
         "invalid value '-5' in column '2'" + cell + "not a whole number; " + remake},
        {"A\t0\t1\nB\t5\t0\n", "invalid value '0' in column '3'" + cell +
                                   "an index lists no reference without lines; " + remake},
        // An index is made again, whatever else it was saved as.
        {std::string{"\x7f\x45\x4c\x46\x02\x01\0\0\n", 9},
         "file: '" + path + "' is binary data, not text (line 1 holds a NUL byte); " + remake},
        {std::string{"\xFF\xFE", 2} + std::string{"A\0\t\0"
                                                  "0\0\t\0"
                                                  "1\0\n\0",
                                                  12},
         "file: '" + path + "' is UTF-16 text (it begins with the byte-order mark FF FE); " +
             remake},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::ofstream{path, std::ios::binary} << c.text;
        EXPECT_EQ(ErrorText<std::exception>([&] { LoadTviIndex(path); }), c.error);
    }
    // Still the standard kinds of the conversions.
    std::ofstream{path, std::ios::binary} << "A\tx\t2\n";
    EXPECT_THROW(LoadTviIndex(path), std::invalid_argument);
    std::ofstream{path, std::ios::binary} << "A\t1\t3000000000\n";
    EXPECT_THROW(LoadTviIndex(path), std::out_of_range);
}

// The start-up check holds an index to its file: each reference placed at
// its first line, and the last one reaching the file's end. One that does
// not is refused, naming it and the way to make it again; one that does
// passes whatever header-like lines, blank lines or byte-order mark the
// file holds.
TEST_F(TviIndexTest, CheckedIndexDescribesItsFile)
{
    const std::string a1 = "A\t1\n";
    const std::string a2 = "A\t2\n";
    const std::string b = "B\t1\n";
    const std::string mark = "\xEF\xBB\xBF";
    const std::string longComment = "#" + std::string(5000, 'x') + "\n";
    const std::string longLine = "B\t" + std::string(3000, 'x') + "\n";
    const auto path = (dir_ / "input.txt").string();
    const std::string mismatch = "index file " + path + ".tvi does not match " + path + ": ";
    const std::string remake = ": make the index again with 'tarsel index " + path + "'";
    const auto notFirst = [&](const std::string& at, const std::string& before) {
        return mismatch + "it places reference 'A' at byte offset " + at +
               ", where the line before, '" + before +
               "', is of the same reference; an index places each reference at its first line" +
               remake;
    };
    const auto short_ = [&](const std::string& last, const std::string& line) {
        return mismatch + "the last reference it places, " + last +
               ", is not the one of the file's last line, '" + line +
               "'; the index stops short of the file's end" + remake;
    };
    struct Case
    {
        std::string what;
        std::string file;
        std::string index;
        std::string error;
    };
    const std::vector<Case> cases{
        {"first entry at 0", a1 + a2 + b, "A\t0\t2\nB\t8\t1\n", "no error"},
        {"entries after comment lines", "# c\n" + a1 + "track x\n" + b + "# end\n\n",
         "A\t4\t1\nB\t16\t1\n", "no error"},
        {"entry after a blank line", a1 + "\n \tx\n" + b, "A\t0\t1\nB\t9\t1\n", "no error"},
        {"header lines filed under their first word", "# c\n" + a1 + b + "track x\n",
         "#\t0\t1\nA\t4\t1\nB\t8\t1\ntrack\t12\t1\n", "no error"},
        {"entry after a byte-order mark", mark + a1 + b, "A\t3\t1\nB\t7\t1\n", "no error"},
        {"offset past the end, left to the reader", a1 + b, "A\t0\t1\nB\t99\t1\n", "no error"},
        {"last entry missing", a1 + a2 + b, "A\t0\t2\n", short_("'A' at byte offset 0", "B\\t1")},
        {"last entry missing, a long last line", a1 + longLine, "A\t0\t1\n",
         short_("'A' at byte offset 0", "B\\t" + std::string(58, 'x') + "...")},
        {"one reference after a byte-order mark", mark + b, "B\t3\t1\n", "no error"},
        {"entry at its reference's second line", a1 + a2 + b, "A\t4\t1\nB\t8\t1\n",
         notFirst("4", "A\\t1")},
        {"second line past a long comment", a1 + longComment + a2 + b, "A\t5006\t1\nB\t5010\t1\n",
         notFirst("5006", "A\\t1")},
        {"second line after a byte-order mark", mark + a1 + a2 + b, "A\t7\t1\nB\t11\t1\n",
         notFirst("7", "A\\t1")},
        {"a count one short", a1 + "# c\n" + a2 + b, "A\t0\t1\nB\t12\t1\n",
         mismatch +
             "it lists 1 line of reference 'A' from byte offset 0, but more lines of it "
             "follow; the file was changed after the index was made" +
             remake},
        {"a count one too many", a1 + a2 + "\n" + b, "A\t0\t3\nB\t9\t1\n",
         mismatch +
             "it lists 3 lines of reference 'A' from byte offset 0, where the file holds "
             "2; the file was changed after the index was made" +
             remake},
        {"the last count one short", a1 + b + b, "A\t0\t1\nB\t4\t1\n",
         mismatch +
             "it lists 1 line of reference 'B' from byte offset 4, but more lines of it "
             "follow; the file was changed after the index was made" +
             remake},
        {"the last count past the end, left to the reader", a1 + b, "A\t0\t1\nB\t4\t2\n",
         "no error"},
        {"entry inside a line", "A\tA\t1\n" + b, "A\t2\t1\nB\t6\t1\n",
         mismatch +
             "it places reference 'A' at byte offset 2, which is not the start of a line; the "
             "file was changed after the index was made" +
             remake},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream{path, std::ios::binary} << c.file;
        std::ofstream{path + ".tvi", std::ios::binary} << c.index;
        EXPECT_EQ(ErrorText<std::runtime_error>([&] { LoadCheckedTviIndex(path); }), c.error);
    }
    // An index made by the index tool passes, whatever the file holds.
    for (const std::string& file :
         std::vector<std::string>{a1 + a2 + b, "# c\n" + a1 + "track x\n" + b + "# end\n\n",
                                  a1 + longComment + a2 + b + "\n\n", a1 + longLine}) {
        std::ofstream{path, std::ios::binary} << file;
        SaveTviIndex(MakeTviIndex(path), path + ".tvi");
        EXPECT_EQ(ErrorText<std::runtime_error>([&] { LoadCheckedTviIndex(path); }), "no error");
    }
}

// A reader going through an entry's lines takes the lines the index counts
// and checks each against the entry: a run longer or shorter than its
// count, or a line of another reference, names the index.
TEST_F(TviIndexTest, EntryLinesAreCheckedAsTheyAreRead)
{
    const auto path = Write("A\t1\n# c\nA\t2\nB\t1\n").string();
    const std::string mismatch = "index file " + path + ".tvi does not match " + path + ": ";
    const std::string changed =
        "; the file was changed after the index was made: make the index "
        "again with 'tarsel index " +
        path + "'";
    const auto read = [&](TviIndexEntry entry) {
        BAM::LineReader in{path};
        TviEntryLines lines{in, entry, path};
        std::string line;
        std::string taken;
        for (;;) {
            switch (lines.Next(line)) {
                case TviEntryLines::Status::Line:
                    taken += line + '|';
                    continue;
                case TviEntryLines::Status::Done:
                    return taken + "done";
                case TviEntryLines::Status::Ended:
                    return taken + "ended";
                case TviEntryLines::Status::Failed:
                    return taken + "failed";
            }
        }
    };
    const auto text = [&](TviIndexEntry entry) {
        return ErrorText<std::runtime_error>([&] { read(entry); });
    };
    EXPECT_EQ(read({"A", 0, 2}), "A\t1|A\t2|done");
    EXPECT_EQ(read({"B", 12, 1}), "B\t1|done");
    EXPECT_EQ(read({"B", 12, 2}), "B\t1|ended");
    EXPECT_EQ(text({"A", 0, 1}), mismatch +
                                     "it lists 1 line of reference 'A' from byte offset 0, but "
                                     "more lines of it follow" +
                                     changed);
    EXPECT_EQ(text({"A", 0, 3}), mismatch +
                                     "it lists 3 lines of reference 'A' from byte offset 0, "
                                     "where line 3 of them is 'B\\t1', of another reference" +
                                     changed);
    EXPECT_EQ(text({"A", 12, 1}), mismatch +
                                      "it places reference 'A' at byte offset 12, where the line "
                                      "read is 'B\\t1'" +
                                      changed);
}

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
