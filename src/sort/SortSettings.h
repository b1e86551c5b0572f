#pragma once

#include <hxcopper/cli2/Interface.h>

namespace Helvix {
namespace Transcript {

// Command line of "tarsel sort": one input file, grouped by reference into
// a copy named by "-o" or after the input.
struct SortSettings
{
    static CLI_v2::Interface CreateCLI();
};

}  // namespace Transcript
}  // namespace Helvix
