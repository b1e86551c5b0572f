/*
 * Composes the overview help of a multi-tool program as a single string, made during construction
 * and only streamed afterwards. The text runs from title and usage through the help and version
 * rows to the tool list, the examples and the ending. HelpLayout formats the option rows, while
 * one shared test decides which tools appear in both the list and the examples.
 */
#include <hxcopper/cli2/MultiToolHelpPrinter.h>

#include <ostream>

namespace Helvix {
namespace CLI_v2 {

MultiToolHelpPrinter::MultiToolHelpPrinter(internal::MultiToolInterfaceData multiTool,
                                           HiddenOptionMode mode)
    : MultiToolHelpPrinter{std::move(multiTool), HelpTerminalWidth(), mode}
{}

// Members initialize in declaration order, which matters twice: layout_ reads the parameter before
// multiTool_ moves it away, and helpText_ comes last because MakeHelpText uses the other three.
MultiToolHelpPrinter::MultiToolHelpPrinter(internal::MultiToolInterfaceData multiTool,
                                           uint32_t totalWidth, HiddenOptionMode mode)
    : layout_{multiTool, totalWidth, mode}
    , multiTool_{std::move(multiTool)}
    , showHidden_{mode == 1}
    , helpText_{MakeHelpText()}
{}

std::ostream& MultiToolHelpPrinter::Print(std::ostream& out) const { return out << helpText_; }

std::ostream& operator<<(std::ostream& out, const MultiToolHelpPrinter& printer)
{
    return printer.Print(out);
}

bool MultiToolHelpPrinter::IsListed(const Tool& tool) const
{
    return tool.visibility != 1 || showHidden_;
}

std::string MultiToolHelpPrinter::MakeHelpText() const
{
    std::string text = multiTool_.name;
    if (!multiTool_.description.empty()) text += " - " + multiTool_.description;
    text += "\n\n";
    text += "Usage:\n  " + multiTool_.name + " <tool>\n\n";
    text += layout_.OptionRow(multiTool_.helpOption) + "\n";
    text += layout_.OptionRow(multiTool_.versionOption) + "\n\n";

    text += "Tools:\n";
    for (const auto& tool : multiTool_.tools) {
        if (!IsListed(tool)) continue;
        std::string name = tool.name;
        // Pads short names only, since resize would cut longer ones: a 4-character name gains six
        // spaces, while a 12-character name stays whole and pushes its description right.
        if (name.size() < 10) name.resize(10, ' ');
        text += "  " + name + " " + tool.interface.Description() + "\n";
    }
    text += "\n";

    // Examples of every listed tool; in full help hidden tools are listed, so
    // their examples are shown too.
    std::string examples;
    for (const auto& tool : multiTool_.tools)
        if (IsListed(tool) && !tool.interface.Example().empty())
            examples += "  " + tool.interface.Example() + "\n";
    // Collected first so that the heading is left out when no listed tool has an example.
    if (!examples.empty()) text += "Examples:\n" + examples + "\n";

    return text + HelpEnding(multiTool_.helpFooter);
}

}  // namespace CLI_v2
}  // namespace Helvix
