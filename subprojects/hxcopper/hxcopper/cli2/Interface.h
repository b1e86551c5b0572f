/*
 * Models the command line of a single tool as one InterfaceData value, which Interface wraps with
 * chainable setters and read-only getters. Callers describe options as Option objects holding JSON
 * text, while the stored form is the translated OptionData, so readers never deal with JSON.
 * Built-in options sit in fields of their own beside the option groups, and those that can be
 * absent are std::optional. Data() hands out a reference into that same value, so later changes
 * show through it.
 */
#pragma once

#include <hxcopper/cli2/Option.h>
#include <hxcopper/cli2/OptionData.h>
#include <hxcopper/cli2/PositionalArgument.h>
#include <hxcopper/logging/LogLevel.h>
#include <hxcopper/system/ProcessLogger.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Helvix {
namespace CLI_v2 {

// Declared ahead because VersionPrinter names Interface in its signature before the class is
// defined.
class Interface;

// A titled group of options, for the help text.
struct OptionGroupData
{
    std::string title;
    // Already translated, unlike the Option objects in OptionGroup, so names, types and defaults
    // can be read directly.
    std::vector<internal::OptionData> options;
};

// Title and options of a group, before translation.
struct OptionGroup
{
    std::string title;
    // Still JSON text; a malformed definition goes unnoticed here until the options are
    // translated.
    std::vector<Option> options;
};

using VersionPrinter = std::function<void(const Interface&)>;

namespace internal {

struct InterfaceData
{
    // Takes the texts and the translated built-ins. There is no parameter for the verbose option,
    // the example, the footer, the log settings or the version printer, so those have to be filled
    // in separately.
    InterfaceData(std::string name, std::string description, std::string version, OptionData help,
                  OptionData versionOption, OptionData numThreads, OptionData logFile,
                  OptionData logLevel, OptionData appendLogFile, OptionData alarms,
                  OptionData exceptionPassthrough, OptionData showAllHelp, OptionData processLog,
                  OptionData processLogInterval);

    std::string name;
    std::string description;
    std::string version;
    // While this is empty, the tool adds nothing to the examples in the multi-tool help.
    std::string example;
    std::string helpFooter;
    OptionData helpOption;
    OptionData versionOption;
    // std::nullopt means the tool does not offer the option. Options held as plain OptionData,
    // such as help and version, have no such absent state.
    std::optional<OptionData> numThreadsOption;
    std::optional<OptionData> logFileOption;
    std::optional<OptionData> logLevelOption;
    std::optional<OptionData> appendLogFileOption;
    OptionData alarmsOption;
    OptionData exceptionPassthroughOption;
    OptionData showAllHelpOption;
    std::optional<OptionData> processLogOption;
    std::optional<OptionData> processLogIntervalOption;
    std::optional<OptionData> verboseOption;
    Logging::LogConfig logConfig;
    System::ProcessLogLevel defaultProcessLogLevel;
    std::vector<OptionGroupData> optionGroups;
    std::vector<PositionalArgumentData> positionalArguments;
    // A set holds a name once: inserting a repeated name changes nothing and reports that through
    // the returned flag.
    std::set<std::string> registeredNames;
    // Receives the whole Interface, so a custom printer can use its public getters. Invoking an
    // empty std::function throws std::bad_function_call, so a callable has to be in place first.
    VersionPrinter versionPrinter;
};

}  // namespace internal

// The complete command-line definition of one tool: texts, option groups, the
// built-in options, positional arguments, logging defaults and the version
// printer. Built once before parsing, read-only afterwards. Every changing
// operation returns the Interface so that calls can be chained.
class Interface
{
public:
    Interface(std::string name, std::string description, std::string version);

    Interface& AddOption(const Option& option);
    Interface& AddOptions(const std::vector<Option>& options);
    Interface& AddOptionGroup(const std::string& title, const std::vector<Option>& options);
    // Adds the group without registering its names or checking its title.
    Interface& AddOptionGroup(const OptionGroup& group);
    Interface& AddPositionalArgument(const PositionalArgument& posArg);
    Interface& AddPositionalArguments(const std::vector<PositionalArgument>& posArgs);

    Interface& DisableNumThreadsOption();
    Interface& DisableLogFileOption();
    Interface& DisableLogLevelOption();
    Interface& EnableVerboseOption();

    const internal::OptionData& HelpOption() const;
    const internal::OptionData& VersionOption() const;
    const internal::OptionData& AlarmsOption() const;
    const internal::OptionData& ExceptionPassthroughOption() const;
    const internal::OptionData& ShowAllHelpOption() const;
    // The getters from here to VerboseOption return the optional itself. Check for a value first,
    // as dereferencing an empty one is undefined behaviour.
    const std::optional<internal::OptionData>& NumThreadsOption() const;
    const std::optional<internal::OptionData>& LogFileOption() const;
    const std::optional<internal::OptionData>& LogLevelOption() const;
    const std::optional<internal::OptionData>& AppendLogFileOption() const;
    const std::optional<internal::OptionData>& ProcessLogOption() const;
    const std::optional<internal::OptionData>& ProcessLogIntervalOption() const;
    const std::optional<internal::OptionData>& VerboseOption() const;

    // For a tool inside a MultiToolInterface, a program-wide LogConfig overwrites what was set
    // here, whether it was given before or after the tool was added.
    Interface& SetLogConfig(const Logging::LogConfig& config);
    const Logging::LogConfig& LogConfig() const;
    Interface& SetDefaultProcessLogLevel(System::ProcessLogLevel level);
    System::ProcessLogLevel DefaultProcessLogLevel() const;
    Interface& SetDefaultLogLevel(Logging::LogLevel level);
    Logging::LogLevel DefaultLogLevel() const;

    const std::string& Name() const;
    const std::string& Description() const;
    const std::string& Version() const;
    Interface& SetHelpFooter(std::string footer);
    const std::string& HelpFooter() const;
    Interface& SetExample(std::string example);
    const std::string& Example() const;
    Interface& SetVersionPrinter(VersionPrinter printer);
    void PrintVersion() const;

    const std::vector<OptionGroupData>& OptionGroups() const;
    const std::vector<internal::PositionalArgumentData>& PositionalArguments() const;
    // Group options in order, then help, version, alarms, passthrough,
    // show-all-help and the optional built-ins that are present.
    std::vector<internal::OptionData> Options() const;
    bool HasRequiredOptions() const;
    bool HasRequiredPositionalArguments() const;

    // The reference is valid only as long as this Interface lives; copy the struct to keep a
    // snapshot.
    const internal::InterfaceData& Data() const noexcept { return data_; }

private:
    void RegisterOptionNames(const internal::OptionData& option);
    // Being const, it can compare the title with the existing groups but not record it; adding the
    // group is a separate step.
    void EnsureOptionGroupTitleUnique(const std::string& title) const;

    internal::InterfaceData data_;
};

}  // namespace CLI_v2
}  // namespace Helvix
