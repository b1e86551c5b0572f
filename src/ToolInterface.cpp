#include "ToolInterface.h"

#include "Version.h"
#include "VersionBanner.h"

#include <hxcopper/logging/LogLevel.h>
#include <hxcopper/system/ProcessLogger.h>

#include <utility>

namespace Helvix {
namespace Transcript {

namespace SharedOptions {

// clang-format off
const CLI_v2::Option OutputDirectory{
R"({
    "names" : ["d", "out-dir"],
    "description" : "Destination directory for all output files.",
    "type" : "dir",
    "default" : "."
})"};
// clang-format on

}  // namespace SharedOptions

CLI_v2::Interface MakeToolInterface(std::string name, std::string description,
                                    const ThreadsOption threads)
{
    CLI_v2::Interface interface {
        std::move(name), std::move(description), VersionWithCommit()
    };
    if (threads == ThreadsOption::REMOVE) {
        interface.DisableNumThreadsOption();
    }

    // Log lines read "| <time> | <level> | <message>"; the run frame sets
    // the level and the append flag from the command line.
    interface.SetLogConfig(
        Logging::LogConfig{Logging::LogLevel::WARN, "| ", " | ",
                           Logging::LogField::TIMESTAMP | Logging::LogField::LEVEL,
                           /*keyWidth=*/0, /*alignLevel=*/false,
                           /*append=*/false});

    interface.SetDefaultProcessLogLevel(System::ProcessLogLevel::FULL);
    return interface;
}

void FinishToolInterface(CLI_v2::Interface& interface, std::string helpFooter)
{
    if (!helpFooter.empty()) {
        interface.SetHelpFooter(std::move(helpFooter));
    }
    interface.SetVersionPrinter(PrintInterfaceVersion);
}

}  // namespace Transcript
}  // namespace Helvix
