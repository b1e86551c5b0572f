#pragma once

#include <hxcopper/cli2/Interface.h>
#include <hxcopper/cli2/MultiToolInterface.h>

#include <string>
#include <vector>

namespace Helvix {
namespace CLI_v2 {

// Multi-tool dispatch: with the program name alone, or a help or version
// request where the first argument names no tool, answers it (status 0);
// when the first argument names a tool, runs that tool on the arguments from
// its name on; otherwise reports an unknown tool on standard error (status 1).
int Run(const std::vector<std::string>& arguments, const MultiToolInterface& multiTool);
int Run(int argc, char* argv[], const MultiToolInterface& multiTool);

// Tool run frame: help and version requests, parsing, logging and process
// logging around the runner. A failure of the runner becomes one FATAL log
// record, an optional alarms file and status 1; when an interrupt arrived
// while the run's outputs were being moved into place and the moves failed,
// the run then ends by that signal (Utility::RaisePendingInterrupt), the
// failure told first. Set-up failures after parsing
// (a bad log level, an empty log file name, an interval not above 0) leave
// the frame as exceptions for main to report.
int Run(const std::vector<std::string>& arguments, const Interface& interface,
        const ResultsHandler& runner);
int Run(int argc, char* argv[], const Interface& interface, const ResultsHandler& runner);

}  // namespace CLI_v2
}  // namespace Helvix
