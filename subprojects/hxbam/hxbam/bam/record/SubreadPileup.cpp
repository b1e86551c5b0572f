/*
 * Cuts the pileup tags of a read down to a range of its bases. The input is checked first, because
 * the later indexing and subtraction rely on it. Running sums of the run lengths from both ends
 * then show how many whole runs to drop at each side, and the first and last remaining runs are
 * shortened. The per-base arrays are simply sliced.
 */
#include "SubreadPileup.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace Helvix {
namespace BAM {
namespace {

const std::string PileupPrefix{"[hxbam] BAM record ERROR: "};

}  // namespace

SubreadPileup ClipSubreadPileup(std::size_t sequenceLength, const std::vector<std::uint32_t>& sa,
                                const std::vector<std::uint8_t>& sm,
                                const std::vector<std::uint8_t>& sx, std::size_t offset,
                                std::size_t length)
{
    // This comes before the range check, so a read without pileup tags never throws here.
    if (sa.empty() && sm.empty() && sx.empty()) return {};

    const std::uint64_t kept = std::uint64_t{offset} + length;
    if (kept > sequenceLength) {
        throw std::out_of_range{PileupPrefix + "cannot keep bases [" + std::to_string(offset) +
                                ", " + std::to_string(kept) + ") of a read of " +
                                std::to_string(sequenceLength) + " bases"};
    }
    // Once one of the three arrays has values, sm and sx must both reach the end of the kept
    // range; being longer is accepted.
    for (const auto& [name, values] : {std::pair{"sm", &sm}, std::pair{"sx", &sx}}) {
        if (values->size() < kept) {
            throw std::runtime_error{PileupPrefix + "tag '" + name + "' holds " +
                                     std::to_string(values->size()) + " values, fewer than the " +
                                     std::to_string(kept) + " the kept bases need"};
        }
    }
    if (sa.size() % 2 != 0) {
        throw std::runtime_error{PileupPrefix + "tag 'sa' holds " + std::to_string(sa.size()) +
                                 " values, not pairs of a run length and its value"};
    }

    const std::size_t runs = sa.size() / 2;
    std::vector<std::uint64_t> forward(runs);
    std::vector<std::uint64_t> backward(runs);
    std::uint64_t sum = 0;
    for (std::size_t j = 0; j < runs; ++j)
        forward[j] = sum += sa[2 * j];
    // An empty sa sums to 0 and so fails here unless the read has no bases.
    if (sum != sequenceLength) {
        throw std::runtime_error{PileupPrefix + "the runs of tag 'sa' add up to " +
                                 std::to_string(sum) + " bases, but the read has " +
                                 std::to_string(sequenceLength)};
    }
    sum = 0;
    for (std::size_t j = 0; j < runs; ++j)
        backward[j] = sum += sa[2 * (runs - 1 - j)];

    // Runs wholly before the kept bases (i) and wholly after them (k).
    const std::uint64_t front = offset;
    const std::uint64_t back = sequenceLength - kept;
    // upper_bound also counts a run that ends exactly at the cut. With runs 3, 5, 2 and bases [4,
    // 7) kept, front is 4 and back is 3, so i and k are both 1 and the middle run stays, shortened
    // by 1 at each end to 3.
    const auto i = static_cast<std::size_t>(
        std::upper_bound(forward.begin(), forward.end(), front) - forward.begin());
    const auto k = static_cast<std::size_t>(
        std::upper_bound(backward.begin(), backward.end(), back) - backward.begin());

    SubreadPileup result;
    // Fails when no bases are kept at a run boundary; sa then stays empty.
    if (i + k < runs) {
        result.Sa.assign(sa.begin() + static_cast<std::ptrdiff_t>(2 * i),
                         sa.begin() + static_cast<std::ptrdiff_t>(2 * (runs - k)));
        // What is left of the clipped bases falls inside the first and the
        // last kept run, which are shortened by it.
        const std::uint64_t restFront = front - (i > 0 ? forward[i - 1] : 0);
        const std::uint64_t restBack = back - (k > 0 ? backward[k - 1] : 0);
        // Each remainder is smaller than the run it is taken from, so it fits 32 bits.
        result.Sa.front() -= static_cast<std::uint32_t>(restFront);
        result.Sa[result.Sa.size() - 2] -= static_cast<std::uint32_t>(restBack);
        // Keeping no bases inside a single run takes its whole length away, and a run of length 0
        // is not kept.
        if (result.Sa.size() == 2 && result.Sa.front() == 0) result.Sa.clear();
    }
    result.Sm.assign(sm.begin() + static_cast<std::ptrdiff_t>(offset),
                     sm.begin() + static_cast<std::ptrdiff_t>(kept));
    result.Sx.assign(sx.begin() + static_cast<std::ptrdiff_t>(offset),
                     sx.begin() + static_cast<std::ptrdiff_t>(kept));
    return result;
}

}  // namespace BAM
}  // namespace Helvix
