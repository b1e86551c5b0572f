#include "ErrorText.h"
#include "FileText.h"
#include "ScratchDir.h"

#include <hxbam/text/SpillText.h>
#include <hxcopper/publication/OutputFile.h>
#include <hxcopper/system/ScratchFolder.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace Helvix {
namespace BAM {
namespace {

// Several references' text written with one call lands in order after
// what the file already holds, whatever the number of blocks (more than
// one system call takes) and their sizes, empty ones included.
TEST(SpillText, TextsWrittenTogetherLandInOrder)
{
    Testing::ScratchDir dir;
    const std::string path = dir / "table.txt";
    // Blocks of zero to three rows, dealt out to three texts.
    std::vector<SpillText> texts(3);
    for (std::size_t i = 0; i < 1300; ++i) {
        std::string block;
        for (std::size_t line = 0; line < i % 4; ++line)
            block += "row " + std::to_string(i) + "." + std::to_string(line) + "\n";
        texts[i % 3].Add(std::move(block));
    }
    std::vector<std::string_view> blocks;
    for (const SpillText& text : texts)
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

// However a text is held (in memory, spilled once, spilled and added to
// again, spilled in turns as a buffer), every reader gives back the same
// lines in the same order.
TEST(SpillText, ReadsBackTheSameWhereverItIsHeld)
{
    Testing::ScratchDir dir;
    System::ScratchFolder folder{dir.Path()};
    const std::vector<std::string> lines{"a\tb", "", "line three", "4"};
    std::string expected;
    for (const std::string& line : lines)
        expected += line + "\n";
    // How many lines go in before each spill (0: none), and whether the
    // file stays open between spills.
    const std::vector<std::pair<std::vector<std::size_t>, bool>> cases{
        {{}, false}, {{4}, false}, {{2}, false}, {{1, 3}, true}, {{1, 2, 3, 4}, true}};
    for (const auto& [spills, open] : cases) {
        SpillText text{"scratch table"};
        std::size_t next = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i % 2 == 0) {
                text.AddLine(lines[i]);
            } else {
                text.Add(lines[i] + "\n");
            }
            if (next < spills.size() && spills[next] == i + 1) {
                ++next;
                text.Spill(folder);
                if (!open) text.CloseFile();
            }
        }
        text.CloseFile();
        EXPECT_EQ(text.Bytes(), expected.size());
        EXPECT_EQ(text.InMemory(), spills.empty());
        std::string visited;
        text.ForEachLine([&](std::string& line) { visited += line + "\n"; });
        EXPECT_EQ(visited, expected);
        std::string copied;
        text.CopyTo([&](std::string_view block) { copied += std::string{block} + "\n"; });
        EXPECT_EQ(copied, expected);
        const std::string path = dir / "written.txt";
        Utility::OutputFile file{path};
        file.WriteAt(0, "header\n");
        text.WriteTo(file, 7);
        file.Commit();
        EXPECT_EQ(Testing::ReadFile(path), "header\n" + expected);
        const std::filesystem::path spilled = text.File();
        text.Clear();
        EXPECT_EQ(text.Bytes(), 0u);
        if (!spilled.empty()) {
            EXPECT_FALSE(std::filesystem::exists(spilled));
        }
    }
}

// Lines longer than one read of the file (a reference's rows of a whole
// genome on a line) come back whole, between short ones, every way.
TEST(SpillText, LinesLongerThanAReadComeBackWhole)
{
    Testing::ScratchDir dir;
    System::ScratchFolder folder{dir.Path()};
    const std::vector<std::string> lines{"short", std::string(std::size_t{3} << 20, 'a'), "",
                                         std::string((std::size_t{1} << 20) - 1, 'b'), "end"};
    std::string expected;
    SpillText text;
    for (const std::string& line : lines) {
        text.AddLine(line);
        expected += line + "\n";
    }
    text.Spill(folder);
    text.CloseFile();
    std::vector<std::string> visited;
    text.ForEachLine([&](std::string& line) { visited.push_back(line); });
    EXPECT_EQ(visited, lines);
    std::string copied;
    text.CopyTo([&](std::string_view block) { copied += std::string{block} + "\n"; });
    EXPECT_EQ(copied, expected);
    const std::string path = dir / "written.txt";
    Utility::OutputFile file{path};
    text.WriteTo(file, 0);
    file.Commit();
    EXPECT_EQ(Testing::ReadFile(path), expected);
}

// A spill file that is gone when read back names itself and the text.
TEST(SpillText, AMissingSpillFileIsNamed)
{
    Testing::ScratchDir dir;
    System::ScratchFolder folder{dir.Path()};
    SpillText text{"scratch table"};
    text.AddLine("row");
    text.Spill(folder);
    text.CloseFile();
    std::filesystem::remove(text.File());
    try {
        text.ForEachLine([](std::string&) {});
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string{e.what()}.find("open scratch table"), std::string::npos) << e.what();
        EXPECT_NE(std::string{e.what()}.find(text.File().string()), std::string::npos) << e.what();
    }
}

// A spill file that lost bytes (cut short, the end of its last line
// included) or gained some is no text to hand on: every reader refuses it
// in the same words, though every read of the file succeeded.
TEST(SpillText, AFileThatChangedSizeFailsToRead)
{
    Testing::ScratchDir dir;
    System::ScratchFolder folder{dir.Path()};
    const std::vector<std::pair<std::uintmax_t, std::string>> changes{
        {12, ""}, {8, ""}, {17, ""}, {0, ""}, {18, "row 4\n"}, {18, "x"}};
    for (const auto& [size, appended] : changes) {
        SpillText text{"temporary file of reference 'chr1'"};
        for (const std::string line : {"row 1", "row 2", "row 3"})
            text.AddLine(line);
        text.Spill(folder);
        text.CloseFile();
        text.AddLine("row 4");
        std::filesystem::resize_file(text.File(), size);
        std::ofstream{text.File(), std::ios::app} << appended;
        const std::string expected =
            "could not read temporary file of reference 'chr1':\n  file: " + text.File().string();
        EXPECT_EQ(Testing::ErrorText([&] { text.ForEachLine([](std::string&) {}); }), expected)
            << size;
        EXPECT_EQ(Testing::ErrorText([&] { text.CopyTo([](std::string_view) {}); }), expected)
            << size;
        const std::string path = dir / "written.txt";
        Utility::OutputFile file{path};
        EXPECT_EQ(Testing::ErrorText([&] { text.WriteTo(file, 0); }), expected) << size;
    }
}

}  // namespace
}  // namespace BAM
}  // namespace Helvix
