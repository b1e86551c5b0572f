#pragma once

#include <hxcopper/cli2/OptionValue.h>

#include <cstdint>
#include <optional>
#include <string>

namespace Helvix {
namespace CLI_v2 {

// One command-line option: its JSON definition text (keys "names",
// "names.hidden", "description", "type", "default", "default.hidden",
// "choices", "choices.hidden", "hidden", "required") and an optional default
// typed in code, which takes the place of any "default" in the text.
// The text is only looked at when an Interface translates it.
class Option
{
public:
    explicit Option(std::string text) : text_{std::move(text)} {}
    Option(std::string text, bool value) : text_{std::move(text)}, default_{value} {}
    Option(std::string text, int8_t value) : text_{std::move(text)}, default_{value} {}
    Option(std::string text, int16_t value) : text_{std::move(text)}, default_{value} {}
    Option(std::string text, int32_t value) : text_{std::move(text)}, default_{value} {}
    Option(std::string text, int64_t value) : text_{std::move(text)}, default_{value} {}
    Option(std::string text, uint8_t value) : text_{std::move(text)}, default_{value} {}
    Option(std::string text, uint16_t value) : text_{std::move(text)}, default_{value} {}
    Option(std::string text, uint32_t value) : text_{std::move(text)}, default_{value} {}
    Option(std::string text, uint64_t value) : text_{std::move(text)}, default_{value} {}
    Option(std::string text, float value)
        : text_{std::move(text)}, default_{static_cast<double>(value)}
    {}
    Option(std::string text, double value) : text_{std::move(text)}, default_{value} {}
    Option(std::string text, const std::string& value) : text_{std::move(text)}, default_{value} {}
    // Without this a string literal default would silently become a bool.
    Option(std::string text, const char* value)
        : text_{std::move(text)}, default_{std::string{value}}
    {}

    const std::string& Text() const noexcept { return text_; }
    const std::optional<OptionValue>& DefaultValue() const noexcept { return default_; }

private:
    std::string text_;
    std::optional<OptionValue> default_;
};

}  // namespace CLI_v2
}  // namespace Helvix
