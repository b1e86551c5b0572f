#pragma once

#include <hxcopper/cli2/Interface.h>

namespace Helvix {
namespace Transcript {

// Command line of "tarsel report": a classification table in, a saturation
// table out, and how the full-length reads are subsampled and counted.
struct ReportSettings
{
    static CLI_v2::Interface CreateCLI();
};

}  // namespace Transcript
}  // namespace Helvix
