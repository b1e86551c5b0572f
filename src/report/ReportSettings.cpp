/*
 * Defines the command line of the report tool and turns its parsed results into checked settings.
 * CreateCLI registers the option objects declared at the top, and the constructor looks values up
 * through those same objects. Two options feed the single ReadThreshold: the number from
 * --read-filter is stored first, and --exclude-singletons may then replace it.
 */
#include "report/ReportSettings.h"

#include "ToolInterface.h"
#include "io/FileUtils.h"

#include <hxcopper/cli2/Option.h>
#include <hxcopper/cli2/PositionalArgument.h>
#include <hxcopper/utility/Alarm.h>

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

// The comparison is strict: the default 0 keeps isoforms with at least one read, and 2 keeps those
// with three or more.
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

// The initializers copy plain option values; the body then checks the arguments and settles the
// threshold. The number of files is tested before files[0] and files[1] are read, and the paths
// are stored before they are checked.
ReportSettings::ReportSettings(const CLI_v2::Results& options)
    : CommandLine{options.InputCommandLine()}
    , NumThreads{options.NumThreads()}
    , SubsampleIncrement{static_cast<int32_t>(options[OptionNames::SubsampleIncrement])}
    , ReadThreshold{static_cast<int32_t>(options[OptionNames::ReadFilter])}
{
    RefuseExtraArguments(options);
    const auto& files = options.PositionalArguments();
    if (files.size() < 2) {
        Utility::RaiseAlarm(Utility::AlarmKind::CommandLineArgsError,
                            "Missing required input files. See --help for usage.");
    }
    ClassificationFile = files[0];
    SubsampleFile = files[1];
    CheckInputFile(ClassificationFile);
    CheckOutputFile(SubsampleFile);
    // The default of --read-filter cannot be told from a typed 0 by its value, so the conflict
    // test asks whether the user provided it.
    if (static_cast<bool>(options[OptionNames::ExcludeSingletons])) {
        // Given at all, whatever its value: the user asked for two
        // thresholds and no choice between them is safe.
        if (options[OptionNames::ReadFilter].IsUserProvided()) {
            Utility::RaiseAlarm(Utility::AlarmKind::CommandLineArgsError,
                                "Ambiguous options --exclude-singletons and --read-filter are "
                                "both provided.");
        }
        // Same effect as --read-filter 1: an isoform with 1 read is dropped, one with 2 is kept.
        ReadThreshold = 1;
    }
}

CLI_v2::Interface ReportSettings::CreateCLI()
{
    // The threads option stays because the constructor reads NumThreads from the results.
    CLI_v2::Interface interface =
        MakeToolInterface("tarsel report", "Transcript reporting", ThreadsOption::KEEP);
    // This order must match the constructor, which takes the classification file from position 0
    // and the subsampling report from position 1.
    interface.AddPositionalArguments({OptionNames::Classification, OptionNames::Subsample});
    interface.AddOptionGroup("Settings", {OptionNames::SubsampleIncrement,
                                          OptionNames::ExcludeSingletons, OptionNames::ReadFilter});
    FinishToolInterface(interface);
    return interface;
}

}  // namespace Transcript
}  // namespace Helvix
