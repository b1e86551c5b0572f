/*
 * Collects what a tool declares about its command line: its options, positional arguments, texts
 * and logging defaults. The constructor translates the built-in options and claims their names
 * before a tool can add its own, and the Add methods translate further declarations and append
 * them to the same data. Setters return the interface itself so that calls can be chained.
 * Options() finally flattens groups and built-ins into one list, from which CommandLineParser
 * builds its lookup by name.
 */
#include <hxcopper/cli2/BuiltinOptions.h>
#include <hxcopper/cli2/Interface.h>
#include <hxcopper/cli2/OptionTranslator.h>

#include <iostream>
#include <stdexcept>

namespace Helvix {
namespace CLI_v2 {
namespace {

using internal::OptionData;

// Prints one line such as "tool 1.2.0"; used until SetVersionPrinter installs another printer.
void DefaultVersionPrinter(const Interface& interface)
{
    std::cout << interface.Name() << ' ' << interface.Version() << '\n';
}

}  // namespace

namespace internal {

// The option parameters share one type, so the compiler cannot notice two of them being swapped; a
// caller must keep to this exact order. The verbose option has no parameter and stays empty until
// EnableVerboseOption fills it.
InterfaceData::InterfaceData(std::string name_, std::string description_, std::string version_,
                             OptionData help, OptionData versionOption_, OptionData numThreads,
                             OptionData logFile, OptionData logLevel, OptionData appendLogFile,
                             OptionData alarms, OptionData exceptionPassthrough,
                             OptionData showAllHelp, OptionData processLog,
                             OptionData processLogInterval)
    : name{std::move(name_)}
    , description{std::move(description_)}
    , version{std::move(version_)}
    , helpOption{std::move(help)}
    , versionOption{std::move(versionOption_)}
    , numThreadsOption{std::move(numThreads)}
    , logFileOption{std::move(logFile)}
    , logLevelOption{std::move(logLevel)}
    , appendLogFileOption{std::move(appendLogFile)}
    , alarmsOption{std::move(alarms)}
    , exceptionPassthroughOption{std::move(exceptionPassthrough)}
    , showAllHelpOption{std::move(showAllHelp)}
    , processLogOption{std::move(processLog)}
    , processLogIntervalOption{std::move(processLogInterval)}
    , logConfig{Logging::LogLevel::WARN}
    , defaultProcessLogLevel{System::ProcessLogLevel::NONE}
    , versionPrinter{&DefaultVersionPrinter}
{}

}  // namespace internal

Interface::Interface(std::string name, std::string description, std::string version)
    : data_{std::move(name),
            std::move(description),
            std::move(version),
            OptionTranslator::Translate(Builtin::Help),
            OptionTranslator::Translate(Builtin::Version),
            OptionTranslator::Translate(Builtin::NumThreads),
            OptionTranslator::Translate(Builtin::LogFile),
            OptionTranslator::Translate(Builtin::LogLevel),
            OptionTranslator::Translate(Builtin::AppendLogFile),
            OptionTranslator::Translate(Builtin::Alarms),
            OptionTranslator::Translate(Builtin::ExceptionPassthrough),
            OptionTranslator::Translate(Builtin::ShowAllHelp),
            OptionTranslator::Translate(Builtin::ProcessLog),
            OptionTranslator::Translate(Builtin::ProcessLogInterval)}
{
    // The check reads data_.name because the name parameter has already been moved from.
    if (data_.name.empty())
        throw std::runtime_error{
            "[hxcopper] command line interface setup ERROR: application name must not be empty"};
    // Claiming the built-in names first means that a clash is reported when the tool adds its
    // option: a tool option named "j" fails against NumThreads.
    RegisterOptionNames(data_.helpOption);
    RegisterOptionNames(data_.versionOption);
    // The optionals can be dereferenced here because the initializer above has just filled them;
    // the Disable methods can empty some of them only later.
    RegisterOptionNames(*data_.numThreadsOption);
    RegisterOptionNames(*data_.logFileOption);
    RegisterOptionNames(*data_.logLevelOption);
    RegisterOptionNames(*data_.appendLogFileOption);
    RegisterOptionNames(data_.alarmsOption);
    RegisterOptionNames(data_.exceptionPassthroughOption);
    RegisterOptionNames(data_.showAllHelpOption);
    RegisterOptionNames(*data_.processLogOption);
    RegisterOptionNames(*data_.processLogIntervalOption);
}

// Claims the names of one option in the set shared by the whole interface. It throws at the first
// name already taken, including a name repeated within the same option; names claimed before that
// point stay in the set.
void Interface::RegisterOptionNames(const OptionData& option)
{
    auto registerName = [this](const std::string& name) {
        if (!data_.registeredNames.insert(name).second)
            throw std::runtime_error{
                "[hxcopper] command line interface setup ERROR: option names must be unique"};
    };
    internal::ForEachName(option, registerName);
}

void Interface::EnsureOptionGroupTitleUnique(const std::string& title) const
{
    for (const auto& group : data_.optionGroups)
        if (group.title == title)
            throw std::runtime_error{
                "[hxcopper] command line interface setup ERROR: option groups must be unique"};
}

Interface& Interface::AddOption(const Option& option)
{
    // Single options go into whichever group is first. If there is none yet, a group without a
    // title is created for them; if a titled group was added earlier, they join that one.
    if (data_.optionGroups.empty()) data_.optionGroups.push_back(OptionGroupData{});
    OptionData data = OptionTranslator::Translate(option);
    // Registering before the push keeps an option with a duplicate name out of the group.
    RegisterOptionNames(data);
    data_.optionGroups.front().options.push_back(std::move(data));
    return *this;
}

Interface& Interface::AddOptions(const std::vector<Option>& options)
{
    for (const auto& option : options)
        AddOption(option);
    return *this;
}

// The group is appended only after its names and its title have both proved unique. Names are
// compared with the built-ins, with earlier options and with each other inside the group.
Interface& Interface::AddOptionGroup(const std::string& title, const std::vector<Option>& options)
{
    std::vector<OptionData> data = OptionTranslator::Translate(options);
    for (const auto& option : data)
        RegisterOptionNames(option);
    EnsureOptionGroupTitleUnique(title);
    data_.optionGroups.push_back(OptionGroupData{title, std::move(data)});
    return *this;
}

Interface& Interface::AddOptionGroup(const OptionGroup& group)
{
    data_.optionGroups.push_back(
        OptionGroupData{group.title, OptionTranslator::Translate(group.options)});
    return *this;
}

Interface& Interface::AddPositionalArgument(const PositionalArgument& posArg)
{
    // Positional arguments are kept in the order in which they were added.
    data_.positionalArguments.push_back(PositionalArgumentTranslator::Translate(posArg));
    return *this;
}

Interface& Interface::AddPositionalArguments(const std::vector<PositionalArgument>& posArgs)
{
    for (const auto& posArg : posArgs)
        AddPositionalArgument(posArg);
    return *this;
}

// The names of a disabled built-in stay registered, so that no tool can give
// them another meaning.
Interface& Interface::DisableNumThreadsOption()
{
    // Without a value here, Options() leaves the option out, so the parser reports "-j 4" as an
    // unknown option.
    data_.numThreadsOption.reset();
    return *this;
}

Interface& Interface::DisableLogFileOption()
{
    data_.logFileOption.reset();
    return *this;
}

Interface& Interface::DisableLogLevelOption()
{
    // From here on DefaultLogLevel answers from the log configuration instead of the option's
    // default.
    data_.logLevelOption.reset();
    return *this;
}

Interface& Interface::EnableVerboseOption()
{
    data_.verboseOption = OptionTranslator::Translate(Builtin::Verbose);
    return *this;
}

// These options cannot be disabled, so they come back as plain references, while the ones returned
// as std::optional may be empty and must be tested before use. Either way the reference points
// into this interface and must not outlive it.
const OptionData& Interface::HelpOption() const { return data_.helpOption; }
const OptionData& Interface::VersionOption() const { return data_.versionOption; }
const OptionData& Interface::AlarmsOption() const { return data_.alarmsOption; }
const OptionData& Interface::ExceptionPassthroughOption() const
{
    return data_.exceptionPassthroughOption;
}
const OptionData& Interface::ShowAllHelpOption() const { return data_.showAllHelpOption; }
const std::optional<OptionData>& Interface::NumThreadsOption() const
{
    return data_.numThreadsOption;
}
const std::optional<OptionData>& Interface::LogFileOption() const { return data_.logFileOption; }
const std::optional<OptionData>& Interface::LogLevelOption() const { return data_.logLevelOption; }
const std::optional<OptionData>& Interface::AppendLogFileOption() const
{
    return data_.appendLogFileOption;
}
const std::optional<OptionData>& Interface::ProcessLogOption() const
{
    return data_.processLogOption;
}
const std::optional<OptionData>& Interface::ProcessLogIntervalOption() const
{
    return data_.processLogIntervalOption;
}
const std::optional<OptionData>& Interface::VerboseOption() const { return data_.verboseOption; }

Interface& Interface::SetLogConfig(const Logging::LogConfig& config)
{
    data_.logConfig = config;
    return *this;
}

const Logging::LogConfig& Interface::LogConfig() const { return data_.logConfig; }

Interface& Interface::SetDefaultProcessLogLevel(System::ProcessLogLevel level)
{
    data_.defaultProcessLogLevel = level;
    return *this;
}

System::ProcessLogLevel Interface::DefaultProcessLogLevel() const
{
    return data_.defaultProcessLogLevel;
}

// Writes the level to both places that hold it, so DefaultLogLevel gives the same answer even if
// the log-level option is disabled afterwards.
Interface& Interface::SetDefaultLogLevel(Logging::LogLevel level)
{
    data_.logConfig.level = level;
    if (data_.logLevelOption)
        data_.logLevelOption->defaultValue = OptionValue{Logging::LogLevel::ToString(level)};
    return *this;
}

Logging::LogLevel Interface::DefaultLogLevel() const
{
    // The option's default takes precedence over the log configuration. A level passed through
    // SetLogConfig therefore shows up here only when the option is disabled or has no default.
    if (data_.logLevelOption && data_.logLevelOption->defaultValue)
        return Logging::LogLevel::FromString(
            std::get<std::string>(data_.logLevelOption->defaultValue->Variant()));
    return data_.logConfig.level;
}

const std::string& Interface::Name() const { return data_.name; }
const std::string& Interface::Description() const { return data_.description; }
const std::string& Interface::Version() const { return data_.version; }

Interface& Interface::SetHelpFooter(std::string footer)
{
    data_.helpFooter = std::move(footer);
    return *this;
}

const std::string& Interface::HelpFooter() const { return data_.helpFooter; }

Interface& Interface::SetExample(std::string example)
{
    data_.example = std::move(example);
    return *this;
}

const std::string& Interface::Example() const { return data_.example; }

Interface& Interface::SetVersionPrinter(VersionPrinter printer)
{
    data_.versionPrinter = std::move(printer);
    return *this;
}

// The printer receives the interface itself, so a custom one can read the name and version from
// it.
void Interface::PrintVersion() const { data_.versionPrinter(*this); }

const std::vector<OptionGroupData>& Interface::OptionGroups() const { return data_.optionGroups; }

const std::vector<internal::PositionalArgumentData>& Interface::PositionalArguments() const
{
    return data_.positionalArguments;
}

// Returns copies, so changing the result does not affect the interface, and options added later do
// not appear in a list taken earlier. The tool's own groups come first, which matters to
// CommandLineParser: it keeps the first option it meets for a name.
std::vector<OptionData> Interface::Options() const
{
    std::vector<OptionData> result;
    for (const auto& group : data_.optionGroups)
        result.insert(result.end(), group.options.begin(), group.options.end());
    result.push_back(data_.helpOption);
    result.push_back(data_.versionOption);
    result.push_back(data_.alarmsOption);
    result.push_back(data_.exceptionPassthroughOption);
    result.push_back(data_.showAllHelpOption);
    // Looping over pointers avoids copying each optional into the initializer list; the empty ones
    // are skipped.
    for (const auto* optional :
         {&data_.processLogOption, &data_.processLogIntervalOption, &data_.numThreadsOption,
          &data_.logLevelOption, &data_.logFileOption, &data_.appendLogFileOption,
          &data_.verboseOption})
        if (*optional) result.push_back(**optional);
    return result;
}

// Looks only at the tool's own groups; the built-in options are not consulted. An interface
// without groups gives false.
bool Interface::HasRequiredOptions() const
{
    for (const auto& group : data_.optionGroups)
        for (const auto& option : group.options)
            if (option.isRequired) return true;
    return false;
}

bool Interface::HasRequiredPositionalArguments() const
{
    for (const auto& posArg : data_.positionalArguments)
        if (posArg.isRequired) return true;
    return false;
}

}  // namespace CLI_v2
}  // namespace Helvix
