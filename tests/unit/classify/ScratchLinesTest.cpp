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
        const std::string file = dir / "rows.txt";
        ScratchLines held{file, limit};
        for (const auto& line : lines)
            held.Add(line);
        held.AddLines("block one\nblock two\n");
        // Spilled lines sit in the file or its temporary file beside it.
        EXPECT_EQ(!fs::is_empty(dir.Path()), limit < 100);
        std::vector<std::string> back;
        held.ForEach([&](std::string& line) { back.push_back(line); });
        std::vector<std::string> expected = lines;
        expected.insert(expected.end(), {"block one", "block two"});
        EXPECT_EQ(back, expected);
        held.Clear();
        EXPECT_TRUE(fs::is_empty(dir.Path()));
    }
}

TEST(ScratchLines, AFileThatCannotBeMadeIsNamed)
{
    const ScratchDir dir;
    const std::string file = dir / "missing/rows.txt";
    ScratchLines held{file, 4};
    EXPECT_THAT(ErrorText([&] { held.Add("longer than four bytes"); }), testing::HasSubstr(file));
}
