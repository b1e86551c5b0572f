#pragma once

// The first stage of a reference's classification: each chunk of its
// isoforms made into the two tables' text, with the few facts per row that
// the merge and completion read. Holds what the reference's load gathered
// (its sequence, annotations and evidence) for as long as chunks come.
//
// Classify is const and may run for several chunks at once, each with
// scratch of its own: it reads the reference's data without locks.

#include "classify/ClassifyReport.h"
#include "classify/ClassifySettings.h"
#include "classify/JunctionCoverage.h"
#include "classify/ReferenceChunk.h"
#include "classify/engine/GeneAssigner.h"
#include "classify/engine/IsoformClassifier.h"
#include "classify/engine/JunctionRows.h"
#include "classify/engine/NovelGeneAssigner.h"
#include "classify/engine/PolyAMotifList.h"
#include "classify/engine/RtSwitchDetector.h"
#include "io/annotations/ReferenceAnnotations.h"
#include "io/evidence/FlncCounts.h"
#include "io/evidence/PeakSites.h"

#include <hxbam/fasta/WholeSequenceFetcher.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Helvix {
namespace Transcript {

// What a reference's load gathers besides its annotations; any piece of
// evidence the run has no file for stays null.
struct ReferenceEvidence
{
    BAM::SequenceBlock sequence;
    std::unique_ptr<PeakSites> peakSites;
    std::unique_ptr<PolyAMotifList> motifs;
    std::unique_ptr<JunctionCoverage> coverage;
};

class ReferenceClassifier
{
public:
    // `counts` may be null (no full-length counts); `sampleNames` are its
    // samples when it has several, else empty. The settings, counts and
    // report outlive the classifier.
    ReferenceClassifier(const ClassifySettings& settings, const FlncCounts* counts,
                        ClassifyReport& report, const std::vector<std::string>& sampleNames,
                        ReferenceEvidence evidence, ReferenceAnnotations annotations);

    ReferenceClassifier(const ReferenceClassifier&) = delete;
    ReferenceClassifier& operator=(const ReferenceClassifier&) = delete;

    // Classifies the chunk's isoforms into its rows and text, and frees them.
    void Classify(ReferenceChunk& chunk, ChunkScratch& scratch) const;

    std::string_view Sequence() const { return evidence_.sequence.View(); }
    // The sequence's memory, for a later reference to read into.
    BAM::SequenceBlock TakeSequence() { return std::move(evidence_.sequence); }

private:
    void ClassifyRow(Isoform&& isoform, ReferenceChunk& chunk, ChunkScratch& scratch) const;
    void AddJunctionRows(std::vector<Junction>& junctions, ReferenceChunk& chunk,
                         ChunkRow& row) const;
    void SetWeakestJunction(const std::vector<Junction>& junctions,
                            Classification& classification) const;
    // Tests each junction for template switching, and sets the row's flags
    // from its junction rows as the whole reference would when no other row
    // shares its id.
    void SetOwnFlags(std::vector<Junction>& junctions, Classification& classification,
                     ChunkRow& row, tsl::robin_map<uint64_t, bool>& tested) const;
    void ApplyFlncCounts(Classification& row, ReferenceChunk& chunk) const;

    const ClassifySettings& settings_;
    const FlncCounts* const counts_;
    ClassifyReport& report_;
    const std::vector<std::string>& sampleNames_;
    ReferenceEvidence evidence_;
    // Declared before what points into them, so that they go last.
    const std::unique_ptr<const ReferenceAnnotations> annotations_;
    const IsoformClassifier classifier_;
    const NovelGeneAssigner novelGeneAssigner_;
    const GeneAssigner geneAssigner_;
    const JunctionRowMaker rowMaker_;
    // Tests single junctions for template switching; holds no junctions.
    const RtSwitchDetector repeatTest_;
};

}  // namespace Transcript
}  // namespace Helvix
