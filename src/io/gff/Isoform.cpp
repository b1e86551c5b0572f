/*
 * Converts a transcript record and its children into the interval model. MakeIsoform gathers exons
 * and their summed length, rejects a transcript without exons or with a length out of range, and
 * lets JoinExons order the exons and derive the junctions.
 */
#include "io/gff/Isoform.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace Helvix {
namespace Transcript {

void JoinExons(Isoform& isoform)
{
    std::sort(isoform.exons.begin(), isoform.exons.end());
    isoform.junctions.clear();
    // Without this return, size() - 1 below would wrap around for an empty list.
    if (isoform.exons.empty()) return;
    isoform.junctions.reserve(isoform.exons.size() - 1);
    for (std::size_t i = 0; i + 1 < isoform.exons.size(); ++i)
        isoform.junctions.emplace_back(isoform.exons[i].second, isoform.exons[i + 1].first);
}

Isoform MakeIsoform(GffTranscript&& transcript)
{
    Isoform isoform;
    GffRecord& record = transcript.record;
    // Only the start shifts: 100 to 200 inclusive becomes 99 to 200 with an exclusive end, still
    // 101 bases.
    isoform.start = record.start - 1;
    isoform.end = record.end;

    isoform.exons.reserve(transcript.children.size());
    // Summed wide: overlapping or repeated exons of a long transcript can
    // exceed the 32-bit range, and a wrapped length would be negative.
    int64_t length = 0;
    for (const auto& child : transcript.children) {
        if (ExonTypes.contains(child.type)) {
            isoform.exons.emplace_back(child.start - 1, child.end);
            length += int64_t{child.end} - child.start + 1;
        }
    }
    if (isoform.exons.empty()) {
        // Everything downstream reads the first and last exon unchecked.
        throw GffRecordException{"transcript has no exon records", FormatGffLine(record)};
    }
    if (length > INT32_MAX || length < INT32_MIN) {
        throw GffRecordException{"transcript exon lengths sum to " + std::to_string(length) +
                                     " bases, beyond the 32-bit range",
                                 FormatGffLine(record)};
    }
    isoform.length = static_cast<int32_t>(length);
    JoinExons(isoform);

    // The strings are moved out only after the last throw, since the error messages format the
    // whole record. The caller's transcript is left without these values.
    isoform.id = std::move(record.transcriptId);
    isoform.chrom = std::move(record.seqid);
    isoform.geneId = std::move(record.geneId);
    isoform.geneName = std::move(record.geneName);
    isoform.minus = record.minus;
    isoform.dotStrand = record.strandText == ".";
    return isoform;
}

}  // namespace Transcript
}  // namespace Helvix
