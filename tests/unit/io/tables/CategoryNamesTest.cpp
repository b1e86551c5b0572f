/*
 * Pins the mapping between the numeric codes of the category enums and the names written for them,
 * in both directions. The tables of code and name pairs drive the round trips, and the later tests
 * cover what lies outside them: codes without a name and texts that are almost a name must throw.
 * A last test fixes which codes count as catalog categories.
 */
#include "ErrorText.h"
#include "io/tables/CategoryNames.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Helvix {
namespace Transcript {
namespace {

// Runs the call and compares the message of the std::out_of_range it throws. The match is on the
// exact text, so a lookup that fails with the right type but other wording fails the test too.
template <typename Call>
void ExpectMapAt(Call&& call)
{
    EXPECT_EQ(Testing::ErrorText<std::out_of_range>(call), "map::at");
}

// One code with its text, held as a plain number so that the same struct serves all three enums.
struct CategoryCase
{
    int32_t code;
    std::string_view name;
};

// Every written name, as the classification table stores it.
constexpr CategoryCase kCategories[] = {
    {0, ""},
    {1, "full-splice_match"},
    {2, "incomplete-splice_match"},
    {3, "novel_in_catalog"},
    {4, "novel_not_in_catalog"},
    {5, "genic"},
    {6, "genic_intron"},
    {7, "antisense"},
    {8, "fusion"},
    {9, "intergenic"},
    {11, "any_known_junction"},
    {12, "any_known_splicesite"},
    {13, "moreJunctions"},
};

// The codes run from 0 to 15 without a gap, unlike the categories, where 10 is left out because it
// has no name. Here 0 has a written name, not an empty one.
constexpr CategoryCase kSubcategories[] = {
    {0, "no_subcategory"},
    {1, "alternative_3end"},
    {2, "alternative_5end"},
    {3, "alternative_3end5end"},
    {4, "at_least_one_novel_splicesite"},
    {5, "combination_of_known_junctions"},
    {6, "combination_of_known_splicesites"},
    {7, "complete"},
    {8, "3prime_fragment"},
    {9, "5prime_fragment"},
    {10, "internal_fragment"},
    {11, "intron_retention"},
    {12, "mono-exon"},
    {13, "mono-exon_by_intron_retention"},
    {14, "multi-exon"},
    {15, "reference_match"},
};

TEST(CategoryNamesTest, EveryCategoryNameRoundTrips)
{
    for (const auto& [code, name] : kCategories) {
        SCOPED_TRACE(code);
        // Both directions are checked against the table and not against each other, so two names
        // swapped consistently in both lookups would still be caught.
        EXPECT_EQ(StructuralCategoryName(StructuralCategory{code}), name);
        EXPECT_EQ(StructuralCategoryFromName(name), StructuralCategory{code});
    }
}

TEST(CategoryNamesTest, EverySubcategoryNameRoundTrips)
{
    for (const auto& [code, name] : kSubcategories) {
        SCOPED_TRACE(code);
        EXPECT_EQ(SubcategoryName(Subcategory{code}), name);
        EXPECT_EQ(SubcategoryFromName(name), Subcategory{code});
    }
}

TEST(CategoryNamesTest, FsmClassLettersRoundTrip)
{
    constexpr CategoryCase kLetters[] = {{0, "A"}, {1, "B"}, {2, "C"}};
    for (const auto& [code, letter] : kLetters) {
        EXPECT_EQ(FsmClassLetter(FsmClass{code}), letter);
        EXPECT_EQ(FsmClassFromLetter(letter), FsmClass{code});
    }
}

TEST(CategoryNamesTest, NamedConstantsMatchTheirCodes)
{
    EXPECT_EQ(StructuralCategoryName(StructuralCategory::NovelNotInCatalog),
              "novel_not_in_catalog");
    EXPECT_EQ(StructuralCategoryName(StructuralCategory::AnyKnownSpliceSite),
              "any_known_splicesite");
    // This constant is checked by number because code 10 has no name to look up;
    // CodesOutsideTheTablesThrowMapAt expects it to throw.
    EXPECT_EQ(static_cast<int32_t>(StructuralCategory::SharesExonicBases), 10);
    EXPECT_EQ(SubcategoryName(Subcategory::ThreePrimeFragment), "3prime_fragment");
    EXPECT_EQ(SubcategoryName(Subcategory::MonoExonByIntronRetention),
              "mono-exon_by_intron_retention");
    EXPECT_EQ(FsmClassLetter(FsmClass::C), "C");
}

TEST(CategoryNamesTest, CodesOutsideTheTablesThrowMapAt)
{
    // 10 is the gap inside the table, 14 the first code past its end, and -1 and 99 lie well
    // outside.
    for (const int32_t code : {10, 14, -1, 99}) {
        SCOPED_TRACE(code);
        ExpectMapAt([&] { StructuralCategoryName(StructuralCategory{code}); });
    }
    // The values just below and just above the valid range, 0 to 15 here and 0 to 2 for the
    // letters below.
    for (const int32_t code : {-1, 16}) {
        ExpectMapAt([&] { SubcategoryName(Subcategory{code}); });
    }
    for (const int32_t code : {-1, 3}) {
        ExpectMapAt([&] { FsmClassLetter(FsmClass{code}); });
    }
}

TEST(CategoryNamesTest, NameLookupsMatchWholeTextsExactly)
{
    // Near misses in case, in a space before or after, in a missing or an extra character; none
    // may be trimmed, folded or completed to a name.
    const std::string_view badCategories[] = {
        "Fusion", "fusion ", " fusion", "fusio", "genic_intron_", "FULL-SPLICE_MATCH", "NA"};
    for (const std::string_view name : badCategories) {
        SCOPED_TRACE(std::string{name});
        ExpectMapAt([&] { StructuralCategoryFromName(name); });
    }
    // Neither of two names with a common prefix is taken for the other.
    EXPECT_EQ(SubcategoryFromName("intron_retention"), Subcategory::IntronRetention);
    EXPECT_EQ(SubcategoryFromName("mono-exon"), Subcategory::MonoExon);
    // genic is also the start of genic_intron, so a prefix match could return the wrong category.
    EXPECT_EQ(StructuralCategoryFromName("genic"), StructuralCategory::Genic);
    // The empty text names the unset category only.
    ExpectMapAt([] { SubcategoryFromName(""); });
    ExpectMapAt([] { FsmClassFromLetter(""); });
    ExpectMapAt([] { FsmClassFromLetter("a"); });
    ExpectMapAt([] { FsmClassFromLetter("NA"); });
    // A view that is not NUL-terminated is compared by its length only.
    const std::string_view prefix = std::string_view{"genic_intron"}.substr(0, 5);
    // The view holds the five characters of genic, but its buffer goes on with _intron. Reading up
    // to the terminator would find genic_intron instead.
    EXPECT_EQ(StructuralCategoryFromName(prefix), StructuralCategory::Genic);
}

TEST(CategoryNamesTest, CatalogCategoriesAreTheFirstFour)
{
    // The range reaches past both ends of the table, so the unset code 0, the nameless 10 and
    // unknown codes must all give false.
    for (int32_t code = -3; code <= 15; ++code) {
        SCOPED_TRACE(code);
        EXPECT_EQ(IsCatalogCategory(StructuralCategory{code}), code >= 1 && code <= 4);
    }
}

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
