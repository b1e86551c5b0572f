#include "report/ReportSettings.h"

#include "ToolInterface.h"

#include <hxcopper/cli2/Option.h>
#include <hxcopper/cli2/PositionalArgument.h>

namespace Helvix {
namespace Transcript {
namespace {
namespace OptionNames {

// clang-format off
const CLI_v2::Option SubsampleIncrement{
R"({
    "names" : ["s", "sub-sample-increment"],
    "description" : "Number of reads between subsampling datapoints, 0 means increment will be determined by input size.",
    "type" : "int",
    "default" : 0
})"};

const CLI_v2::Option ExcludeSingletons{
R"({
    "names" : ["exclude-singletons"],
    "description" : "Only count isoforms with > 1 supporting read.",
    "type" : "bool",
    "default" : false
})"};

const CLI_v2::Option ReadFilter{
R"({
    "names" : ["f", "read-filter"],
    "description" : "Read filter that keeps isoforms with > N supporting reads.",
    "type" : "int",
    "default" : 0,
    "hidden" : true
})"};

const CLI_v2::PositionalArgument Classification{
R"({
    "name" : "classification.txt",
    "description" : "Classification file.",
    "type" : "file"
})"};

const CLI_v2::PositionalArgument Subsample{
R"({
    "name" : "subsample.txt",
    "description" : "Subsampling report file.",
    "type" : "file"
})"};
// clang-format on

}  // namespace OptionNames
}  // namespace

CLI_v2::Interface ReportSettings::CreateCLI()
{
    using namespace OptionNames;
    CLI_v2::Interface interface =
        MakeToolInterface("tarsel report", "Transcript reporting", ThreadsOption::KEEP);
    interface.AddPositionalArguments({Classification, Subsample});
    interface.AddOptionGroup("Settings", {SubsampleIncrement, ExcludeSingletons, ReadFilter});
    FinishToolInterface(interface);
    return interface;
}

}  // namespace Transcript
}  // namespace Helvix
