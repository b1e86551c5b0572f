#pragma once

// The junction-table rows of a classified isoform: each splice junction
// classified against the reference's known splice sites, with the distances
// to the nearest known sites, the bite flag, the splice-site bases read from
// the genome and whether they are canonical.

#include "io/annotations/ReferenceAnnotations.h"
#include "io/gff/Isoform.h"
#include "io/tables/Junction.h"

#include <hxcopper/utility/HashMaps.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Helvix {
namespace Transcript {

// Known splice sites by chromosome, as ReferenceAnnotations holds them:
// every list sorted and distinct.
using SpliceSiteIndex = Utility::unordered_flat_map<std::string, SpliceSites>;

class JunctionRowMaker
{
public:
    // Keeps references to both: the reference's splice sites and the
    // canonical site texts (such as "GTAG") outlive the maker.
    JunctionRowMaker(const SpliceSiteIndex& spliceSites,
                     const std::set<std::string>& canonicalSites);

    // One row per junction of the isoform, in genome order on both strands
    // (junction_1 is the leftmost). The sequence is the whole reference,
    // indexed from 0. Transcript position, template switching, indel and
    // conservation stay absent and the coverage empty.
    //
    // A minus-strand splice site with a byte outside the nucleotide codes
    // throws std::invalid_argument ("<c> is an invalid base!"); a junction
    // beyond the sequence throws std::out_of_range. Either way no rows.
    std::vector<Junction> MakeJunctionRows(const Isoform& isoform, std::string_view sequence) const;

private:
    const SpliceSiteIndex& spliceSites_;
    const std::set<std::string>& canonicalSites_;
};

// The element of an ascending, non-empty list nearest to x; of two at the
// same distance the later one (at or after x).
int32_t NearestSite(const std::vector<int32_t>& sites, int32_t x);

}  // namespace Transcript
}  // namespace Helvix
