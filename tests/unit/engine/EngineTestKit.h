/*
 * Builds isoforms from bare exon lists and turns them into a loaded annotation. MakeTestIsoform
 * derives the ends, length and junctions from the exons; LoadTestAnnotations writes such isoforms
 * out as GTF text and reads that back through the real loader, so tests work on references made
 * the way the program makes them.
 */
#pragma once

// Small isoforms and annotations for the engine's tests, written as exon
// lists in 0-based half-open coordinates.

#include "io/annotations/ReferenceAnnotations.h"
#include "io/gff/Isoform.h"

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace Helvix {
namespace Transcript {

using ExonList = std::vector<std::pair<int32_t, int32_t>>;

// Needs at least one exon, as the ends come from the first. Exons 1000-1100 and 1200-1300 give
// start 1000, end 1300, length 200 and the junction (1100, 1200).
inline Isoform MakeTestIsoform(const std::string& id, const std::string& gene, char strand,
                               ExonList exons, const std::string& chrom = "chr1")
{
    Isoform isoform;
    isoform.id = id;
    isoform.chrom = chrom;
    isoform.minus = strand == '-';
    isoform.geneName = gene;
    // No gene name means no gene id either, as for the isoforms to be classified.
    isoform.geneId = gene.empty() ? "" : "ENSG0000" + gene;
    // Junctions join neighbours in the list, so the exons must be in order.
    std::sort(exons.begin(), exons.end());
    isoform.start = exons.front().first;
    isoform.end = exons.front().second;
    for (const auto& [start, end] : exons) {
        isoform.length += end - start;
        isoform.end = std::max(isoform.end, end);
    }
    for (size_t k = 0; k + 1 < exons.size(); ++k) {
        isoform.junctions.emplace_back(exons[k].second, exons[k + 1].first);
    }
    // Last, since the exons are read up to here.
    isoform.exons = std::move(exons);
    return isoform;
}

// The annotation of chr1 as the loader builds it from GTF lines of the
// given transcripts, keeping every transcript whatever its length.
inline ReferenceAnnotations LoadTestAnnotations(const std::vector<Isoform>& transcripts,
                                                bool geneIdKeys = false)
{
    std::ostringstream gtf;
    for (const Isoform& t : transcripts) {
        const std::string attributes = "gene_id \"" + t.geneId + "\"; transcript_id \"" + t.id +
                                       "\"; gene_name \"" + t.geneName + "\";";
        const char strand = t.minus ? '-' : '+';
        // GTF counts from 1 and includes the end, so 1000-1100 is written as 1001 and 1100: only
        // the start shifts.
        gtf << t.chrom << "\ttest\ttranscript\t" << t.start + 1 << '\t' << t.end << "\t.\t"
            << strand << "\t.\t" << attributes << '\n';
        for (const auto& [start, end] : t.exons) {
            gtf << t.chrom << "\ttest\texon\t" << start + 1 << '\t' << end << "\t.\t" << strand
                << "\t.\t" << attributes << '\n';
        }
    }
    std::istringstream in{gtf.str()};
    EnsemblWarningOnce ensemblWarning;
    return LoadReferenceAnnotations(in, "chr1", TviIndexEntry{"chr1", 0, 1}, 0, false, geneIdKeys,
                                    ensemblWarning);
}

}  // namespace Transcript
}  // namespace Helvix
