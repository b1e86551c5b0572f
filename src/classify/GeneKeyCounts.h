#pragma once

// The FSM_class column: for every associated-gene key of one reference, how
// many isoforms were classified under it and whether one of them is a
// full-splice match. A key with one isoform is class A, several without a
// full-splice match B, several with one C.

#include "io/tables/CategoryNames.h"
#include "io/tables/Classification.h"

#include <tsl/robin_map.h>

#include <cstdint>
#include <optional>
#include <string>

namespace Helvix {
namespace Transcript {

class GeneKeyCounts
{
public:
    // Counts the classification under its key.
    void Add(const Classification& classification);

    // Absent for a key that was never added.
    std::optional<FsmClass> Find(const std::string& key) const;

    // The key a classification counts under: the text of its
    // associated_gene column ("NA" when it has no genes). A fresh result and
    // the same row read back from a table give the same key, so the rows
    // without genes find the class they were counted under.
    static std::string KeyOf(const Classification& classification);

    // Forgets every entry, keeping the memory for the next reference.
    void Clear() { entries_.clear(); }

private:
    struct Entry
    {
        int32_t count = 0;
        bool fullSpliceMatch = false;
    };
    // Looked up once per row, never walked in order.
    tsl::robin_map<std::string, Entry> entries_;
};

}  // namespace Transcript
}  // namespace Helvix
