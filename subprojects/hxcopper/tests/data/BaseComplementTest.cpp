/*
 * Checks the complement of single bases and the in-place reverse complement of a string, including
 * bad and empty input.
 */
#include "ErrorText.h"

#include <hxcopper/data/BaseComplement.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace Helvix::Data;
using Helvix::Testing::ErrorText;

TEST(BaseComplement, IupacPairsUpperCaseAndMarks)
{
    // from and to are paired by index. T and U both give A, and A gives T, so complementing twice
    // does not bring back a U.
    const std::string from{"ACGTURYKMBVDHSWNacgturykmbvdhswn-*="};
    const std::string to{"TGCAAYRMKVBHDSWNTGCAAYRMKVBHDSWN-*="};
    for (std::size_t i = 0; i < from.size(); ++i)
        EXPECT_EQ(IupacComplement(from[i]), to[i]) << from[i];
    for (const char bad : {'X', 'E', '.', ' '}) {
        EXPECT_EQ(ErrorText<std::invalid_argument>([&] { (void)IupacComplement(bad); }),
                  std::string{bad} + " is an invalid base!");
    }
}

TEST(BaseComplement, ReverseComplementInPlace)
{
    std::string bases{"AACGtn-"};
    ReverseComplement(bases);
    EXPECT_EQ(bases, "-NACGTT");
    std::string none;
    ReverseComplement(none);
    EXPECT_EQ(none, "");
}
