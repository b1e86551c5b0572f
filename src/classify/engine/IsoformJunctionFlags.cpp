/*
 * Folds junction rows into one pair of flags per isoform id, kept in a flat vector that a map
 * indexes by id, so that a later pass can copy them into the classification.
 */
#include "classify/engine/IsoformJunctionFlags.h"

namespace Helvix {
namespace Transcript {

std::size_t IsoformJunctionFlags::Add(const std::vector<Junction>& rows)
{
    if (rows.empty()) return kNoEntry;
    // The size is read before the vector grows, so a new id gets the index that emplace_back fills
    // next, while a known id keeps its place.
    const auto [found, added] = places_.try_emplace(rows.front().isoform, flags_.size());
    if (added) flags_.emplace_back();
    Flags& flags = flags_[found->second];
    for (const auto& row : rows) {
        flags.allCanonical = flags.allCanonical && row.canonical;
        flags.anyBite = flags.anyBite || row.bite_junction;
    }
    return found->second;
}

std::optional<IsoformJunctionFlags::Flags> IsoformJunctionFlags::Find(
    const std::string& isoform) const
{
    const auto it = places_.find(isoform);
    if (it == places_.end()) return std::nullopt;
    return flags_[it->second];
}

void IsoformJunctionFlags::Apply(Classification& classification) const
{
    if (const auto flags = Find(classification.isoform)) {
        classification.all_canonical = flags->allCanonical;
        classification.bite = flags->anyBite;
    }
}

void IsoformJunctionFlags::ApplyAt(std::size_t place, Classification& classification) const
{
    // kNoEntry is the largest size_t, so it also ends up in the lookup by id.
    if (place >= flags_.size()) return Apply(classification);
    classification.all_canonical = flags_[place].allCanonical;
    classification.bite = flags_[place].anyBite;
}

}  // namespace Transcript
}  // namespace Helvix
