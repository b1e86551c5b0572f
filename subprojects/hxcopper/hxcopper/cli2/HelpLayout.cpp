/*
 * Lays out help text in three columns: names, value type and wrapped description. The HelpLayout
 * constructors register the options and positional arguments to be shown, and each registration
 * can widen the shared columns. The row methods then look the stored column texts up again and pad
 * them to the final widths, so registration has to be finished before the first row is formatted.
 * Free functions supply the terminal width, the column texts and the closing notice.
 */
#include <hxcopper/cli2/HelpLayout.h>
#include <hxcopper/utility/StringUtils.h>

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

namespace Helvix {
namespace CLI_v2 {

const char* const HelpNotice =
    "Copyright (c) 2024 Helvix. All rights reserved.\n"
    "This software is provided \"as is\", without warranty of any kind; check its\n"
    "results before relying on them.\n";

std::string HelpEnding(const std::string& footer)
{
    std::string text;
    if (!footer.empty()) {
        text += footer + "\n";
        // A footer "See docs" and a footer "See docs\n" both end in exactly one empty line before
        // the notice.
        if (footer.back() != '\n') text += "\n";
    }
    return text + HelpNotice;
}

uint32_t HelpTerminalWidth()
{
    winsize size{};
    // Widths of 0 and 1 are sorted out before the subtraction, which would wrap around for 0 and
    // leave no room for 1. A terminal of 80 columns gives 79, one of 200 gives 119.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col <= 1) return 79;
    return std::min<uint32_t>(size.ws_col - 1u, 119u);
}

std::string OptionNameColumn(const internal::OptionData& option)
{
    std::string column;
    for (const auto& name : option.names) {
        if (!column.empty()) column += ',';
        // The names "j" and "num-threads" become "-j,--num-threads", 16 characters wide.
        column += (name.size() == 1 ? "-" : "--") + name;
    }
    return column;
}

std::string ValueTypeDisplayName(OptionValueType type)
{
    switch (type) {
        case OptionValueType::INT:
        case OptionValueType::UINT:
            return "INT";
        case OptionValueType::FLOAT:
            return "FLOAT";
        case OptionValueType::BOOL:
            return "";
        case OptionValueType::STRING:
            return "STR";
        case OptionValueType::FILE:
            return "FILE";
        case OptionValueType::DIR:
            return "DIR";
    }
    return "";
}

std::string WrapIndented(const std::string& text, int64_t width, size_t indent)
{
    // This test has to come before the cast below, which would turn a negative width into a huge
    // unsigned one.
    if (width <= 0) return text;
    const auto lines = Utility::WordWrapLines(text, static_cast<uint64_t>(width));
    std::string result;
    for (size_t i = 0; i < lines.size(); ++i) {
        // The first line gets no indent because the caller has already written the prefix in front
        // of it.
        if (i > 0) result += '\n' + std::string(indent, ' ');
        result += lines[i];
    }
    return result;
}

HelpLayout::HelpLayout(const internal::InterfaceData& interface, uint32_t totalWidth,
                       HiddenOptionMode mode)
    : totalWidth_{totalWidth}, showHidden_{mode == 1}
{
    AddInterface(interface);
}

HelpLayout::HelpLayout(const internal::MultiToolInterfaceData& multiTool, uint32_t totalWidth,
                       HiddenOptionMode mode)
    : totalWidth_{totalWidth}, showHidden_{mode == 1}
{
    AddMultiToolInterface(multiTool);
}

void HelpLayout::AddInterface(const internal::InterfaceData& interface)
{
    for (const auto& group : interface.optionGroups)
        for (const auto& option : group.options)
            AddOption(option);
    // The order of these calls does not set the order of rows; they only measure and store
    // columns.
    AddOption(interface.helpOption);
    AddOption(interface.versionOption);
    if (showHidden_) {
        AddOption(interface.alarmsOption);
        AddOption(interface.exceptionPassthroughOption);
        AddOption(interface.showAllHelpOption);
    }
    // An option that was disabled, or never enabled, is an empty optional and takes no part in the
    // widths.
    for (const auto* optional : {&interface.numThreadsOption, &interface.logLevelOption,
                                 &interface.logFileOption, &interface.verboseOption})
        if (*optional) AddOption(**optional);
    for (const auto& posArg : interface.positionalArguments)
        AddPositionalArgument(posArg);
}

void HelpLayout::AddMultiToolInterface(const internal::MultiToolInterfaceData& multiTool)
{
    AddOption(multiTool.helpOption);
    AddOption(multiTool.versionOption);
    if (showHidden_) AddOption(multiTool.showAllHelpOption);
}

void HelpLayout::Widen(const Columns& columns)
{
    nameWidth_ = std::max(nameWidth_, static_cast<uint32_t>(columns.name.size()));
    typeWidth_ = std::max(typeWidth_, static_cast<uint32_t>(columns.type.size()));
}

void HelpLayout::AddOption(const internal::OptionData& option)
{
    // Returning before Widen keeps a hidden option's long name from stretching the columns of a
    // help text that does not show it.
    if (option.isHidden && !showHidden_) return;
    Columns columns{OptionNameColumn(option), ValueTypeDisplayName(option.type)};
    Widen(columns);
    // The whole list of names is the key, so OptionRow must be given an option with the same names
    // in the same order.
    optionColumns_.try_emplace(option.names, std::move(columns));
}

void HelpLayout::AddPositionalArgument(const internal::PositionalArgumentData& posArg)
{
    Columns columns{posArg.name, ValueTypeDisplayName(posArg.type)};
    Widen(columns);
    positionalColumns_.try_emplace(posArg.name, std::move(columns));
}

std::string HelpLayout::FormatRow(const std::string& nameColumn, const std::string& typeColumn,
                                  const std::string& description) const
{
    std::string prefix = "  " + nameColumn;
    // The resize pads short names, but would also cut a name longer than any registered one. With
    // a name width of 9 and a type width of 3, the prefix ends up 2 + 9 + 2 + 3 + 2 = 18
    // characters long, which leaves 61 of 79 for the description.
    prefix.resize(2 + nameWidth_, ' ');
    prefix += "  " + typeColumn;
    prefix.resize(4 + nameWidth_ + typeWidth_, ' ');
    prefix += "  ";
    // Signed arithmetic lets the room go negative when the prefix is wider than the screen;
    // WrapIndented then leaves the description unwrapped.
    const int64_t room = static_cast<int64_t>(totalWidth_) - static_cast<int64_t>(prefix.size());
    return prefix + WrapIndented(description, room, prefix.size());
}

std::string HelpLayout::OptionRow(const internal::OptionData& option,
                                  const std::string& description) const
{
    // Throws std::out_of_range for an option that was not registered, such as a hidden one when
    // hidden options are not shown.
    const Columns& columns = optionColumns_.at(option.names);
    return FormatRow(columns.name, columns.type, description);
}

std::string HelpLayout::OptionRow(const internal::OptionData& option) const
{
    return OptionRow(option, option.description);
}

std::string HelpLayout::PositionalRow(const internal::PositionalArgumentData& posArg) const
{
    const Columns& columns = positionalColumns_.at(posArg.name);
    return FormatRow(columns.name, columns.type, posArg.description);
}

}  // namespace CLI_v2
}  // namespace Helvix
