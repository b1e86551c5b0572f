/*
 * Exercises reading and writing of delimited tables through real files in a scratch directory.
 * Input is either written as raw text or produced by CsvWriter, then read through CsvReader, and
 * output is compared byte for byte. A reader takes leading comments, then the header, then one
 * record per GetNext call or loop step. Failures are compared by their complete text in nearly
 * every case, so rewording a message means changing these tests too.
 */
#include "ErrorText.h"
#include "ScratchDir.h"

#include <hxbam/csv/CsvReader.h>
#include <hxbam/csv/CsvWriter.h>
#include <hxbam/text/TextFileReader.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Helvix::CSV;
using namespace Helvix::Testing;
namespace fs = std::filesystem;

TEST(CsvReader, DetectsTheDelimiter)
{
    struct Case
    {
        std::string content;
        char expected;
    };
    // Expected results follow from counting each candidate per line. In the first table tabs
    // number 1, 1, 1 while spaces number 0, 1, 2, so only the tab is consistent. Tab is also the
    // fallback when no candidate qualifies.
    const std::vector<Case> cases{
        {"id\tname\n1\ta b\n2\tc d e\n", '\t'},  // spaces in values do not fool it
        {"single\nvalue\nother\n", '\t'},        // no candidate at all
        {"a,b|c\n1,2|3\n", ','},                 // comma and pipe tie: lower code
        {"a b,c\n1 2,3\n", ' '},                 // space and comma tie: lower code
        {"a|b|c\n1|2|3\n", '|'},
        {"#x,y\n#\ta\ta\na,b\n1,2\n3,4\n", ','},  // comment lines are not sampled
        {"a,b\n1,2\n3,4,5\n", '\t'},              // no candidate agrees on every line
        {"a,b\n1,2\n3,4\n5,6,7\n", ','},          // only the first three lines count
    };
    ScratchDir dir;
    for (const auto& [content, expected] : cases) {
        WriteFile(dir / "table.txt", content);
        EXPECT_EQ(CsvReader{dir / "table.txt"}.Delimiter(), expected) << content;
    }
}

TEST(CsvReader, ReadsRecordsByColumnName)
{
    ScratchDir dir;
    // Quotes have no meaning to the reader: the first record splits at both commas into 1, "a and
    // b. Since id heads two columns, the later cell wins, giving id = b.
    WriteFile(dir / "t.csv", "#first\n#second\nid,name,id\n1,\"a,b\n#skipped\n2,,x\n");
    CsvReader reader{dir / "t.csv"};
    EXPECT_EQ(reader.Comments(), (std::vector<std::string>{"#first", "#second"}));
    EXPECT_EQ(reader.Header(), (std::vector<std::string>{"id", "name", "id"}));

    // GetNext assigns the file's columns into the caller's record without clearing it, so a key
    // from elsewhere survives each read.
    CsvRecord record{{"other", "kept"}};
    ASSERT_TRUE(reader.GetNext(record));
    EXPECT_EQ(record, (CsvRecord{{"id", "b"}, {"name", "\"a"}, {"other", "kept"}}));
    ASSERT_TRUE(reader.GetNext(record));
    EXPECT_EQ(record, (CsvRecord{{"id", "x"}, {"name", ""}, {"other", "kept"}}));
    EXPECT_FALSE(reader.GetNext(record));
    EXPECT_FALSE(reader.GetNext(record));
}

// A blank around a header name is no part of it; a record's cells are
// handed on as they stand.
TEST(CsvReader, HeaderNamesLoseTheBlanksAroundThem)
{
    ScratchDir dir;
    // The tab that ends the header line opens a third column with an empty name, and the data line
    // needs a matching empty cell. The header's line number starts at 1 and counts the comment
    // line, hence 2.
    WriteFile(dir / "t.tsv", "#note\n id\tS1 \t\n1\t 2 \t\n");
    CsvReader reader{dir / "t.tsv"};
    EXPECT_EQ(reader.Header(), (std::vector<std::string>{"id", "S1", ""}));
    EXPECT_EQ(reader.HeaderLineNumber(), 2);
    CsvRecord record;
    ASSERT_TRUE(reader.GetNext(record));
    EXPECT_EQ(record, (CsvRecord{{"id", "1"}, {"S1", " 2 "}, {"", ""}}));
}

TEST(CsvReader, RangeLoopOverGzipTable)
{
    ScratchDir dir;
    {
        CsvWriter writer{dir / "t.tsv.gz", {"a", "b"}, '\t'};
        writer.Write({{"a", "1"}, {"b", "2"}});
        writer.Write({{"a", "3"}, {"b", "4"}});
        // The table has to be finished before the reader below opens it.
        writer.Close();
    }
    std::vector<std::string> values;
    CsvReader reader{dir / "t.tsv.gz"};
    for (const auto& record : reader)
        values.push_back(record.at("a") + record.at("b"));
    EXPECT_EQ(values, (std::vector<std::string>{"12", "34"}));
}

TEST(CsvReader, ErrorTexts)
{
    ScratchDir dir;
    const std::string quoted = "\"" + (dir / "t.csv") + "\"";

    WriteFile(dir / "t.csv", "#only\n#comments\n");
    // With no delimiter given, one must be found from non-comment lines, so a file of comments
    // fails at that step. Passing ',' skips the search and the failure moves on to the missing
    // header.
    EXPECT_EQ(ErrorText([&] { CsvReader{dir / "t.csv"}; }),
              "[hxbam] CSV reader ERROR: cannot read records\n  file: " + quoted);
    EXPECT_EQ(ErrorText([&] { CsvReader(dir / "t.csv", ','); }),
              "[hxbam] CSV reader ERROR: missing header line\n  file: " + quoted);

    WriteFile(dir / "t.csv", "");
    EXPECT_EQ(ErrorText([&] { CsvReader(dir / "t.csv", ','); }),
              "[hxbam] CSV reader ERROR: could not read from file\n  file: " + quoted);

    // The trailing comma makes 1,2, three fields against two columns. The comment line is not
    // counted, so this is record 1.
    WriteFile(dir / "t.csv", "a,b\n#between\n1,2,\n3,4\n");
    CsvReader reader{dir / "t.csv", ','};
    CsvRecord record;
    EXPECT_EQ(ErrorText([&] { reader.GetNext(record); }),
              "[hxbam] CSV reader ERROR: could not parse record, mismatched column/fields:\n"
              "      file : " +
                  (dir / "t.csv") +
                  "\n"
                  "    record : 1\n"
                  "  expected : 2 columns\n"
                  "  observed : 3 columns\n");
    // The faulty line was consumed before the error, so reading can go on with 3,4.
    ASSERT_TRUE(reader.GetNext(record));
    EXPECT_EQ(record.at("a"), "3");

    EXPECT_THAT(ErrorText([&] { CsvReader{dir / "missing.csv"}; }),
                testing::StartsWith("[hxbam] text file reader ERROR: could not open file:\n"));
}

TEST(CsvWriter, WritesCommentsHeaderAndRecordsInHeaderOrder)
{
    ScratchDir dir;
    {
        CsvWriter writer{dir / "t.csv", {"b", "a"}, ',', {"#note", "# two"}};
        writer.Write({{"a", "1"}, {"b", "2"}, {"ignored", "x"}});
        // A record lacking a header column throws, and the expected file shows that no part of it
        // was written. Extra keys are dropped silently.
        EXPECT_THROW(writer.Write({{"a", "1"}}), std::out_of_range);
        writer.Write({{"a", "\"q,r\""}, {"b", ""}});
    }
    // No Close was called: leaving the scope completes the file. Cells go out verbatim, with no
    // quoting added or removed.
    EXPECT_EQ(ReadFile(dir / "t.csv"), "#note\n# two\nb,a\n2,1\n,\"q,r\"\n");

    {
        CsvWriter single{dir / "one.tsv", {"only"}, '\t'};
        single.Write({{"only", "v"}});
    }
    EXPECT_EQ(ReadFile(dir / "one.tsv"), "only\nv\n");
}

TEST(CsvWriter, EmptyHeaderFailsAndLeavesNoFile)
{
    ScratchDir dir;
    EXPECT_EQ(ErrorText([&] {
                  CsvWriter(dir / "t.csv", {}, '\t', {"#a", "#b"});
              }),
              "[hxbam] CSV writer ERROR: cannot write empty header line\n  file: \"" +
                  (dir / "t.csv") + "\"");
    // Neither the target nor its .tmp companion may remain, even though comments were supplied
    // ahead of the header.
    EXPECT_FALSE(fs::exists(dir / "t.csv"));
    EXPECT_FALSE(fs::exists(dir / "t.csv.tmp"));
}

TEST(Csv, QuotedPathsEscapeQuotesAndBackslashes)
{
    ScratchDir dir;
    const std::string name = "a\"b\\c.csv";
    // Only the file name is escaped by hand here, so the scratch directory's own path must hold no
    // quote or backslash.
    const std::string escaped = "\"" + dir.Path().string() + "/a\\\"b\\\\c.csv\"";
    WriteFile(dir / name, "#only comments\n");
    EXPECT_EQ(ErrorText([&] { CsvReader{dir / name}; }),
              "[hxbam] CSV reader ERROR: cannot read records\n  file: " + escaped);
    EXPECT_EQ(ErrorText([&] { CsvReader(dir / name, '\t'); }),
              "[hxbam] CSV reader ERROR: missing header line\n  file: " + escaped);
    EXPECT_EQ(ErrorText([&] { CsvWriter(dir / name, {}, '\t'); }),
              "[hxbam] CSV writer ERROR: cannot write empty header line\n  file: " + escaped);
}
