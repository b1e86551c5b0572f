/*
 * Describes the figures of a summary report as constant tables, where each entry pairs an id and a
 * display name with a function that computes the value from a SummaryCounts block. CountFigures
 * and PercentFigures copy these tables into vectors, and a caller gets a number by passing a block
 * to an entry's value pointer. Nothing is computed while a list is built, so one list can serve
 * several blocks. Table order is report order, so moving an entry moves it in the output.
 */
#include "io/report/SummaryReport.h"

#include <cstdint>
#include <limits>

namespace Helvix {
namespace Transcript {
namespace {

using Reports::ReportValue;

// A figure that fits 32 bits is written as one, as always; a read total
// beyond it keeps its value in 64 bits rather than wrapping.
ReportValue Int(int64_t value)
{
    // Both bounds are inclusive: 2147483647 still goes out in 32 bits, while 2147483648 falls
    // through to the 64-bit return.
    if (value >= std::numeric_limits<int32_t>::min() &&
        value <= std::numeric_limits<int32_t>::max())
        return static_cast<int32_t>(value);
    return value;
}

// The category is a template argument so that each instantiation has the plain signature
// SummaryFigure::value needs; a lambda capturing the category would not convert to that function
// pointer.
template <StructuralCategory Category>
ReportValue Isoforms(const SummaryCounts& counts)
{
    // at() works on a const map and throws for a missing key. The categories used below are among
    // those the SummaryCounts constructor seeds, so a block without isoforms gives 0.
    return counts.isoformsByCategory.at(Category);
}

template <StructuralCategory Category>
ReportValue PercentReads(const SummaryCounts& counts)
{
    return counts.PercentReads(Category);
}

const SummaryFigure kGeneFigures[] = {
    {"total_unique_genes", "Total Unique Genes",
     [](const SummaryCounts& c) { return Int(c.UniqueGenes()); }},
    {"total_unique_genes_known", "Total Unique Genes, known genes only",
     [](const SummaryCounts& c) { return Int(c.KnownGenes()); }},
    {"total_unique_transcripts", "Total Unique Transcripts",
     [](const SummaryCounts& c) { return Int(c.UniqueTranscripts()); }},
    {"total_unique_transcripts_known", "Total Unique Transcripts, known transcripts only",
     [](const SummaryCounts& c) { return Int(c.KnownTranscripts()); }},
};

const SummaryFigure kNovelAboveOneTpm = {
    "total_unique_transcripts_novel_greater_1tpm",
    "Total Unique Transcripts, novel transcripts > 1 TPM",
    [](const SummaryCounts& c) { return Int(c.NovelTranscriptsAboveOneTpm()); }};

// The read totals are 64-bit sums and go through Int; the isoform counts are int32_t already and
// need no range check.
const SummaryFigure kReadFigures[] = {
    {"flnc_mapped_genome", "FLNC Reads Mapped to Genome",
     [](const SummaryCounts& c) { return Int(c.flncMappedGenome); }},
    {"flnc_mapped_transcriptome", "FLNC Reads Confidently Mapped to Transcriptome",
     [](const SummaryCounts& c) { return Int(c.flncMappedTranscriptome); }},
    {"flnc_mapped_transcriptome_excluding_ribomito",
     "FLNC Reads Confidently Mapped to Transcriptome, excluding ribomito",
     [](const SummaryCounts& c) { return Int(c.flncMappedTranscriptomeExcludingRiboMito); }},
    {"transcripts_fsm", "Transcripts classified as Full-splice Matches (FSM)",
     Isoforms<StructuralCategory::FullSpliceMatch>},
    {"transcripts_ism", "Transcripts classified as Incomplete-splice Matches (ISM)",
     Isoforms<StructuralCategory::IncompleteSpliceMatch>},
    {"transcripts_nic", "Transcripts classified as Novel In Catalog (NIC)",
     Isoforms<StructuralCategory::NovelInCatalog>},
    {"transcripts_nnc", "Transcripts classified as Novel Not In Catalog (NNC)",
     Isoforms<StructuralCategory::NovelNotInCatalog>},
};

// The shares are of all reads in the block, so these four need not reach 100: with 60 of 80 reads
// in them, they add up to about 75.
const SummaryFigure kPercentFigures[] = {
    {"percent_reads_fsm", "Percent of reads classified as Full-splice Matches (FSM)",
     PercentReads<StructuralCategory::FullSpliceMatch>},
    {"percent_reads_ism", "Percent of reads classified as Incomplete-splice Matches (ISM)",
     PercentReads<StructuralCategory::IncompleteSpliceMatch>},
    {"percent_reads_nic", "Percent of reads classified as Novel In Catalog (NIC)",
     PercentReads<StructuralCategory::NovelInCatalog>},
    {"percent_reads_nnc", "Percent of reads classified as Novel Not In Catalog (NNC)",
     PercentReads<StructuralCategory::NovelNotInCatalog>},
};

}  // namespace

Reports::Report MakeSummaryReport()
{
    return Reports::Report{"classification_summary", "Tarsel Classification Summary"};
}

std::vector<SummaryFigure> CountFigures(bool perSample)
{
    std::vector<SummaryFigure> figures{std::begin(kGeneFigures), std::end(kGeneFigures)};
    // Pushed before the read figures so that it follows the four gene and transcript counts: fifth
    // of 12 figures, where a list without it has 11.
    if (perSample) figures.push_back(kNovelAboveOneTpm);
    figures.insert(figures.end(), std::begin(kReadFigures), std::end(kReadFigures));
    return figures;
}

std::vector<SummaryFigure> PercentFigures()
{
    return {std::begin(kPercentFigures), std::end(kPercentFigures)};
}

}  // namespace Transcript
}  // namespace Helvix
