#pragma once

#include "io/annotations/ReferenceAnnotations.h"
#include "io/gff/Isoform.h"
#include "io/tables/Classification.h"

#include <cstdint>
#include <string_view>

namespace Helvix {
namespace Transcript {

// What the classifier takes from the classify options.
struct ClassifierSettings
{
    // Bases downstream of the 3' end screened for adenine; not negative.
    int32_t window = 20;
    // Genes are keyed by gene id instead of gene name.
    bool useGeneId = false;
};

// Priority with which a candidate match may replace another: 0 unset,
// 10 shared bases only, any_known_splicesite, any_known_junction,
// incomplete-splice_match, full-splice_match. Any other category throws
// std::out_of_range("key not found").
int32_t CategoryPriority(StructuralCategory category);

// Decides the structural category of one isoform against the reference
// transcripts of its reference sequence. Holds pointers into one
// ReferenceAnnotations, which must outlive it and stay unchanged; keeps no
// state of its own, so any number of threads may classify at once.
class IsoformClassifier
{
public:
    // A negative window throws std::invalid_argument naming the option.
    IsoformClassifier(const ReferenceAnnotations& annotations, ClassifierSettings settings);

    // The isoform's identity, its downstream adenine window and its match:
    // category, subcategory, genes, transcripts and distances. `sequence`
    // is the whole sequence of the isoform's reference.
    Classification Classify(const Isoform& isoform, std::string_view sequence) const;

    // Distances of the isoform's ends to the nearest transcript start and
    // end of its associated genes.
    void SetGeneDistances(const Isoform& isoform, Classification& classification) const;

private:
    // Isoforms with at most one exon.
    void ClassifyMonoExon(Classification& classification, const Isoform& isoform) const;
    // Isoforms with two or more exons: the transcripts that overlap it
    // gathered by gene, the best match of each gene, the genes ranked, and
    // the winner extended by the genes beside it.
    void ClassifyMultiExon(Classification& classification, const Isoform& isoform) const;

    // The gene key of a reference transcript.
    const std::string& GeneKey(const Isoform& transcript) const
    {
        return settings_.useGeneId ? transcript.geneId : transcript.geneName;
    }

    const Utility::unordered_flat_map<std::string, TranscriptIndex>* monoExonTranscripts_;
    const Utility::unordered_flat_map<std::string, TranscriptIndex>* multiExonTranscripts_;
    const Utility::unordered_flat_map<std::string, GeneEnds>* geneEnds_;
    ClassifierSettings settings_;
};

}  // namespace Transcript
}  // namespace Helvix
