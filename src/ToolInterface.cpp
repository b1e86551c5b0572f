/*
 * Builds the command-line interface of a sub-tool in two steps and checks what the user typed once
 * it is parsed. MakeToolInterface sets the shared defaults, the tool adds its own options, and
 * FinishToolInterface adds the footer and version printer. The checking functions work later, on
 * the parsed Results, and report a refused value or argument through RaiseAlarm.
 */
#include "ToolInterface.h"

#include "Version.h"
#include "VersionBanner.h"

#include <hxcopper/logging/LogLevel.h>
#include <hxcopper/system/ProcessLogger.h>
#include <hxcopper/utility/Alarm.h>
#include <hxcopper/utility/StringUtils.h>

#include <cstdint>
#include <limits>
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

namespace {

// Callers go on to use the value right after this call, so RaiseAlarm must not return; coming back
// from a noreturn function is undefined behaviour.
[[noreturn]] void RefuseNegative(const CLI_v2::Result& result, const char* allowed)
{
    Utility::RaiseAlarm(Utility::AlarmKind::CommandLineArgsError,
                        "invalid value " + Utility::Quoted(result.Text()) + " for option '" +
                            result.Name() + "' (allowed: " + allowed + ")");
}

}  // namespace

int32_t NonNegativeInt32(const CLI_v2::Results& options, const CLI_v2::Option& option)
{
    const CLI_v2::Result& result = options[option];
    // Read wide first: a negative value of any size is refused as negative,
    // and one too large names the range from 0, not the signed one.
    if (static_cast<int64_t>(result) < 0) RefuseNegative(result, "a whole number, 0 or more");
    // Only the upper bound can still fail here: 3000000000 fits the 64-bit read above but not the
    // 32-bit result.
    return static_cast<int32_t>(result.WholeNumberIn(0, std::numeric_limits<int32_t>::max()));
}

double NonNegativeDouble(const CLI_v2::Results& options, const CLI_v2::Option& option)
{
    const CLI_v2::Result& result = options[option];
    const auto value = static_cast<double>(result);
    if (value < 0) RefuseNegative(result, "a number, 0 or more");
    return value;
}

void RefuseExtraArguments(const CLI_v2::Results& options)
{
    const auto& names = options.PositionalArgumentNames();
    const auto& given = options.PositionalArguments();
    // Too few arguments pass here. Beyond this line given has more entries than names, which makes
    // given[names.size()] below a valid index.
    if (given.size() <= names.size()) return;
    std::string declared;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Joins the names as a sentence would: two give "a and b", three give "a, b and c".
        if (i > 0) declared += i + 1 == names.size() ? " and " : ", ";
        declared += names[i];
    }
    const std::string takes = names.empty()       ? "the tool takes no arguments"
                              : names.size() == 1 ? "the argument is " + declared
                                                  : "the arguments are " + declared;
    Utility::RaiseAlarm(Utility::AlarmKind::CommandLineArgsError,
                        "Unexpected argument " + Utility::Quoted(given[names.size()]) + ": " +
                            takes + ". See --help for usage.");
}

CLI_v2::Interface MakeToolInterface(std::string name, std::string description,
                                    const ThreadsOption threads)
{
    CLI_v2::Interface interface {
        std::move(name), std::move(description), VersionWithCommit()
    };
    // Has to act on the interface before it is handed back, as FinishToolInterface knows nothing
    // of the thread choice.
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
    // The default argument is an empty string, so a tool without a footer leaves the interface's
    // own setting untouched.
    if (!helpFooter.empty()) {
        interface.SetHelpFooter(std::move(helpFooter));
    }
    interface.SetVersionPrinter(PrintInterfaceVersion);
}

}  // namespace Transcript
}  // namespace Helvix
