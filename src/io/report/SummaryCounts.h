#pragma once

// The counters behind a run's JSON report and text summary: isoforms and
// full-length reads per structural category, distinct genes and
// transcripts, junction classes and template switching. One block per
// sample (or one for the run); the summaries in this folder own the blocks
// and the locks.

#include "io/tables/CategoryNames.h"
#include "io/tables/Classification.h"
#include "io/tables/Junction.h"

#include <tsl/robin_map.h>
#include <tsl/robin_set.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Helvix {
namespace Transcript {

// The locks of one summary's shared updates: one for its classification
// counters, one for its junction counters (they touch disjoint counters).
// A summary copied or moved gets locks of its own: that happens before
// threads share it.
struct SummaryLocks
{
    SummaryLocks() = default;
    SummaryLocks(const SummaryLocks&) noexcept {}
    SummaryLocks& operator=(const SummaryLocks&) noexcept { return *this; }
    ~SummaryLocks() = default;

    std::mutex classification;
    std::mutex junction;
};

struct GeneCounts
{
    // Classifications with a novel transcript (all of a novel gene's).
    uint64_t novelTranscripts = 0;
    // Those with a TPM above 1 in the block's sample (multi-sample only).
    uint64_t novelTranscriptsAboveOneTpm = 0;
};

// A pair of names as one key: (gene, transcript) or (isoform, junction).
struct NamePairHash
{
    std::size_t operator()(const std::pair<std::string, std::string>& names) const noexcept
    {
        const std::size_t first = std::hash<std::string>{}(names.first);
        return first ^ (std::hash<std::string>{}(names.second) + 0x9e3779b97f4a7c15ULL +
                        (first << 6) + (first >> 2));
    }
};

// The summary only ever counts and sums what these hold, so they are hash
// tables.
using GeneTable = tsl::robin_map<std::string, GeneCounts>;
using NameSet = tsl::robin_set<std::string>;
using NamePairSet = tsl::robin_set<std::pair<std::string, std::string>, NamePairHash>;

struct SummaryCounts
{
    // The distinct names the block counts. A run's parts (one per thread)
    // are merged at its end, on its critical path; spread over shards by
    // hash, they merge a shard per thread.
    struct Shard
    {
        GeneTable knownGenes;  // names without "novelGene"
        GeneTable novelGenes;  // names with "novelGene"
        // (gene, transcript) of the known transcripts of known genes.
        NamePairSet knownTranscripts;
        NameSet rtSwitchingTranscripts;
        NamePairSet rtSwitchingJunctionKeys;  // (isoform, number)
    };
    static constexpr std::size_t kShardBits = 4;
    static constexpr std::size_t kShards = std::size_t{1} << kShardBits;
    // The shard of a key with this hash: its top bits, as the tables index
    // their buckets by the low ones.
    static std::size_t ShardOf(std::size_t hash)
    {
        return hash >> (std::numeric_limits<std::size_t>::digits - kShardBits);
    }

    // Seeds both category maps with 0 for the categories every summary
    // reports (1 to 7 and 9), so they can always be looked up.
    SummaryCounts();

    int32_t isoforms = 0;
    int32_t knownCanonicalJunctions = 0;
    int32_t knownNonCanonicalJunctions = 0;
    int32_t novelCanonicalJunctions = 0;
    int32_t novelNonCanonicalJunctions = 0;
    // Reads are summed in 64 bits: one count may be as large as an int32
    // holds, and a run adds many.
    int64_t flncMappedGenome = 0;
    int64_t flncMappedTranscriptome = 0;  // catalog categories only
    int64_t flncMappedTranscriptomeExcludingRiboMito = 0;
    std::map<StructuralCategory, int32_t> isoformsByCategory;
    std::map<StructuralCategory, int64_t> readsByCategory;
    int32_t rtSwitchingIsoforms = 0;
    int32_t rtSwitchingJunctions = 0;
    std::array<Shard, kShards> shards;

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
    // The same in steps: the counters, then the shards one by one (taken
    // from `part`). Distinct shards of the same two blocks may be merged on
    // several threads at once, with nothing else touching the blocks.
    void MergeCounters(const SummaryCounts& part);
    void MergeShard(SummaryCounts& part, std::size_t shard);

    int32_t UniqueGenes() const;
    int64_t KnownGenes() const;
    int32_t UniqueTranscripts() const;
    int32_t KnownTranscripts() const;
    int32_t NovelTranscriptsAboveOneTpm() const;
    // Distinct transcripts with a template-switching isoform, and distinct
    // (isoform, junction) keys of template-switching junctions.
    int32_t RtSwitchingTranscripts() const;
    int32_t RtSwitchingJunctionKeys() const;
    // The counts of a gene by its name; null for a gene never counted.
    const GeneCounts* FindGene(const std::string& name) const;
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
