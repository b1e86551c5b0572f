#pragma once

#include <hxcopper/cli2/Interface.h>
#include <hxcopper/cli2/MultiToolInterface.h>

namespace Helvix {
namespace Transcript {

// The answer to a version request: the name and version, an empty line,
// "Using:" and the versions of the two support libraries, boost, htslib and
// zlib that this build actually uses.
void PrintVersionBanner(const CLI_v2::Interface& interface);
void PrintVersionBanner(const CLI_v2::MultiToolInterface& multiTool);

// Version printers to install with SetVersionPrinter: every tool's
// Interface uses the first, the program's multi-tool the second.
void PrintInterfaceVersion(const CLI_v2::Interface& interface);
void PrintMultiToolVersion(const CLI_v2::MultiToolInterface& multiTool);

}  // namespace Transcript
}  // namespace Helvix
