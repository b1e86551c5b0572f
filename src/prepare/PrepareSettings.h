#pragma once

#include <hxcopper/cli2/Interface.h>

namespace Helvix {
namespace Transcript {

// Command line of "tarsel prepare": every input of classify, given directly
// or through files of file names, grouped by reference and indexed.
struct PrepareSettings
{
    static CLI_v2::Interface CreateCLI();
};

}  // namespace Transcript
}  // namespace Helvix
