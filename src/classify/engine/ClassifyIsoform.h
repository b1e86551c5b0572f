#pragma once

#include "classify/engine/GeneAssigner.h"
#include "classify/engine/IsoformClassifier.h"
#include "classify/engine/NovelGeneAssigner.h"
#include "classify/engine/PolyAMotifList.h"
#include "io/evidence/PeakSites.h"
#include "io/gff/Isoform.h"
#include "io/tables/Classification.h"

#include <atomic>
#include <cstdint>
#include <string_view>

namespace Helvix {
namespace Transcript {

// Bases around an isoform's 5' end searched for CAGE peaks.
inline constexpr int32_t kCagePeakWindow = 10000;

// The whole classification of one isoform: the structural match, the gene
// assignment of the open categories, a run-wide number for every novel gene
// (intergenic and genic_intron isoforms take the next value of
// `novelGenes` with one atomic step), and the CAGE and polyA evidence when
// the reference has peaks or motifs (null otherwise). Everything but the
// counter is only read, so the classification threads of every reference
// may call it at once.
ClassifyResult ClassifyIsoform(Isoform&& isoform, std::string_view sequence,
                               const IsoformClassifier& classifier,
                               const NovelGeneAssigner& novelGeneAssigner,
                               const GeneAssigner& geneAssigner, const PeakSites* peakSites,
                               const PolyAMotifList* motifs, std::atomic<int32_t>& novelGenes);

}  // namespace Transcript
}  // namespace Helvix
