#pragma once

// The FSM_class column: for every associated-gene key of one reference, how
// many isoforms were classified under it and whether one of them is a
// full-splice match. A key with one isoform is class A, several without a
// full-splice match B, several with one C.

#include "io/tables/CategoryNames.h"

#include <tsl/robin_map.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Helvix {
namespace Transcript {

class GeneKeyCounts
{
public:
    // Counts an isoform under `key`: the text of its associated_gene cell,
    // "NA" for a row without genes, so that the row finds the class it was
    // counted under.
    void Add(std::string_view key, bool fullSpliceMatch);

    // Absent for a key that was never added.
    std::optional<FsmClass> Find(std::string_view key) const;

    // Forgets every entry, keeping the memory for the next reference.
    void Clear() { entries_.clear(); }

private:
    struct Entry
    {
        int32_t count = 0;
        bool fullSpliceMatch = false;
    };
    // Keys are looked up as views into table text, without a copy.
    struct KeyHash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const
        {
            return std::hash<std::string_view>{}(key);
        }
    };
    // Looked up once per row, never walked in order.
    tsl::robin_map<std::string, Entry, KeyHash, std::equal_to<>> entries_;
};

}  // namespace Transcript
}  // namespace Helvix
