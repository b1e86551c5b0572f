#pragma once

// The counters behind a run's JSON report and text summary: isoforms and
// full-length reads per structural category, distinct genes and
// transcripts, junction classes and template switching. One block per
// sample (or one for the run); the summaries in this folder own the blocks
// and the locks.

#include "io/tables/CategoryNames.h"
#include "io/tables/Classification.h"
#include "io/tables/Junction.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Helvix {
namespace Transcript {

struct GeneCounts
{
    // Classifications with a novel transcript (all of a novel gene's).
    uint64_t novelTranscripts = 0;
    // Those with a TPM above 1 in the block's sample (multi-sample only).
    uint64_t novelTranscriptsAboveOneTpm = 0;
    // Distinct known transcripts of a known gene.
    std::set<std::string> knownTranscripts;
};

struct SummaryCounts
{
    // Seeds both category maps with 0 for the categories every summary
    // reports (1 to 7 and 9), so they can always be looked up.
    SummaryCounts();

    int32_t isoforms = 0;
    int32_t knownCanonicalJunctions = 0;
    int32_t knownNonCanonicalJunctions = 0;
    int32_t novelCanonicalJunctions = 0;
    int32_t novelNonCanonicalJunctions = 0;
    std::map<std::string, GeneCounts> knownGenes;  // names without "novelGene"
    std::map<std::string, GeneCounts> novelGenes;  // names with "novelGene"
    // Reads are summed in 64 bits: one count may be as large as an int32
    // holds, and a run adds many.
    int64_t flncMappedGenome = 0;
    int64_t flncMappedTranscriptome = 0;  // catalog categories only
    int64_t flncMappedTranscriptomeExcludingRiboMito = 0;
    std::map<StructuralCategory, int32_t> isoformsByCategory;
    std::map<StructuralCategory, int64_t> readsByCategory;
    int32_t rtSwitchingIsoforms = 0;
    std::set<std::string> rtSwitchingTranscripts;
    int32_t rtSwitchingJunctions = 0;
    std::set<std::pair<std::string, std::string>> rtSwitchingJunctionKeys;  // (isoform, number)

    // Counts one classification with the given reads; a novel transcript
    // whose TPM is above 1 also counts as such.
    void Add(const Classification& classification, int64_t reads, float tpm);

    // Adds one junction row's flags to the junction counters.
    void CountJunction(bool known, bool canonical, bool rtSwitching, const std::string& isoform,
                       const std::string& junctionNumber);
    // The same with the flags a junction table row holds.
    void CountJunction(const Junction& junction);

    // Adds the counts of `part` (gathered apart, say by one thread): the
    // result is the same whatever the order the parts arrive in.
    void Merge(SummaryCounts&& part);

    int32_t UniqueGenes() const;
    int64_t KnownGenes() const;
    int32_t UniqueTranscripts() const;
    int32_t KnownTranscripts() const;
    int32_t NovelTranscriptsAboveOneTpm() const;
    int64_t TotalReads() const;
    // The category's share of all reads in percent, rounded to two
    // decimals; 0 without reads. A category without an entry throws
    // std::out_of_range("map::at").
    double PercentReads(StructuralCategory category) const;
};

// The gene and transcript a classification counts under: the texts of its
// associated_gene and associated_transcript columns. One that has not been
// through a table yet has only its sets, and counts under the text the table
// would show for them.
std::string SummaryGene(const Classification& classification);
std::string SummaryTranscript(const Classification& classification);
// Numbered novel genes have "novelGene" in their name, novel transcripts
// "novel"; everything else is known, the empty text included.
bool IsNovelGeneName(std::string_view gene);
bool IsNovelTranscriptName(std::string_view transcript);

// The reads a single-sample classification stands for: its fl_assoc count
// when the count table gave one (single-cell data), else its FL count
// (bulk data), else 0.
int32_t SingleSampleReads(const Classification& classification);

// The middle of the values (mean of the two middle ones for an even
// count), 0 for none. Sorts the values.
double Median(std::vector<int32_t>& values);

// "3 (37.50%)" for 3 of 8; "NA" when the total is 0.
std::string FormatCountPercent(int64_t count, int64_t total);

// The value as printed with two decimals, read back.
double RoundToTwoDecimals(double value);

// Names starting with "MT-", "RPL" or "RPS" in any letter case.
bool IsRiboMitoGene(std::string_view geneName);

}  // namespace Transcript
}  // namespace Helvix
