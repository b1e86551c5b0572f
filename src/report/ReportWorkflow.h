#pragma once

#include <hxcopper/cli2/Results.h>

namespace Helvix {
namespace Transcript {

// Entry point of "tarsel report", called by the run frame with the parsed
// command line; returns the exit status.
struct ReportWorkflow
{
    static int Runner(const CLI_v2::Results& options);
};

}  // namespace Transcript
}  // namespace Helvix
