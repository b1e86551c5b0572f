#include "BgzfFile.h"
#include "HxiTesting.h"
#include "QuietHtslib.h"
#include "ScratchDir.h"

#include <hxbam/bam/companion/HxiRawData.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Helvix::BAM;
using namespace Helvix::Testing;

namespace {

// A valid stream of every section: rows rows, references entries.
std::string GoodStream(std::mt19937& random, std::uint32_t version, std::uint16_t sections,
                       std::uint32_t rows, std::uint32_t references)
{
    HxiStream s;
    s.Header(version, sections, rows);
    const auto column = [&](std::size_t width) {
        for (std::uint32_t i = 0; i < rows * width; ++i)
            s.Value(static_cast<std::uint8_t>(random()));
    };
    if (rows == 0) return s.Bytes();
    column(29);
    if (sections & HxiSections::Mapped) column(HxiMappedRowWidthOf(version));
    if (sections & HxiSections::Reference) {
        s.Value(references);
        for (std::uint32_t i = 0; i < references; ++i)
            s.Value(static_cast<std::int32_t>(i)).Value(random()).Value(random());
    }
    if (sections & HxiSections::Barcode) column(5);
    return s.Bytes();
}

// One change of the stream, aimed at the header fields that steer the
// reading (version, sections, read count, reference count) as much as at
// any byte.
std::string MutateHxi(std::string bytes, std::mt19937& random)
{
    const auto pick = [&](std::size_t n) { return n == 0 ? 0 : random() % n; };
    const std::vector<std::uint32_t> counts{0, 1, 2, 3, 7, 100, 0x7FFFFFFF, 0xFFFFFFFF, 0x10000};
    const auto put32 = [&](std::size_t at, std::uint32_t value) {
        if (at + 4 > bytes.size()) return;
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    switch (pick(9)) {
        case 0:
            if (!bytes.empty()) bytes[pick(bytes.size())] = static_cast<char>(random());
            break;
        case 1:
            bytes.resize(pick(bytes.size() + 1));
            break;
        case 2:
            bytes.insert(pick(bytes.size() + 1),
                         std::string(1 + pick(40), static_cast<char>(random())));
            break;
        case 3:
            put32(HxiReadCountOffset, counts[pick(counts.size())]);
            break;
        case 4:
            if (bytes.size() > HxiSectionsOffset)
                bytes[HxiSectionsOffset] = static_cast<char>(pick(16));
            break;
        case 5:
            put32(HxiVersionOffset, pick(2) ? 0x0003FFFF : 0x00040000 + pick(3));
            break;
        case 6:
            // The reserved bytes are skipped, whatever they hold.
            if (bytes.size() >= HxiHeaderSize)
                bytes[HxiReservedOffset + pick(HxiReservedSize)] = 'x';
            break;
        case 7:
            // A reference count anywhere a section could start.
            put32(HxiHeaderSize + pick(bytes.size()), counts[pick(counts.size())]);
            break;
        default:
            if (!bytes.empty()) bytes.erase(pick(bytes.size()), 1 + pick(8));
    }
    return bytes;
}

// What a saved copy of an accepted stream must hold: the bytes the loader
// consumed, with the reserved bytes as zeros; the header alone for 0 rows.
std::string ConsumedPart(const std::string& bytes, const HxiRawData& data)
{
    HxiHeader header{data.Version(), data.Sections(), data.ReadCount()};
    if (data.ReadCount() == 0) header.sections = 0;
    std::string expected =
        bytes.substr(0, HxiStreamSize(header, data.ReferenceData().entries.size()));
    for (std::size_t i = 0; i < HxiReservedSize; ++i)
        expected[HxiReservedOffset + i] = '\0';
    return expected;
}

struct FuzzCounts
{
    int accepted = 0;
    int refused = 0;
};

// Every mutated stream is refused with an error of ours, or loaded into
// columns of exactly the read count that save back to the bytes it was
// loaded from. Nothing may crash or read out of bounds either way.
void Fuzz(const ScratchDir& dir, std::uint32_t seed, int rounds, FuzzCounts& counts)
{
    std::mt19937 random{seed};
    const std::string path = dir / "f.hxi";
    const std::string saved = dir / "saved.hxi";
    for (int round = 0; round < rounds; ++round) {
        const std::uint32_t version = random() % 3 == 0 ? 0x00030000 : HxiCurrentVersion;
        std::string bytes = GoodStream(random, version, static_cast<std::uint16_t>(random() % 8),
                                       random() % 6, random() % 4);
        for (std::size_t changes = 1 + random() % 3; changes > 0; --changes)
            bytes = MutateHxi(std::move(bytes), random);
        WriteBgzf(path, bytes);
        ASSERT_FALSE(testing::Test::HasFatalFailure());

        HxiRawData data;
        try {
            LoadHxiFile(path, data);
        } catch (const std::runtime_error& e) {
            ++counts.refused;
            EXPECT_TRUE(std::string{e.what()}.starts_with("[hxbam] HXI index I/O ERROR: "))
                << e.what();
            continue;
        }
        ++counts.accepted;
        SCOPED_TRACE("round " + std::to_string(round));
        const std::uint32_t n = data.ReadCount();
        EXPECT_EQ(data.BasicData().fileOffset.size(), n == 0 ? 0 : n);
        EXPECT_EQ(data.MappedData().tId.size(), data.HasMappedData() && n ? n : 0);
        EXPECT_EQ(data.MappedData().nDelOps.size(),
                  data.HasMappedData() && n && HxiHasIndelOps(data.Version()) ? n : 0);
        EXPECT_EQ(data.BarcodeData().bc_qual.size(), data.HasBarcodeData() && n ? n : 0);
        SaveHxiFile(data, saved);
        EXPECT_EQ(RunCommand("gzip -dc '" + saved + "'"), ConsumedPart(bytes, data));
        if (testing::Test::HasFailure()) break;
    }
}

class HxiFileFuzz : public testing::Test
{
    QuietHtslib quiet_;
};

}  // namespace

TEST_F(HxiFileFuzz, MutatedStreamsAreRefusedOrSaveBackAsRead)
{
    const ScratchDir dir;
    FuzzCounts counts;
    Fuzz(dir, 20261215, 400, counts);
    // The corpus reaches both sides of the checks.
    EXPECT_GT(counts.accepted, 40);
    EXPECT_GT(counts.refused, 150);
}

TEST_F(HxiFileFuzz, DamagedCompressedBytesAreRefusedOrReadWhole)
{
    // The BGZF layer itself damaged: a flipped byte in a compressed block
    // must give an error of ours or a load whose columns are whole.
    const ScratchDir dir;
    std::mt19937 random{77};
    const std::string path = dir / "g.hxi";
    int refused = 0;
    for (int round = 0; round < 200; ++round) {
        WriteBgzf(path, GoodStream(random, HxiCurrentVersion, 7, 5, 3));
        std::string compressed = ReadFile(path);
        for (int flips = 1 + random() % 3; flips > 0; --flips)
            compressed[random() % compressed.size()] ^= static_cast<char>(1 + random() % 255);
        dir.Write("g.hxi", compressed);
        HxiRawData data;
        try {
            LoadHxiFile(path, data);
        } catch (const std::runtime_error& e) {
            ++refused;
            EXPECT_TRUE(std::string{e.what()}.starts_with("[hxbam] HXI index I/O ERROR: "))
                << e.what();
            continue;
        }
        EXPECT_EQ(data.BasicData().rgId.size(), data.ReadCount());
    }
    EXPECT_GT(refused, 100);
}
