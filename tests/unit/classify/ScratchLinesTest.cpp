#include "ErrorText.h"
#include "ScratchDir.h"
#include "classify/ScratchLines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Helvix::Transcript;
using namespace Helvix::Testing;
namespace fs = std::filesystem;

// Held in memory or spilled to the file at any point, lines added one by
// one or in blocks come back the same, in order, and Clear leaves no file
// behind.
TEST(ScratchLines, LinesComeBackTheSameWhereverTheyWereKept)
{
    const std::vector<std::string> lines{"first\tline", "", "x", std::string(300, 'y'), "last"};
    for (const std::size_t limit : {std::size_t{0}, std::size_t{8}, std::size_t{1} << 20}) {
        SCOPED_TRACE(limit);
        const ScratchDir dir;
        Helvix::System::ScratchFolder folder{dir.Path()};
        ScratchLines held{folder, limit};
        for (const auto& line : lines)
            held.Add(line);
        held.AddLines("block one\nblock two\n");
        EXPECT_EQ(folder.FileCount(), limit < 100 ? 1U : 0U);
        std::vector<std::string> back;
        held.ForEach([&](std::string& line) { back.push_back(line); });
        std::vector<std::string> expected = lines;
        expected.insert(expected.end(), {"block one", "block two"});
        EXPECT_EQ(back, expected);
        held.Clear();
        EXPECT_TRUE(fs::is_empty(folder.Path()));
    }
}

TEST(ScratchLines, AFileThatCannotBeMadeIsNamed)
{
    const ScratchDir dir;
    Helvix::System::ScratchFolder folder{dir.Path()};
    ScratchLines held{folder, 4};
    // The folder gone from under it: the file cannot be made.
    fs::remove(folder.Path());
    EXPECT_THAT(ErrorText([&] { held.Add("longer than four bytes"); }),
                testing::HasSubstr((folder.Path() / "0").string()));
}
