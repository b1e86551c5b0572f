#include "ErrorText.h"
#include "io/index/ReferenceGroups.h"

#include <hxbam/text/SpillText.h>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace Helvix {
namespace Transcript {
namespace {

namespace fs = std::filesystem;

class ReferenceGroupsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() /
               ("tarsel_groups_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // What a grouping must give: per name, the lines in input order.
    using Expected = std::map<std::string, std::vector<std::string>>;

    static Expected ReadBack(const ReferenceGroups& groups)
    {
        Expected result;
        std::string previous;
        bool first = true;
        for (const auto& group : groups.Groups()) {
            EXPECT_TRUE(first || previous < group.name)
                << "order: " << previous << " " << group.name;
            first = false;
            previous = group.name;
            auto& lines = result[group.name];
            ReferenceGroups::ReadGroup(group,
                                       [&](std::string_view line) { lines.emplace_back(line); });
            EXPECT_EQ(static_cast<int64_t>(lines.size()), group.lineCount) << group.name;
        }
        return result;
    }

    fs::path dir_;
};

// Random interleavings against a brute-force grouping, with the open-file
// bound and the buffer small enough that files are closed and reopened
// again and again.
TEST_F(ReferenceGroupsTest, BoundedWritersLoseNothing)
{
    std::mt19937 random{11};
    for (const std::size_t maxOpen : {1U, 2U, 5U, 100U}) {
        Expected expected;
        ReferenceGroups groups{dir_ / "out.txt", maxOpen, 16};
        for (int i = 0; i < 3000; ++i) {
            const std::string name = "ref" + std::to_string(random() % 37);
            const std::string line = name + "\t" + std::to_string(i);
            expected[name].push_back(line);
            groups.Append(name, line);
        }
        groups.Finish();
        EXPECT_EQ(ReadBack(groups), expected) << maxOpen;
        if (maxOpen < 37) {
            EXPECT_GT(groups.Reopens(), 0) << maxOpen;
        }
        EXPECT_EQ(groups.MaxOpenWriters(), maxOpen);
    }
}

TEST_F(ReferenceGroupsTest, NamesSortByBytesAndKeepInputOrder)
{
    ReferenceGroups groups{dir_ / "out.txt", 4};
    for (const std::string name : {"chr2", "chr10", "chr1", "", "Chr1", "chr2", "#x"}) {
        groups.Append(name, name + "|line");
    }
    groups.Finish();
    std::vector<std::string> names;
    for (const auto& group : groups.Groups()) {
        names.push_back(group.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"", "#x", "Chr1", "chr1", "chr10", "chr2"}));
    EXPECT_EQ(ReadBack(groups)["chr2"], (std::vector<std::string>{"chr2|line", "chr2|line"}));
}

// The spill files sit in a private folder beside the output, under numbers;
// names that look like paths reach no other place, and the folder goes away
// with the object, also when a run is abandoned by an exception.
TEST_F(ReferenceGroupsTest, PrivateFolderIsRemovedOnEveryExit)
{
    fs::create_directories(dir_ / "out");
    fs::path folder;
    try {
        ReferenceGroups groups{dir_ / "out" / "sorted.txt", 2, 1};
        folder = groups.Folder();
        EXPECT_EQ(folder.parent_path(), dir_ / "out");
        struct stat info
        {};
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700U);
        for (const std::string name : {"../../escape", "a/b", "/abs", "..", "."}) {
            groups.Append(name, "x");
        }
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator{folder}) {
            files.push_back(entry.path().filename().string());
        }
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (std::vector<std::string>{"0", "1", "2", "3", "4"}));
        throw std::runtime_error{"abandon"};
    } catch (const std::runtime_error&) {}
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::is_empty(dir_ / "out"));
    EXPECT_FALSE(fs::exists(dir_ / "escape"));
    EXPECT_EQ(std::distance(fs::directory_iterator{dir_}, fs::directory_iterator{}), 1);
}

// Everything inside the private folder is the folder's to remove, whoever
// made it: a file that appeared there goes with the folder, and nothing is
// left beside the output.
TEST_F(ReferenceGroupsTest, RemovesEverythingInItsFolder)
{
    fs::path folder;
    {
        ReferenceGroups groups{dir_ / "out.txt", 2};
        groups.Append("a", "x");
        groups.Finish();
        folder = groups.Folder();
        std::ofstream{folder / "another-file"} << "more";
    }
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(std::distance(fs::directory_iterator{dir_}, fs::directory_iterator{}), 0);
}

// Lines still pending at the end are read back from memory, after what the
// group's file holds: groups that never filled their buffer make no file.
TEST_F(ReferenceGroupsTest, LinesPendingAtTheEndStayInMemory)
{
    ReferenceGroups groups{dir_ / "out.txt", 2, 12};
    groups.Append("big", "big\t1 spills");
    groups.Append("small", "small\t1");
    groups.Append("big", "big\t2");
    groups.Finish();
    EXPECT_EQ(std::distance(fs::directory_iterator{groups.Folder()}, fs::directory_iterator{}), 1);
    EXPECT_EQ(ReadBack(groups),
              (Expected{{"big", {"big\t1 spills", "big\t2"}}, {"small", {"small\t1"}}}));
}

// A spill file cut short lost lines, though every read succeeded: reading
// the group back names the reference and its file.
TEST_F(ReferenceGroupsTest, AShortSpillFileNamesItsReference)
{
    ReferenceGroups groups{dir_ / "out.txt", 2, 1};
    groups.Append("chr1", "chr1\ta");
    groups.Append("chr1", "chr1\tb");
    groups.Finish();
    const ReferenceGroups::Group group = groups.Groups().front();
    EXPECT_EQ(group.lineCount, 2);
    const fs::path file = group.text->File();
    fs::resize_file(file, 7);
    EXPECT_EQ(
        Testing::ErrorText([&] { ReferenceGroups::ReadGroup(group, [](std::string_view) {}); }),
        "could not read temporary file of reference 'chr1':\n  file: " + file.string());
}

TEST_F(ReferenceGroupsTest, MissingOutputFolderNamesIt)
{
    try {
        ReferenceGroups groups{dir_ / "nowhere" / "out.txt"};
        FAIL() << "made a folder in a missing one";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(
            std::string{error.what()}.rfind("could not create a temporary folder:\n  folder: " +
                                                (dir_ / "nowhere").string() + "/.tarsel-",
                                            0),
            0U)
            << error.what();
    }
}

// The bound comes from the limit raised to the hard one, and stays within
// its own cap.
TEST(OpenFileLimit, SpillWritersFollowTheRaisedLimit)
{
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    if (saved.rlim_max == RLIM_INFINITY || saved.rlim_max < 64)
        GTEST_SKIP() << "no usable hard limit";
    rlimit low = saved;
    low.rlim_cur = 32;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    EXPECT_GE(SpillWritersForLimit(), 1U);
    rlimit now{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &now), 0);
    EXPECT_EQ(now.rlim_cur, saved.rlim_max);
    EXPECT_LE(SpillWritersForLimit(), 1024U);
    setrlimit(RLIMIT_NOFILE, &saved);
}

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
