#pragma once

#include <hxcopper/cli2/Interface.h>
#include <hxcopper/cli2/OptionData.h>
#include <hxcopper/cli2/Results.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace Helvix {
namespace CLI_v2 {

// Turns one tool's argument list (program or tool name first) into Results.
// Checks option names, the presence of values and their syntax by type; not
// choices, required options or the number of positional arguments.
class CommandLineParser
{
public:
    explicit CommandLineParser(Interface interface);

    Results Parse(const std::vector<std::string>& arguments) const;

private:
    Interface interface_;
    // Every name and hidden name of every option.
    std::unordered_map<std::string, internal::OptionData> optionsByName_;
};

}  // namespace CLI_v2
}  // namespace Helvix
