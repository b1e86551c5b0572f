#pragma once

// Two classification columns summarise an isoform's junction rows:
// all_canonical (every junction canonical) and bite (any junction a bite
// junction). The rows exist only once the classification row has been
// produced, so the flags are collected here and applied in a second pass.

#include "io/tables/Classification.h"
#include "io/tables/Junction.h"

#include <tsl/robin_map.h>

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

    // Merges the rows of one isoform (keyed by the first row's isoform id)
    // into its entry; rows of an id added before combine with it. An empty
    // list adds nothing.
    void Add(const std::vector<Junction>& rows);

    // Absent when the id was never added.
    std::optional<Flags> Find(const std::string& isoform) const;

    // Sets all_canonical and bite of the classification from its entry;
    // leaves both as they were when it has none.
    void Apply(Classification& classification) const;

    // Forgets every entry, keeping the memory for the next reference.
    void Clear() { flags_.clear(); }
    // Room for this many isoforms: a growing map moves every id it holds.
    void Reserve(std::size_t isoforms) { flags_.reserve(isoforms); }

private:
    // Looked up once per row, never walked in order.
    tsl::robin_map<std::string, Flags> flags_;
};

}  // namespace Transcript
}  // namespace Helvix
