#pragma once

#include <hxcopper/cli2/Interface.h>
#include <hxcopper/cli2/MultiToolInterface.h>
#include <hxcopper/cli2/OptionData.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Helvix {
namespace CLI_v2 {

// 1 asks for full help: hidden options, hidden choices and hidden tools are
// shown. Every other value hides them.
using HiddenOptionMode = int32_t;

// The help width: the terminal's columns minus one, at most 119; 79 when
// standard output is no terminal or reports a width of 0 or 1.
uint32_t HelpTerminalWidth();

// Name column of an option: "-x" for one letter, "--name" otherwise, joined
// by ",".
std::string OptionNameColumn(const internal::OptionData& option);
// Type column text: INT, FLOAT, STR, FILE, DIR; empty for switches.
std::string ValueTypeDisplayName(OptionValueType type);

// The fixed notice at the end of every help text.
extern const char* const HelpNotice;

// The end of every help text: the footer, when there is one, followed by one
// empty line, then the notice.
std::string HelpEnding(const std::string& footer);

// Column layout shared by the help printers: one name and one type column,
// their widths taken from everything shown, and word-wrapped descriptions.
class HelpLayout
{
public:
    HelpLayout(const internal::InterfaceData& interface, uint32_t totalWidth,
               HiddenOptionMode mode);
    HelpLayout(const internal::MultiToolInterfaceData& multiTool, uint32_t totalWidth,
               HiddenOptionMode mode);

    void AddOption(const internal::OptionData& option);
    void AddPositionalArgument(const internal::PositionalArgumentData& posArg);

    // The prefix (name and type columns padded to their widths) and the
    // description wrapped to the room left, continuation lines under its
    // first character. No trailing newline.
    std::string FormatRow(const std::string& nameColumn, const std::string& typeColumn,
                          const std::string& description) const;
    // Row of a registered option with the given description text.
    std::string OptionRow(const internal::OptionData& option, const std::string& description) const;
    // Row of a registered option with its plain description.
    std::string OptionRow(const internal::OptionData& option) const;
    std::string PositionalRow(const internal::PositionalArgumentData& posArg) const;

    uint32_t TotalWidth() const noexcept { return totalWidth_; }

private:
    struct Columns
    {
        std::string name;
        std::string type;
    };

    void AddInterface(const internal::InterfaceData& interface);
    void AddMultiToolInterface(const internal::MultiToolInterfaceData& multiTool);
    void Widen(const Columns& columns);

    std::map<std::vector<std::string>, Columns> optionColumns_;
    std::map<std::string, Columns> positionalColumns_;
    uint32_t nameWidth_ = 0;
    uint32_t typeWidth_ = 0;
    uint32_t totalWidth_;
    bool showHidden_;
};

// Wraps text to the width; further lines follow a newline and `indent`
// blanks. A width of zero or less leaves the text on one line.
std::string WrapIndented(const std::string& text, int64_t width, size_t indent);

}  // namespace CLI_v2
}  // namespace Helvix
