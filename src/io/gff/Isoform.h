#pragma once

// The transcript model classification works on, in 0-based half-open
// coordinates.

#include "io/gff/GffRecord.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Helvix {
namespace Transcript {

struct Isoform
{
    std::string id;
    std::string chrom;
    bool minus = false;
    int32_t start = 0;  // 0-based
    int32_t end = 0;    // exclusive
    std::string geneId;
    std::string geneName;
    int32_t length = 0;  // exonic bases
    // Sorted by (start, end); neither merged nor deduplicated.
    std::vector<std::pair<int32_t, int32_t>> exons;
    // (end of exon i, start of exon i+1): the intron between sorted neighbours.
    std::vector<std::pair<int32_t, int32_t>> junctions;
    // The transcript's strand column was "." (read as minus, as any strand
    // but "+" is), so that the run can say how many were.
    bool dotStrand = false;
};

// Builds the isoform of a transcript from its exon-type children, whatever
// their order in the file. A transcript without exons cannot become an
// isoform: throws GffRecordException naming the transcript record, as
// it does when the exon lengths sum beyond the 32-bit range.
Isoform MakeIsoform(GffTranscript&& transcript);

// Sorts the isoform's exons and makes its junctions, one between each two
// neighbours: the last step of every way an isoform is built.
void JoinExons(Isoform& isoform);

}  // namespace Transcript
}  // namespace Helvix
