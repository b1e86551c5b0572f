#include "ErrorText.h"
#include "ScratchDir.h"
#include "io/index/TviIndex.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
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

TEST_F(TviIndexTest, NameIsFirstFieldAndPrefixSkipsApply)
{
    const auto path = Write("chrX\nchr1 with space\ntrackless\t1\ntrac\t1\nbrowse\t1\n");
    EXPECT_EQ(Text(MakeTviIndex(path)), "browse\t40\t1\nchr1\t5\t1\nchrX\t0\t1\ntrac\t33\t1\n");
    EXPECT_TRUE(MakeTviIndex(Write("")).empty());
    EXPECT_TRUE(MakeTviIndex(Write("#x\ntrack\nbrowser\n")).empty());
    EXPECT_EQ(Text(MakeTviIndex(Write("#x\ntrack\nbrowser\n"))), "");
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

    for (const std::string bad : {"A\t1\t2\t3\n", "A\t1\t2\n\n", "A\t1\t2\t\n", "A\t1\n"}) {
        std::istringstream in{bad};
        EXPECT_EQ(ErrorText<std::runtime_error>([&] { ReadTviIndex(in); }),
                  "tarsel index ERROR: invalid TVI format");
    }
    // From a file, the line and the file are named.
    const std::string path = (dir_ / "bad.tvi").string();
    std::ofstream{path} << "A\t0\t1\nB\t5\n";
    EXPECT_EQ(ErrorText<std::runtime_error>([&] { LoadTviIndex(path); }),
              "tarsel index ERROR: invalid TVI format: line 2 is not a name, an offset and a line "
              "count separated by tabs\n  file: " +
                  path);
    std::istringstream notNumber{"A\tx\t2\n"};
    EXPECT_THROW(ReadTviIndex(notNumber), std::invalid_argument);
    std::istringstream tooBig{"A\t1\t3000000000\n"};
    EXPECT_THROW(ReadTviIndex(tooBig), std::out_of_range);
}

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
