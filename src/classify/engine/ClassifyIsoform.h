#pragma once

#include "classify/engine/GeneAssigner.h"
#include "classify/engine/IsoformClassifier.h"
#include "classify/engine/NovelGeneAssigner.h"
#include "classify/engine/PolyAMotifList.h"
#include "io/evidence/PeakSites.h"
#include "io/gff/Isoform.h"
#include "io/tables/Classification.h"

#include <cstdint>
#include <string_view>

namespace Helvix {
namespace Transcript {

// Bases around an isoform's 5' end searched for CAGE peaks.
inline constexpr int32_t kCagePeakWindow = 10000;

// The whole classification of one isoform: the structural match, the gene
// assignment of the open categories, and the CAGE and polyA evidence when
// the reference has peaks or motifs (null otherwise). An isoform that
// stands for a novel gene (see TakesNovelGeneNumber) leaves here without
// its gene: its number depends on every isoform before it in the input,
// which one isoform cannot know. Everything is only read, so the
// classification threads of every reference may call it at once.
ClassifyResult ClassifyIsoform(Isoform&& isoform, std::string_view sequence,
                               const IsoformClassifier& classifier,
                               const NovelGeneAssigner& novelGeneAssigner,
                               const GeneAssigner& geneAssigner, const PeakSites* peakSites,
                               const PolyAMotifList* motifs);

// True for the isoforms that are a novel gene of their own (intergenic and
// genic_intron): each takes the next number of the run.
bool TakesNovelGeneNumber(const Classification& classification);

// Makes "novelGene_<number>" the classification's only gene, in its gene
// set and its gene column alike, replacing any name given before.
void NameNovelGene(Classification& classification, int32_t number);

}  // namespace Transcript
}  // namespace Helvix
