/*
 * Classifies one isoform in a fixed order: the structural match first, then at most one gene
 * assigner picked by the resulting category, then the peak and motif evidence. Novel-gene isoforms
 * only get marked here; NameNovelGene gives them their name once a number is known.
 */
#include "classify/engine/ClassifyIsoform.h"

#include <string>
#include <utility>

namespace Helvix {
namespace Transcript {

ClassifyResult ClassifyIsoform(Isoform&& isoform, std::string_view sequence,
                               const IsoformClassifier& classifier,
                               const NovelGeneAssigner& novelGeneAssigner,
                               const GeneAssigner& geneAssigner, const PeakSites* peakSites,
                               const PolyAMotifList* motifs)
{
    Classification c = classifier.Classify(isoform, sequence);

    switch (c.structural_category) {
        case StructuralCategory::None:
        case StructuralCategory::SharesExonicBases:
            novelGeneAssigner.Assign(c, isoform);
            break;
        case StructuralCategory::AnyKnownJunction:
        case StructuralCategory::AnyKnownSpliceSite:
            geneAssigner.Assign(c, isoform);
            break;
        default:
            break;
    }

    // Reads the category as the switch left it, so it has to follow the assigners.
    if (TakesNovelGeneNumber(c)) c.associated_transcripts.insert("novel");

    if (peakSites) {
        // The 5' end is the isoform's start on the plus strand and its end on the minus strand.
        const PeakHit hit = peakSites->Query(
            isoform.minus, isoform.minus ? isoform.end : isoform.start, kCagePeakWindow);
        c.within_CAGE_peak = hit.within;
        c.dist_to_CAGE_peak = hit.distance;
    }

    if (motifs) {
        if (auto hit = motifs->Find(isoform, sequence)) {
            c.polyA_motif = std::move(hit->motif);
            c.polyA_dist = hit->distance;
        }
    }

    // The isoform is given away only here, since the steps above still read it.
    return ClassifyResult{std::move(isoform), std::move(c)};
}

bool TakesNovelGeneNumber(const Classification& classification)
{
    return classification.structural_category == StructuralCategory::GenicIntron ||
           classification.structural_category == StructuralCategory::Intergenic;
}

void NameNovelGene(Classification& classification, int32_t number)
{
    std::string name = NovelGeneName(number);
    // The set takes a copy first; the move below empties the string.
    classification.associated_genes = {name};
    classification.associated_gene = std::move(name);
}

}  // namespace Transcript
}  // namespace Helvix
