#pragma once

#include <hxcopper/cli2/Option.h>
#include <hxcopper/cli2/OptionData.h>
#include <hxcopper/cli2/PositionalArgument.h>

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <vector>

namespace Helvix {
namespace CLI_v2 {

// Maps a type string ("int", "unsigned int", "file", ...; any letter case) to
// its value type; an unknown string raises std::runtime_error.
OptionValueType ValueTypeFromString(std::string typeName);

// Converts one JSON value to the OptionValue of the declared type (64-bit
// signed, 64-bit unsigned, double, bool or text).
OptionValue OptionValueFromJson(const nlohmann::json& value, OptionValueType type);

// Checks that a translated option has names and a description and that its
// default is among its choices.
void ValidateOptionData(const std::string& definition, const internal::OptionData& data);

struct OptionTranslator
{
    static internal::OptionData Translate(const Option& option);
    static std::vector<internal::OptionData> Translate(const std::vector<Option>& options);

    // The visible names of an option (its "names"), read from its definition.
    static std::vector<std::string> OptionNames(const Option& option);
};

struct PositionalArgumentTranslator
{
    static internal::PositionalArgumentData Translate(const PositionalArgument& posArg);
    static std::vector<internal::PositionalArgumentData> Translate(
        const std::vector<PositionalArgument>& posArgs);

    static std::string PositionalArgumentName(const PositionalArgument& posArg);
};

}  // namespace CLI_v2
}  // namespace Helvix
