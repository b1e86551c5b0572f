/*
 * Settles the isoforms that share a junction or splice site with known genes but match no
 * transcript. Assign branches on the number of associated genes: with one, the isoform's junctions
 * are compared with the chromosome's splice sites and that gene's junctions; otherwise it looks
 * for a junction that joins several genes. The intron retention test runs last because its
 * subcategory overrides whatever the branches chose.
 */
#include "classify/engine/GeneAssigner.h"

#include <algorithm>
#include <limits>

namespace Helvix {
namespace Transcript {

GeneAssigner::GeneAssigner(const ReferenceAnnotations& annotations)
    : spliceSites_{annotations.spliceSites}, geneJunctions_{annotations.geneJunctions}
{}

bool RetainsIntron(const Isoform& isoform, const std::vector<JunctionPair>& pairs)
{
    // The smallest possible second value makes the search land on the first pair starting at or
    // after the exon's start, whatever that pair's end.
    for (const auto& [start, end] : isoform.exons) {
        // Every pair that starts inside the exon, not only the first one.
        auto p = std::lower_bound(pairs.begin(), pairs.end(),
                                  JunctionPair{start, std::numeric_limits<int32_t>::min()});
        for (; p != pairs.end() && p->first < end; ++p) {
            // The end test is strict: exon (100, 500) holds pair (200, 300) but not (200, 500).
            // Pairs of no length are passed over.
            if (p->second < end && p->first < p->second) return true;
        }
    }
    return false;
}

void GeneAssigner::Assign(Classification& c, const Isoform& isoform) const
{
    c.associated_transcripts.insert("novel");
    const auto& junctions = isoform.junctions;

    if (c.associated_genes.size() == 1) {
        const std::set<JunctionPair>& known =
            HashMapAt(geneJunctions_, *c.associated_genes.begin());
        const SpliceSites& sites = HashMapAt(spliceSites_, isoform.chrom);
        if (junctions.empty()) {
            c.structural_category = StructuralCategory::NovelInCatalog;
            c.subcategory = Subcategory::CombinationOfKnownJunctions;
        } else {
            // A novel splice site outweighs the rest. With all sites known, the result depends on
            // whether this gene has them paired as the isoform does: sites from two known introns
            // may form a junction the gene lacks.
            bool allSites = true;
            bool allKnown = true;
            for (const auto& junction : junctions) {
                allSites = allSites &&
                           std::binary_search(sites.intronStarts.begin(), sites.intronStarts.end(),
                                              junction.first) &&
                           std::binary_search(sites.intronEnds.begin(), sites.intronEnds.end(),
                                              junction.second);
                allKnown = allKnown && known.contains(junction);
            }
            if (!allSites) {
                c.structural_category = StructuralCategory::NovelNotInCatalog;
                c.subcategory = Subcategory::AtLeastOneNovelSpliceSite;
            } else if (allKnown) {
                c.structural_category = StructuralCategory::NovelInCatalog;
                c.subcategory = Subcategory::CombinationOfKnownJunctions;
            } else {
                c.structural_category = StructuralCategory::NovelInCatalog;
                c.subcategory = Subcategory::CombinationOfKnownSpliceSites;
            }
        }
    } else {
        // How many of the genes know each junction of the isoform; one known
        // to two genes joins them.
        int32_t mostGenes = 0;
        for (const auto& junction : junctions) {
            int32_t genes = 0;
            for (const std::string& gene : c.associated_genes) {
                const auto it = geneJunctions_.find(gene);
                // Unlike the single-gene branch, a gene without recorded junctions counts as not
                // knowing the junction instead of throwing.
                if (it != geneJunctions_.end() && it->second.contains(junction)) ++genes;
            }
            mostGenes = std::max(mostGenes, genes);
        }
        // Two genes must know the same junction; two junctions known to one gene apiece leave the
        // maximum at 1 and give a fusion.
        if (!junctions.empty() && mostGenes >= 2) {
            c.structural_category = StructuralCategory::MoreJunctions;
        } else {
            c.structural_category = StructuralCategory::Fusion;
            c.subcategory =
                isoform.exons.size() == 1 ? Subcategory::MonoExon : Subcategory::MultiExon;
        }
    }

    if (RetainsIntron(isoform, HashMapAt(spliceSites_, isoform.chrom).junctionPairs)) {
        c.subcategory = Subcategory::IntronRetention;
    }
}

}  // namespace Transcript
}  // namespace Helvix
