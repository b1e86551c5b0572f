#pragma once

// The summary of a run whose full-length counts name no samples: one block
// of counters, and per-cell gene and isoform sets when the counts carry
// cell barcodes (single-cell data).

#include "io/report/SummaryCounts.h"
#include "io/report/SummaryUpdates.h"
#include "io/tables/Classification.h"
#include "io/tables/Junction.h"

#include <cstddef>
#include <map>
#include <set>
#include <string>

namespace Helvix {
namespace Utility {
class Publication;
}

namespace Transcript {

struct CellCounts
{
    std::set<std::string> genes;
    std::set<std::string> knownGenes;     // genes without "novelGene"
    std::set<std::string> isoforms;       // isoform ids
    std::set<std::string> knownIsoforms;  // ids whose gene and transcript are known
};

// Its updates and their threads are SummaryUpdates'.
class SingleSampleSummary : public SummaryUpdates<SingleSampleSummary>
{
public:
    // Reads are the classification's fl_assoc count, else its FL count.
    void TallyClassification(const Classification& classification);
    SummaryCounts& JunctionCounts() { return counts; }
    // The counters and cells first, then each shard.
    void MergeCounters(SingleSampleSummary& part);
    void MergeShard(SingleSampleSummary& part, std::size_t shard);

    // Medians over the cells, in barcode order; 0 without cells.
    double MedianGenesPerCell() const;
    double MedianTranscriptsPerCell() const;
    double MedianKnownGenesPerCell() const;
    double MedianKnownTranscriptsPerCell() const;

    // The JSON report: the per-cell medians (when there are cells), then the
    // block's figures as attributes. Throws naming the file when it cannot
    // be written; the file then stays as it was.
    void WriteJson(const std::string& filename, Utility::Publication* publication) const;

    std::map<std::string, CellCounts> cells;  // by cell barcode
    SummaryCounts counts;
};

}  // namespace Transcript
}  // namespace Helvix
