#pragma once

#include <hxcopper/cli2/Interface.h>
#include <hxcopper/cli2/Results.h>

#include <cstdint>
#include <string>

namespace Helvix {
namespace Transcript {

// Command line of "tarsel filter": a classification table, its optional
// isoform file, and the thresholds of the artifact filter. Every output
// name is derived from the classification table's name. Read-only once
// built.
struct FilterSettings
{
    static CLI_v2::Interface CreateCLI();

    // Tests the inputs, warns about outputs that already exist, and refuses
    // a run whose derived names would overwrite or re-read one of its inputs.
    explicit FilterSettings(const CLI_v2::Results& options);

    // The thresholds of the filter rule.
    double PolyaPercent = 0.6;
    int32_t PolyaRunLength = 6;
    int32_t MaxDistance = 50;
    int32_t MinCov = 3;
    bool MonoExon = false;

    std::string ClassificationFile;
    std::string JunctionFile;  // empty with skip-junctions
    std::string IsoformFile;   // empty when no isoform file was given
    std::string FilteredClassificationFile;
    std::string ReportJsonFile;
    std::string SummaryFile;
    std::string FilteredJunctionFile;  // empty with skip-junctions
    std::string FilteredIsoformFile;   // empty without an isoform file
    std::string ReasonsFile;
    bool SkipJunctions = false;

private:
    void SetupFilenames();
};

}  // namespace Transcript
}  // namespace Helvix
