#pragma once

// The one rule by which `sort` and `prepare` regroup a file: a GFF/GTF file
// gene by gene or transcript by transcript under the record's seqid, every
// other file line by line under its first field. Groups follow in byte-wise
// name order; inside a group the input order holds.

#include "io/FileUtils.h"
#include "io/gff/GffRecord.h"
#include "io/index/ReferenceGroups.h"
#include "io/index/TviIndex.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace Helvix {
namespace BAM {
class TextFileWriter;
}

namespace Transcript {

// Called with each gene or transcript before it is written to its group,
// so that a caller can check or report it; an exception stops the split.
struct SplitHooks
{
    std::function<void(const GffGene&)> onGene;
    std::function<void(const GffTranscript&)> onTranscript;
    // Each line of any other file, with its line number in the file.
    std::function<void(std::string_view line, int64_t number)> onLine;
};

// Reads the input once and appends every gene, transcript or line to the
// group of its reference. GFF records are written as FormatGffLine renders
// them; text lines unchanged (empty lines are dropped). Reader errors pass
// through. No record needs a gene_name: grouping does not use it, the
// gene-level isoform files of IsoQuant and FLAIR carry none, and where a
// reference annotation needs gene names its own reader asks for them.
void SplitIntoGroups(const std::string& input, FileType type, ReferenceGroups& groups,
                     const SplitHooks& hooks = {});

// Writes the groups, in name order, line by line to `out` and returns the
// index of what it wrote: for every group the byte offset of its first line
// (counting from `startOffset`, the bytes already in `out`) and its number
// of lines.
TviIndex CopyGroups(const ReferenceGroups& groups, BAM::TextFileWriter& out, int64_t startOffset);

}  // namespace Transcript
}  // namespace Helvix
