#pragma once

// The summary of a run whose full-length counts name no samples: one block
// of counters, and per-cell gene and isoform sets when the counts carry
// cell barcodes (single-cell data).

#include "io/report/SummaryCounts.h"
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

// The updates may be called from any number of threads at once: each of
// AddClassification and CountJunction holds a lock of the summary's own
// (they touch disjoint counters), Merge holds both. The Tally updates take
// no lock: they fill a part that only its own thread sees, added to the
// shared summary by one Merge (a lock per row costs more than the row when
// every thread reports). The figures and WriteJson read without a lock,
// after the last update.
class SingleSampleSummary
{
public:
    // Reads are the classification's fl_assoc count, else its FL count.
    void AddClassification(const Classification& classification);
    void AddJunction(const Junction& junction);
    void CountJunction(bool known, bool canonical, bool rtSwitching, const std::string& isoform,
                       const std::string& junctionNumber);

    void TallyClassification(const Classification& classification);
    void TallyJunction(const Junction& junction);
    void Merge(SingleSampleSummary&& part);
    // Merge in steps, without the locks (SummaryCounts::MergeShard says
    // when): the counters and cells first, then each shard.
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

private:
    SummaryLocks locks_;
};

}  // namespace Transcript
}  // namespace Helvix
