#pragma once

#include <hxcopper/cli2/Interface.h>

namespace Helvix {
namespace Transcript {

// Command line of "tarsel filter": a classification table, its optional
// isoform file, and the thresholds of the artifact filter.
struct FilterSettings
{
    static CLI_v2::Interface CreateCLI();
};

}  // namespace Transcript
}  // namespace Helvix
