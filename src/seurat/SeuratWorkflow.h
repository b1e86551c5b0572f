#pragma once

#include "seurat/DedupCsv.h"

#include <hxcopper/cli2/Results.h>

#include <string>

namespace Helvix {
namespace Utility {
class Publication;
}

namespace Transcript {

// Entry point of "tarsel make-seurat", called by the run frame with the
// parsed command line; returns the exit status.
struct SeuratWorkflow
{
    static int Runner(const CLI_v2::Results& options);
};

// Reads the records of the dedup FASTA, writes one info table line per
// header, in input order, and returns the molecules by id. The table goes
// through a temporary name and appears under its own only when complete. A
// header that cannot be parsed throws a FileFormatError alarm naming the
// file, the line and the header; text before the first header throws naming
// the file and line; records none of whose headers carries a molecule id
// throw a FileFormatError alarm naming the file and the first header; an
// input that cannot be read or a table that cannot be written throws naming
// it.
DedupLookup WriteInfoCsv(const std::string& dedupFile, const std::string& infoCsv,
                         Utility::Publication* publication = nullptr);

}  // namespace Transcript
}  // namespace Helvix
