/*
 * Declares a printer whose text depends only on the interface, width and hidden-option mode given
 * at construction. The const methods each return one piece of that text, from the whole option
 * list down to a single default value, and can be called separately without changing the stored
 * result.
 */
#pragma once

#include <hxcopper/cli2/HelpLayout.h>
#include <hxcopper/cli2/Interface.h>

#include <cstdint>
#include <iosfwd>
#include <string>

namespace Helvix {
namespace CLI_v2 {

// The help text of one tool, built completely at construction; printing
// writes it unchanged.
class ToolHelpPrinter
{
public:
    ToolHelpPrinter(internal::InterfaceData interface, HiddenOptionMode mode);
    ToolHelpPrinter(internal::InterfaceData interface, uint32_t totalWidth, HiddenOptionMode mode);

    std::ostream& Print(std::ostream& out) const;
    const std::string& Text() const noexcept { return helpText_; }

    std::string TitleDescription() const;
    std::string UsageText() const;
    std::string PositionalRows() const;
    std::string OptionSections() const;
    std::string GroupSection(const OptionGroupData& group) const;
    std::string OptionRow(const internal::OptionData& option) const;
    std::string OptionDescription(const internal::OptionData& option) const;
    std::string ChoicesText(const internal::OptionData& option) const;
    std::string DefaultText(const internal::OptionData& option) const;
    bool ShowsDefault(const internal::OptionData& option) const;

private:
    std::string MakeHelpText() const;

    // Keep this order: the constructor fills layout_ before moving the interface into interface_,
    // and computes helpText_ from the three members above it.
    HelpLayout layout_;
    internal::InterfaceData interface_;
    bool showHidden_;
    std::string helpText_;
};

std::ostream& operator<<(std::ostream& out, const ToolHelpPrinter& printer);

}  // namespace CLI_v2
}  // namespace Helvix
