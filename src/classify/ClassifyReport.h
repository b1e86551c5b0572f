#pragma once

// The summary of one classify run: the single-sample summary when the
// full-length counts name no samples, the multi-sample summary otherwise,
// chosen once. Rows arrive from the pool's tasks while references are
// completed (multi-sample classification rows from the final merge): a task
// tallies its rows into a part of its own and merges the part once; single
// updates lock themselves.

#include "io/report/RunSummary.h"
#include "io/tables/Classification.h"
#include "io/tables/Junction.h"

#include <string>
#include <utility>
#include <vector>

namespace Helvix {
namespace Transcript {

class ClassifyReport
{
public:
    explicit ClassifyReport(const std::vector<std::string>& sampleNames);

    void AddClassification(const Classification& classification);
    void AddJunction(const Junction& junction);

    // An empty part for one task's rows (RunSummary's Tally updates), and
    // the part added at once.
    RunSummary NewPart() const { return RunSummary{sampleNames_}; }
    void Merge(RunSummary&& part) { summary_.Merge(std::move(part)); }

    // The eleven INFO lines of the category counts.
    void WriteToLog() const;
    void WriteJson(const std::string& path) const;
    // The 46-line text summary; throws naming the file when it cannot be
    // written, leaving no partial file under the name.
    void WriteSummary(const std::string& path) const;

    // The block the log lines and the text summary read: the only one, or
    // the total over all samples.
    const SummaryCounts& Counts() const;

private:
    std::vector<std::string> sampleNames_;
    RunSummary summary_;
};

// The text summary of a classify run, 46 lines, each ending in a newline.
std::string ClassifySummaryText(const SummaryCounts& counts);

}  // namespace Transcript
}  // namespace Helvix
