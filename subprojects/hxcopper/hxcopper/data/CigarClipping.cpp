/*
 * Cuts a CIGAR from both ends and tallies what each cut removed in three units: reference bases,
 * query positions and stored bases. Trim does the cutting and Removed the tallying; the two clip
 * functions differ in the unit they count off, and derive the new coordinates from the other
 * tallies. Both measure the whole CIGAR before trimming, as the kept bases are found by
 * subtraction. The strand decides which end of the CIGAR belongs to the start of the read.
 */
#include "CigarClipping.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

namespace Helvix {
namespace Data {
namespace {

std::string Range(std::int64_t start, std::int64_t end)
{
    return "[" + std::to_string(start) + ", " + std::to_string(end) + ")";
}

// A hard clip stands for query positions whose bases the record does not
// store: it counts in the read's query range, not in its bases.
bool TakesQueryPosition(CigarOperationType type)
{
    return ConsumesQuery(type) || type == CigarOperationType::HARD_CLIP;
}

// What a trim took away: reference bases, query positions (hard clips
// included) and stored bases.
struct Removed
{
    std::int64_t reference = 0;
    std::int64_t positions = 0;
    std::int64_t bases = 0;

    // One operation may count in several units: 5= adds 5 to all three, 5D to reference alone, 5H
    // to positions alone.
    void Add(CigarOperationType type, std::int64_t length)
    {
        if (ConsumesReference(type)) reference += length;
        if (TakesQueryPosition(type)) positions += length;
        if (ConsumesQuery(type)) bases += length;
    }
};

// Removes `count` elements of the kind `consumes` tells from the front (or
// the back) of the operations. Operations that do not consume that kind are
// dropped whole while counting goes on.
template <bool FromFront, typename Consumes>
Removed Trim(Cigar& cigar, std::int64_t count, Consumes consumes)
{
    Removed removed;
    // Stops as soon as count reaches 0, so what follows the cut stays even if it consumes nothing
    // of this kind: taking 3 query bases off 3=2D5= leaves 2D5=. A CIGAR that runs out first ends
    // up empty, and the shortfall is not reported.
    while (count > 0 && !cigar.empty()) {
        auto& op = FromFront ? cigar.front() : cigar.back();
        // Length and type are copied, because op refers to an element that drop removes.
        const auto length = static_cast<std::int64_t>(op.Length());
        const auto type = op.Type();
        const auto drop = [&] {
            if (FromFront) {
                cigar.erase(cigar.begin());
            } else {
                cigar.pop_back();
            }
        };
        if (!consumes(type)) {
            removed.Add(type, length);
            drop();
        } else if (length > count) {
            // The operation is strictly longer than count, so at least 1 remains; an exact fit is
            // dropped whole and leaves no operation of length 0.
            op.Length(static_cast<std::uint32_t>(length - count));
            removed.Add(type, count);
            return removed;
        } else {
            removed.Add(type, length);
            count -= length;
            drop();
        }
    }
    return removed;
}

// The query positions and the stored bases of a whole CIGAR.
Removed Measure(const Cigar& cigar)
{
    Removed all;
    for (const auto& op : cigar)
        all.Add(op.Type(), op.Length());
    return all;
}

// Whether the query range holds the hard-clipped positions too: it spans
// the CIGAR's positions with them, and they are not the stored bases alone.
// A range over the stored bases leaves them outside, where they count for
// nothing.
bool HardClipsInRange(const Removed& all, std::int64_t queryStart, std::int64_t queryEnd)
{
    // 30H70= has 100 positions and 70 bases: a range 100 long holds the clip, one 70 long does
    // not. Without hard clips the two totals are equal, and both ways of counting give the same
    // result.
    return all.positions != all.bases && queryEnd - queryStart == all.positions;
}

}  // namespace

ReferenceClipRequest::ReferenceClipRequest(QueryClipRequest query, std::int32_t oldReferenceEnd,
                                           std::int32_t targetReferenceStart,
                                           std::int32_t targetReferenceEnd,
                                           bool removeFlankingInsertions)
    : OldQueryStart{query.OldQueryStart}
    , OldQueryEnd{query.OldQueryEnd}
    , TargetQueryStart{query.TargetQueryStart}
    , TargetQueryEnd{query.TargetQueryEnd}
    , OldReferenceStart{query.OldReferenceStart}
    , OldStrand{query.OldStrand}
    , OldCigar{std::move(query.OldCigar)}
    , IsMapped{query.IsMapped}
    , OldReferenceEnd{oldReferenceEnd}
    , TargetReferenceStart{targetReferenceStart}
    , TargetReferenceEnd{targetReferenceEnd}
    , RemoveFlankingInsertions{removeFlankingInsertions}
{}

CigarClipResult ClipCigarToQuery(QueryClipRequest& request)
{
    // These three comparisons keep both trim counts from being negative.
    if (request.OldQueryStart > request.TargetQueryStart ||
        request.TargetQueryStart > request.TargetQueryEnd ||
        request.TargetQueryEnd > request.OldQueryEnd) {
        throw std::runtime_error{"[hxcopper] CIGAR clipping ERROR: query window " +
                                 Range(request.TargetQueryStart, request.TargetQueryEnd) +
                                 " is not within the read's query range " +
                                 Range(request.OldQueryStart, request.OldQueryEnd)};
    }
    CigarClipResult result;
    // Final for an unmapped read; a mapped one replaces both values once the trims have shown how
    // many stored bases went.
    result.ClipOffset = static_cast<std::int64_t>(request.TargetQueryStart) - request.OldQueryStart;
    result.KeptBases = static_cast<std::int64_t>(request.TargetQueryEnd) - request.TargetQueryStart;
    result.QueryStart = request.TargetQueryStart;
    result.QueryEnd = request.TargetQueryEnd;
    if (!request.IsMapped) return result;

    Cigar cigar = std::move(request.OldCigar);
    request.OldCigar.clear();
    const auto all = Measure(cigar);
    const bool countHardClips = HardClipsInRange(all, request.OldQueryStart, request.OldQueryEnd);
    const bool reverse = request.OldStrand == Strand::REVERSE;
    // Puts the operations in sequencing order, so that the front is the read's start on both
    // strands; undone after the trims.
    if (reverse) std::reverse(cigar.begin(), cigar.end());

    // With hard clips in the range a window may start or end inside one,
    // whose rest stays a hard clip.
    const auto inRange = [countHardClips](CigarOperationType type) {
        return countHardClips ? TakesQueryPosition(type) : ConsumesQuery(type);
    };
    const auto atStart = Trim<true>(cigar, result.ClipOffset, inRange);
    const auto atEnd = Trim<false>(
        cigar, static_cast<std::int64_t>(request.OldQueryEnd) - request.TargetQueryEnd, inRange);

    if (reverse) std::reverse(cigar.begin(), cigar.end());
    // From here on ClipOffset is in stored bases, not positions. For 30H70= over [0, 100) and the
    // window [10, 60), the front loses 10H and no bases, the back 40=, which gives an offset of 0
    // and 70 - 0 - 40 = 30 kept bases.
    result.ClipOffset = atStart.bases;
    result.KeptBases = all.bases - atStart.bases - atEnd.bases;
    // The start moves by what left the front in reference order, which on the reverse strand is
    // the read's end: 10= at 100, with 2 bases cut from the read's start and 3 from its end, now
    // starts at 103.
    result.ReferenceStart = static_cast<std::int32_t>(
        request.OldReferenceStart + (reverse ? atEnd.reference : atStart.reference));
    result.NewCigar = std::move(cigar);
    return result;
}

CigarClipResult ClipCigarToReference(ReferenceClipRequest& request)
{
    if (request.TargetReferenceStart > request.TargetReferenceEnd) {
        throw std::runtime_error{"[hxcopper] CIGAR clipping ERROR: reference window " +
                                 Range(request.TargetReferenceStart, request.TargetReferenceEnd) +
                                 " starts after its end"};
    }
    auto& cigar = request.OldCigar;
    const auto all = Measure(cigar);
    const bool countHardClips = HardClipsInRange(all, request.OldQueryStart, request.OldQueryEnd);
    // Not negative, as a window that starts before the alignment cuts nothing off the front. For
    // an alignment [100, 150) and a window [110, 200) the two counts are 10 and 0.
    const std::int64_t frontCount =
        std::max<std::int64_t>(request.OldReferenceStart, request.TargetReferenceStart) -
        request.OldReferenceStart;
    const std::int64_t backCount =
        static_cast<std::int64_t>(request.OldReferenceEnd) -
        std::min<std::int64_t>(request.OldReferenceEnd, request.TargetReferenceEnd);

    // Counting reference bases also takes clips and insertions on the way: 3 off the front of
    // 2S10= leaves 7=, with 3 reference and 5 stored bases removed.
    auto front = Trim<true>(cigar, frontCount, ConsumesReference);
    auto back = Trim<false>(cigar, backCount, ConsumesReference);

    if (request.RemoveFlankingInsertions && !cigar.empty()) {
        // Trim stops at the cut, so an insertion right behind it is still there. Adding it to the
        // tally moves the query range along with the CIGAR.
        if (cigar.front().Type() == CigarOperationType::INSERTION) {
            front.Add(CigarOperationType::INSERTION, cigar.front().Length());
            cigar.erase(cigar.begin());
        }
        // Tested again, because the front insertion may have been the last operation.
        if (!cigar.empty() && cigar.back().Type() == CigarOperationType::INSERTION) {
            back.Add(CigarOperationType::INSERTION, cigar.back().Length());
            cigar.pop_back();
        }
    }

    const bool reverse = request.OldStrand == Strand::REVERSE;
    // Names the tallies in read order: on the reverse strand the CIGAR's back comes before the
    // kept bases.
    const auto& before = reverse ? back : front;
    const auto& after = reverse ? front : back;
    const std::int64_t queryStart =
        request.OldQueryStart + (countHardClips ? before.positions : before.bases);
    const std::int64_t queryEnd =
        request.OldQueryEnd - (countHardClips ? after.positions : after.bases);
    if (queryStart > queryEnd) {
        throw std::runtime_error{
            "[hxcopper] CIGAR clipping ERROR: the CIGAR holds more query bases than the read's "
            "query range " +
            Range(request.OldQueryStart, request.OldQueryEnd)};
    }

    CigarClipResult result;
    result.ClipOffset = before.bases;
    result.KeptBases = all.bases - front.bases - back.bases;
    result.QueryStart = static_cast<std::int32_t>(queryStart);
    result.QueryEnd = static_cast<std::int32_t>(queryEnd);
    result.ReferenceStart = std::max(request.OldReferenceStart, request.TargetReferenceStart);
    result.NewCigar = cigar;
    return result;
}

}  // namespace Data
}  // namespace Helvix
