/*
 * Packs 16-bit frame counts into one-byte codes and back, in steps that widen as the counts grow.
 * V1 looks both directions up in tables built at compile time, the encode table being derived from
 * the decode table, and the static Frames functions share that path. V2 computes each code from an
 * exponent and a mantissa, whose widths its constructor checks and turns into base_ and
 * maximumCode_. V1 rounds to the nearest count it can express, V2 rounds down, and both give
 * counts beyond their range the highest code.
 */
#include <hxcopper/data/FrameEncoder.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace Helvix {
namespace Data {
namespace {

// The V1 decode table: four groups of 64 codes with the steps 1, 2, 4 and 8,
// each group starting one step after the last value of the group before.
constexpr std::array<uint16_t, 256> MakeV1DecodeTable()
{
    std::array<uint16_t, 256> table{};
    int start = 0;
    for (int group = 0; group < 4; ++group) {
        const int step = 1 << group;
        for (int i = 0; i < 64; ++i)
            table[static_cast<std::size_t>(group * 64 + i)] =
                static_cast<uint16_t>(step * i + start);
        // The groups start at 0, 64, 192 and 448, so the last code stands for 448 + 63 * 8 = 952.
        start = table[static_cast<std::size_t>(group * 64 + 63)] + step;
    }
    return table;
}

constexpr std::array<uint16_t, 256> V1Decode = MakeV1DecodeTable();
// Ties the table to the constant that sizes the encode table and caps the counts.
static_assert(V1Decode[255] == V1FrameEncoder::HighestEncodableCount);

// Every count up to the highest gets the code whose value is nearest; at a
// tie, the higher one.
constexpr std::array<uint8_t, V1FrameEncoder::HighestEncodableCount + 1> MakeV1EncodeTable()
{
    std::array<uint8_t, V1FrameEncoder::HighestEncodableCount + 1> table{};
    for (std::size_t code = 0; code < 255; ++code) {
        const std::size_t low = V1Decode[code];
        const std::size_t high = V1Decode[code + 1];
        // Adjacent values leave no gap to split. The general path would go wrong here: mid rounds
        // down to low, and low would get the next code.
        if (high <= low + 1) {
            table[low] = static_cast<uint8_t>(code);
            continue;
        }
        // Between 444 and 448 mid is 446, so 445 goes down to code 191 and 446, the tie, up to
        // 192.
        const std::size_t mid = (low + high) / 2;
        for (std::size_t count = low; count < high; ++count)
            table[count] = static_cast<uint8_t>(count < mid ? code : code + 1);
    }
    // The loop fills only counts below high, so the last entry is set here.
    table[V1FrameEncoder::HighestEncodableCount] = 255;
    return table;
}

constexpr std::array<uint8_t, V1FrameEncoder::HighestEncodableCount + 1> V1Encode =
    MakeV1EncodeTable();
static_assert(V1Encode[0] == 0 && V1Encode[63] == 63 && V1Encode[64] == 64);
static_assert(V1Encode[65] == 65 && V1Encode[190] == 127 && V1Encode[191] == 128);
static_assert(V1Encode[445] == 191 && V1Encode[446] == 192);
static_assert(V1Encode[947] == 254 && V1Encode[948] == 255);

std::vector<uint8_t> EncodeV1(const std::vector<uint16_t>& counts)
{
    std::vector<uint8_t> codes;
    codes.reserve(counts.size());
    // Counts above 952 are cut to it, which also keeps the index within the table.
    for (const uint16_t count : counts)
        codes.push_back(V1Encode[std::min(count, V1FrameEncoder::HighestEncodableCount)]);
    return codes;
}

Frames DecodeV1(const std::vector<uint8_t>& codes)
{
    std::vector<uint16_t> counts;
    counts.reserve(codes.size());
    for (const uint8_t code : codes)
        counts.push_back(V1Decode[code]);
    return Frames{std::move(counts)};
}

}  // namespace

std::vector<uint8_t> Frames::Encode(const std::vector<uint16_t>& frames)
{
    return EncodeV1(frames);
}

Frames Frames::Decode(const std::vector<uint8_t>& codes) { return DecodeV1(codes); }

std::vector<uint8_t> V1FrameEncoder::Encode(const Frames& frames) const
{
    return EncodeV1(frames.Data());
}

Frames V1FrameEncoder::Decode(const std::vector<uint8_t>& codes) const { return DecodeV1(codes); }

V2FrameEncoder::V2FrameEncoder(int32_t exponentBits, int32_t mantissaBits)
    : exponentBits_{exponentBits}, mantissaBits_{mantissaBits}, base_{0}, maximumCode_{0}
{
    // The limit of 30 keeps the shift for base_ within int32_t.
    if (exponentBits < 0 || mantissaBits < 0 || exponentBits + mantissaBits > 30) {
        throw std::runtime_error(
            "[hxcopper] invalid frame encoding ERROR: exponent and mantissa bits must not be "
            "negative and may add up to at most 30, not " +
            std::to_string(exponentBits) + " and " + std::to_string(mantissaBits));
    }
    base_ = int32_t{1} << mantissaBits;
    // Codes are bytes, so 255 is the ceiling even when the bits would allow more; 2 exponent and 3
    // mantissa bits give 31.
    maximumCode_ = static_cast<uint8_t>(
        std::min((int64_t{1} << (exponentBits + mantissaBits)) - 1, int64_t{255}));
}

std::vector<uint8_t> V2FrameEncoder::Encode(const Frames& frames) const
{
    const std::vector<uint16_t>& counts = frames.Data();
    const auto base = static_cast<uint64_t>(base_);
    std::vector<uint8_t> codes;
    codes.reserve(counts.size());
    for (const uint16_t count : counts) {
        // floor(log2(count / base + 1)), exactly, without a floating-point
        // logarithm.
        const uint64_t exponent = static_cast<uint64_t>(std::bit_width(count / base + 1)) - 1;
        // With base 8, a count of 30 has exponent 2, as 30 / 8 + 1 = 4, and mantissa (30 - 8 * 3)
        // >> 2 = 1, so the code is 2 * 8 + 1 = 17. Decode turns 17 into 28, the lowest count of
        // that step.
        const uint64_t mantissa = (count - base * ((uint64_t{1} << exponent) - 1)) >> exponent;
        const uint64_t code = (exponent << mantissaBits_) | mantissa;
        // Saturates before the cast could drop high bits: with 31 as the maximum, a count of 200
        // comes to code 37 and gets 31.
        codes.push_back(static_cast<uint8_t>(std::min(code, uint64_t{maximumCode_})));
    }
    return codes;
}

Frames V2FrameEncoder::Decode(const std::vector<uint8_t>& codes) const
{
    const auto base = static_cast<uint64_t>(base_);
    std::vector<uint16_t> counts;
    counts.reserve(codes.size());
    for (const uint8_t code : codes) {
        if (code > maximumCode_) {
            throw std::runtime_error(
                "[hxcopper] invalid frame encoding ERROR: " + std::to_string(code) +
                " is out of range [0," + std::to_string(maximumCode_) + "]");
        }
        const uint64_t exponent = static_cast<uint64_t>(code) >> mantissaBits_;
        // base is a power of two, so base - 1 masks exactly the mantissa bits.
        const uint64_t mantissa = code & (base - 1);
        // base * (2^e - 1) + mantissa * 2^e, of which a count keeps the low
        // 16 bits. Unsigned arithmetic wraps modulo 2^64, which keeps those
        // bits exact even where the value itself would not fit (an exponent
        // of 64 or more contributes nothing to them beyond -base).
        const uint64_t power = exponent < 64 ? uint64_t{1} << exponent : 0;
        const uint64_t count = base * (power - 1) + mantissa * power;
        counts.push_back(static_cast<uint16_t>(count & 0xffff));
    }
    return Frames{std::move(counts)};
}

std::string V2FrameEncoder::Name() const
{
    return "CodecV2/" + std::to_string(exponentBits_) + "/" + std::to_string(mantissaBits_);
}

}  // namespace Data
}  // namespace Helvix
