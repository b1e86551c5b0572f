#pragma once

#include "io/FileUtils.h"

#include <hxcopper/cli2/Interface.h>
#include <hxcopper/cli2/Results.h>

#include <string>

namespace Helvix {
namespace Transcript {

// Command line of "tarsel sort": one input file, grouped by reference into
// a copy named by "-o" or after the input.
struct SortSettings
{
    std::string InputFile;
    // "-o", or the input name followed by ".sorted".
    std::string OutputFile;
    FileType Type = FileType::OTHER_TEXT;
    std::string CommandLine;

    // Checks the input (present, non-empty, not gzip-compressed), detects its
    // type and warns about an existing output; throws on a bad input.
    explicit SortSettings(const CLI_v2::Results& options);

    static CLI_v2::Interface CreateCLI();
};

}  // namespace Transcript
}  // namespace Helvix
