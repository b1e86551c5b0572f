#include "classify/GeneKeyCounts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace Helvix {
namespace Transcript {
namespace {

Classification Row(std::set<std::string> genes, StructuralCategory category)
{
    Classification row;
    row.associated_genes = std::move(genes);
    row.structural_category = category;
    return row;
}

TEST(GeneKeyCounts, ClassesByCountAndFullSpliceMatch)
{
    using SC = StructuralCategory;
    GeneKeyCounts counts;
    counts.Add(Row({"ALONE"}, SC::FullSpliceMatch));
    for (int i = 0; i < 3; ++i)
        counts.Add(Row({"THREE"}, SC::NovelInCatalog));
    counts.Add(Row({"TWO"}, SC::IncompleteSpliceMatch));
    counts.Add(Row({"TWO"}, SC::FullSpliceMatch));  // also sets the first one's class
    counts.Add(Row({"GENE2", "TWO"}, SC::Genic));

    const std::vector<std::pair<std::string, std::optional<FsmClass>>> expected{
        {"ALONE", FsmClass::A},
        {"THREE", FsmClass::B},
        {"TWO", FsmClass::C},
        {"GENE2_TWO", FsmClass::A},
        {"NEVER", std::nullopt}};
    for (const auto& [key, fsmClass] : expected)
        EXPECT_EQ(counts.Find(key), fsmClass) << key;
}

// Rows without genes are counted under the text the table shows for them,
// so the row read back finds their class instead of "NA".
TEST(GeneKeyCounts, RowsWithoutGenesKeepTheirClassThroughTheTable)
{
    GeneKeyCounts counts;
    counts.Add(Row({}, StructuralCategory::Intergenic));
    counts.Add(Row({}, StructuralCategory::Intergenic));

    Classification readBack;
    readBack.associated_gene = "NA";
    EXPECT_EQ(GeneKeyCounts::KeyOf(Row({}, StructuralCategory::Intergenic)), "NA");
    EXPECT_EQ(counts.Find(GeneKeyCounts::KeyOf(readBack)), FsmClass::B);

    Classification named;
    named.associated_gene = "GENE1_GENE2";
    EXPECT_EQ(GeneKeyCounts::KeyOf(named), "GENE1_GENE2");
    EXPECT_EQ(GeneKeyCounts::KeyOf(Row({"GENE2", "GENE1"}, StructuralCategory::Genic)),
              "GENE1_GENE2");
}

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
