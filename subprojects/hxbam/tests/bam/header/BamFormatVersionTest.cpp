/*
 * Checks how version text becomes three numbers, how those print and compare, and which text is
 * refused. Error messages are compared whole, so any rewording in the library fails here.
 */
#include "ErrorText.h"

#include <hxbam/bam/header/BamFormatVersion.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace Helvix::BAM;
using Helvix::Testing::ErrorText;

TEST(BamFormatVersion, ParsesOneToThreePartsAndIgnoresTheRest)
{
    // Missing parts become zero and a fourth is dropped. A part may have leading blanks or
    // trailing letters: " 4. 2" gives 4.2.0 and "5x" gives 5.0.0.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"5", "5.0.0"},  {"5.1", "5.1.0"},   {"5.0.0.7", "5.0.0"}, {"3.0.1.", "3.0.1"},
        {"5x", "5.0.0"}, {" 4. 2", "4.2.0"}, {"3.0.1", "3.0.1"},   {"10.20.30", "10.20.30"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(BamFormatVersion{text}.ToString(), expected) << text;
    std::ostringstream out;
    out << BamFormatVersion{"3.1"};
    EXPECT_EQ(out.str(), "3.1.0");
}

TEST(BamFormatVersion, RefusesWhatIsNoVersion)
{
    // An empty part between dots is refused, though a trailing dot is not. Negative parts get a
    // shorter message that does not quote the text.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"",
         "[hxbam] version string parsing ERROR: failed to parse:\n  version: \n  reason: "
         "[hxbam] version string parsing ERROR: empty string"},
        {"5..1",
         "[hxbam] version string parsing ERROR: failed to parse:\n  version: 5..1\n  "
         "reason: not a number"},
        {"x.1",
         "[hxbam] version string parsing ERROR: failed to parse:\n  version: x.1\n  "
         "reason: not a number"},
        {"3.99999999999",
         "[hxbam] version string parsing ERROR: failed to parse:\n  version: "
         "3.99999999999\n  reason: out of range"},
        {"-1.0.0", "[hxbam] version string ERROR: cannot contain negative numbers"},
        {"3.-2", "[hxbam] version string ERROR: cannot contain negative numbers"},
    };
    for (const auto& [text, message] : cases)
        EXPECT_EQ(ErrorText([&] { BamFormatVersion{text}; }), message) << text;
}

TEST(BamFormatVersion, ComparesNumbersAsNumbers)
{
    EXPECT_LT(BamFormatVersion{"3.0.0"}, BamFormatVersion{"3.0.1"});
    // The minimum is not below itself, so 3.0.1 passes a less-than check against it.
    EXPECT_FALSE(BamFormatVersion{"3.0.1"} < BamFormatVersion::Minimum);
    // Compared as text, 10.0.0 would sort before 9.9.9, because '1' precedes '9'.
    EXPECT_GT(BamFormatVersion{"10.0.0"}, BamFormatVersion{"9.9.9"});
    EXPECT_GT(BamFormatVersion{"4"}, BamFormatVersion::Minimum);
    EXPECT_EQ(BamFormatVersion{"5"}, BamFormatVersion::Current);
    EXPECT_EQ(BamFormatVersion::Current.ToString(), "5.0.0");
    EXPECT_EQ(BamFormatVersion::Minimum.ToString(), "3.0.1");
    EXPECT_EQ(BamFormatVersion().ToString(), "0.0.0");
    // Unlike the text constructor, the one taking three numbers accepts a negative part.
    EXPECT_EQ(BamFormatVersion(-1, 2, 3).ToString(), "-1.2.3");
}
