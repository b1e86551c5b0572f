/*
 * Gathers the numbers of a filter run and renders them as log lines, JSON and text. The caller
 * raises the public row counters itself, AddFilterReason counts removals, and passing rows and
 * junctions go to the run summary. The log works from the public counters, while the text summary
 * takes its passed count from the run summary, so the two agree only if the caller feeds both
 * consistently.
 */
#include "filter/FilterReport.h"

#include "io/report/SummaryText.h"

#include <hxbam/text/TextFileWriter.h>
#include <hxcopper/logging/Logger.h>

#include <sstream>

namespace Helvix {
namespace Transcript {
namespace {

// The three lines of one section of the log: read, passed, removed.
void LogSection(const char* title, int32_t in, int32_t removed)
{
    HX_LOG_INFO << title;
    HX_LOG_INFO << "  - Input   : " << in;
    // Passed is derived, not counted: 40 read and 10 removed give "30 (75%)" and "10 (25%)".
    HX_LOG_INFO << "  - Passed  : " << FormatFilterPercent(in - removed, in);
    HX_LOG_INFO << "  - Removed : " << FormatFilterPercent(removed, in);
    HX_LOG_INFO << "";
}

}  // namespace

std::string FormatFilterPercent(int32_t count, int32_t total)
{
    // Also keeps a total of 0 away from the division below.
    if (count == 0 || total == 0) return "0 (0%)";
    const auto percent =
        static_cast<float>(static_cast<double>(count) / static_cast<double>(total) * 100.0);
    std::ostringstream text;
    // Precision counts significant digits, not decimals: 2 of 3 gives 66.67, 1 of 2 gives 50, and
    // 99999 of 100000 rounds up to 100.
    text.precision(4);
    text << count << " (" << percent << "%)";
    return text.str();
}

// Each reason that gets printed starts at 0, because the const writers read the map with at(),
// which throws on a missing key.
FilterReport::FilterReport(bool skipJunctions, bool noIsoforms,
                           const std::vector<std::string>& sampleNames)
    : reasonCounts{{FilterReason::IntraPriming, 0},
                   {FilterReason::MonoExonic, 0},
                   {FilterReason::RTSwitching, 0},
                   {FilterReason::LowCoverageNonCanonical, 0}}
    , skipJunctions_{skipJunctions}
    , noIsoforms_{noIsoforms}
    , summary_{sampleNames}
{}

// Call once per removed row, with the one reason that removed it. Raising both counters together
// keeps the reasons adding up to classificationsRemoved, the total their percentages are taken
// from.
void FilterReport::AddFilterReason(FilterReason reason)
{
    ++classificationsRemoved;
    ++reasonCounts[reason];
}

void FilterReport::AddClassification(const Classification& row) { summary_.AddClassification(row); }

// Leaves junctionsIn and junctionsRemoved alone; those remain the caller's to raise.
void FilterReport::AddJunction(bool known, bool canonical, bool rtSwitching,
                               const std::string& isoform, const std::string& junctionNumber)
{
    summary_.CountJunction(known, canonical, rtSwitching, isoform, junctionNumber);
}

void FilterReport::WriteToLog() const
{
    LogSection("Classifications", classificationsIn, classificationsRemoved);
    if (!skipJunctions_) LogSection("Junctions", junctionsIn, junctionsRemoved);
    if (!noIsoforms_) LogSection("Isoforms", isoformsIn, isoformsRemoved);
    // A share of the removed rows, not of the input: 1 of 4 removals prints "1 (25%)" however many
    // rows were read.
    const auto reason = [&](FilterReason r) {
        return FormatFilterPercent(reasonCounts.at(r), classificationsRemoved);
    };
    HX_LOG_INFO << "Filter Reasons";
    HX_LOG_INFO << "  - Intrapriming              : " << reason(FilterReason::IntraPriming);
    HX_LOG_INFO << "  - RT Switching              : " << reason(FilterReason::RTSwitching);
    HX_LOG_INFO << "  - LowCoverage/Non-Canonical : "
                << reason(FilterReason::LowCoverageNonCanonical);
    HX_LOG_INFO << "  - Mono-exonic               : " << reason(FilterReason::MonoExonic);
}

// Only the run summary is passed on; the removal counters and reasons held here are not handed to
// it.
void FilterReport::WriteJson(const std::string& path, Utility::Publication* publication) const
{
    summary_.WriteJson(path, publication);
}

std::string FilterReport::SummaryText() const
{
    const SummaryCounts& counts = summary_.Counts();
    const int32_t removed = classificationsRemoved;
    const int32_t passed = counts.isoforms;
    // Rebuilt from its parts instead of read from classificationsIn, so the section always adds
    // up: 3 removed and 7 passed give 10.
    const int32_t input = removed + passed;
    const auto reason = [&](FilterReason r) {
        return FormatCountPercent(reasonCounts.at(r), removed);
    };

    std::string text;
    text += "Classifications\n";
    text += "-------------\n";
    text += "Input   : " + std::to_string(input) + '\n';
    text += "Passed  : " + FormatCountPercent(passed, input) + '\n';
    text += "Removed : " + FormatCountPercent(removed, input) + '\n';
    text += '\n';
    text += SummaryCountsText(counts);
    text += '\n';
    text += "Filter reasons\n";
    text += "----------------\n";
    text += "Intrapriming               : " + reason(FilterReason::IntraPriming) + '\n';
    text += "Monoexonic                 : " + reason(FilterReason::MonoExonic) + '\n';
    text += "RT switching               : " + reason(FilterReason::RTSwitching) + '\n';
    text += "Low coverage/non-canonical : " + reason(FilterReason::LowCoverageNonCanonical) + '\n';
    return text;
}

void FilterReport::WriteSummary(const std::string& path, Utility::Publication* publication) const
{
    // Held in a named local because Write gets a view into it. The text always ends in a newline,
    // so size() - 1 cannot wrap and cuts off just that character.
    const std::string text = SummaryText();
    BAM::TextFileWriter out{path, BAM::TextFileWriter::Compression::BY_NAME, publication};
    // The writer adds the final newline itself.
    out.Write(std::string_view{text}.substr(0, text.size() - 1));
    out.Close();
}

}  // namespace Transcript
}  // namespace Helvix
