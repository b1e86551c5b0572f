#pragma once

#include <string>

namespace Helvix {
namespace CLI_v2 {

// One positional argument: its JSON definition text (keys "name",
// "description", "type", "required"), looked at only when translated.
class PositionalArgument
{
public:
    explicit PositionalArgument(std::string text) : text_{std::move(text)} {}

    const std::string& Text() const noexcept { return text_; }

private:
    std::string text_;
};

}  // namespace CLI_v2
}  // namespace Helvix
