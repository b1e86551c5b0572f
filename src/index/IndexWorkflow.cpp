/*
 * Turns one annotation file into an index beside it: the runner gets a checked input path,
 * registers output and input with a publication, builds and saves the index through it, and
 * publishes last.
 */
#include "index/IndexWorkflow.h"

#include "ToolInterface.h"
#include "io/FileUtils.h"
#include "io/index/TviIndex.h"

#include <hxcopper/cli2/PositionalArgument.h>
#include <hxcopper/publication/Publication.h>

namespace Helvix {
namespace Transcript {
namespace {
namespace OptionNames {

// clang-format off
const CLI_v2::PositionalArgument Input{
R"({
    "name" : "input",
    "description" : "Annotation text file. Annotations must be grouped by reference, with name in first column, e.g. BED or GTF",
    "type" : "file"
})"};
// clang-format on

}  // namespace OptionNames
}  // namespace

CLI_v2::Interface IndexWorkflow::CreateCLI()
{
    CLI_v2::Interface interface =
        MakeToolInterface("tarsel index", "Annotation file indexing", ThreadsOption::REMOVE);
    interface.AddPositionalArguments({OptionNames::Input});
    FinishToolInterface(interface);
    return interface;
}

std::string IndexWorkflow::InputFile(const CLI_v2::Results& options)
{
    RefuseExtraArguments(options);
    const std::string& input = options[OptionNames::Input];
    // Throws for a missing path, a folder or an empty file, so indexing never starts on one.
    CheckInputFile(input);
    return input;
}

int IndexWorkflow::Runner(const CLI_v2::Results& options)
{
    const std::string input = InputFile(options);
    // The suffix is added to the whole name, extension included: genes.gtf gives genes.gtf.tvi.
    Utility::Publication outputs{{input + ".tvi"}, {input}};
    SaveTviIndex(MakeTviIndex(input), input + ".tvi", &outputs);
    // Reached only when building and saving did not throw.
    outputs.Publish();
    return 0;
}

}  // namespace Transcript
}  // namespace Helvix
