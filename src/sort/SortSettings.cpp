/*
 * Declares the command line of "tarsel sort" and turns its parsed results into checked settings.
 * CreateCLI registers the same option objects that the constructor later uses as keys into the
 * results, so a new option has to be added in both places. A constructor that returns has already
 * passed the input checks and settled the output name.
 */
#include "sort/SortSettings.h"

#include "ToolInterface.h"

#include <hxcopper/cli2/Option.h>
#include <hxcopper/cli2/PositionalArgument.h>

namespace Helvix {
namespace Transcript {
namespace {
namespace OptionNames {

// clang-format off
const CLI_v2::Option Output{
R"({
    "names" : ["o"],
    "description" : [
        "Output filename. If not specified, the the output filename will be ",
        "the input filename with the new suffix '.sorted'."
    ],
    "type" : "file"
})"};

const CLI_v2::PositionalArgument Input{
R"({
    "name" : "INPUT",
    "description" : "Input filename. Any CSV/TSV text file with the reference name in the first field may be used. GFF, GTF, and BED files are valid example formats.",
    "type" : "file"
})"};
// clang-format on

}  // namespace OptionNames

const char* const HelpFooter =
    "NOTE: This tool ensures that input data are grouped by (sorted) reference. Not guaranteed, "
    "however, to be further sorted e.g. by position or gene/transcript IDs.";

}  // namespace

SortSettings::SortSettings(const CLI_v2::Results& options)
    : InputFile{options[OptionNames::Input]}
    , OutputFile{static_cast<std::string>(options[OptionNames::Output])}
    , CommandLine{options.InputCommandLine()}
{
    RefuseExtraArguments(options);
    CheckInputFile(InputFile);
    // Detection follows the input check, so a rejected input never reaches it.
    Type = DetectFileType(InputFile);
    // Filled in before the output check, which needs the final name: "a.bed" without "-o" gives
    // "a.bed.sorted".
    if (OutputFile.empty()) OutputFile = InputFile + ".sorted";
    CheckOutputFile(OutputFile);
}

CLI_v2::Interface SortSettings::CreateCLI()
{
    CLI_v2::Interface interface =
        MakeToolInterface("tarsel sort", "File sorting", ThreadsOption::REMOVE);
    interface.AddOptionGroup("Input/Output", {OptionNames::Output});
    interface.AddPositionalArguments({OptionNames::Input});
    FinishToolInterface(interface, HelpFooter);
    return interface;
}

}  // namespace Transcript
}  // namespace Helvix
