/*
 * Holds the sub-tools of a program in registration order and finds them by name. A program-wide
 * LogConfig is kept beside the tools and copied into them both when it is set and when a tool is
 * added, so the order of those calls makes no difference. The version printer is a replaceable
 * callback that receives this object.
 */
#include <hxcopper/cli2/BuiltinOptions.h>
#include <hxcopper/cli2/MultiToolInterface.h>
#include <hxcopper/cli2/OptionTranslator.h>
#include <hxcopper/utility/StringUtils.h>

#include <iostream>
#include <stdexcept>

namespace Helvix {
namespace CLI_v2 {
namespace {

void DefaultMultiToolVersionPrinter(const MultiToolInterface& multiTool)
{
    std::cout << multiTool.Name() << ' ' << multiTool.Version() << '\n';
}

}  // namespace

// Fills the aggregate by position, so the values have to follow the member order of
// MultiToolInterfaceData. The log config starts as std::nullopt, which leaves the tools' own
// settings alone.
MultiToolInterface::MultiToolInterface(std::string name, std::string description,
                                       std::string version)
    : data_{std::move(name),
            std::move(description),
            std::move(version),
            std::string{},
            OptionTranslator::Translate(Builtin::Help),
            OptionTranslator::Translate(Builtin::Version),
            OptionTranslator::Translate(Builtin::ShowAllHelp),
            {},
            std::nullopt,
            &DefaultMultiToolVersionPrinter}
{}

const std::string& MultiToolInterface::Name() const { return data_.name; }
const std::string& MultiToolInterface::Description() const { return data_.description; }
const std::string& MultiToolInterface::Version() const { return data_.version; }
const std::string& MultiToolInterface::HelpFooter() const { return data_.helpFooter; }
void MultiToolInterface::SetHelpFooter(std::string footer) { data_.helpFooter = std::move(footer); }
const internal::OptionData& MultiToolInterface::HelpOption() const { return data_.helpOption; }
const internal::OptionData& MultiToolInterface::VersionOption() const
{
    return data_.versionOption;
}
const internal::OptionData& MultiToolInterface::ShowAllHelpOption() const
{
    return data_.showAllHelpOption;
}
const std::vector<Tool>& MultiToolInterface::Tools() const { return data_.tools; }

const std::optional<Logging::LogConfig>& MultiToolInterface::LogConfig() const
{
    return data_.logConfig;
}

MultiToolInterface& MultiToolInterface::SetLogConfig(const Logging::LogConfig& config)
{
    // Kept for tools that AddTool takes in later; the loop below reaches only those already
    // present.
    data_.logConfig = config;
    for (auto& tool : data_.tools)
        tool.interface.SetLogConfig(config);
    return *this;
}

MultiToolInterface& MultiToolInterface::AddTool(Tool tool)
{
    // Has to happen before the tool is moved into the list. A config the tool brought along is
    // replaced.
    if (data_.logConfig) tool.interface.SetLogConfig(*data_.logConfig);
    data_.tools.push_back(std::move(tool));
    return *this;
}

MultiToolInterface& MultiToolInterface::AddTools(std::vector<Tool> tools)
{
    // Goes through AddTool so that the batch gets the shared LogConfig too. If one call throws,
    // the tools added before it stay registered.
    for (auto& tool : tools)
        AddTool(std::move(tool));
    return *this;
}

bool MultiToolInterface::HasTool(const std::string& name) const
{
    for (const auto& tool : data_.tools)
        if (tool.name == name) return true;
    return false;
}

const Tool& MultiToolInterface::ToolFor(const std::string& name) const
{
    // The first match wins if two tools share a name. The returned reference points into the
    // vector, so adding a tool afterwards can invalidate it.
    for (const auto& tool : data_.tools)
        if (tool.name == name) return tool;
    // Callers that want to avoid the exception can ask HasTool first.
    throw std::runtime_error{"[hxcopper] command line ERROR: unknown tool " +
                             Utility::Quoted(name) + " requested"};
}

void MultiToolInterface::PrintVersion() const { data_.versionPrinter(*this); }

void MultiToolInterface::SetVersionPrinter(MultiToolVersionPrinter printer)
{
    data_.versionPrinter = std::move(printer);
}

}  // namespace CLI_v2
}  // namespace Helvix
