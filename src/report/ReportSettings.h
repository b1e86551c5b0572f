#pragma once

#include <hxcopper/cli2/Interface.h>
#include <hxcopper/cli2/Results.h>

#include <cstdint>
#include <string>

namespace Helvix {
namespace Transcript {

// Command line of "tarsel report": a classification table in, a saturation
// table out, and how the full-length reads are subsampled and counted.
struct ReportSettings
{
    std::string ClassificationFile;
    std::string SubsampleFile;
    std::string CommandLine;
    uint64_t NumThreads = 0;
    // Reads between rows; 0 lets the number of reads choose. Taken as given:
    // a negative step marks the same reads as its absolute value.
    int32_t SubsampleIncrement = 0;
    // An isoform counts once its reads are strictly more than this; below 0
    // it counts what 0 counts, every isoform with a read.
    int32_t ReadThreshold = 0;

    // Checks the input, warns about an existing output and derives the
    // threshold; throws an alarm for a missing file name or for
    // --exclude-singletons given together with --read-filter.
    explicit ReportSettings(const CLI_v2::Results& options);

    static CLI_v2::Interface CreateCLI();
};

}  // namespace Transcript
}  // namespace Helvix
