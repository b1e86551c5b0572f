#include "classify/engine/PolyAMotifList.h"

#include "classify/engine/Bases.h"

#include <stdexcept>

namespace Helvix {
namespace Transcript {
namespace {

// Searches the window base(0) .. base(d - 1), read 5' to 3' on the
// transcript's strand, for the motifs in rank order.
template <typename BaseAt>
std::optional<PolyAHit> Search(const std::vector<std::string>& motifs, int32_t d, BaseAt base)
{
    for (const auto& motif : motifs) {
        const auto length = static_cast<int32_t>(motif.size());
        if (length > d) continue;
        for (int32_t j = 0; j + length <= d; ++j) {
            int32_t k = 0;
            while (k < length && base(j + k) == motif[static_cast<size_t>(k)])
                ++k;
            if (k == length) return PolyAHit{motif, j + length - d - 1};
        }
    }
    return std::nullopt;
}

}  // namespace

PolyAMotifList::PolyAMotifList(std::vector<std::string> motifs, int32_t distance)
    : motifs_{std::move(motifs)}, distance_{distance}
{
    if (distance < 0) {
        throw std::invalid_argument("polya-search-distance must not be negative: " +
                                    std::to_string(distance));
    }
}

std::optional<PolyAHit> PolyAMotifList::Find(const Isoform& isoform,
                                             std::string_view sequence) const
{
    const int64_t d = distance_;
    if (d == 0) return std::nullopt;
    const auto length = static_cast<int64_t>(sequence.size());
    if (!isoform.minus) {
        // The d bases that end at the 3' end: [end - d, end).
        const int64_t end = isoform.end;
        if (d > end || end > length) return std::nullopt;
        const char* window = sequence.data() + (end - d);
        return Search(motifs_, distance_, [window](int32_t k) { return UpperBase(window[k]); });
    }
    // On the minus strand the 3' end is the start: the reverse complement of
    // [start, start + d), whose last base is the isoform's first.
    const int64_t start = isoform.start;
    if (start < 0 || start + d > length) return std::nullopt;
    const char* last = sequence.data() + (start + d - 1);
    return Search(motifs_, distance_, [last](int32_t k) { return ComplementBase(*(last - k)); });
}

}  // namespace Transcript
}  // namespace Helvix
