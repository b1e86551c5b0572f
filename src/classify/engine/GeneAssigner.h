#pragma once

#include "io/annotations/ReferenceAnnotations.h"
#include "io/gff/Isoform.h"
#include "io/tables/Classification.h"

namespace Helvix {
namespace Transcript {

// Settles the multi-exon isoforms the classifier left as any_known_junction
// or any_known_splicesite: novel_in_catalog, novel_not_in_catalog, fusion or
// moreJunctions, with the subcategory, and "novel" as a transcript. Holds
// references into one ReferenceAnnotations; read-only, so any number of
// threads may assign at once.
class GeneAssigner
{
public:
    explicit GeneAssigner(const ReferenceAnnotations& annotations);

    // A single associated gene missing from the gene junctions, or a
    // chromosome without splice sites, throws std::out_of_range("key not
    // found").
    void Assign(Classification& classification, const Isoform& isoform) const;

private:
    const Utility::unordered_flat_map<std::string, SpliceSites>& spliceSites_;
    const Utility::unordered_flat_map<std::string, std::set<JunctionPair>>& geneJunctions_;
};

// True when an exon holds a whole annotated intron: some intron pair p with
// exon start <= p.start and p.end < exon end. `pairs` ascend by (start, end).
bool RetainsIntron(const Isoform& isoform, const std::vector<JunctionPair>& pairs);

}  // namespace Transcript
}  // namespace Helvix
