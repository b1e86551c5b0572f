#pragma once

#include "io/gff/Isoform.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Helvix {
namespace Transcript {

struct PolyAHit
{
    std::string motif;
    // Reference position one past the motif's last base, minus the 3' end,
    // minus 1, counted along the transcript: -1 when the motif ends at the
    // isoform's last base, always negative.
    int32_t distance = 0;

    friend bool operator==(const PolyAHit&, const PolyAHit&) = default;
};

// Ranked polyA motifs (best first, upper case, DNA letters) and the number
// of bases before an isoform's 3' end searched for them. Read-only once
// built: any number of threads may search at once.
class PolyAMotifList
{
public:
    // A negative distance throws std::invalid_argument naming the
    // polya-search-distance option.
    PolyAMotifList(std::vector<std::string> motifs, int32_t distance);

    // The first motif of the list found in the `distance` bases that end at
    // the isoform's 3' end, read on its strand (the reverse complement on the
    // minus strand) and in upper case, so that soft-masked genomes match; of
    // several occurrences the one farthest from the 3' end. Nothing when no
    // motif occurs or the window does not fit in the sequence.
    std::optional<PolyAHit> Find(const Isoform& isoform, std::string_view sequence) const;

private:
    std::vector<std::string> motifs_;
    int32_t distance_;
};

}  // namespace Transcript
}  // namespace Helvix
