/*
 * Pins down the byte layout of an HXI index: header bytes, column offsets, total size for a mix of
 * sections, and the version that brings in the indel columns. Expected values are written out as
 * numbers or sums, while ColumnStart derives offsets from the header's own column tables, so a
 * change to those tables shows up as a failure.
 */
#include <hxbam/bam/companion/HxiFormat.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

using namespace Helvix::BAM;

namespace {

// Where a column of a section starts, counted from the section's start.
template <std::size_t N>
std::uint64_t ColumnStart(const std::array<HxiColumnLayout, N>& columns, std::string_view name,
                          std::uint64_t rows)
{
    // A column takes rows times its width, and the next one begins right there. ADD_FAILURE marks
    // the test as failed without leaving the function, hence the return after it.
    std::uint64_t start = 0;
    for (const auto& column : columns) {
        if (column.name == name) return start;
        start += rows * HxiColumnWidth(column.type);
    }
    ADD_FAILURE() << "no column " << name;
    return 0;
}

}  // namespace

TEST(HxiFormat, HeaderBytesAreMagicVersionSectionsAndReadCountUnaligned)
{
    // The four bytes of the read count all differ, so a swapped byte order cannot pass.
    const auto bytes = EncodeHxiHeader({0x00040000, 7, 0x0A0B0C0D});
    const std::array<unsigned char, 32> expected{'H',  'X',  'I',  1,     // magic
                                                 0x00, 0x00, 0x04, 0x00,  // version
                                                 0x07, 0x00,              // sections
                                                 0x0D, 0x0C, 0x0B, 0x0A,  // read count at byte 10
                                                 0,    0,    0,    0,    0, 0, 0, 0, 0, 0,
                                                 0,    0,    0,    0,    0, 0, 0, 0};  // reserved
    EXPECT_EQ(bytes, expected);
    EXPECT_TRUE(HasHxiMagic(bytes.data()));
    const HxiHeader back = DecodeHxiHeader(bytes.data());
    EXPECT_EQ(back.version, 0x00040000u);
    EXPECT_EQ(back.sections, 7);
    EXPECT_EQ(back.readCount, 0x0A0B0C0Du);

    for (std::size_t i = 0; i < 4; ++i) {
        auto damaged = bytes;
        damaged[i] ^= 0x20;
        EXPECT_FALSE(HasHxiMagic(damaged.data())) << i;
    }
}

TEST(HxiFormat, ColumnsFollowEachOtherWithoutPadding)
{
    // Three rows of BasicData alone: qStart at byte 44, fileOffset at 95,
    // 119 bytes in all.
    constexpr std::uint64_t rows = 3;
    EXPECT_EQ(HxiHeaderSize + ColumnStart(HxiBasicColumns, "BasicData.qStart", rows), 44u);
    EXPECT_EQ(HxiHeaderSize + ColumnStart(HxiBasicColumns, "BasicData.fileOffset", rows), 95u);
    EXPECT_EQ(HxiStreamSize({HxiCurrentVersion, 0, rows}, 0), 119u);

    // Per row, 21 bytes come before nM, 29 before mapQV and 34 before nDelOps.
    EXPECT_EQ(ColumnStart(HxiMappedColumns, "MappedData.nM", 10), 210u);
    EXPECT_EQ(ColumnStart(HxiMappedColumns, "MappedData.mapQV", 10), 290u);
    EXPECT_EQ(ColumnStart(HxiMappedColumns, "MappedData.nDelOps", 10), 340u);
    EXPECT_EQ(ColumnStart(HxiBarcodeColumns, "BarcodeData.bc_qual", 10), 40u);
}

TEST(HxiFormat, StreamSizeOfEverySectionMix)
{
    struct Case
    {
        std::uint32_t version;
        std::uint16_t sections;
        std::uint32_t rows;
        std::uint64_t references;
        std::uint64_t size;
    };
    // A row takes 29 bytes of basic data, 38 of mapped data (30 before version 0x00040000) and 5
    // of barcodes; references take a 4-byte count plus 12 an entry. The nine references given with
    // sections 1 add nothing, because flag 2 is not set.
    const std::vector<Case> cases{
        {HxiCurrentVersion, 0, 0, 0, 32},
        {HxiCurrentVersion, 7, 0, 3, 32 + 4 + 36},
        {HxiCurrentVersion, 7, 5, 3, 32 + 29 * 5 + 38 * 5 + 4 + 12 * 3 + 5 * 5},
        {HxiCurrentVersion, 1, 4, 9, 32 + 29 * 4 + 38 * 4},
        {0x00030100, 1, 4, 0, 32 + 29 * 4 + 30 * 4},
        {0x00030100, 5, 4, 0, 32 + 29 * 4 + 30 * 4 + 5 * 4},
        {0xFFFFFFFF, 4, 1, 0, 32 + 29 + 5},
        {HxiCurrentVersion, 2, 2, 0, 32 + 29 * 2 + 4},
    };
    for (const auto& c : cases) {
        // The references count here is the number of entries, the unmapped
        // one included.
        EXPECT_EQ(HxiStreamSize({c.version, c.sections, c.rows}, c.references), c.size)
            << std::hex << c.version << " sections " << c.sections << " rows " << std::dec
            << c.rows;
    }
}

TEST(HxiFormat, IndelColumnsFromVersionFourOn)
{
    EXPECT_FALSE(HxiHasIndelOps(0));
    EXPECT_FALSE(HxiHasIndelOps(0x0003FFFF));
    EXPECT_TRUE(HxiHasIndelOps(0x00040000));
    EXPECT_TRUE(HxiHasIndelOps(0x00050000));
    // The split index must land on nInsOps, the first of the two indel columns: the 30 bytes a row
    // of older versions end right before it.
    EXPECT_EQ(HxiMappedColumns[HxiMappedColumnsBeforeIndelOps].name, "MappedData.nInsOps");
}

TEST(HxiFormat, ReferenceEntryDefaultsToNoRows)
{
    EXPECT_EQ(HxiReferenceEntry{}, (HxiReferenceEntry{-1, 0xFFFFFFFF, 0xFFFFFFFF}));
    EXPECT_EQ(HxiReferenceEntry{4}, (HxiReferenceEntry{4, 0xFFFFFFFF, 0xFFFFFFFF}));
    // Equality covers the row range as well as the reference id.
    EXPECT_NE(HxiReferenceEntry{4}, (HxiReferenceEntry{4, 0, 1}));
}
