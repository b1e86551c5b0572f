/*
 * Tallies isoforms per gene key and derives the class from that tally, so Find gives a final class
 * only after the reference's last Add.
 */
#include "classify/GeneKeyCounts.h"

namespace Helvix {
namespace Transcript {

void GeneKeyCounts::Add(std::string_view key, bool fullSpliceMatch)
{
    auto found = entries_.find(key);
    if (found == entries_.end()) found = entries_.try_emplace(std::string{key}).first;
    // The map's iterator gives write access to an entry only through value().
    Entry& entry = found.value();
    ++entry.count;
    if (fullSpliceMatch) entry.fullSpliceMatch = true;
}

std::optional<FsmClass> GeneKeyCounts::Find(std::string_view key) const
{
    const auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    if (it->second.count == 1) return FsmClass::A;
    return it->second.fullSpliceMatch ? FsmClass::C : FsmClass::B;
}

}  // namespace Transcript
}  // namespace Helvix
