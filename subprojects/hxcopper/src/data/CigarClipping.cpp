/*
 * Cuts a read's CIGAR down to a window in query or reference coordinates and works out where the
 * remaining alignment starts. Both entry points call Trim once for each end; it removes operations
 * until enough bases of the window's kind are gone and sums the bases of the other kind that went
 * with them, and those sums shift the coordinates. The CIGAR runs along the reference while query
 * positions run along the read, so a reverse-strand read has its ends swapped. Both may change the
 * request's OldCigar.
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

// Removes `count` bases of the kind `consumes` tells from the front (or the
// back) of the operations. Operations that do not consume that kind are
// dropped whole while counting goes on; the kind the caller also follows
// (`tally`) is summed into `tallied` for every base removed.
template <bool FromFront, typename Consumes, typename Tally>
void Trim(Cigar& cigar, std::int64_t count, Consumes consumes, Tally tally, std::int64_t& tallied)
{
    // With 10= 2D 5= and 12 query bases to take from the front, 10= goes, 2D goes without
    // counting, and 5= shrinks to 3=; tallied is then 10 + 2 + 2 = 14. The loop stops once count
    // reaches 0, so an operation of the other kind right at the cut stays. A count beyond the
    // CIGAR empties it without an error.
    while (count > 0 && !cigar.empty()) {
        auto& op = FromFront ? cigar.front() : cigar.back();
        // Copied out, since op dangles once drop has erased it.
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
            if (tally(type)) tallied += length;
            drop();
        } else if (length > count) {
            op.Length(static_cast<std::uint32_t>(length - count));
            if (tally(type)) tallied += count;
            return;
        } else {
            if (tally(type)) tallied += length;
            count -= length;
            drop();
        }
    }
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
    // Past this check both trim counts are zero or more. An empty window is allowed.
    if (request.OldQueryStart > request.TargetQueryStart ||
        request.TargetQueryStart > request.TargetQueryEnd ||
        request.TargetQueryEnd > request.OldQueryEnd) {
        throw std::runtime_error{"[hxcopper] CIGAR clipping ERROR: query window " +
                                 Range(request.TargetQueryStart, request.TargetQueryEnd) +
                                 " is not within the read's query range " +
                                 Range(request.OldQueryStart, request.OldQueryEnd)};
    }
    CigarClipResult result;
    result.ClipOffset = static_cast<std::int64_t>(request.TargetQueryStart) - request.OldQueryStart;
    result.QueryStart = request.TargetQueryStart;
    result.QueryEnd = request.TargetQueryEnd;
    // An unmapped read has no alignment to cut, so only the query fields are set and OldCigar is
    // left alone.
    if (!request.IsMapped) return result;

    Cigar cigar = std::move(request.OldCigar);
    request.OldCigar.clear();
    const bool reverse = request.OldStrand == Strand::REVERSE;
    // Turned so that its front is the read's start, where ClipOffset counts from.
    if (reverse) std::reverse(cigar.begin(), cigar.end());

    std::int64_t shiftAtStart = 0;
    std::int64_t shiftAtEnd = 0;
    Trim<true>(cigar, result.ClipOffset, ConsumesQuery, ConsumesReference, shiftAtStart);
    Trim<false>(cigar, static_cast<std::int64_t>(request.OldQueryEnd) - request.TargetQueryEnd,
                ConsumesQuery, ConsumesReference, shiftAtEnd);

    if (reverse) std::reverse(cigar.begin(), cigar.end());
    // The reference start of a reverse read lies at the read's end. With OldReferenceStart 1000, a
    // CIGAR of 100=, query range 0 to 100 and window 10 to 95, the start moves to 1010 forward but
    // to 1005 reverse.
    result.ReferenceStart = static_cast<std::int32_t>(request.OldReferenceStart +
                                                      (reverse ? shiftAtEnd : shiftAtStart));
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
    // Clamped so that a window reaching past the alignment removes nothing there: an alignment at
    // 100 to 200 with a window of 50 to 180 gives frontCount 0 and backCount 20.
    const std::int64_t frontCount =
        std::max<std::int64_t>(request.OldReferenceStart, request.TargetReferenceStart) -
        request.OldReferenceStart;
    const std::int64_t backCount =
        static_cast<std::int64_t>(request.OldReferenceEnd) -
        std::min<std::int64_t>(request.OldReferenceEnd, request.TargetReferenceEnd);

    std::int64_t frontRemoved = 0;
    std::int64_t backRemoved = 0;
    Trim<true>(cigar, frontCount, ConsumesReference, ConsumesQuery, frontRemoved);
    Trim<false>(cigar, backCount, ConsumesReference, ConsumesQuery, backRemoved);

    // Trim stops once the reference count is used up, so 10= 3I 5= cut by 10 from the front begins
    // with 3I. One insertion at each end is dropped here and its query bases counted too, making
    // frontRemoved 13.
    if (request.RemoveFlankingInsertions && !cigar.empty()) {
        if (cigar.front().Type() == CigarOperationType::INSERTION) {
            frontRemoved += cigar.front().Length();
            cigar.erase(cigar.begin());
        }
        if (!cigar.empty() && cigar.back().Type() == CigarOperationType::INSERTION) {
            backRemoved += cigar.back().Length();
            cigar.pop_back();
        }
    }

    const bool reverse = request.OldStrand == Strand::REVERSE;
    // The CIGAR's front is the end of a reverse read, so the two counts trade places before they
    // move query positions.
    const std::int64_t removedBefore = reverse ? backRemoved : frontRemoved;
    const std::int64_t removedAfter = reverse ? frontRemoved : backRemoved;
    const std::int64_t queryStart = request.OldQueryStart + removedBefore;
    const std::int64_t queryEnd = request.OldQueryEnd - removedAfter;
    if (queryStart > queryEnd) {
        throw std::runtime_error{
            "[hxcopper] CIGAR clipping ERROR: the CIGAR holds more query bases than the read's "
            "query range " +
            Range(request.OldQueryStart, request.OldQueryEnd)};
    }

    CigarClipResult result;
    result.ClipOffset = removedBefore;
    result.QueryStart = static_cast<std::int32_t>(queryStart);
    result.QueryEnd = static_cast<std::int32_t>(queryEnd);
    result.ReferenceStart = std::max(request.OldReferenceStart, request.TargetReferenceStart);
    result.NewCigar = cigar;
    return result;
}

}  // namespace Data
}  // namespace Helvix
