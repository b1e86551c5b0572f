#pragma once

#include <hxcopper/cli2/Interface.h>
#include <hxcopper/cli2/OptionData.h>
#include <hxcopper/cli2/Results.h>
#include <hxcopper/logging/LogLevel.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Helvix {
namespace CLI_v2 {

class MultiToolInterface;

// A tool's entry point: takes the parsed results, returns the exit status.
using ResultsHandler = std::function<int32_t(const Results&)>;

// One sub-tool of a multi-tool program.
struct Tool
{
    std::string name;
    Interface interface;
    ResultsHandler runner;
    // 1 hides the tool from the overview help unless full help is asked for.
    int32_t visibility = 0;
};

using MultiToolVersionPrinter = std::function<void(const MultiToolInterface&)>;

namespace internal {

struct MultiToolInterfaceData
{
    std::string name;
    std::string description;
    std::string version;
    std::string helpFooter;
    OptionData helpOption;
    OptionData versionOption;
    OptionData showAllHelpOption;
    std::vector<Tool> tools;
    std::optional<Logging::LogConfig> logConfig;
    MultiToolVersionPrinter versionPrinter;
};

}  // namespace internal

// The front end of a program made of sub-tools: its own texts, the three
// program-level options (for the overview help), the tools in registration
// order and the version printer. It parses nothing itself.
class MultiToolInterface
{
public:
    MultiToolInterface(std::string name, std::string description, std::string version);

    const std::string& Name() const;
    const std::string& Description() const;
    const std::string& Version() const;
    const std::string& HelpFooter() const;
    void SetHelpFooter(std::string footer);
    const internal::OptionData& HelpOption() const;
    const internal::OptionData& VersionOption() const;
    const internal::OptionData& ShowAllHelpOption() const;
    const std::vector<Tool>& Tools() const;

    const std::optional<Logging::LogConfig>& LogConfig() const;
    // Overrides the LogConfig of every tool, registered now or later.
    MultiToolInterface& SetLogConfig(const Logging::LogConfig& config);

    MultiToolInterface& AddTool(Tool tool);
    MultiToolInterface& AddTools(std::vector<Tool> tools);
    bool HasTool(const std::string& name) const;
    const Tool& ToolFor(const std::string& name) const;

    void PrintVersion() const;
    void SetVersionPrinter(MultiToolVersionPrinter printer);

    const internal::MultiToolInterfaceData& Data() const noexcept { return data_; }

private:
    internal::MultiToolInterfaceData data_;
};

}  // namespace CLI_v2
}  // namespace Helvix
