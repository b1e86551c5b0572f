#include "classify/engine/JunctionRows.h"

#include "classify/engine/NucleotideTables.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace Helvix {
namespace Transcript {

namespace {

char ComplementOrThrow(char base)
{
    const char complement = StrictComplements[static_cast<unsigned char>(base)];
    if (complement == 0) {
        throw std::invalid_argument{std::string(1, base) + " is an invalid base!"};
    }
    return complement;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Positions as 64-bit values, so that an end below 2 reaches substr as a
// position beyond the sequence (the standard range error) instead of
// wrapping to a valid one.
std::string_view Pair(std::string_view sequence, int64_t position)
{
    return sequence.substr(static_cast<std::size_t>(position), 2);
}

// The intron's first two and last two bases in transcript orientation.
std::string SpliceSiteText(std::string_view sequence, int32_t start, int32_t end, bool minus)
{
    const auto donor = Pair(sequence, start);
    const auto acceptor = Pair(sequence, int64_t{end} - 2);
    std::string text;
    text.reserve(donor.size() + acceptor.size());
    if (!minus) {
        for (const char c : donor)
            text += Upper(c);
        for (const char c : acceptor)
            text += Upper(c);
        return text;
    }
    for (auto it = acceptor.rbegin(); it != acceptor.rend(); ++it)
        text += ComplementOrThrow(*it);
    for (auto it = donor.rbegin(); it != donor.rend(); ++it)
        text += ComplementOrThrow(*it);
    return text;
}

}  // namespace

int32_t NearestSite(const std::vector<int32_t>& sites, int32_t x)
{
    const auto found = std::lower_bound(sites.begin(), sites.end(), x);
    if (found == sites.begin()) return sites.front();
    const int32_t before = *std::prev(found);
    if (found == sites.end()) return before;
    // The later site wins a tie.
    return int64_t{x} - before < int64_t{*found} - x ? before : *found;
}

JunctionRowMaker::JunctionRowMaker(const SpliceSiteIndex& spliceSites,
                                   const std::set<std::string>& canonicalSites)
    : spliceSites_{spliceSites}, canonicalSites_{canonicalSites}
{}

std::vector<Junction> JunctionRowMaker::MakeJunctionRows(const Isoform& isoform,
                                                         std::string_view sequence) const
{
    std::vector<Junction> rows;
    rows.reserve(isoform.junctions.size());
    // Lists are never empty for an annotated chromosome; an entry built
    // empty anyway counts as no annotation rather than a nearest site of
    // nothing.
    auto sites = spliceSites_.find(isoform.chrom);
    if (sites != spliceSites_.end() &&
        (sites->second.intronStarts.empty() || sites->second.intronEnds.empty())) {
        sites = spliceSites_.end();
    }
    for (std::size_t n = 0; n < isoform.junctions.size(); ++n) {
        const auto [start, end] = isoform.junctions[n];
        Junction row;
        if (sites == spliceSites_.end()) {
            row.junction_category = JunctionCategory::novel;
            row.start_site_category = SiteCategory::novel;
            row.end_site_category = SiteCategory::novel;
        } else {
            const SpliceSites& known = sites->second;
            // The pairs are sorted, so a bisection finds the pair among the
            // hundred thousand or so of a large chromosome.
            row.junction_category =
                std::binary_search(known.junctionPairs.begin(), known.junctionPairs.end(),
                                   JunctionPair{start, end})
                    ? JunctionCategory::known
                    : JunctionCategory::novel;
            // Opposite orientations on the two sides: a negative value either
            // way means the intron reaches into a neighbouring known exon.
            const int32_t startDiff = start - NearestSite(known.intronStarts, start);
            const int32_t endDiff = NearestSite(known.intronEnds, end) - end;
            row.diff_to_Ref_start_site = startDiff;
            row.diff_to_Ref_end_site = endDiff;
            row.start_site_category = startDiff == 0 ? SiteCategory::known : SiteCategory::novel;
            row.end_site_category = endDiff == 0 ? SiteCategory::known : SiteCategory::novel;
            row.bite_junction = startDiff < 0 || endDiff < 0;
        }
        row.splice_site = SpliceSiteText(sequence, start, end, isoform.minus);
        row.canonical = canonicalSites_.contains(row.splice_site);
        row.isoform = isoform.id;
        row.chrom = isoform.chrom;
        row.strand = isoform.minus;
        row.junction_number = JunctionNumberName(static_cast<uint32_t>(n + 1));
        row.genomic_start_coord = start + 1;
        row.genomic_end_coord = end;
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace Transcript
}  // namespace Helvix
