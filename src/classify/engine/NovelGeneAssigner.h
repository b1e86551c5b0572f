#pragma once

#include "io/annotations/ReferenceAnnotations.h"
#include "io/gff/Isoform.h"
#include "io/tables/Classification.h"

#include <string>
#include <vector>

namespace Helvix {
namespace Transcript {

// Settles the isoforms the classifier left without a usable match: genic
// (shares exonic bases with a gene of its strand), antisense, genic_intron
// (inside an annotated intron) or intergenic. Read-only after construction,
// so any number of threads may assign at once.
class NovelGeneAssigner
{
public:
    explicit NovelGeneAssigner(const ReferenceAnnotations& annotations);

    void Assign(Classification& classification, const Isoform& isoform) const;

    // True when an annotated intron of the chromosome (either strand)
    // contains [start, end).
    bool InsideIntron(const std::string& chrom, int32_t start, int32_t end) const;

private:
    // Per chromosome, the largest intron end among the pairs up to each
    // position of its ascending junction pairs: one bisection answers
    // whether an intron starting at or before a position reaches an end.
    Utility::unordered_flat_map<std::string, std::vector<int32_t>> reach_;
    const Utility::unordered_flat_map<std::string, SpliceSites>& spliceSites_;
};

}  // namespace Transcript
}  // namespace Helvix
