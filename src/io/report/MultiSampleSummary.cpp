/*
 * Tallies each classification into a block per sample and into one total, and writes the sample
 * blocks as a JSON table. The constructor creates the block of each name, which the at() lookups
 * in tallying and writing rely on. A merge takes MergeCounters before MergeShard, since the latter
 * expects the blocks to exist. The total is not a row of the table.
 */
#include "io/report/MultiSampleSummary.h"

#include "io/report/SummaryReport.h"

#include <hxcopper/logging/Logger.h>
#include <hxcopper/utility/StringUtils.h>

#include <cstdint>
#include <utility>

namespace Helvix {
namespace Transcript {
MultiSampleSummary::MultiSampleSummary(std::vector<std::string> names)
    : sampleNames{std::move(names)}
{
    for (const std::string& name : sampleNames) {
        perSample.try_emplace(name);
    }
}

void MultiSampleSummary::TallyClassification(const Classification& classification)
{
    if (!classification.FL_by_sample) {
        HX_LOG_WARN << "Classification " << Utility::VisibleText(classification.isoform)
                    << " has no FLNC counts!";
        return;
    }
    const auto& counts = *classification.FL_by_sample;
    const auto& tpms = classification.FL_TPM_by_sample.value();
    // 64 bits wide, because it adds up 32-bit counts over the samples.
    int64_t sum = 0;
    for (const std::string& name : sampleNames) {
        const int32_t count = counts.at(name).value_or(0);
        const float tpm = tpms.at(name).value_or(0.0f);
        // Add raises a block's isoform count even for 0 reads, so a sample without reads has to be
        // passed over here. Counts of 3, 0 and 5 reach two sample blocks, and the total gets 8
        // reads.
        if (count != 0) {
            perSample.at(name).Add(classification, count, tpm);
            sum += count;
        }
    }
    // The total takes the isoform once however many samples hold it, and even when the sum is 0.
    // With a TPM of 0 it gains nothing in its above-one-TPM counters.
    total.Add(classification, sum, 0.0f);
}

void MultiSampleSummary::MergeCounters(const MultiSampleSummary& part)
{
    for (const auto& [name, counts] : part.perSample)
        perSample[name].MergeCounters(counts);
    total.MergeCounters(part.total);
}

void MultiSampleSummary::MergeShard(MultiSampleSummary& part, std::size_t shard)
{
    // MergeCounters made every block the part has.
    for (auto& [name, counts] : part.perSample)
        perSample.at(name).MergeShard(counts, shard);
    total.MergeShard(part.total, shard);
}

void MultiSampleSummary::WriteJson(const std::string& filename,
                                   Utility::Publication* publication) const
{
    using Reports::ReportColumn;
    std::vector<SummaryFigure> figures = CountFigures(true);
    for (const SummaryFigure& figure : PercentFigures()) {
        figures.push_back(figure);
    }

    std::vector<ReportColumn> columns;
    columns.emplace_back("sample_name", std::vector<Reports::ReportValue>{}, "Sample Name");
    for (const SummaryFigure& figure : figures) {
        columns.emplace_back(figure.id, std::vector<Reports::ReportValue>{}, figure.name);
    }
    for (const std::string& name : sampleNames) {
        const SummaryCounts& counts = perSample.at(name);
        columns[0].AddValue(name);
        // Column 0 holds the name, so figure i belongs in column i + 1.
        for (size_t i = 0; i < figures.size(); ++i) {
            columns[i + 1].AddValue(figures[i].value(counts));
        }
    }

    Reports::Report report = MakeSummaryReport();
    report.AddTable(
        Reports::ReportTable{"classification_summary_by_sample", std::move(columns), ""});
    report.Print(filename, {}, publication);
}

}  // namespace Transcript
}  // namespace Helvix
