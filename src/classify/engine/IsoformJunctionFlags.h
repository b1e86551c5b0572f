#pragma once

// Two classification columns summarise an isoform's junction rows:
// all_canonical (every junction canonical) and bite (any junction a bite
// junction). The rows exist only once the classification row has been
// produced, so the flags are collected here and applied in a second pass.

#include "classify/engine/MapCapacity.h"
#include "io/tables/Classification.h"
#include "io/tables/Junction.h"

#include <tsl/robin_map.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace Helvix {
namespace Transcript {

class IsoformJunctionFlags
{
public:
    struct Flags
    {
        bool allCanonical = true;
        bool anyBite = false;
    };

    static constexpr std::size_t kNoEntry = static_cast<std::size_t>(-1);

    // Merges the rows of one isoform (keyed by the first row's isoform id)
    // into its entry; rows of an id added before combine with it. An empty
    // list adds nothing. The entry's place (ApplyAt), or kNoEntry for an
    // empty list.
    std::size_t Add(const std::vector<Junction>& rows);

    // Absent when the id was never added.
    std::optional<Flags> Find(const std::string& isoform) const;

    // Sets all_canonical and bite of the classification from its entry;
    // leaves both as they were when it has none.
    void Apply(Classification& classification) const;
    // As Apply, with the entry at a place Add returned for the
    // classification's isoform: no hashing of its id.
    void ApplyAt(std::size_t place, Classification& classification) const;

    // Forgets every entry, keeping the memory for the next reference.
    void Clear()
    {
        places_.clear();
        flags_.clear();
    }
    // Room for this many isoforms: a growing map moves every id it holds.
    void Reserve(std::size_t isoforms)
    {
        ReserveAtLeast(places_, isoforms);
        flags_.reserve(isoforms);
    }

private:
    // Each id's place in flags_; looked up once per row, never walked in
    // order.
    tsl::robin_map<std::string, std::size_t> places_;
    std::vector<Flags> flags_;
};

}  // namespace Transcript
}  // namespace Helvix
