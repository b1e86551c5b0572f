/*
 * Checks the small value types that travel with a read: base qualities, read accuracy and the four
 * channel signal-to-noise values. Numbers beyond the quality range are limited silently, while
 * FASTQ text outside its range is refused with an error that gives the character's code.
 */
#include "ErrorText.h"

#include <hxcopper/data/QualityValues.h>
#include <hxcopper/data/ReadAccuracy.h>
#include <hxcopper/data/SNR.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

using namespace Helvix::Data;
using Helvix::Testing::ErrorText;

TEST(QualityValue, LimitsTo93)
{
    EXPECT_EQ(QualityValue{93}, 93);
    EXPECT_EQ(QualityValue{94}, 93);
    EXPECT_EQ(QualityValue{255}, 93);
    // FASTQ text is the value plus 33, so 0 to 93 covers the printable characters from ! (33) to ~
    // (126).
    EXPECT_EQ(QualityValue{0}.Fastq(), '!');
    EXPECT_EQ(QualityValue{93}.Fastq(), '~');
    EXPECT_EQ(QualityValue::FromFastq('!'), 0);
    EXPECT_EQ(QualityValue::FromFastq('~'), 93);
}

TEST(QualityValue, RefusesCharactersOutsideFastq)
{
    // Where char is signed the last two are negative; the cast to unsigned char makes the expected
    // codes 128 and 255.
    for (const char c : {' ', '\t', '\0', '\x7f', '\x80', '\xff'}) {
        EXPECT_EQ(ErrorText([&] { QualityValue::FromFastq(c); }),
                  "[hxcopper] quality value ERROR: FASTQ quality character outside '!' to '~', "
                  "code " +
                      std::to_string(static_cast<unsigned char>(c)));
    }
}

TEST(QualityValues, FastqTextBothWays)
{
    const QualityValues values{0, 40, 93};
    EXPECT_EQ(values.Fastq(), "!I~");
    // Blanks around the text are trimmed before decoding, so text of blanks alone gives no
    // qualities.
    EXPECT_EQ(QualityValues::FromFastq("  !I~\n"), values);
    EXPECT_TRUE(values == "!I~");
    EXPECT_FALSE(values == "!I");
    EXPECT_TRUE(QualityValues::FromFastq(" \t ").empty());
    EXPECT_EQ(QualityValues(std::vector<std::uint8_t>{100, 7}), (QualityValues{93, 7}));
    // Blanks inside the text are no qualities.
    EXPECT_EQ(ErrorText([] { QualityValues::FromFastq("!! I"); }),
              "[hxcopper] quality value ERROR: FASTQ quality character outside '!' to '~', code "
              "32");
    std::ostringstream out;
    out << values;
    EXPECT_EQ(out.str(), "QualityValues(Fastq=!I~)");
}

TEST(QualityValues, MoveLeavesTheSourceEmpty)
{
    QualityValues source{1, 2, 3};
    QualityValues target{std::move(source)};
    EXPECT_EQ(target.size(), 3U);
    EXPECT_TRUE(source.empty());
    // Gives the source a value again, so that move assignment is checked as well as move
    // construction.
    source = QualityValues{4};
    target = std::move(source);
    EXPECT_EQ(target.Fastq(), "%");
    EXPECT_TRUE(source.empty());
}

TEST(ReadAccuracy, KeepsUnsetAndLimitsTheRest)
{
    // Exactly -1 marks an unset accuracy and is kept; another negative value such as -0.5 is
    // raised to 0.
    EXPECT_EQ(ReadAccuracy{-1.0F}.Value(), -1.0F);
    EXPECT_EQ(ReadAccuracy{-0.5F}.Value(), 0.0F);
    EXPECT_EQ(ReadAccuracy{1.5F}.Value(), 1.0F);
    EXPECT_EQ(ReadAccuracy{0.25F}.Value(), 0.25F);
    // NaN passes through the limits and never equals itself, hence isnan instead of a comparison.
    EXPECT_TRUE(std::isnan(ReadAccuracy{std::numeric_limits<float>::quiet_NaN()}.Value()));
}

TEST(SNR, PrintsAndListsItsChannels)
{
    const SNR snr{1.5F, 2.0F, 3.25F, 4.0F};
    std::ostringstream out;
    out << snr;
    EXPECT_EQ(out.str(), "SNR(A=1.5, C=2, G=3.25, T=4)");
    EXPECT_EQ(static_cast<std::vector<float>>(snr), (std::vector<float>{1.5F, 2.0F, 3.25F, 4.0F}));
}
