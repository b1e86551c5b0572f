#pragma once

// The subread pileup tags of a consensus read: sa holds pairs, a run length
// in bases and a value carried with it, whose runs cover the read's bases
// in order; sm and sx hold one value per base. Clipping a read to a range of
// its bases keeps the runs that reach into the range, shortened to it.
//
// Runs are summed in 64 bits, so reads of any length are handled. Runs that
// do not add up to the read's length, an sa with an odd number of values,
// and sm or sx shorter than the kept range throw "[hxbam] BAM record ERROR:
// ..." rather than cutting the wrong runs.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Helvix {
namespace BAM {

struct SubreadPileup
{
    std::vector<std::uint32_t> Sa;
    std::vector<std::uint8_t> Sm;
    std::vector<std::uint8_t> Sx;
};

// The tags for the kept bases [offset, offset + length) of a read of
// `sequenceLength` bases. Three empty arrays stay empty.
SubreadPileup ClipSubreadPileup(std::size_t sequenceLength, const std::vector<std::uint32_t>& sa,
                                const std::vector<std::uint8_t>& sm,
                                const std::vector<std::uint8_t>& sx, std::size_t offset,
                                std::size_t length);

}  // namespace BAM
}  // namespace Helvix
