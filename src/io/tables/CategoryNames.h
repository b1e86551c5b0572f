#pragma once

// The classification vocabulary: the codes of structural categories,
// subcategories and FSM classes, and the exact texts under which the
// classification table writes them. The engine works with the codes; the
// table codecs, the summaries, filter and make-seurat translate through the
// lookups below.

#include <cstdint>
#include <string_view>

namespace Helvix {
namespace Transcript {

// Codes 10, 11 and 12 are working states of the classifier and the gene
// assignment; they never reach a written table.
enum class StructuralCategory : int32_t
{
    None = 0,  // not classified yet; its name is the empty text
    FullSpliceMatch = 1,
    IncompleteSpliceMatch = 2,
    NovelInCatalog = 3,
    NovelNotInCatalog = 4,
    Genic = 5,
    GenicIntron = 6,
    Antisense = 7,
    Fusion = 8,
    Intergenic = 9,
    SharesExonicBases = 10,   // transient, unnamed: left for the novel-gene assignment
    AnyKnownJunction = 11,    // transient
    AnyKnownSpliceSite = 12,  // transient
    MoreJunctions = 13,
};

enum class Subcategory : int32_t
{
    NoSubcategory = 0,
    Alternative3End = 1,
    Alternative5End = 2,
    Alternative3End5End = 3,
    AtLeastOneNovelSpliceSite = 4,
    CombinationOfKnownJunctions = 5,
    CombinationOfKnownSpliceSites = 6,
    Complete = 7,
    ThreePrimeFragment = 8,
    FivePrimeFragment = 9,
    InternalFragment = 10,
    IntronRetention = 11,
    MonoExon = 12,
    MonoExonByIntronRetention = 13,
    MultiExon = 14,
    ReferenceMatch = 15,
};

// How the isoforms sharing an associated-gene key relate: A alone, B several
// without a full-splice match, C several with one.
enum class FsmClass : int32_t
{
    A = 0,
    B = 1,
    C = 2,
};

// Every lookup matches whole texts byte for byte (case-sensitive, no
// trimming). A code or text outside the tables throws std::out_of_range
// with the text "map::at", the error std::map::at would give, which readers
// of stored tables let through to the run frame. The names returned view
// static constants and stay valid for the whole run.
std::string_view StructuralCategoryName(StructuralCategory category);
StructuralCategory StructuralCategoryFromName(std::string_view name);

std::string_view SubcategoryName(Subcategory subcategory);
Subcategory SubcategoryFromName(std::string_view name);

std::string_view FsmClassLetter(FsmClass fsmClass);
FsmClass FsmClassFromLetter(std::string_view letter);

// The categories that match the reference catalogue: full-splice,
// incomplete-splice, novel in and novel not in catalog.
bool IsCatalogCategory(StructuralCategory category);

}  // namespace Transcript
}  // namespace Helvix
