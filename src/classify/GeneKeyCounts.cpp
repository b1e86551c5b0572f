#include "classify/GeneKeyCounts.h"

namespace Helvix {
namespace Transcript {

void GeneKeyCounts::Add(const Classification& classification)
{
    Entry& entry = entries_[KeyOf(classification)];
    ++entry.count;
    if (classification.structural_category == StructuralCategory::FullSpliceMatch)
        entry.fullSpliceMatch = true;
}

std::optional<FsmClass> GeneKeyCounts::Find(const std::string& key) const
{
    const auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    if (it->second.count == 1) return FsmClass::A;
    return it->second.fullSpliceMatch ? FsmClass::C : FsmClass::B;
}

std::string GeneKeyCounts::KeyOf(const Classification& classification)
{
    if (classification.associated_gene) return *classification.associated_gene;
    std::string joined = classification.AssociatedGenes();
    // The table writes a row without genes as "NA" and reads it back so.
    return joined.empty() ? std::string{"NA"} : joined;
}

}  // namespace Transcript
}  // namespace Helvix
