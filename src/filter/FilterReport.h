#pragma once

// The summary of one filter run: the filter's own counts of rows read and
// removed, removals per reason, and the run summary of the passing rows,
// written to the log, the JSON report and the text summary.

#include "filter/FilterRule.h"
#include "io/report/RunSummary.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Helvix {
namespace Utility {
class Publication;
}

namespace Transcript {

class FilterReport
{
public:
    // Sample names from the classification table's header; none gives the
    // single-sample summary.
    FilterReport(bool skipJunctions, bool noIsoforms, const std::vector<std::string>& sampleNames);

    void AddFilterReason(FilterReason reason);
    void AddClassification(const Classification& row);
    void AddJunction(bool known, bool canonical, bool rtSwitching, const std::string& isoform,
                     const std::string& junctionNumber);

    void WriteToLog() const;
    // Both throw naming the file when it cannot be written, leaving no
    // partial file under the name.
    void WriteJson(const std::string& path, Utility::Publication* publication = nullptr) const;
    void WriteSummary(const std::string& path, Utility::Publication* publication = nullptr) const;

    // The 51 lines of the text summary, each ending in a newline.
    std::string SummaryText() const;

    // Counted by the workflow as it reads.
    int32_t classificationsIn = 0;
    int32_t classificationsRemoved = 0;
    int32_t junctionsIn = 0;
    int32_t junctionsRemoved = 0;
    int32_t isoformsIn = 0;
    int32_t isoformsRemoved = 0;
    std::map<FilterReason, int32_t> reasonCounts;

private:
    bool skipJunctions_;
    bool noIsoforms_;
    RunSummary summary_;
};

// "1 (33.33%)": the share in single precision with four significant digits;
// "0 (0%)" when the count or the total is 0.
std::string FormatFilterPercent(int32_t count, int32_t total);

}  // namespace Transcript
}  // namespace Helvix
