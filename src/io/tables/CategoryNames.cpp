/*
 * Translates category, subcategory and FSM class codes to their table texts and back. Each
 * vocabulary has one constant table that serves both directions, so a code and its text cannot
 * drift apart between writing and reading. The public functions only pick the table; NameOf and
 * CodeOf scan it from the front and end in ThrowNotInTable when nothing matches. IsCatalogCategory
 * uses no table and relies on the numeric order of the codes instead.
 */
#include "io/tables/CategoryNames.h"

#include <cstddef>
#include <stdexcept>
#include <utility>

namespace Helvix {
namespace Transcript {
namespace {

// Constant tables rather than std::maps built at start-up: nothing to
// initialise, so a lookup from another translation unit's static
// initialiser cannot meet an empty table, and threads share them freely.

constexpr std::pair<StructuralCategory, std::string_view> kCategoryNames[] = {
    {StructuralCategory::None, ""},
    {StructuralCategory::FullSpliceMatch, "full-splice_match"},
    {StructuralCategory::IncompleteSpliceMatch, "incomplete-splice_match"},
    {StructuralCategory::NovelInCatalog, "novel_in_catalog"},
    {StructuralCategory::NovelNotInCatalog, "novel_not_in_catalog"},
    {StructuralCategory::Genic, "genic"},
    {StructuralCategory::GenicIntron, "genic_intron"},
    {StructuralCategory::Antisense, "antisense"},
    {StructuralCategory::Fusion, "fusion"},
    {StructuralCategory::Intergenic, "intergenic"},
    {StructuralCategory::AnyKnownJunction, "any_known_junction"},
    {StructuralCategory::AnyKnownSpliceSite, "any_known_splicesite"},
    {StructuralCategory::MoreJunctions, "moreJunctions"},
};

constexpr std::pair<Subcategory, std::string_view> kSubcategoryNames[] = {
    {Subcategory::NoSubcategory, "no_subcategory"},
    {Subcategory::Alternative3End, "alternative_3end"},
    {Subcategory::Alternative5End, "alternative_5end"},
    {Subcategory::Alternative3End5End, "alternative_3end5end"},
    {Subcategory::AtLeastOneNovelSpliceSite, "at_least_one_novel_splicesite"},
    {Subcategory::CombinationOfKnownJunctions, "combination_of_known_junctions"},
    {Subcategory::CombinationOfKnownSpliceSites, "combination_of_known_splicesites"},
    {Subcategory::Complete, "complete"},
    {Subcategory::ThreePrimeFragment, "3prime_fragment"},
    {Subcategory::FivePrimeFragment, "5prime_fragment"},
    {Subcategory::InternalFragment, "internal_fragment"},
    {Subcategory::IntronRetention, "intron_retention"},
    {Subcategory::MonoExon, "mono-exon"},
    {Subcategory::MonoExonByIntronRetention, "mono-exon_by_intron_retention"},
    {Subcategory::MultiExon, "multi-exon"},
    {Subcategory::ReferenceMatch, "reference_match"},
};

constexpr std::pair<FsmClass, std::string_view> kFsmClassLetters[] = {
    {FsmClass::A, "A"},
    {FsmClass::B, "B"},
    {FsmClass::C, "C"},
};

// Being noreturn, it lets NameOf and CodeOf end without a return value after a failed search.
[[noreturn]] void ThrowNotInTable() { throw std::out_of_range{"map::at"}; }

// N is deduced from the array, so a new table entry is searched without further change. Entries
// are found by comparing codes, not by position, so a table may skip codes or list them in another
// order.
template <typename Code, std::size_t N>
std::string_view NameOf(const std::pair<Code, std::string_view> (&table)[N], Code code)
{
    for (const auto& [c, name] : table) {
        if (c == code) return name;
    }
    ThrowNotInTable();
}

// Returns the first entry with this text, so texts must stay unique within a table: a repeated one
// would read back as the earlier code.
template <typename Code, std::size_t N>
Code CodeOf(const std::pair<Code, std::string_view> (&table)[N], std::string_view name)
{
    for (const auto& [code, n] : table) {
        if (n == name) return code;
    }
    ThrowNotInTable();
}

}  // namespace

// SharesExonicBases has no entry, so asking for its name throws; the novel-gene assignment has to
// replace that code before a name is needed.
std::string_view StructuralCategoryName(StructuralCategory category)
{
    return NameOf(kCategoryNames, category);
}

// Accepts only the exact spelling: "genic" gives Genic, while "Genic" throws.
StructuralCategory StructuralCategoryFromName(std::string_view name)
{
    return CodeOf(kCategoryNames, name);
}

std::string_view SubcategoryName(Subcategory subcategory)
{
    return NameOf(kSubcategoryNames, subcategory);
}

Subcategory SubcategoryFromName(std::string_view name) { return CodeOf(kSubcategoryNames, name); }

std::string_view FsmClassLetter(FsmClass fsmClass) { return NameOf(kFsmClassLetters, fsmClass); }

FsmClass FsmClassFromLetter(std::string_view letter) { return CodeOf(kFsmClassLetters, letter); }

// A range test that holds only while the four catalog codes stay contiguous, 1 to 4. None (0) and
// Genic (5) fall just outside; a code inserted between the bounds would count as catalog too.
bool IsCatalogCategory(StructuralCategory category)
{
    return category >= StructuralCategory::FullSpliceMatch &&
           category <= StructuralCategory::NovelNotInCatalog;
}

}  // namespace Transcript
}  // namespace Helvix
