#include <hxcopper/cli2/BuiltinOptions.h>
#include <hxcopper/cli2/CommandLineParser.h>
#include <hxcopper/cli2/MultiToolHelpPrinter.h>
#include <hxcopper/cli2/Run.h>
#include <hxcopper/cli2/ToolHelpPrinter.h>
#include <hxcopper/logging/Logger.h>
#include <hxcopper/publication/InterruptRemoval.h>
#include <hxcopper/system/ProcessLogger.h>
#include <hxcopper/utility/Alarm.h>
#include <hxcopper/utility/ConversionError.h>
#include <hxcopper/utility/StringUtils.h>
#include <hxcopper/utility/Warnings.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Helvix {
namespace CLI_v2 {
namespace {

using Logging::Logger;
using Logging::LogLevel;
using Logging::LogMessage;

bool UserGaveLogLevel(const Interface& interface, const Results& results)
{
    return interface.LogLevelOption() && results[Builtin::LogLevel].IsUserProvided();
}

bool UserGaveProcessLogLevel(const Interface& interface, const Results& results)
{
    return interface.ProcessLogOption() && results[Builtin::ProcessLog].IsUserProvided();
}

// Owns the run's logger and keeps it installed as the current one while it
// lives. Before the logger goes, the process default takes its place, so that
// nothing can log through a destroyed logger afterwards.
class RunLogger
{
public:
    explicit RunLogger(std::unique_ptr<Logger> logger) : logger_{std::move(logger)}
    {
        Logger::Current(logger_.get());
    }
    ~RunLogger()
    {
        Logger::Current(&Logger::Default());
        logger_.reset();
    }
    RunLogger(const RunLogger&) = delete;
    RunLogger& operator=(const RunLogger&) = delete;

private:
    std::unique_ptr<Logger> logger_;
};

// The tool's name and " ERROR: " before the message, once: a library error
// that already begins with them (the index's own errors, under the index
// tool) is not prefixed a second time.
std::string FailureText(const std::string& name, std::string_view message)
{
    const std::string prefix = name + " ERROR: ";
    if (message.starts_with(prefix)) return std::string{message};
    return prefix + std::string{message};
}

std::unique_ptr<Logger> MakeLogger(const Interface& interface, const Results& results,
                                   const Logging::LogConfig& config)
{
    if (interface.LogFileOption()) {
        const auto names = results.LogFiles();
        if (!names.empty()) {
            std::vector<std::filesystem::path> paths(names.begin(), names.end());
            return std::make_unique<Logger>(paths, config);
        }
    }
    return std::make_unique<Logger>(std::cerr, config);
}

void LogFatal(const char* file, const char* function, unsigned int line, const std::string& text)
{
    LogMessage message{file, function, line, LogLevel::FATAL, Logger::Current()};
    message << text;
}

// The alarms file is rewritten for every failure, so it holds exactly the
// alarm of the last failed run.
void WriteAlarmFile(const std::filesystem::path& path, const std::string& owner,
                    const Utility::Alarm& alarm)
{
    if (path.empty()) return;
    try {
        Utility::WriteAlarms(path, {alarm}, owner);
    } catch (const std::exception&) {
        LogFatal(__FILE__, "operator()", __LINE__,
                 "Could not rewrite alarms JSON to " + Utility::Quoted(path.string(), '"'));
    }
}

std::vector<std::string> ArgumentList(int argc, char* argv[])
{
    std::vector<std::string> arguments;
    arguments.reserve(argc > 0 ? static_cast<size_t>(argc) : 0);
    for (int i = 0; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    return arguments;
}

// A run that ends without a failure names what of its own it could not
// remove (its lock files, its scratch folder), as a failed run does in its
// error.
void WarnLeftBehind()
{
    const std::string left = Utility::TakeLeftBehind();
    if (!left.empty()) Utility::Warn("the run could not remove what it made:" + left);
}

// The runner with the run's logger and process logger around it: the part of
// the frame that ends with the log written out.
int RunLogged(const Interface& interface, Results& results, const ResultsHandler& runner,
              const Logging::LogConfig& config)
{
    const std::filesystem::path alarmsPath = results.AlarmsFile();
    const bool passthrough = results.ExceptionPassthrough();

    const RunLogger logger{MakeLogger(interface, results, config)};

    const System::ProcessLogLevel processLogLevel = UserGaveProcessLogLevel(interface, results)
                                                        ? results.ProcessLogLevel()
                                                        : interface.DefaultProcessLogLevel();
    System::ProcessLogger processLogger{processLogLevel, results.ProcessLogInterval()};
    results.SetProcessLogger(&processLogger);

    if (passthrough) {
        const int status = runner(results);
        WarnLeftBehind();
        processLogger.Shutdown(status);
        return status;
    }

    const std::string& name = interface.Name();
    try {
        const int status = runner(results);
        WarnLeftBehind();
        processLogger.Shutdown(status);
        return status;
    } catch (const Utility::AlarmException& e) {
        LogFatal(e.SourceFilename().c_str(), e.FunctionName().c_str(),
                 static_cast<unsigned int>(e.LineNumber()),
                 name + " ERROR: " + e.Message() + Utility::TakeLeftBehind());
        WriteAlarmFile(alarmsPath, name, Utility::Alarm{e});
    } catch (const std::exception& e) {
        // A conversion that no reader put in context still says no
        // library function's name. Its lock files and scratch folder are
        // gone by now, or left and named after what the failure names.
        const std::string reason = Utility::ConversionReason(e);
        LogFatal(__FILE__, "Run", __LINE__, FailureText(name, reason) + Utility::TakeLeftBehind());
        WriteAlarmFile(alarmsPath, name,
                       Utility::Alarm{name, reason, "FATAL", "", "std::exception"});
    } catch (...) {
        LogFatal(__FILE__, "Run", __LINE__, "caught unknown exception type");
        WriteAlarmFile(alarmsPath, name,
                       Utility::Alarm{name, "", "FATAL", "", "unknown exception"});
    }
    processLogger.Shutdown(1);
    return 1;
}

}  // namespace

int Run(const std::vector<std::string>& arguments, const MultiToolInterface& multiTool)
{
    if (arguments.size() == 1) {
        std::cout << MultiToolHelpPrinter{multiTool.Data(), 0};
        return 0;
    }
    const std::string& first = arguments.at(1);
    if (multiTool.HasTool(first)) {
        const Tool& tool = multiTool.ToolFor(first);
        const std::vector<std::string> toolArguments(arguments.begin() + 1, arguments.end());
        return Run(toolArguments, tool.interface, tool.runner);
    }
    for (const auto& argument : arguments) {
        if (argument == "-h" || argument == "--help") {
            std::cout << MultiToolHelpPrinter{multiTool.Data(), 0};
            return 0;
        }
        if (argument == "--show-all-help" || argument == "--all-help") {
            std::cout << MultiToolHelpPrinter{multiTool.Data(), 1};
            return 0;
        }
        if (argument == "--version") {
            multiTool.PrintVersion();
            return 0;
        }
    }
    std::cerr << multiTool.Name() << " ERROR: [hxcopper] command line ERROR: unknown tool '"
              << Utility::VisibleText(first) << "' requested\n";
    return 1;
}

int Run(int argc, char* argv[], const MultiToolInterface& multiTool)
{
    return Run(ArgumentList(argc, argv), multiTool);
}

int Run(const std::vector<std::string>& arguments, const Interface& interface,
        const ResultsHandler& runner)
{
    if (arguments.size() == 1 &&
        (interface.HasRequiredPositionalArguments() || interface.HasRequiredOptions())) {
        std::cout << ToolHelpPrinter{interface.Data(), 0};
        return 0;
    }

    std::optional<Results> parsed;
    try {
        parsed.emplace(CommandLineParser{interface}.Parse(arguments));
    } catch (const std::exception& e) {
        std::cerr << interface.Name() << " ERROR: " << e.what() << '\n';
        return 1;
    }
    Results& results = *parsed;

    const bool showAllHelp = results[Builtin::ShowAllHelp];
    if (static_cast<bool>(results[Builtin::Help]) || showAllHelp) {
        std::cout << ToolHelpPrinter{interface.Data(), showAllHelp ? 1 : 0};
        return 0;
    }
    if (static_cast<bool>(results[Builtin::Version])) {
        interface.PrintVersion();
        return 0;
    }

    Logging::LogConfig config = interface.LogConfig();
    if (UserGaveLogLevel(interface, results))
        config.level = results.LogLevel();
    else
        results.SetOption("log-level", OptionValue{LogLevel::ToString(config.level)}, 0);
    config.append = results[Builtin::AppendLogFile];

    const int status = RunLogged(interface, results, runner, config);
    // A signal held back while the outputs moved, and kept because the moves
    // failed, ends the run now that the failure is told and the log closed.
    Utility::RaisePendingInterrupt();
    return status;
}

int Run(int argc, char* argv[], const Interface& interface, const ResultsHandler& runner)
{
    return Run(ArgumentList(argc, argv), interface, runner);
}

}  // namespace CLI_v2
}  // namespace Helvix
