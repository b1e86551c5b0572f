#pragma once

#include <hxcopper/cli2/OptionValue.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Helvix {
namespace CLI_v2 {

// The declared value type of an option or positional argument.
enum class OptionValueType : int32_t
{
    INT = 0,
    UINT = 1,
    FLOAT = 2,
    BOOL = 3,
    STRING = 4,
    FILE = 5,
    DIR = 6,
};

namespace internal {

// An Option after translation from its JSON definition.
struct OptionData
{
    std::vector<std::string> names;
    std::vector<std::string> hiddenNames;
    std::string description;
    OptionValueType type = OptionValueType::BOOL;
    std::optional<OptionValue> defaultValue;
    bool isRequired = false;
    bool isHidden = false;
    bool isDefaultValueHidden = false;
    std::vector<OptionValue> choices;
    bool isChoicesHidden = false;
};

// Visits every name an option answers to: its listed names, then its hidden ones.
template <typename Visit>
void ForEachName(const OptionData& option, Visit&& visit)
{
    for (const auto& name : option.names)
        visit(name);
    for (const auto& name : option.hiddenNames)
        visit(name);
}

// A PositionalArgument after translation from its JSON definition.
struct PositionalArgumentData
{
    std::string name;
    std::string description;
    bool isRequired = true;
    OptionValueType type = OptionValueType::STRING;
};

}  // namespace internal
}  // namespace CLI_v2
}  // namespace Helvix
