#pragma once

// What the single- and multi-sample summaries write into their JSON report:
// the report's id and title and the figures of a counter block, each with
// its id and display name, in report order.

#include "io/report/SummaryCounts.h"

#include <hxcopper/reports/Report.h>

#include <cstdint>
#include <vector>

namespace Helvix {
namespace Transcript {

struct SummaryFigure
{
    const char* id;
    const char* name;
    Reports::ReportValue (*value)(const SummaryCounts& counts);
};

// "classification_summary", titled "Tarsel Classification Summary".
Reports::Report MakeSummaryReport();

// The counts of a block as the reports list them: genes and transcripts
// (with the novel transcripts above 1 TPM when perSample is set), reads
// mapped, and isoforms of the four catalog categories. The per-sample
// table adds the read percentages of those categories (PercentFigures).
std::vector<SummaryFigure> CountFigures(bool perSample);
std::vector<SummaryFigure> PercentFigures();

}  // namespace Transcript
}  // namespace Helvix
