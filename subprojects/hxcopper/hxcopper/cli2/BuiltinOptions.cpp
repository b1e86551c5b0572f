/*
 * Defines the command-line options that tools have in common, each as a JSON text handed to an
 * Option. The Interface constructor translates all of them except Verbose, which is added only by
 * EnableVerboseOption. Entries that take a value state a type and a default, while plain switches
 * leave both out.
 */
#include <hxcopper/cli2/BuiltinOptions.h>

namespace Helvix {
namespace CLI_v2 {
namespace Builtin {

// clang-format off
const Option Help{R"({
    "names" : ["h", "help"],
    "description" : "Show this help and exit."
})"};

// The default matches the WARN level that InterfaceData puts into its log configuration, so change
// the two together. SetDefaultLogLevel replaces this default for a single tool.
const Option LogLevel{R"({
    "names" : ["log-level"],
    "names.hidden" : ["logLevel"],
    "description" : "Set log level.",
    "type" : "string",
    "default" : "WARN",
    "choices" : ["TRACE", "DEBUG", "INFO", "WARN", "FATAL"]
})"};

const Option LogFile{R"({
    "names" : ["log-file"],
    "names.hidden" : ["logFile"],
    "description" : "Log to a file, instead of stderr.",
    "type" : "file",
    "default" : ""
})"};

const Option AppendLogFile{R"({
    "names" : ["append-log-file"],
    "description" : "Append to log file(s), rather than overwrite."
})"};

// Being unsigned, the option refuses "-j -1" during parsing, while 0 passes as the request for
// autodetection.
const Option NumThreads{R"({
    "names" : ["j", "num-threads"],
    "description" : "Number of threads to use, 0 means autodetection.",
    "type" : "unsigned int",
    "default" : 0
})"};

const Option Version{R"({
    "names" : ["version"],
    "description" : "Show application version and exit."
})"};

const Option Verbose{R"({
    "names" : ["v", "verbose"],
    "description" : "Use verbose output."
})"};

const Option Alarms{R"({
    "names" : ["alarms"],
    "description" : "Alarms JSON file for ZL",
    "type" : "file",
    "default" : "",
    "hidden" : true
})"};

const Option ExceptionPassthrough{R"({
    "names" : ["allow-exceptions-passthrough"],
    "description" : "Allow exceptions to trickle down to main().",
    "hidden" : true
})"};

const Option ShowAllHelp{R"({
    "names" : ["show-all-help", "all-help"],
    "description" : "Show full help - including all hidden options, choices, and subtools.",
    "hidden" : true
})"};

// NONE is also the process log level InterfaceData starts with, so keep both in step.
const Option ProcessLog{R"({
    "names" : ["process-log"],
    "description" : "Set process log level.",
    "type" : "string",
    "default" : "NONE",
    "choices" : ["NONE", "EXIT_ONLY", "FULL"]
})"};

const Option ProcessLogInterval{R"({
    "names" : ["process-log-interval"],
    "description" : "Interval of process snapshot logs in ms.",
    "type" : "int",
    "default" : 5000
})"};
// clang-format on

}  // namespace Builtin
}  // namespace CLI_v2
}  // namespace Helvix
