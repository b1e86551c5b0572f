#include "prepare/PrepareSettings.h"

#include "ToolInterface.h"

#include <hxcopper/cli2/PositionalArgument.h>

namespace Helvix {
namespace Transcript {
namespace {
namespace OptionNames {

// clang-format off
const CLI_v2::PositionalArgument Input{
R"({
    "name" : "input",
    "description" : [
        "Input file(s) for tarsel classify. These include reference annotations ",
        "and isoforms GTF/GFF, reference sequence FASTA, and any other ",
        "supplemental data in BED/TSV formats (e.g. CAGE, Intropolis). ",
        "Multiple files may be listed on the command line, or a file of ",
        "filenames may be provided."
    ],
    "type" : "file"
})"};
// clang-format on

}  // namespace OptionNames

const char* const HelpFooter =
    "Note:\n"
    "    'tarsel prepare' ensures that the data in input files are grouped by reference and\n"
    "    generates a tarsel index (.tvi) for the relevant file types. It will also generate a\n"
    "    FASTA index (.fai) if one is not available.\n"
    "\n"
    "    This deprecates the need for 'tarsel sort' and 'tarsel index'.\n"
    "\n"
    "    See format documentation at https://helvix.github.io/tarsel/formats for more "
    "information.\n";

}  // namespace

CLI_v2::Interface PrepareSettings::CreateCLI()
{
    CLI_v2::Interface interface = MakeToolInterface(
        "tarsel prepare", "Prepare classification input files", ThreadsOption::REMOVE);
    interface.AddPositionalArguments({OptionNames::Input});
    FinishToolInterface(interface, HelpFooter);
    return interface;
}

}  // namespace Transcript
}  // namespace Helvix
