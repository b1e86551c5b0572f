#include "classify/engine/ExonChains.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace Helvix {
namespace Transcript {
namespace {

int64_t Distance(int32_t x, int32_t y) { return std::llabs(int64_t{x} - int64_t{y}); }

int64_t Overlap(const Exon& x, const Exon& y)
{
    return int64_t{std::min(x.second, y.second)} - int64_t{std::max(x.first, y.first)};
}

// A chain whose boundaries s0 <= e0 <= s1 <= e1 ... never go back: every
// isoform built from a well-formed transcript. Overlapping or nested exons
// take the general path.
bool IsOrderedChain(ExonSpan exons)
{
    for (size_t k = 0; k < exons.size(); ++k) {
        if (exons[k].second < exons[k].first) return false;
        if (k + 1 < exons.size() && exons[k + 1].first < exons[k].second) return false;
    }
    return true;
}

// The boundaries of an ordered chain, in ascending order, without copying.
struct ChainBoundaries
{
    ExonSpan exons;
    size_t size() const { return 2 * exons.size(); }
    int32_t operator[](size_t k) const
    {
        return k % 2 == 0 ? exons[k / 2].first : exons[k / 2].second;
    }
};

std::vector<int32_t> SortedBoundaries(ExonSpan exons)
{
    std::vector<int32_t> out;
    out.reserve(2 * exons.size());
    for (const auto& [start, end] : exons) {
        out.push_back(start);
        out.push_back(end);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Counts the distinct positions p with [p in a] + (times p occurs in b) > 1,
// over two ascending sequences.
template <typename A, typename B>
int32_t CountSharedBoundaries(const A& a, const B& b)
{
    int32_t shared = 0;
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() || j < b.size()) {
        int32_t p;
        if (j == b.size() || (i < a.size() && a[i] <= b[j])) {
            p = a[i];
        } else {
            p = b[j];
        }
        int32_t count = 0;
        if (i < a.size() && a[i] == p) {
            count = 1;
            while (i < a.size() && a[i] == p)
                ++i;
        }
        while (j < b.size() && b[j] == p) {
            ++count;
            ++j;
        }
        if (count > 1) ++shared;
    }
    return shared;
}

// Exon lists that may overlap themselves: a sweep over start and end events,
// with a covered once however many of its exons lie on a position, and b
// counted per exon.
int32_t SharedExonBasesSweep(ExonSpan a, ExonSpan b)
{
    struct Event
    {
        int32_t position;
        int32_t deltaA;
        int32_t deltaB;
    };
    std::vector<Event> events;
    events.reserve(2 * (a.size() + b.size()));
    for (const auto& [start, end] : a) {
        if (start >= end) continue;
        events.push_back({start, 1, 0});
        events.push_back({end, -1, 0});
    }
    for (const auto& [start, end] : b) {
        if (start >= end) continue;
        events.push_back({start, 0, 1});
        events.push_back({end, 0, -1});
    }
    std::sort(events.begin(), events.end(),
              [](const Event& x, const Event& y) { return x.position < y.position; });
    int64_t shared = 0;
    int32_t coverA = 0;
    int32_t coverB = 0;
    for (size_t k = 0; k < events.size();) {
        const int32_t position = events[k].position;
        while (k < events.size() && events[k].position == position) {
            coverA += events[k].deltaA;
            coverB += events[k].deltaB;
            ++k;
        }
        if (k < events.size() && (coverA > 0 ? 1 : 0) + coverB > 1) {
            shared += int64_t{events[k].position} - position;
        }
    }
    return static_cast<int32_t>(shared);
}

}  // namespace

const std::string& JunctionMatchTypeName(JunctionMatchType type)
{
    static const std::map<JunctionMatchType, std::string> names{
        {JunctionMatchType::exact, "exact"},     {JunctionMatchType::subset, "subset"},
        {JunctionMatchType::partial, "partial"}, {JunctionMatchType::concordant, "concordant"},
        {JunctionMatchType::super, "super"},     {JunctionMatchType::none, "none"},
    };
    const auto it = names.find(type);
    if (it == names.end()) throw std::out_of_range("key not found");
    return it->second;
}

std::ostream& operator<<(std::ostream& out, JunctionMatchType type)
{
    return out << JunctionMatchTypeName(type);
}

JunctionMatchType MatchExonChains(const Isoform& isoform, const Isoform& reference,
                                  int32_t junctionTolerance, int32_t fivePrimeTolerance,
                                  int32_t threePrimeTolerance)
{
    const auto& I = isoform.exons;
    const auto& R = reference.exons;
    const size_t nI = I.size();
    const size_t nR = R.size();
    if (nI == 0 || nR == 0) return JunctionMatchType::none;

    // The anchor: the first overlapping pair, preferring the isoform's first
    // exon against every reference exon, then the reference's first exon.
    size_t i = nI;
    size_t j = nR;
    for (size_t t = 0; t < nR && i == nI; ++t) {
        if (Overlap(I[0], R[t]) > 0) {
            i = 0;
            j = t;
        }
    }
    for (size_t u = 1; u < nI && i == nI; ++u) {
        if (Overlap(I[u], R[0]) > 0) {
            i = u;
            j = 0;
        }
    }
    if (i == nI) return JunctionMatchType::none;

    // On the minus strand the chain's first exon holds the 3' end.
    const int64_t startTolerance = isoform.minus ? threePrimeTolerance : fivePrimeTolerance;
    const int64_t endTolerance = isoform.minus ? fivePrimeTolerance : threePrimeTolerance;
    const int64_t a = junctionTolerance;

    if (Distance(I[i].first, R[j].first) > startTolerance) return JunctionMatchType::partial;
    int64_t lastEnd = Distance(I[i].second, R[j].second);
    if (lastEnd > endTolerance) return JunctionMatchType::partial;

    size_t u = i;
    size_t t = j;
    while (u + 1 < nI && t + 1 < nR) {
        if (std::max(Distance(I[u].second, R[t].second), Distance(I[u + 1].first, R[t + 1].first)) >
            a) {
            return JunctionMatchType::partial;
        }
        ++u;
        ++t;
        lastEnd = Distance(I[u].second, R[t].second);
    }
    if (lastEnd > endTolerance) return JunctionMatchType::partial;

    if (u == nI - 1 && t == nR - 1) {
        if (i > 0) return JunctionMatchType::super;
        return j > 0 ? JunctionMatchType::subset : JunctionMatchType::exact;
    }
    if (u == nI - 1 && i == 0) return JunctionMatchType::subset;
    if (u < nI - 1 && j == 0) return JunctionMatchType::super;

    // Staggered chains: the junction before the last compared pair decides.
    // Without a walk an index of 0 steps back to the chain's last exon.
    const size_t uBefore = u == 0 ? nI - 1 : u - 1;
    const size_t tBefore = t == 0 ? nR - 1 : t - 1;
    if (std::max(Distance(I[uBefore].second, R[tBefore].second),
                 Distance(I[u].first, R[t].first)) <= a) {
        return JunctionMatchType::concordant;
    }
    return JunctionMatchType::partial;
}

int32_t SharedBoundaries(ExonSpan a, ExonSpan b)
{
    if (IsOrderedChain(a) && IsOrderedChain(b)) {
        return CountSharedBoundaries(ChainBoundaries{a}, ChainBoundaries{b});
    }
    return CountSharedBoundaries(SortedBoundaries(a), SortedBoundaries(b));
}

int32_t SharedExonBases(ExonSpan a, ExonSpan b)
{
    if (!IsOrderedChain(a) || !IsOrderedChain(b)) return SharedExonBasesSweep(a, b);
    // Ordered chains cover every position at most once: a two-pointer walk
    // adds up the pairwise overlaps.
    int64_t shared = 0;
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        shared += std::max<int64_t>(0, Overlap(a[i], b[j]));
        if (a[i].second < b[j].second) {
            ++i;
        } else {
            ++j;
        }
    }
    return static_cast<int32_t>(shared);
}

int32_t OverlapLength(int32_t a, int32_t b, int32_t c, int32_t d)
{
    if (a == -1 || c == -1) return 0;
    return std::max(0, std::min(b, d) - std::max(a, c));
}

std::pair<int32_t, int32_t> EndDifferences(const Isoform& isoform, const Isoform& reference)
{
    if (isoform.minus) {
        return {reference.end - isoform.end, isoform.start - reference.start};
    }
    return {isoform.start - reference.start, reference.end - isoform.end};
}

Subcategory ISMSubcategory(const Isoform& isoform, const Isoform& reference)
{
    const auto& R = reference.exons;
    for (const auto& [start, end] : R) {
        if (start < 0 || end <= start) {
            throw std::runtime_error{"Cannot store invalid interval: (" + std::to_string(start) +
                                     "," + std::to_string(end) + ")"};
        }
    }
    // An isoform exon reaching over an intron of the reference. Repeated
    // reference exons count once, and the sorted exons let the scan stop at
    // the first one starting beyond the isoform exon.
    for (const auto& [start, end] : isoform.exons) {
        if (start >= end) continue;
        int32_t overlapping = 0;
        for (size_t k = 0; k < R.size() && R[k].first < end; ++k) {
            if (k > 0 && R[k] == R[k - 1]) continue;
            if (R[k].second > start && ++overlapping > 1) return Subcategory::IntronRetention;
        }
    }
    const auto& J = isoform.junctions;
    const auto& K = reference.junctions;
    if (J.empty() || K.empty()) return Subcategory::InternalFragment;
    const bool firstEqual = J.front() == K.front();
    const bool lastEqual = J.back() == K.back();
    if (firstEqual && lastEqual) return Subcategory::Complete;
    // The chain's first junction is the 5' one on the plus strand only.
    if (firstEqual) {
        return isoform.minus ? Subcategory::ThreePrimeFragment : Subcategory::FivePrimeFragment;
    }
    if (lastEqual) {
        return isoform.minus ? Subcategory::FivePrimeFragment : Subcategory::ThreePrimeFragment;
    }
    return Subcategory::InternalFragment;
}

}  // namespace Transcript
}  // namespace Helvix
