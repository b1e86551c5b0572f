/*
 * Pins where a UTF-8 byte-order mark is recognised: as three whole bytes at the very start, in a
 * string and in a file. The string cases check the measured length and the dropping of the mark
 * against one table, and the file cases check the offset at which the first line begins.
 */
#include "ScratchDir.h"

#include <hxbam/text/ByteOrderMark.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using namespace Helvix::BAM;
using namespace Helvix::Testing;

namespace {

const std::string Mark{"\xEF\xBB\xBF"};

}  // namespace

TEST(ByteOrderMark, OnlyTheWholeMarkAtTheVeryStartCounts)
{
    // text, the mark's length at its start
    const std::vector<std::pair<std::string, std::size_t>> cases{
        {"", 0},
        {Mark, 3},
        {Mark + "chr1\t1", 3},
        {Mark + Mark, 3},
        {"\xEF\xBB", 0},
        {"\xEF\xBB" + std::string{"x"}, 0},
        {"\xBB\xBF", 0},
        {" " + Mark, 0},
        {"chr1" + Mark, 0},
        // The UTF-16 marks are other bytes.
        {"\xFF\xFE", 0},
        {"\xFE\xFF", 0},
    };
    for (const auto& [text, length] : cases) {
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_EQ(ByteOrderMarkLength(text), length);
        // Dropping works in place, so it gets a copy. One mark goes at most: two in a row leave
        // the second as text.
        std::string line = text;
        DropByteOrderMark(line);
        EXPECT_EQ(line, text.substr(length));
    }
}

TEST(ByteOrderMark, FirstLineOffsetOfAFile)
{
    ScratchDir dir;
    const std::vector<std::pair<std::string, int64_t>> cases{
        {"", 0},          {"a\n", 0},      {Mark, 3},        {Mark + "a\nb\n", 3},
        {Mark + "\n", 3}, {"\xEF\xBB", 0}, {"\n" + Mark, 0},
    };
    for (const auto& [text, offset] : cases) {
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_EQ(FirstLineOffset(dir.Write("first.txt", text)), offset);
    }
    // A path that cannot be read as a file, missing or a directory, gives -1, which keeps it apart
    // from 0 for a readable file without a mark.
    EXPECT_EQ(FirstLineOffset(dir / "missing.txt"), -1);
    EXPECT_EQ(FirstLineOffset(dir.Path().string()), -1);
}
