#pragma once

// Cutting an alignment's CIGAR down to a window of the read (query
// positions, as sequenced) or of the reference. Both functions are pure:
// they work on the request they are given and return what the caller needs
// to cut the rest of the read (bases, qualities, tags) the same way.
//
// Query positions are 0-based half-open in the read's native orientation;
// reference positions 0-based half-open. The CIGAR is in reference order,
// so on the reverse strand its first operation covers the read's last
// bases as sequenced.
//
// A query range may hold a read's hard-clipped positions as well as its
// stored bases: a read aligned as 30H70= over the query range [0, 100)
// stores the positions [30, 100), and a window [10, 60) keeps 20H30=. A
// range as long as the stored bases leaves the hard clips outside it. A
// window that reaches outside the read, or whose start lies
// after its end, would make the caller cut bases that are not there; such
// requests throw "[hxcopper] CIGAR clipping ERROR: ..." before anything is
// changed.

#include <hxcopper/data/Cigar.h>
#include <hxcopper/data/Strand.h>

#include <cstdint>

namespace Helvix {
namespace Data {

struct QueryClipRequest
{
    std::int32_t OldQueryStart = 0;
    std::int32_t OldQueryEnd = 0;
    std::int32_t TargetQueryStart = 0;
    std::int32_t TargetQueryEnd = 0;
    std::int32_t OldReferenceStart = 0;
    Strand OldStrand = Strand::FORWARD;
    Cigar OldCigar;
    bool IsMapped = false;
};

struct ReferenceClipRequest
{
    ReferenceClipRequest() = default;
    ReferenceClipRequest(QueryClipRequest query, std::int32_t oldReferenceEnd,
                         std::int32_t targetReferenceStart, std::int32_t targetReferenceEnd,
                         bool removeFlankingInsertions);

    std::int32_t OldQueryStart = 0;
    std::int32_t OldQueryEnd = 0;
    std::int32_t TargetQueryStart = 0;
    std::int32_t TargetQueryEnd = 0;
    std::int32_t OldReferenceStart = 0;
    Strand OldStrand = Strand::FORWARD;
    Cigar OldCigar;
    bool IsMapped = false;
    std::int32_t OldReferenceEnd = 0;
    std::int32_t TargetReferenceStart = 0;
    std::int32_t TargetReferenceEnd = 0;
    bool RemoveFlankingInsertions = false;
};

struct CigarClipResult
{
    // Stored bases removed in front of the kept range, in native
    // orientation, and the stored bases kept. Hard-clipped positions count
    // in the query range but in neither: the read's bases leave them out.
    std::int64_t ClipOffset = 0;
    std::int64_t KeptBases = 0;
    std::int32_t QueryStart = 0;
    std::int32_t QueryEnd = 0;
    // Not set for an unmapped request.
    std::int32_t ReferenceStart = 0;
    Cigar NewCigar;
};

// Takes the request's CIGAR over (it is left empty). The window must lie
// within the old query range.
CigarClipResult ClipCigarToQuery(QueryClipRequest& request);

// Trims the request's CIGAR in place and returns a copy. The window may
// miss the alignment (everything is removed) but its start must not lie
// after its end, and the trimmed CIGAR's query bases must fit the old
// query range.
CigarClipResult ClipCigarToReference(ReferenceClipRequest& request);

}  // namespace Data
}  // namespace Helvix
