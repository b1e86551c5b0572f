/*
 * Checks byte swapping and the storing, loading and in-place conversion of little-endian values.
 * The host's byte order is a template argument, so the tests can ask for the order this machine
 * does not have and compare the outcome with a byte image built by hand. Stored gives the bytes
 * that the code under test writes, and InHostOrder gives an image made with memcpy and swaps.
 */
#include <hxcopper/utility/LittleEndian.h>

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <utility>
#include <vector>

using namespace Helvix::Utility;

namespace {

using Bytes8 = std::array<unsigned char, 8>;

// Both host orders are run on whatever machine runs the tests: the
// big-endian branch is the one that would otherwise never run here.
template <std::endian Host, typename T>
Bytes8 Stored(T value)
{
    Bytes8 bytes{};
    // The filler marks bytes that were not written: storing a value of two bytes must leave the
    // other six at 0xEE, so a write that runs too far fails the comparison.
    bytes.fill(0xEE);
    StoreLittleEndian<T, Host>(bytes.data(), value);
    return bytes;
}

// What a value of the host's own order looks like in memory on that host.
template <std::endian Host, typename T>
Bytes8 InHostOrder(T value)
{
    Bytes8 bytes{};
    bytes.fill(0xEE);
    std::memcpy(bytes.data(), &value, sizeof(T));
    if constexpr (Host != std::endian::native) {
        // Mirrors only the bytes of the value: with four bytes, 0 trades with 3 and 1 with 2, and
        // the filler behind them stays. A single byte gives no round at all.
        for (std::size_t i = 0; i < sizeof(T) / 2; ++i)
            std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
    }
    return bytes;
}

}  // namespace

TEST(LittleEndian, ByteSwappedReversesTheBytesOfEveryWidth)
{
    EXPECT_EQ(ByteSwapped(std::uint8_t{0xAB}), 0xAB);
    EXPECT_EQ(ByteSwapped(std::uint16_t{0x1234}), 0x3412);
    // -2 is 0xFFFE in 16 bits, so the swap gives 0xFEFF; the sign bit moves like any other bit.
    EXPECT_EQ(ByteSwapped(std::int16_t{-2}), std::int16_t(0xFEFF));
    EXPECT_EQ(ByteSwapped(std::uint32_t{0x12345678}), 0x78563412u);
    EXPECT_EQ(ByteSwapped(std::int32_t{1}), std::int32_t(0x01000000));
    EXPECT_EQ(ByteSwapped(std::uint64_t{0x0102030405060708}), 0x0807060504030201u);
    EXPECT_EQ(ByteSwapped(std::int64_t{-1}), -1);
    EXPECT_EQ(ByteSwapped(std::bit_cast<float>(0x3F800000u)), std::bit_cast<float>(0x0000803Fu));
    // 1.0 has the bits 0x3FF0000000000000, whose two nonzero bytes end up lowest as 0xF03F.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(ByteSwapped(1.0)), 0x000000000000F03Fu);
    // Twice is the identity, also for a float whose swap is a NaN pattern.
    const float odd = std::bit_cast<float>(0x7FC00001u);
    // Compared as integers because the pattern is a NaN, and a NaN never equals itself.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(ByteSwapped(ByteSwapped(odd))), 0x7FC00001u);
    // Also requires that the swap can be evaluated at compile time.
    static_assert(ByteSwapped(std::uint32_t{0xAABBCCDD}) == 0xDDCCBBAAu);
}

TEST(LittleEndian, StoresLeastSignificantByteFirst)
{
    const Bytes8 u16{0x34, 0x12, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    const Bytes8 u32{0x78, 0x56, 0x34, 0x12, 0xEE, 0xEE, 0xEE, 0xEE};
    const Bytes8 i32{0xFF, 0xFF, 0xFF, 0xFF, 0xEE, 0xEE, 0xEE, 0xEE};
    const Bytes8 u64{0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
    const Bytes8 f32{0x00, 0x00, 0x80, 0x3F, 0xEE, 0xEE, 0xEE, 0xEE};  // 1.0f
    const Bytes8 u8{0x9A, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};

    EXPECT_EQ(Stored<std::endian::native>(std::uint16_t{0x1234}), u16);
    EXPECT_EQ(Stored<std::endian::native>(std::uint32_t{0x12345678}), u32);
    EXPECT_EQ(Stored<std::endian::native>(std::int32_t{-1}), i32);
    EXPECT_EQ(Stored<std::endian::native>(std::uint64_t{0x0102030405060708}), u64);
    EXPECT_EQ(Stored<std::endian::native>(1.0f), f32);
    // One byte is never swapped, whatever the host.
    EXPECT_EQ(Stored<std::endian::big>(std::uint8_t{0x9A}), u8);
    EXPECT_EQ(Stored<std::endian::little>(std::uint8_t{0x9A}), u8);
}

TEST(LittleEndian, BigEndianHostSwapsEveryMultiByteValue)
{
    // Seen from this machine, a big-endian host holds 0x1234 as the bytes
    // 12 34; storing it little-endian must give 34 12, that is the native
    // value's bytes reversed.
    static_assert(std::endian::native == std::endian::little ||
                  std::endian::native == std::endian::big);
    // The byte order this machine does not have, whichever that is.
    constexpr std::endian other =
        std::endian::native == std::endian::little ? std::endian::big : std::endian::little;
    const std::uint32_t value = 0x12345678;
    Bytes8 bytes{};
    bytes.fill(0xEE);
    StoreLittleEndian<std::uint32_t, other>(bytes.data(), value);
    // On a little-endian machine the stored bytes are 12 34 56 78, the reverse of its native 78 56
    // 34 12.
    EXPECT_EQ(bytes, InHostOrder<other>(std::uint32_t{0x12345678}));
    // Loading has to assume the same host order as storing, since the two swaps cancel out.
    EXPECT_EQ((LoadLittleEndian<std::uint32_t, other>(bytes.data())), value);

    const std::int16_t small = -300;
    StoreLittleEndian<std::int16_t, other>(bytes.data(), small);
    EXPECT_EQ((LoadLittleEndian<std::int16_t, other>(bytes.data())), small);
    // The value is about 8.09 billion, more than 32 bits hold, so losing the upper half would
    // show.
    const std::int64_t offset = (std::int64_t{123456} << 16) | 789;
    StoreLittleEndian<std::int64_t, other>(bytes.data(), offset);
    EXPECT_EQ((LoadLittleEndian<std::int64_t, other>(bytes.data())), offset);
    // No new filler is needed before this comparison, as an eight-byte value overwrites the whole
    // array.
    EXPECT_EQ(bytes, InHostOrder<other>(offset));
}

TEST(LittleEndian, LoadsFromUnalignedBytes)
{
    // The values start at offsets 1, 5 and 7, none of them a multiple of the value's size, and the
    // last one ends on the final byte of the array.
    const std::array<unsigned char, 11> bytes{0x00, 0x78, 0x56, 0x34, 0x12, 0xFF,
                                              0xFE, 0x01, 0x00, 0x00, 0x80};
    EXPECT_EQ(LoadLittleEndian<std::uint32_t>(bytes.data() + 1), 0x12345678u);
    // The bytes FF FE read as 0xFEFF, which is -257 in 16 signed bits.
    EXPECT_EQ(LoadLittleEndian<std::int16_t>(bytes.data() + 5), -257);
    EXPECT_EQ(LoadLittleEndian<std::int32_t>(bytes.data() + 7),
              std::numeric_limits<std::int32_t>::min() + 1);
    EXPECT_EQ((LoadLittleEndian<std::uint32_t, std::endian::little>(bytes.data() + 1)),
              0x12345678u);
    // Asking for a big-endian host on a little-endian machine swaps the native reading 0x12345678
    // into 0x78563412.
    EXPECT_EQ((LoadLittleEndian<std::uint32_t, std::endian::big>(bytes.data() + 1)),
              std::endian::native == std::endian::little ? 0x78563412u : 0x12345678u);
}

TEST(LittleEndian, ArraysSwapInPlaceOnlyForABigEndianHost)
{
    std::vector<std::uint32_t> values{0x11223344, 0xAABBCCDD, 0};
    ToFromLittleEndianInPlace<std::uint32_t, std::endian::little>(std::span{values});
    EXPECT_EQ(values, (std::vector<std::uint32_t>{0x11223344, 0xAABBCCDD, 0}));
    // Each element is reversed within itself; the order of the elements does not change.
    ToFromLittleEndianInPlace<std::uint32_t, std::endian::big>(std::span{values});
    EXPECT_EQ(values, (std::vector<std::uint32_t>{0x44332211, 0xDDCCBBAA, 0}));

    std::vector<std::int8_t> bytes{1, -1, 3};
    ToFromLittleEndianInPlace<std::int8_t, std::endian::big>(std::span{bytes});
    EXPECT_EQ(bytes, (std::vector<std::int8_t>{1, -1, 3}));

    std::vector<float> quals{0.5f, 0.99f};
    ToFromLittleEndianInPlace<float, std::endian::big>(std::span{quals});
    // A swapped float is no longer a meaningful number, so its bits are compared until the second
    // call swaps them back.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(quals[0]),
              ByteSwapped(std::bit_cast<std::uint32_t>(0.5f)));
    ToFromLittleEndianInPlace<float, std::endian::big>(std::span{quals});
    EXPECT_EQ(quals, (std::vector<float>{0.5f, 0.99f}));

    std::vector<std::int64_t> offsets{1, -2};
    ToFromLittleEndianInPlace<std::int64_t, std::endian::big>(std::span{offsets});
    // The lowest byte, 01, becomes the highest, which is 1 shifted left by 56 bits.
    EXPECT_EQ(offsets[0], std::int64_t{1} << 56);
}
