#include "FileText.h"
#include "ScratchDir.h"
#include "classify/ReferenceTables.h"

#include <hxcopper/utility/OutputFile.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace Helvix {
namespace Transcript {
namespace {

// Several references' text written with one call lands in order after
// what the file already holds, whatever the number of blocks (more than
// one system call takes) and their sizes, empty ones included.
TEST(ReferenceText, TextsWrittenTogetherLandInOrder)
{
    Testing::ScratchDir dir;
    const std::string path = dir / "table.txt";
    // Blocks of zero to three rows, dealt out to three texts.
    std::vector<ReferenceText> texts(3);
    for (std::size_t i = 0; i < 1300; ++i) {
        std::string block;
        for (std::size_t line = 0; line < i % 4; ++line)
            block += "row " + std::to_string(i) + "." + std::to_string(line) + "\n";
        texts[i % 3].Add(std::move(block));
    }
    std::vector<std::string_view> blocks;
    for (const ReferenceText& text : texts)
        text.BlocksTo(blocks);
    ASSERT_GT(blocks.size(), 512u);
    std::string expected = "header\n";
    for (const std::string_view block : blocks)
        expected += block;

    Utility::OutputFile file{path};
    file.WriteAt(0, "header\n");
    file.WriteBlocksAt(7, blocks);
    file.Commit();
    EXPECT_EQ(Testing::ReadFile(path), expected);
}

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
