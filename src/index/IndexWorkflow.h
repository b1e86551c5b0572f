#pragma once

#include <hxcopper/cli2/Interface.h>
#include <hxcopper/cli2/Results.h>

#include <string>

namespace Helvix {
namespace Transcript {

// "tarsel index": writes the .tvi index of one file already grouped by
// reference. The tool has no settings of its own beyond its input.
struct IndexWorkflow
{
    static CLI_v2::Interface CreateCLI();
    // The input, once it is known to exist, be non-empty and be plain text.
    static std::string InputFile(const CLI_v2::Results& options);
    static int Runner(const CLI_v2::Results& options);
};

}  // namespace Transcript
}  // namespace Helvix
