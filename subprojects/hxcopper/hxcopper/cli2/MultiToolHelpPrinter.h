#pragma once

#include <hxcopper/cli2/HelpLayout.h>
#include <hxcopper/cli2/MultiToolInterface.h>

#include <cstdint>
#include <iosfwd>
#include <string>

namespace Helvix {
namespace CLI_v2 {

// The overview help of a multi-tool program: its options and its tools.
// Built completely at construction; printing writes the text unchanged.
class MultiToolHelpPrinter
{
public:
    MultiToolHelpPrinter(internal::MultiToolInterfaceData multiTool, HiddenOptionMode mode);
    MultiToolHelpPrinter(internal::MultiToolInterfaceData multiTool, uint32_t totalWidth,
                         HiddenOptionMode mode);

    std::ostream& Print(std::ostream& out) const;
    const std::string& Text() const noexcept { return helpText_; }

private:
    std::string MakeHelpText() const;
    bool IsListed(const Tool& tool) const;

    HelpLayout layout_;
    internal::MultiToolInterfaceData multiTool_;
    bool showHidden_;
    std::string helpText_;
};

std::ostream& operator<<(std::ostream& out, const MultiToolHelpPrinter& printer);

}  // namespace CLI_v2
}  // namespace Helvix
