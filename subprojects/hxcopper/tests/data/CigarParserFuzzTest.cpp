#include <hxcopper/data/Cigar.h>

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>

using namespace Helvix::Data;

// A fixed corpus of random texts over CIGAR letters, digits and junk: the
// parser either refuses a text with its error or reads it into operations
// whose text reads back to the same operations. Runs under the sanitizers
// in the debug build, where an overflow or a read past the text fails.
TEST(CigarParserFuzz, ReadsOrRefusesEveryText)
{
    static const std::string alphabet{"0123456789=XIDNSHPMB?m \x01\xff", 24};
    std::mt19937 random{2026};
    int parsed = 0;
    for (int round = 0; round < 100000; ++round) {
        std::string text(random() % 24, '0');
        for (auto& c : text) {
            // Digits most of the time, so long lengths come up often.
            c = (random() % 3 != 0) ? static_cast<char>('0' + random() % 10)
                                    : alphabet[random() % alphabet.size()];
        }
        try {
            const auto cigar = Cigar::FromString(text);
            const auto again = Cigar::FromString(cigar.ToString());
            ASSERT_EQ(again, cigar) << text;
            for (const auto& op : cigar) {
                ASSERT_LE(op.Length(), CigarOperation::MaxLength);
            }
            ++parsed;
        } catch (const std::runtime_error& e) {
            ASSERT_EQ(std::string{e.what()}.rfind("[hxcopper] CIGAR", 0), 0U) << e.what();
        }
    }
    EXPECT_GT(parsed, 100);
}
