#pragma once

#include "io/FileUtils.h"

#include <hxcopper/cli2/Interface.h>
#include <hxcopper/cli2/Results.h>

#include <filesystem>
#include <vector>

namespace Helvix {
namespace Transcript {

// One file to prepare, with the names derived from it.
struct PrepareInput
{
    std::filesystem::path Input;
    // The grouped copy: "sorted" put before the extension (genes.gtf gives
    // genes.sorted.gtf); for FASTA the input itself.
    std::filesystem::path Output;
    // Output + ".tvi"; for FASTA Input + ".fai".
    std::filesystem::path Index;
    FileType Type = FileType::OTHER_TEXT;

    // Checks the input (present, non-empty, not gzip-compressed unless it is
    // BGZF-compressed FASTA), detects its type (a BGZF FASTA's from its name
    // without ".gz" or ".bgz") and warns about an existing output or index.
    explicit PrepareInput(const std::filesystem::path& path);
};

// The paths a file of file names lists, its lines in order (empty lines
// skipped). The file is such a list when its first line names an existing
// entry or its name ends in ".fofn"; otherwise the result is empty. A list
// entry that names nothing throws, naming the entry, the list and the line.
// Throws the text reader's error when the file cannot be read.
std::vector<std::filesystem::path> ReadFileOfFilenames(const std::filesystem::path& path);

// Command line of "tarsel prepare": every input of classify, given directly
// or through files of file names, grouped by reference and indexed.
struct PrepareSettings
{
    // In command-line order, a list's entries in place of the list.
    std::vector<PrepareInput> Inputs;

    // Every input passes its checks here, before any is prepared.
    explicit PrepareSettings(const CLI_v2::Results& options);

    static CLI_v2::Interface CreateCLI();
};

}  // namespace Transcript
}  // namespace Helvix
