/*
 * Counts isoforms, reads, genes, transcripts and junctions for a summary, and derives its totals
 * and percentages. Plain counters stand beside sets and tables of names, which are split into
 * shards by the hash of the name. A name thus has the same shard number in each SummaryCounts, so
 * two of them can be merged shard by shard, and the distinct counts are plain sums over the
 * shards. Add and CountJunction fill the data, the Merge methods join parts, and the remaining
 * methods only read.
 */
#include "io/report/SummaryCounts.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace Helvix {
namespace Transcript {
namespace {

constexpr StructuralCategory kReportedCategories[] = {
    StructuralCategory::FullSpliceMatch, StructuralCategory::IncompleteSpliceMatch,
    StructuralCategory::NovelInCatalog,  StructuralCategory::NovelNotInCatalog,
    StructuralCategory::Genic,           StructuralCategory::GenicIntron,
    StructuralCategory::Antisense,       StructuralCategory::Intergenic,
};

}  // namespace

SummaryCounts::SummaryCounts()
{
    // Gives these categories an entry even if no isoform falls in them, so that PercentReads,
    // which looks up with at(), finds a 0 instead of throwing.
    for (const StructuralCategory category : kReportedCategories) {
        isoformsByCategory[category] = 0;
        readsByCategory[category] = 0;
    }
}

void SummaryCounts::Add(const Classification& classification, int64_t reads, float tpm)
{
    ++isoforms;
    const std::string gene = SummaryGene(classification);
    const std::string transcript = SummaryTranscript(classification);
    const StructuralCategory category = classification.structural_category;
    const bool riboMito = IsRiboMitoGene(gene);
    const bool novelGene = IsNovelGeneName(gene);
    const bool novelTranscript = IsNovelTranscriptName(transcript);

    flncMappedGenome += reads;
    // Reads of catalog categories count towards the transcriptome, and a second counter leaves out
    // those of ribosomal and mitochondrial genes.
    if (IsCatalogCategory(category)) {
        flncMappedTranscriptome += reads;
        if (!riboMito) flncMappedTranscriptomeExcludingRiboMito += reads;
    }
    ++isoformsByCategory[category];
    readsByCategory[category] += reads;

    GeneCounts* counts = nullptr;
    // Chosen by the gene name alone, as FindGene does; the two must agree or lookups would miss.
    Shard& geneShard = shards[ShardOf(std::hash<std::string>{}(gene))];
    if (!novelGene) {
        // The gene gets its entry even when the transcript is known, since UniqueGenes counts
        // entries.
        counts = &geneShard.knownGenes[gene];
        if (!novelTranscript) {
            std::pair<std::string, std::string> key{gene, transcript};
            shards[ShardOf(NamePairHash{}(key))].knownTranscripts.insert(std::move(key));
            // A known transcript is counted through the set of (gene, transcript) pairs, where
            // repeats collapse. Clearing the pointer keeps it out of the gene's novel transcripts.
            counts = nullptr;
        }
    } else {
        counts = &geneShard.novelGenes[gene];
    }
    if (counts) {
        // Novel transcripts are counted one per isoform, not by name: two isoforms named "novel"
        // in one gene add 2.
        ++counts->novelTranscripts;
        // Strictly above, so a TPM of exactly 1 does not count.
        if (tpm > 1.0f) ++counts->novelTranscriptsAboveOneTpm;
    }

    if (classification.RTS_stage.value_or(false)) {
        ++rtSwitchingIsoforms;
        shards[ShardOf(std::hash<std::string>{}(transcript))].rtSwitchingTranscripts.insert(
            transcript);
    }
}

void SummaryCounts::CountJunction(bool known, bool canonical, bool rtSwitching,
                                  const std::string& isoform, const std::string& junctionNumber)
{
    if (known) {
        ++(canonical ? knownCanonicalJunctions : knownNonCanonicalJunctions);
    } else {
        ++(canonical ? novelCanonicalJunctions : novelNonCanonicalJunctions);
    }
    // The counter takes each occurrence and the set each distinct isoform and junction number. The
    // same junction given twice adds 2 to the counter and one key to the set.
    if (rtSwitching) {
        ++rtSwitchingJunctions;
        std::pair<std::string, std::string> key{isoform, junctionNumber};
        shards[ShardOf(NamePairHash{}(key))].rtSwitchingJunctionKeys.insert(std::move(key));
    }
}

namespace {

template <typename Key, typename Value>
void AddCounts(std::map<Key, Value>& into, const std::map<Key, Value>& from)
{
    // A key missing from `into` starts at 0, so categories that only the part has met are carried
    // over.
    for (const auto& [key, value] : from)
        into[key] += value;
}

// The smaller table goes into the larger: the cost of a merge is the
// smaller one's size, whatever the order the parts come in.
void MergeGenes(GeneTable& into, GeneTable&& from)
{
    // Swapping is harmless because the sums come out the same either way round. Merging 1000 genes
    // into a table of 3 then costs 3 lookups, not 1000.
    if (into.size() < from.size()) std::swap(into, from);
    for (auto& [name, part] : from) {
        GeneCounts& counts = into[name];
        counts.novelTranscripts += part.novelTranscripts;
        counts.novelTranscriptsAboveOneTpm += part.novelTranscriptsAboveOneTpm;
    }
    // After a swap this holds the receiver's old entries, already added above; emptying it keeps
    // them from being counted again should the part be merged or read later.
    from = GeneTable{};
}

template <typename Set>
void MergeSet(Set& into, Set&& from)
{
    if (into.size() < from.size()) std::swap(into, from);
    for (auto& key : from)
        into.insert(key);
    from = Set{};
}

}  // namespace

// Does the whole merge on the calling thread. The part's shards end up empty while its plain
// counters keep their values, so it is not fit for further use as a summary.
void SummaryCounts::Merge(SummaryCounts&& part)
{
    MergeCounters(part);
    for (std::size_t shard = 0; shard < kShards; ++shard)
        MergeShard(part, shard);
}

void SummaryCounts::MergeCounters(const SummaryCounts& part)
{
    isoforms += part.isoforms;
    knownCanonicalJunctions += part.knownCanonicalJunctions;
    knownNonCanonicalJunctions += part.knownNonCanonicalJunctions;
    novelCanonicalJunctions += part.novelCanonicalJunctions;
    novelNonCanonicalJunctions += part.novelNonCanonicalJunctions;
    flncMappedGenome += part.flncMappedGenome;
    flncMappedTranscriptome += part.flncMappedTranscriptome;
    flncMappedTranscriptomeExcludingRiboMito += part.flncMappedTranscriptomeExcludingRiboMito;
    AddCounts(isoformsByCategory, part.isoformsByCategory);
    AddCounts(readsByCategory, part.readsByCategory);
    rtSwitchingIsoforms += part.rtSwitchingIsoforms;
    rtSwitchingJunctions += part.rtSwitchingJunctions;
}

// Touches just the shard of this number on either side, which is what lets distinct shards be
// merged at the same time. A number of kShards or more throws std::out_of_range.
void SummaryCounts::MergeShard(SummaryCounts& part, std::size_t shard)
{
    Shard& into = shards.at(shard);
    Shard& from = part.shards.at(shard);
    MergeGenes(into.knownGenes, std::move(from.knownGenes));
    MergeGenes(into.novelGenes, std::move(from.novelGenes));
    MergeSet(into.knownTranscripts, std::move(from.knownTranscripts));
    MergeSet(into.rtSwitchingTranscripts, std::move(from.rtSwitchingTranscripts));
    MergeSet(into.rtSwitchingJunctionKeys, std::move(from.rtSwitchingJunctionKeys));
}

void SummaryCounts::CountJunction(const Junction& junction)
{
    // Only the category `known` counts as known, and an unset RTS_junction counts as not
    // switching.
    CountJunction(junction.junction_category == JunctionCategory::known, junction.canonical,
                  junction.RTS_junction.value_or(false), junction.isoform,
                  junction.junction_number);
}

namespace {

// The sum over the shards of what `of` makes of each.
template <typename Of>
uint64_t SumShards(const std::array<SummaryCounts::Shard, SummaryCounts::kShards>& shards, Of of)
{
    uint64_t total = 0;
    for (const SummaryCounts::Shard& shard : shards)
        total += of(shard);
    return total;
}

// Adds up one counter, picked by the member pointer, over the genes of a table.
uint64_t SumGenes(const GeneTable& genes, uint64_t GeneCounts::*field)
{
    uint64_t total = 0;
    for (const auto& [name, counts] : genes)
        total += counts.*field;
    return total;
}

}  // namespace

int32_t SummaryCounts::UniqueGenes() const
{
    // No gene is counted twice: its name decides both its shard and which of the two tables holds
    // it.
    return static_cast<int32_t>(SumShards(
        shards, [](const Shard& s) { return s.knownGenes.size() + s.novelGenes.size(); }));
}

int64_t SummaryCounts::KnownGenes() const
{
    return static_cast<int64_t>(
        SumShards(shards, [](const Shard& s) { return s.knownGenes.size(); }));
}

int32_t SummaryCounts::UniqueTranscripts() const
{
    // Known transcripts count once per distinct (gene, transcript) pair, novel ones once per
    // isoform. Three isoforms of one known transcript and two novel isoforms make 1 + 2 = 3.
    return static_cast<int32_t>(SumShards(shards, [](const Shard& s) {
        return s.knownTranscripts.size() + SumGenes(s.knownGenes, &GeneCounts::novelTranscripts) +
               SumGenes(s.novelGenes, &GeneCounts::novelTranscripts);
    }));
}

int32_t SummaryCounts::KnownTranscripts() const
{
    return static_cast<int32_t>(
        SumShards(shards, [](const Shard& s) { return s.knownTranscripts.size(); }));
}

int32_t SummaryCounts::NovelTranscriptsAboveOneTpm() const
{
    return static_cast<int32_t>(SumShards(shards, [](const Shard& s) {
        return SumGenes(s.knownGenes, &GeneCounts::novelTranscriptsAboveOneTpm) +
               SumGenes(s.novelGenes, &GeneCounts::novelTranscriptsAboveOneTpm);
    }));
}

int32_t SummaryCounts::RtSwitchingTranscripts() const
{
    return static_cast<int32_t>(
        SumShards(shards, [](const Shard& s) { return s.rtSwitchingTranscripts.size(); }));
}

int32_t SummaryCounts::RtSwitchingJunctionKeys() const
{
    return static_cast<int32_t>(
        SumShards(shards, [](const Shard& s) { return s.rtSwitchingJunctionKeys.size(); }));
}

const GeneCounts* SummaryCounts::FindGene(const std::string& name) const
{
    const Shard& shard = shards[ShardOf(std::hash<std::string>{}(name))];
    // Uses the same name test as Add to pick the table. A name not counted yet gives null.
    const GeneTable& genes = IsNovelGeneName(name) ? shard.novelGenes : shard.knownGenes;
    const auto found = genes.find(name);
    return found == genes.end() ? nullptr : &found->second;
}

int64_t SummaryCounts::TotalReads() const
{
    int64_t total = 0;
    for (const auto& [category, reads] : readsByCategory) {
        total += reads;
    }
    return total;
}

double SummaryCounts::PercentReads(StructuralCategory category) const
{
    // Avoids a division by zero when no reads were counted. Otherwise 1 read of 3 gives 33.33.
    if (flncMappedGenome <= 0) return 0.0;
    // Throws std::out_of_range for a category that has neither a starting entry nor a counted
    // isoform.
    const auto reads = static_cast<double>(readsByCategory.at(category));
    return RoundToTwoDecimals(reads / static_cast<double>(flncMappedGenome) * 100.0);
}

std::string SummaryGene(const Classification& classification)
{
    // A gene set on the classification itself wins, even if it is an empty string; the fallback
    // applies only when none is set.
    if (classification.associated_gene) return *classification.associated_gene;
    return classification.AssociatedGenes();
}

std::string SummaryTranscript(const Classification& classification)
{
    if (classification.associated_transcript) return *classification.associated_transcript;
    return classification.AssociatedTranscripts();
}

bool IsNovelGeneName(std::string_view gene) { return gene.find("novelGene") != gene.npos; }

bool IsNovelTranscriptName(std::string_view transcript)
{
    // A match anywhere in the name is enough, and case matters: "Novel" would pass as known.
    return transcript.find("novel") != transcript.npos;
}

int32_t SingleSampleReads(const Classification& classification)
{
    if (classification.fl_assoc) return *classification.fl_assoc;
    return classification.FL.value_or(0);
}

double Median(std::vector<int32_t>& values)
{
    // Must come first, as n - 1 below would wrap round for an empty list.
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    // For an odd n both indexes name the middle value; for an even n they name the two around the
    // middle. Sorted values 1, 2, 4, 9 give (4 + 2) * 0.5 = 3. The sum is 64-bit so that two large
    // values cannot overflow. The caller's vector is left sorted.
    const int64_t sum = int64_t{values[n / 2]} + values[(n - 1) / 2];
    return static_cast<double>(sum) * 0.5;
}

std::string FormatCountPercent(int64_t count, int64_t total)
{
    // A share of nothing has no value, so the count is dropped as well. Otherwise 1 of 8 gives "1
    // (12.50%)".
    if (total == 0) return "NA";
    char percent[64];
    std::snprintf(percent, sizeof percent, "%.2f",
                  static_cast<double>(count) / static_cast<double>(total) * 100.0);
    return std::to_string(count) + " (" + percent + "%)";
}

double RoundToTwoDecimals(double value)
{
    // Printing and reading back yields the double nearest to the two-decimal text, so the figure
    // agrees with one formatted by "%.2f". The largest double needs a little over 310 characters
    // in this form, which fits.
    char text[512];
    std::snprintf(text, sizeof text, "%.2f", value);
    return std::strtod(text, nullptr);
}

bool IsRiboMitoGene(std::string_view geneName)
{
    for (const std::string_view prefix : {"MT-", "RPL", "RPS"}) {
        // Guards the indexing below, since a name shorter than the prefix cannot match it.
        if (geneName.size() < prefix.size()) continue;
        bool match = true;
        for (size_t i = 0; i < prefix.size() && match; ++i) {
            // Case is ignored, so "mt-nd1" matches "MT-", while "MTOR" fails at the dash. The cast
            // is needed because toupper is undefined for negative char values.
            match = std::toupper(static_cast<unsigned char>(geneName[i])) == prefix[i];
        }
        if (match) return true;
    }
    return false;
}

}  // namespace Transcript
}  // namespace Helvix
