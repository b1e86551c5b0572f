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
    if (IsCatalogCategory(category)) {
        flncMappedTranscriptome += reads;
        if (!riboMito) flncMappedTranscriptomeExcludingRiboMito += reads;
    }
    ++isoformsByCategory[category];
    readsByCategory[category] += reads;

    GeneCounts* counts = nullptr;
    if (!novelGene) {
        counts = &knownGenes[gene];
        if (!novelTranscript) {
            counts->knownTranscripts.insert(transcript);
            counts = nullptr;
        }
    } else {
        counts = &novelGenes[gene];
    }
    if (counts) {
        ++counts->novelTranscripts;
        if (tpm > 1.0f) ++counts->novelTranscriptsAboveOneTpm;
    }

    if (classification.RTS_stage.value_or(false)) {
        ++rtSwitchingIsoforms;
        rtSwitchingTranscripts.insert(transcript);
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
    if (rtSwitching) {
        ++rtSwitchingJunctions;
        rtSwitchingJunctionKeys.emplace(isoform, junctionNumber);
    }
}

namespace {

template <typename Key, typename Value>
void AddCounts(std::map<Key, Value>& into, const std::map<Key, Value>& from)
{
    for (const auto& [key, value] : from)
        into[key] += value;
}

void MergeGenes(std::map<std::string, GeneCounts>& into, std::map<std::string, GeneCounts>&& from)
{
    // The genes `into` lacks move over as they are; what stays in `from` is
    // the genes both have.
    into.merge(from);
    for (auto& [name, part] : from) {
        GeneCounts& counts = into.find(name)->second;
        counts.novelTranscripts += part.novelTranscripts;
        counts.novelTranscriptsAboveOneTpm += part.novelTranscriptsAboveOneTpm;
        counts.knownTranscripts.merge(part.knownTranscripts);
    }
}

}  // namespace

void SummaryCounts::Merge(SummaryCounts&& part)
{
    isoforms += part.isoforms;
    knownCanonicalJunctions += part.knownCanonicalJunctions;
    knownNonCanonicalJunctions += part.knownNonCanonicalJunctions;
    novelCanonicalJunctions += part.novelCanonicalJunctions;
    novelNonCanonicalJunctions += part.novelNonCanonicalJunctions;
    MergeGenes(knownGenes, std::move(part.knownGenes));
    MergeGenes(novelGenes, std::move(part.novelGenes));
    flncMappedGenome += part.flncMappedGenome;
    flncMappedTranscriptome += part.flncMappedTranscriptome;
    flncMappedTranscriptomeExcludingRiboMito += part.flncMappedTranscriptomeExcludingRiboMito;
    AddCounts(isoformsByCategory, part.isoformsByCategory);
    AddCounts(readsByCategory, part.readsByCategory);
    rtSwitchingIsoforms += part.rtSwitchingIsoforms;
    rtSwitchingTranscripts.merge(part.rtSwitchingTranscripts);
    rtSwitchingJunctions += part.rtSwitchingJunctions;
    rtSwitchingJunctionKeys.merge(part.rtSwitchingJunctionKeys);
}

void SummaryCounts::CountJunction(const Junction& junction)
{
    CountJunction(junction.junction_category == JunctionCategory::known, junction.canonical,
                  junction.RTS_junction.value_or(false), junction.isoform,
                  junction.junction_number);
}

int32_t SummaryCounts::UniqueGenes() const
{
    return static_cast<int32_t>(knownGenes.size() + novelGenes.size());
}

int64_t SummaryCounts::KnownGenes() const { return static_cast<int64_t>(knownGenes.size()); }

int32_t SummaryCounts::UniqueTranscripts() const
{
    uint64_t total = 0;
    for (const auto* genes : {&knownGenes, &novelGenes}) {
        for (const auto& [name, counts] : *genes) {
            total += counts.novelTranscripts + counts.knownTranscripts.size();
        }
    }
    return static_cast<int32_t>(total);
}

int32_t SummaryCounts::KnownTranscripts() const
{
    uint64_t total = 0;
    for (const auto& [name, counts] : knownGenes) {
        total += counts.knownTranscripts.size();
    }
    return static_cast<int32_t>(total);
}

int32_t SummaryCounts::NovelTranscriptsAboveOneTpm() const
{
    uint64_t total = 0;
    for (const auto* genes : {&knownGenes, &novelGenes}) {
        for (const auto& [name, counts] : *genes) {
            total += counts.novelTranscriptsAboveOneTpm;
        }
    }
    return static_cast<int32_t>(total);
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
    if (flncMappedGenome <= 0) return 0.0;
    const auto reads = static_cast<double>(readsByCategory.at(category));
    return RoundToTwoDecimals(reads / static_cast<double>(flncMappedGenome) * 100.0);
}

std::string SummaryGene(const Classification& classification)
{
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
    return transcript.find("novel") != transcript.npos;
}

int32_t SingleSampleReads(const Classification& classification)
{
    if (classification.fl_assoc) return *classification.fl_assoc;
    return classification.FL.value_or(0);
}

double Median(std::vector<int32_t>& values)
{
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    const int64_t sum = int64_t{values[n / 2]} + values[(n - 1) / 2];
    return static_cast<double>(sum) * 0.5;
}

std::string FormatCountPercent(int64_t count, int64_t total)
{
    if (total == 0) return "NA";
    char percent[64];
    std::snprintf(percent, sizeof percent, "%.2f",
                  static_cast<double>(count) / static_cast<double>(total) * 100.0);
    return std::to_string(count) + " (" + percent + "%)";
}

double RoundToTwoDecimals(double value)
{
    char text[512];
    std::snprintf(text, sizeof text, "%.2f", value);
    return std::strtod(text, nullptr);
}

bool IsRiboMitoGene(std::string_view geneName)
{
    for (const std::string_view prefix : {"MT-", "RPL", "RPS"}) {
        if (geneName.size() < prefix.size()) continue;
        bool match = true;
        for (size_t i = 0; i < prefix.size() && match; ++i) {
            match = std::toupper(static_cast<unsigned char>(geneName[i])) == prefix[i];
        }
        if (match) return true;
    }
    return false;
}

}  // namespace Transcript
}  // namespace Helvix
