/*
 * Checks the codecs that squeeze 16-bit frame counts into one-byte codes, the FrameEncoder that
 * wraps either codec, and the Frames container. A code has an exponent e in its upper bits and a
 * mantissa m in its lower bits, and stands for base * (2^e - 1) + m * 2^e, where base is 2 to the
 * number of mantissa bits. Encoding loses detail: V1 rounds to the nearest value while V2 rounds
 * down. Results are compared with spot values, with a search over all codes and with
 * floating-point formulas.
 */
#include "ErrorText.h"

#include <hxcopper/data/FrameEncoder.h>
#include <hxcopper/data/Frames.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace Helvix::Data;
using Helvix::Testing::ErrorText;

namespace {

uint16_t DecodeOne(const FrameEncoder& codec, uint8_t code)
{
    return codec.Decode({code}).Data()[0];
}
uint8_t EncodeOne(const FrameEncoder& codec, uint16_t count)
{
    return codec.Encode(Frames{{count}})[0];
}

// The V2 formulas as written, in floating point, for the codecs whose
// values stay small enough to be exact there.
uint16_t V2DecodeByFormula(int exponentBits, int mantissaBits, uint8_t code)
{
    (void)exponentBits;
    // With 6 mantissa bits, code 255 splits into e = 3 and m = 63, which gives 64 * 7 + 63 * 8 =
    // 952.
    const int base = 1 << mantissaBits;
    const int e = code >> mantissaBits;
    const int m = code & (base - 1);
    return static_cast<uint16_t>(
        static_cast<int64_t>(base * (std::pow(2.0, e) - 1) + m * std::pow(2.0, e)) & 0xffff);
}

uint8_t V2EncodeByFormula(int exponentBits, int mantissaBits, uint16_t count)
{
    const int64_t base = int64_t{1} << mantissaBits;
    // Finds the exponent whose range holds the count. With 2/5 and count 480, 480 / 32 + 1 = 16
    // gives x = 4; the mantissa is (480 - 32 * 15) >> 4 = 0, so the code is 4 << 5 = 128. The
    // shift drops the remainder, which is the rounding down.
    const auto x = static_cast<int64_t>(std::log2(static_cast<double>(count / base + 1)));
    const int64_t mantissa = (count - base * ((int64_t{1} << x) - 1)) >> x;
    const int64_t code = (x << mantissaBits) | mantissa;
    // Counts past the top of the range get the highest code. For 2/5 that is 127, so the 128
    // worked out for 480 becomes 127.
    const int64_t maximum =
        std::min((int64_t{1} << (exponentBits + mantissaBits)) - 1, int64_t{255});
    return static_cast<uint8_t>(std::min(code, maximum));
}

}  // namespace

TEST(V1FrameEncoder, DecodesSpotValues)
{
    const FrameEncoder v1{V1FrameEncoder{}};
    // The pairs sit on both sides of each change of exponent, where the distance between
    // neighbouring values doubles: 1 up to code 64, then 2, 4 and 8.
    const std::vector<std::pair<uint8_t, uint16_t>> cases{
        {0, 0},     {63, 63},   {64, 64},   {65, 66},   {127, 190},
        {128, 192}, {191, 444}, {192, 448}, {255, 952},
    };
    for (const auto& [code, count] : cases)
        EXPECT_EQ(DecodeOne(v1, code), count) << int{code};
}

TEST(V1FrameEncoder, EncodesToTheNearestValueTheHigherAtATie)
{
    const FrameEncoder v1{V1FrameEncoder{}};
    // 65 lies halfway between 64 and 66 and takes the higher code. 445 is nearer to 444 than to
    // 448, while 446 is halfway and goes up. 948 is halfway between 944 and 952; anything above
    // 952 stays at code 255.
    const std::vector<std::pair<uint16_t, uint8_t>> cases{
        {0, 0},     {65, 65},   {190, 127}, {191, 128}, {445, 191},   {446, 192},
        {947, 254}, {948, 255}, {952, 255}, {953, 255}, {65535, 255},
    };
    for (const auto& [count, code] : cases)
        EXPECT_EQ(EncodeOne(v1, count), code) << count;

    // Against a search over the decode table for every count in range.
    for (uint32_t count = 0; count <= 952; ++count) {
        int best = 0;
        for (int code = 0; code < 256; ++code) {
            const int distance =
                std::abs(DecodeOne(v1, static_cast<uint8_t>(code)) - static_cast<int>(count));
            const int bestDistance =
                std::abs(DecodeOne(v1, static_cast<uint8_t>(best)) - static_cast<int>(count));
            // Values grow with the code, so letting an equal distance replace the best makes the
            // higher code win a tie.
            if (distance <= bestDistance) best = code;
        }
        ASSERT_EQ(EncodeOne(v1, static_cast<uint16_t>(count)), best) << count;
    }
}

TEST(V1FrameEncoder, EveryCodeRoundTrips)
{
    std::vector<uint8_t> codes;
    for (int code = 0; code < 256; ++code)
        codes.push_back(static_cast<uint8_t>(code));
    // No codec is passed here. The codes have to come back through the member Encode, the static
    // Encode and V1FrameEncoder itself, which works because each code stands for a different value
    // that needs no rounding.
    const Frames decoded = Frames::Decode(codes);
    EXPECT_EQ(decoded.Encode(), codes);
    EXPECT_EQ(Frames::Encode(decoded.Data()), codes);
    EXPECT_EQ(V1FrameEncoder{}.Encode(decoded), codes);
}

TEST(V2FrameEncoder, TwoSixDecodesLikeV1ButTruncatesWhenEncoding)
{
    const FrameEncoder v2{V2FrameEncoder{2, 6}};
    const FrameEncoder v1{V1FrameEncoder{}};
    EXPECT_EQ(V2FrameEncoder(2, 6).MaximumCode(), 255);
    for (int code = 0; code < 256; ++code)
        EXPECT_EQ(DecodeOne(v2, static_cast<uint8_t>(code)),
                  DecodeOne(v1, static_cast<uint8_t>(code)))
            << code;
    // The same count gives different codes: 65 is cut down to 64 by V2 but rounded up to 66, code
    // 65, by V1. The two agree when decoding and must not be swapped when encoding.
    EXPECT_EQ(EncodeOne(v2, 65), 64);
    EXPECT_EQ(DecodeOne(v2, 64), 64);
    EXPECT_EQ(EncodeOne(v1, 65), 65);
    // 952 is the largest value a code stands for. 960 would be the first with exponent 4, code
    // 256, and is held at 255.
    for (const uint16_t count : {952, 960, 65535})
        EXPECT_EQ(EncodeOne(v2, count), 255) << count;
}

TEST(V2FrameEncoder, TwoFiveHasMaximumCode127)
{
    const V2FrameEncoder codec{2, 5};
    EXPECT_EQ(codec.MaximumCode(), 127);
    EXPECT_EQ(codec.Encode(Frames{{480}}), std::vector<uint8_t>{127});
    // The highest code has e = 3 and m = 31: 32 * 7 + 31 * 8 = 472.
    EXPECT_EQ(codec.Decode({127}).Data(), std::vector<uint16_t>{472});
    // Seven bits are in use, so 128 is the first code out of range. One such code fails the whole
    // call, although its neighbours are valid.
    EXPECT_EQ(ErrorText([&] {
                  codec.Decode({1, 128, 2});
              }),
              "[hxcopper] invalid frame encoding ERROR: 128 is out of range [0,127]");
}

TEST(V2FrameEncoder, AgreesWithTheFormulasForEveryCountAndCode)
{
    // Includes the extremes: 0/8 has no exponent and counts in steps of one, while 8/0 and 5/0
    // have no mantissa and stand for 2^e - 1.
    for (const auto& [e, m] : std::vector<std::pair<int, int>>{
             {2, 6}, {2, 5}, {3, 5}, {4, 4}, {1, 7}, {3, 3}, {0, 8}, {8, 0}, {5, 0}}) {
        const V2FrameEncoder codec{e, m};
        SCOPED_TRACE(codec.Name());
        // Every count is tried up to 2048, where the steps are fine, and every 97th after that.
        // The counter has 32 bits because a 16-bit one could not go past 65535 to end the loop.
        for (uint32_t count = 0; count <= 65535; count += (count < 2048 ? 1 : 97))
            ASSERT_EQ(codec.Encode(Frames{{static_cast<uint16_t>(count)}})[0],
                      V2EncodeByFormula(e, m, static_cast<uint16_t>(count)))
                << count;
        for (int code = 0; code <= codec.MaximumCode(); ++code) {
            // Beyond 2^53 the floating-point formula is no longer exact.
            if ((code >> m) + m > 50) continue;
            ASSERT_EQ(codec.Decode({static_cast<uint8_t>(code)}).Data()[0],
                      V2DecodeByFormula(e, m, static_cast<uint8_t>(code)))
                << code;
        }
    }
}

TEST(V2FrameEncoder, DecodedValuesEncodeBackToTheirCodes)
{
    // These codecs decode to at most 8032 (3/5, code 255), so nothing is cut to 16 bits. Each
    // decoded value is the lowest count of its step, so rounding down returns the same code.
    for (const auto& [e, m] : std::vector<std::pair<int, int>>{{2, 6}, {2, 5}, {3, 5}, {1, 7}}) {
        const V2FrameEncoder codec{e, m};
        for (int code = 0; code <= codec.MaximumCode(); ++code) {
            const Frames decoded = codec.Decode({static_cast<uint8_t>(code)});
            EXPECT_EQ(codec.Encode(decoded)[0], code) << codec.Name() << " " << code;
        }
    }
}

// Values too large for 16 bits are reduced modulo 65536 and not capped: 1015792 comes out as 32752
// and -1 as 65535. With such codecs a higher code can therefore decode to a smaller count, and the
// codes need not survive a round trip.
TEST(V2FrameEncoder, LargeExponentsKeepTheLow16Bits)
{
    // 4/4: exponent 15, base 16: 16 * 32767 + 15 * 32768 = 1015792.
    EXPECT_EQ(V2FrameEncoder(4, 4).Decode({255}).Data()[0], 1015792 % 65536);
    // 8/0: an exponent of 255 shifts every bit of base * 2^e out.
    EXPECT_EQ(V2FrameEncoder(8, 0).Decode({255}).Data()[0], static_cast<uint16_t>(-1));
}

TEST(V2FrameEncoder, RefusesBitCountsThatDescribeNoCodec)
{
    // A negative count is refused even if the sum would be fine, and 16 + 15 and 0 + 31 are one
    // over the limit of 30.
    for (const auto& bits : std::vector<std::pair<int, int>>{{-1, 6}, {2, -6}, {16, 15}, {0, 31}}) {
        const int e = bits.first;
        const int m = bits.second;
        EXPECT_EQ(ErrorText([&] {
                      V2FrameEncoder{e, m};
                  }),
                  "[hxcopper] invalid frame encoding ERROR: exponent and mantissa bits must not "
                  "be negative and may add up to at most 30, not " +
                      std::to_string(e) + " and " + std::to_string(m));
    }
    // 30 bits are accepted, but a code is one byte, so the maximum stays at 255.
    EXPECT_EQ(V2FrameEncoder(15, 15).MaximumCode(), 255);
}

TEST(FrameEncoder, NamesItsCodec)
{
    EXPECT_EQ(FrameEncoder{V1FrameEncoder{}}.Name(), "CodecV1");
    EXPECT_EQ(FrameEncoder(V2FrameEncoder{2, 6}).Name(), "CodecV2/2/6");
    EXPECT_EQ(FrameEncoder(V2FrameEncoder{3, 5}).Name(), "CodecV2/3/5");
}

TEST(FrameEncoder, EmptyInputGivesEmptyOutput)
{
    for (const FrameEncoder& codec :
         {FrameEncoder{V1FrameEncoder{}}, FrameEncoder{V2FrameEncoder{2, 5}}}) {
        EXPECT_TRUE(codec.Encode(Frames{}).empty());
        EXPECT_TRUE(codec.Decode({}).Data().empty());
    }
    EXPECT_TRUE(Frames::Encode({}).empty());
    EXPECT_TRUE(Frames::Decode({}).Data().empty());
}

TEST(FrameEncoder, CopiesOwnTheirCodec)
{
    // Held in an optional so that the original can be destroyed while its copies are still in use.
    std::optional<FrameEncoder> source{V2FrameEncoder{2, 5}};
    FrameEncoder copy{*source};
    FrameEncoder assigned{V1FrameEncoder{}};
    // The assignment also changes the kind of codec held, from V1 to V2.
    assigned = *source;
    // From here on a copy that merely pointed at the original's codec would be left dangling.
    source.reset();
    EXPECT_EQ(copy.Name(), "CodecV2/2/5");
    EXPECT_EQ(assigned.Name(), "CodecV2/2/5");
    EXPECT_EQ(copy.Decode({127}).Data()[0], 472);

    FrameEncoder moved{std::move(copy)};
    EXPECT_EQ(moved.Name(), "CodecV2/2/5");
    copy = moved;  // a moved-from encoder can be assigned to
    EXPECT_EQ(copy.Name(), "CodecV2/2/5");
}

TEST(Frames, PrintsComparesAndHoldsItsCounts)
{
    std::ostringstream out;
    out << Frames{{1, 2, 3}} << " " << Frames{};
    EXPECT_EQ(out.str(), "Frames(1, 2, 3) Frames()");
    EXPECT_NE(Frames({1, 2}), Frames({1, 2, 3}));
    EXPECT_EQ(Frames({1, 2}), Frames({1, 2}));
    Frames frames;
    // SetData returns the object itself and Data gives access to the stored vector, so the 6 lands
    // in frames and not in a copy.
    frames.SetData({4, 5}).Data().push_back(6);
    EXPECT_EQ(frames.Data(), (std::vector<uint16_t>{4, 5, 6}));
}
