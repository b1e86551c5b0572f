#include "classify/GeneKeyCounts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Helvix {
namespace Transcript {
namespace {

TEST(GeneKeyCounts, ClassesByCountAndFullSpliceMatch)
{
    GeneKeyCounts counts;
    counts.Add("ALONE", true);
    for (int i = 0; i < 3; ++i)
        counts.Add("THREE", false);
    counts.Add("TWO", false);
    counts.Add("TWO", true);  // also sets the first one's class
    counts.Add("GENE2_TWO", false);

    const std::vector<std::pair<std::string, std::optional<FsmClass>>> expected{
        {"ALONE", FsmClass::A},
        {"THREE", FsmClass::B},
        {"TWO", FsmClass::C},
        {"GENE2_TWO", FsmClass::A},
        {"NEVER", std::nullopt}};
    for (const auto& [key, fsmClass] : expected)
        EXPECT_EQ(counts.Find(key), fsmClass) << key;
}

// Rows without genes are counted under the text their cell shows, "NA", so
// each finds the class of them all; a key is looked up as a view of any
// text, and Clear forgets every key.
TEST(GeneKeyCounts, RowsWithoutGenesShareTheirCellText)
{
    GeneKeyCounts counts;
    counts.Add("NA", false);
    const std::string line = "PB.1\tNA\tNA";
    counts.Add(std::string_view{line}.substr(5, 2), false);
    EXPECT_EQ(counts.Find(std::string_view{line}.substr(8, 2)), FsmClass::B);
    counts.Clear();
    EXPECT_EQ(counts.Find("NA"), std::nullopt);
}

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
