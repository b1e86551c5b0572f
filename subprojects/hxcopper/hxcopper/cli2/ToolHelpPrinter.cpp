/*
 * Turns a tool's interface description into its finished help text. The constructor fixes the
 * layout and the hidden-option mode, then MakeHelpText joins title, usage, positional rows, option
 * sections and ending into one string, which Print later writes out. Option rows come from
 * OptionSections through GroupSection and OptionRow, with the wording composed by
 * OptionDescription and the column layout left to HelpLayout.
 */
#include <hxcopper/cli2/ToolHelpPrinter.h>

#include <ostream>
#include <sstream>

namespace Helvix {
namespace CLI_v2 {
namespace {

using internal::OptionData;

// A value is written by the option's declared type, so a typed default of the
// wrong kind fails here rather than printing something misleading.
std::string FormatValue(const OptionValue& value, OptionValueType type)
{
    std::ostringstream out;
    switch (type) {
        case OptionValueType::INT:
            out << OptionValueToInt(value);
            break;
        case OptionValueType::UINT:
            out << OptionValueToUInt(value);
            break;
        case OptionValueType::FLOAT:
            // Default stream precision keeps six significant digits, so a default of 0.123456789
            // is shown as 0.123457.
            out << OptionValueToDouble(value);
            break;
        case OptionValueType::BOOL:
            out << (OptionValueToBool(value) ? "true" : "false");
            break;
        case OptionValueType::STRING:
        case OptionValueType::FILE:
        case OptionValueType::DIR:
            out << OptionValueToString(value);
            break;
    }
    return out.str();
}

}  // namespace

ToolHelpPrinter::ToolHelpPrinter(internal::InterfaceData interface, HiddenOptionMode mode)
    : ToolHelpPrinter{std::move(interface), HelpTerminalWidth(), mode}
{}

// Members initialise in declaration order, and this code depends on it: layout_ must read the
// interface before it is moved into interface_, and helpText_ must come last because MakeHelpText
// reads the other three. Only a mode equal to 1 reveals hidden options.
ToolHelpPrinter::ToolHelpPrinter(internal::InterfaceData interface, uint32_t totalWidth,
                                 HiddenOptionMode mode)
    : layout_{interface, totalWidth, mode}
    , interface_{std::move(interface)}
    , showHidden_{mode == 1}
    , helpText_{MakeHelpText()}
{}

std::ostream& ToolHelpPrinter::Print(std::ostream& out) const { return out << helpText_; }

std::ostream& operator<<(std::ostream& out, const ToolHelpPrinter& printer)
{
    return printer.Print(out);
}

std::string ToolHelpPrinter::MakeHelpText() const
{
    std::string text = interface_.name;
    const std::string titleDescription = TitleDescription();
    if (!titleDescription.empty()) text += " - " + titleDescription;
    text += "\n\n";
    text += UsageText();
    if (!interface_.positionalArguments.empty()) text += "\n" + PositionalRows();
    const std::string sections = OptionSections();
    if (!sections.empty()) text += "\n" + sections + "\n";
    return text + HelpEnding(interface_.helpFooter);
}

std::string ToolHelpPrinter::TitleDescription() const
{
    // The 3 covers the " - " between name and description, so wrapped lines align under the
    // description's first word. A 4-letter name at width 80 gives indent 7 and room 73. The
    // subtraction is signed so that a name wider than the terminal gives a negative room instead
    // of a huge unsigned one.
    const size_t indent = interface_.name.size() + 3;
    const int64_t room = static_cast<int64_t>(layout_.TotalWidth()) - static_cast<int64_t>(indent);
    if (room <= 0) {
        // Nothing to break, but a description without words still gives no text.
        if (interface_.description.find_first_not_of(" \t\n\v\f\r") == std::string::npos) return {};
    }
    return WrapIndented(interface_.description, room, indent);
}

// Two passes put required arguments first whatever their declared order: an optional "out"
// declared before a required "in" still gives "tool [options] <in> [out]". PositionalRows keeps
// the declared order.
std::string ToolHelpPrinter::UsageText() const
{
    std::string text = "Usage:\n  " + interface_.name + " [options]";
    for (const auto& posArg : interface_.positionalArguments)
        if (posArg.isRequired) text += " <" + posArg.name + ">";
    for (const auto& posArg : interface_.positionalArguments)
        if (!posArg.isRequired) text += " [" + posArg.name + "]";
    return text + "\n";
}

std::string ToolHelpPrinter::PositionalRows() const
{
    std::string text;
    for (const auto& posArg : interface_.positionalArguments)
        text += layout_.PositionalRow(posArg) + "\n";
    return text;
}

std::string ToolHelpPrinter::OptionSections() const
{
    std::string text;
    for (const auto& group : interface_.optionGroups)
        text += GroupSection(group) + "\n";

    OptionGroupData builtins;
    // The built-in options get a heading only when the tool has no groups of its own; otherwise
    // they follow the last group untitled, after a blank line.
    builtins.title = interface_.optionGroups.empty() ? "Options" : "";
    builtins.options = {interface_.helpOption, interface_.versionOption, interface_.alarmsOption,
                        interface_.exceptionPassthroughOption, interface_.showAllHelpOption};
    // These built-ins exist only if the tool enabled them. The list holds pointers to the
    // optionals, so the first dereference tests for a value and the second reaches the option.
    for (const auto* optional : {&interface_.numThreadsOption, &interface_.logLevelOption,
                                 &interface_.logFileOption, &interface_.verboseOption})
        if (*optional) builtins.options.push_back(**optional);
    return text + GroupSection(builtins);
}

std::string ToolHelpPrinter::GroupSection(const OptionGroupData& group) const
{
    if (group.options.empty()) return {};
    std::string text;
    if (!group.title.empty()) text += group.title + ":\n";
    for (const auto& option : group.options)
        if (!option.isHidden || showHidden_) text += OptionRow(option) + "\n";
    return text;
}

std::string ToolHelpPrinter::OptionRow(const OptionData& option) const
{
    return layout_.OptionRow(option, OptionDescription(option));
}

// For the description "Mode.", choices fast and slow and default fast, the result is "Mode. Valid
// choices: (fast, slow). [fast]". Empty parts are left out together with their brackets.
std::string ToolHelpPrinter::OptionDescription(const OptionData& option) const
{
    std::string text = option.description;
    const std::string choices = ChoicesText(option);
    if (!choices.empty()) text += " Valid choices: (" + choices + ").";
    const std::string defaultText = DefaultText(option);
    if (!defaultText.empty() && !option.isDefaultValueHidden) text += " [" + defaultText + "]";
    return text;
}

std::string ToolHelpPrinter::ChoicesText(const OptionData& option) const
{
    if (option.choices.empty()) return {};
    // Showing hidden options overrides both flags here, whereas isDefaultValueHidden in
    // OptionDescription applies in either mode.
    if ((option.isHidden || option.isChoicesHidden) && !showHidden_) return {};
    std::string text;
    for (size_t i = 0; i < option.choices.size(); ++i) {
        if (i > 0) text += ", ";
        text += FormatValue(option.choices[i], option.type);
    }
    return text;
}

std::string ToolHelpPrinter::DefaultText(const OptionData& option) const
{
    if (!ShowsDefault(option)) return {};
    return FormatValue(*option.defaultValue, option.type);
}

// A true result guarantees that defaultValue is set, which DefaultText relies on when it
// dereferences it. An empty FILE or DIR default passes here, but its empty text is then dropped by
// OptionDescription.
bool ToolHelpPrinter::ShowsDefault(const OptionData& option) const
{
    if (option.type == OptionValueType::BOOL || !option.defaultValue) return false;
    if (option.type == OptionValueType::STRING)
        return !OptionValueToString(*option.defaultValue).empty();
    return true;
}

}  // namespace CLI_v2
}  // namespace Helvix
