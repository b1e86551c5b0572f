#include "io/tables/TableNumbers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

namespace Helvix {
namespace Transcript {
namespace {

std::string Printf(float value)
{
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(value));
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::string Fixed(float value)
{
    std::string out = "x";
    AppendFixed(out, value);
    return out.substr(1);
}

// Every float the tables may print comes out as the C library's "%f" of
// it: special values, signed zeros, the extremes, values at a rounding tie
// of the sixth place, and a sample of every bit pattern.
TEST(TableNumbers, AppendFixedPrintsWhatPrintfPrints)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const float value :
         {0.0f,       -0.0f,      1.0f,    -1.0f,
          0.5f,       1e-7f,      5e-7f,   -5e-7f,
          0.0000005f, 0.1234565f, 2.5e-6f, 123456.789f,
          FLT_MAX,    -FLT_MAX,   FLT_MIN, std::numeric_limits<float>::denorm_min(),
          inf,        -inf,       nan,     -nan}) {
        EXPECT_EQ(Fixed(value), Printf(value)) << value;
    }
    std::mt19937 random{20261215};
    for (int i = 0; i < 200000; ++i) {
        const auto value = std::bit_cast<float>(static_cast<uint32_t>(random()));
        ASSERT_EQ(Fixed(value), Printf(value)) << std::bit_cast<uint32_t>(value);
    }
    // Values of the size the tables hold (percentages, TPMs, ratios).
    std::uniform_real_distribution<float> plain{-1000.0f, 1000.0f};
    for (int i = 0; i < 200000; ++i) {
        const float value = plain(random);
        ASSERT_EQ(Fixed(value), Printf(value)) << value;
    }
}

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
