#include "classify/engine/IsoformJunctionFlags.h"

namespace Helvix {
namespace Transcript {

void IsoformJunctionFlags::Add(const std::vector<Junction>& rows)
{
    if (rows.empty()) return;
    auto& flags = flags_[rows.front().isoform];
    for (const auto& row : rows) {
        flags.allCanonical = flags.allCanonical && row.canonical;
        flags.anyBite = flags.anyBite || row.bite_junction;
    }
}

std::optional<IsoformJunctionFlags::Flags> IsoformJunctionFlags::Find(
    const std::string& isoform) const
{
    const auto it = flags_.find(isoform);
    if (it == flags_.end()) return std::nullopt;
    return it->second;
}

void IsoformJunctionFlags::Apply(Classification& classification) const
{
    if (const auto flags = Find(classification.isoform)) {
        classification.all_canonical = flags->allCanonical;
        classification.bite = flags->anyBite;
    }
}

}  // namespace Transcript
}  // namespace Helvix
