/*
 * Picks a fallback category from the gene sets already in the classification, and consults the
 * annotated introns only when both sets are empty. The constructor prepares a running maximum of
 * intron ends per chromosome, which InsideIntron reads after one binary search.
 */
#include "classify/engine/NovelGeneAssigner.h"

#include <algorithm>
#include <limits>

namespace Helvix {
namespace Transcript {

NovelGeneAssigner::NovelGeneAssigner(const ReferenceAnnotations& annotations)
    : spliceSites_{annotations.spliceSites}
{
    for (auto it = spliceSites_.begin(); it != spliceSites_.end(); ++it) {
        std::vector<int32_t> reach;
        reach.reserve(it->second.junctionPairs.size());
        int32_t farthest = std::numeric_limits<int32_t>::min();
        // Needs the pairs sorted by start: (10,50), (20,30), (40,90) give 50, 50, 90.
        for (const auto& pair : it->second.junctionPairs) {
            farthest = std::max(farthest, pair.second);
            reach.push_back(farthest);
        }
        reach_.emplace(it->first, std::move(reach));
    }
}

bool NovelGeneAssigner::InsideIntron(const std::string& chrom, int32_t start, int32_t end) const
{
    const auto sites = spliceSites_.find(chrom);
    if (sites == spliceSites_.end()) return false;
    const auto& pairs = sites->second.junctionPairs;
    // The pairs that start at or before the isoform's start.
    const auto past = std::upper_bound(pairs.begin(), pairs.end(),
                                       JunctionPair{start, std::numeric_limits<int32_t>::max()});
    if (past == pairs.begin()) return false;
    // Cannot miss, since the constructor made an entry for every chromosome in spliceSites_.
    const auto& reach = reach_.find(chrom)->second;
    // For [25,45) and the pairs (10,50), (20,30), (40,90), index 1 holds 50, which covers 45
    // although (20,30) ends earlier.
    return reach[static_cast<size_t>(past - pairs.begin()) - 1] >= end;
}

void NovelGeneAssigner::Assign(Classification& c, const Isoform& isoform) const
{
    c.structural_category = StructuralCategory::Intergenic;
    c.associated_transcripts.insert("novel");
    c.subcategory = isoform.exons.size() == 1 ? Subcategory::MonoExon : Subcategory::MultiExon;
    // Associated genes take precedence, so antisense genes count only without them.
    if (!c.associated_genes.empty()) {
        c.structural_category = StructuralCategory::Genic;
        return;
    }
    if (c.antisense_genes.empty()) {
        if (InsideIntron(isoform.chrom, isoform.start, isoform.end)) {
            c.structural_category = StructuralCategory::GenicIntron;
        }
        // Outside every intron, the Intergenic set at the top stands.
        return;
    }
    c.structural_category = StructuralCategory::Antisense;
    c.associated_genes.clear();
    for (const std::string& gene : c.antisense_genes) {
        c.associated_genes.insert(AntisenseNovelGeneName(gene));
    }
}

}  // namespace Transcript
}  // namespace Helvix
