#pragma once

// Comparisons of exon chains: how an isoform's chain relates to a reference
// transcript's, and how many bases and exon boundaries two chains share.
// Exons are 0-based half-open (start, end) pairs sorted by (start, end).

#include "io/gff/Isoform.h"
#include "io/tables/CategoryNames.h"

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <utility>

namespace Helvix {
namespace Transcript {

using Exon = std::pair<int32_t, int32_t>;
using ExonSpan = std::span<const Exon>;

enum class JunctionMatchType : int32_t
{
    exact = 0,
    subset = 1,
    partial = 2,
    concordant = 3,
    super = 4,
    none = 5,
};

// For diagnostics; an unknown value throws std::out_of_range("key not found").
const std::string& JunctionMatchTypeName(JunctionMatchType type);
std::ostream& operator<<(std::ostream& out, JunctionMatchType type);

// Relation of the isoform's chain to the reference's, walked from the first
// overlapping exon pair: (0,0), (0,1)..(0,nR-1), then (1,0)..(nI-1,0).
// junctionTolerance bounds every compared splice site; the 5' and 3'
// tolerances bound the outer ends, read on the isoform's strand.
JunctionMatchType MatchExonChains(const Isoform& isoform, const Isoform& reference,
                                  int32_t junctionTolerance, int32_t fivePrimeTolerance,
                                  int32_t threePrimeTolerance);

// Positions that are a start or end of an exon in both lists (a position
// given twice by b counts as well). Starts and ends are not told apart.
int32_t SharedBoundaries(ExonSpan a, ExonSpan b);

// Genomic positions covered by exons of both lists (a position covered by
// two exons of b counts as well).
int32_t SharedExonBases(ExonSpan a, ExonSpan b);

// Length of the overlap of [a, b) and [c, d); 0 when either start is -1,
// the mark of an unset span.
int32_t OverlapLength(int32_t a, int32_t b, int32_t c, int32_t d);

// (TSS difference, TTS difference) of the isoform against a reference
// transcript, on the isoform's strand: positive when the isoform's end lies
// inside the reference's.
std::pair<int32_t, int32_t> EndDifferences(const Isoform& isoform, const Isoform& reference);

// Which part of the reference an incomplete match covers: complete, a 3' or
// 5' fragment, an internal fragment, or intron_retention when an isoform
// exon overlaps two reference exons.
// A reference exon that is not a valid interval throws std::runtime_error
// "Cannot store invalid interval: (start,end)".
Subcategory ISMSubcategory(const Isoform& isoform, const Isoform& reference);

}  // namespace Transcript
}  // namespace Helvix
