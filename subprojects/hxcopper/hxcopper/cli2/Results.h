#pragma once

#include <hxcopper/cli2/Option.h>
#include <hxcopper/cli2/OptionData.h>
#include <hxcopper/cli2/OptionValue.h>
#include <hxcopper/cli2/PositionalArgument.h>
#include <hxcopper/logging/LogLevel.h>
#include <hxcopper/system/ProcessLogger.h>

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Helvix {
namespace CLI_v2 {

class Interface;

// One option value and where it came from (0: default, 1: command line).
// The conversions are strict: the stored alternative decides, never the text,
// and a value that does not fit the requested width is refused.
class Result
{
public:
    Result(const OptionValue& value, int32_t source) : value_{value}, source_{source} {}

    bool IsUserProvided() const noexcept { return source_ == 1; }
    bool IsDefault() const noexcept { return source_ == 0; }
    int32_t Source() const noexcept { return source_; }
    void SetSource(int32_t source) noexcept { source_ = source; }
    size_t Type() const noexcept { return value_.index(); }
    const OptionValue& Value() const noexcept { return value_; }
    void SetValue(const OptionValue& value) { value_ = value; }
    // The option's name and its value's text as the user typed them, for the
    // message of a value that the tool refuses once parsed: that the value
    // converted to something else, or which of its names is the long one,
    // helps nobody find it on the command line. A default is named by its
    // longest name and shown as its value.
    void SetName(std::string name) { name_ = std::move(name); }
    const std::string& Name() const noexcept { return name_; }
    void SetText(std::optional<std::string> text) { text_ = std::move(text); }
    // The typed text, else the value as printed (operator<<).
    std::string Text() const;

    // The value as a whole number from `low` to `high`; one outside them is
    // refused naming that range. The signed conversions below take their
    // type's whole range; an option that means only part of it (no negative
    // length, say) asks for its own, so that the range it names is the one
    // the option takes.
    int64_t WholeNumberIn(int64_t low, int64_t high) const;

    operator bool() const;
    operator double() const;
    operator float() const;
    operator std::string() const;
    operator int8_t() const;
    operator int16_t() const;
    operator int32_t() const;
    operator int64_t() const;
    operator uint8_t() const;
    operator uint16_t() const;
    operator uint32_t() const;
    operator uint64_t() const;

private:
    OptionValue value_;
    int32_t source_;
    std::string name_;
    std::optional<std::string> text_;
};

std::ostream& operator<<(std::ostream& out, const Result& result);

// The parsed command line of one tool run.
class Results
{
public:
    explicit Results(const Interface& interface);

    // Filled by the parser and the run frame.
    void AddDefault(const internal::OptionData& option);
    // Records a value under one name; when the name already holds a result,
    // that shared result is updated for all names of its option.
    void SetOption(const std::string& name, const OptionValue& value, int32_t source);
    // Records a value for an option under all its names and hidden names at
    // once, so that whichever name the user typed, the last occurrence wins
    // and a lookup by the option finds it.
    // typedName and typedText are what the user wrote (SetName, SetText);
    // without a name the option's longest one is used.
    void SetOption(const internal::OptionData& option, const OptionValue& value, int32_t source,
                   const std::string& typedName = {},
                   std::optional<std::string> typedText = std::nullopt);
    void SetSwitch(const std::string& name, int32_t source);
    void AddPositionalArgument(const std::string& value);
    void SetPositionalArgumentNames(
        const std::vector<internal::PositionalArgumentData>& positionalArguments);
    void SetInputCommandLine(std::string commandLine);
    void SetProcessLogger(System::ProcessLogger* processLogger);

    // Read by the run frame and the tools.
    const Result& operator[](const Option& option) const;
    const std::string& operator[](const PositionalArgument& posArg) const;
    const std::vector<std::string>& PositionalArguments() const { return positionalArguments_; }
    // The names the Interface gives its positional arguments, in order.
    const std::vector<std::string>& PositionalArgumentNames() const
    {
        return positionalArgumentNames_;
    }
    const std::string& InputCommandLine() const { return inputCommandLine_; }
    std::string EffectiveCommandLine() const;

    Logging::LogLevel LogLevel() const;
    uint32_t NumThreads() const;
    std::filesystem::path AlarmsFile() const;
    std::vector<std::string> LogFiles() const;
    std::string LogFile() const;
    bool Verbose() const;
    bool ExceptionPassthrough() const;
    bool ShowAllHelp() const;
    System::ProcessLogLevel ProcessLogLevel() const;
    int32_t ProcessLogInterval() const;
    void StopProcessLogSnapshots() const;

private:
    const Result* Find(const std::string& name) const;

    std::string inputCommandLine_;
    std::unordered_map<std::string, std::shared_ptr<Result>> resultsByName_;
    std::vector<std::string> positionalArgumentNames_;
    std::vector<std::string> positionalArguments_;
    System::ProcessLogger* processLogger_ = nullptr;
};

}  // namespace CLI_v2
}  // namespace Helvix
