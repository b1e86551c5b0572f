/*
 * Stores the option values and positional arguments of one run and hands them back as typed
 * values. Construction enters the defaults of the interface's options, later SetOption calls
 * overwrite them, and the accessors then read by name. The names of an option point to one shared
 * Result, so an update through one name is seen through the others. Lookups through operator[]
 * throw when nothing is stored, while accessors built on Find fall back to a fixed answer.
 */
#include <hxcopper/cli2/BuiltinOptions.h>
#include <hxcopper/cli2/Interface.h>
#include <hxcopper/cli2/OptionTranslator.h>
#include <hxcopper/cli2/Results.h>
#include <hxcopper/utility/StringUtils.h>
#include <hxcopper/utility/ThreadCount.h>

#include <limits>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace Helvix {
namespace CLI_v2 {
namespace {

// A value that does not fit the requested width is refused rather than cut:
// an interval of 4294967297 read as int must not become 1. The message names
// the option, when the result knows it, and the range the value must be in.
[[noreturn]] void ThrowOutOfRange(const Result& result, const std::string& low,
                                  const std::string& high, const char* kind)
{
    // A result recorded under a bare name carries no option name, so there is nothing to point the
    // user to and the short message without the range is used.
    if (result.Name().empty())
        throw std::runtime_error{std::string{"[hxcopper] command line option ERROR: cannot "
                                             "convert value to "} +
                                 kind};
    throw std::runtime_error{"[hxcopper] command line option ERROR: invalid value '" +
                             Utility::VisibleText(result.Text()) + "' for option '" +
                             result.Name() + "' (allowed: a whole number from " + low + " to " +
                             high + ")"};
}

template <typename Target>
Target NarrowSigned(const Result& result)
{
    // Both limits of Target fit in int64_t, so once the range check has passed the cast cannot
    // change the number. For int8_t, 127 passes and 128 is refused with the range -128 to 127.
    return static_cast<Target>(result.WholeNumberIn(std::numeric_limits<Target>::min(),
                                                    std::numeric_limits<Target>::max()));
}

template <typename Target>
Target NarrowUnsigned(const Result& result)
{
    // Signed values are already refused by this conversion, so only the upper limit needs a check:
    // for uint8_t, 255 passes and 256 is refused.
    const uint64_t wide = OptionValueToUInt(result.Value());
    if (wide > std::numeric_limits<Target>::max())
        ThrowOutOfRange(result, "0", std::to_string(std::numeric_limits<Target>::max()),
                        "unsigned integer");
    return static_cast<Target>(wide);
}

// The name a message uses for an option: its longest listed name.
std::string MessageName(const internal::OptionData& option)
{
    std::string longest;
    // Among names of equal length the first listed one stays, because only a strictly longer name
    // replaces it. An option without names gives an empty string.
    for (const auto& name : option.names)
        if (name.size() > longest.size()) longest = name;
    return longest;
}

}  // namespace

// Both bounds are inclusive. A value stored as unsigned, double, bool or text is refused by the
// conversion before the range is looked at.
int64_t Result::WholeNumberIn(int64_t low, int64_t high) const
{
    const int64_t wide = OptionValueToInt(value_);
    if (wide < low || wide > high)
        ThrowOutOfRange(*this, std::to_string(low), std::to_string(high), "integer");
    return wide;
}

Result::operator bool() const { return OptionValueToBool(value_); }
Result::operator double() const { return OptionValueToDouble(value_); }
Result::operator float() const { return static_cast<float>(OptionValueToDouble(value_)); }
Result::operator std::string() const { return OptionValueToString(value_); }
Result::operator int8_t() const { return NarrowSigned<int8_t>(*this); }
Result::operator int16_t() const { return NarrowSigned<int16_t>(*this); }
Result::operator int32_t() const { return NarrowSigned<int32_t>(*this); }
Result::operator int64_t() const { return OptionValueToInt(value_); }
Result::operator uint8_t() const { return NarrowUnsigned<uint8_t>(*this); }
Result::operator uint16_t() const { return NarrowUnsigned<uint16_t>(*this); }
Result::operator uint32_t() const { return NarrowUnsigned<uint32_t>(*this); }
Result::operator uint64_t() const { return OptionValueToUInt(value_); }

std::string Result::Text() const
{
    if (text_) return *text_;
    std::ostringstream printed;
    printed << value_;
    return printed.str();
}

std::ostream& operator<<(std::ostream& out, const Result& result) { return out << result.Value(); }

Results::Results(const Interface& interface)
{
    // An option without a default gets no entry, so looking it up with operator[] throws until a
    // value has been set.
    for (const auto& option : interface.Options())
        if (option.defaultValue) AddDefault(option);
    SetPositionalArgumentNames(interface.PositionalArguments());
}

void Results::AddDefault(const internal::OptionData& option)
{
    // Source 0 marks the value as a default. The one object is entered under each name, and
    // try_emplace leaves a name that already has an entry as it is.
    auto result = std::make_shared<Result>(*option.defaultValue, 0);
    result->SetName(MessageName(option));
    internal::ForEachName(
        option, [&](const std::string& name) { resultsByName_.try_emplace(name, result); });
}

void Results::SetOption(const std::string& name, const OptionValue& value, int32_t source)
{
    const auto found = resultsByName_.find(name);
    if (found != resultsByName_.end()) {
        found->second->SetValue(value);
        found->second->SetSource(source);
        // The typed text belonged to the replaced value; dropping it makes Text() print the new
        // one. The name set earlier is kept.
        found->second->SetText(std::nullopt);
        return;
    }
    resultsByName_.emplace(name, std::make_shared<Result>(value, source));
}

void Results::SetOption(const internal::OptionData& option, const OptionValue& value,
                        int32_t source, const std::string& typedName,
                        std::optional<std::string> typedText)
{
    // The first result found under any of the option's names is reused, so a reference handed out
    // earlier sees the new value. The last loop then points every name at it, including names that
    // had no entry before.
    std::shared_ptr<Result> shared;
    internal::ForEachName(option, [&](const std::string& name) {
        const auto found = resultsByName_.find(name);
        if (found != resultsByName_.end() && !shared) shared = found->second;
    });

    if (shared) {
        shared->SetValue(value);
        shared->SetSource(source);
    } else {
        shared = std::make_shared<Result>(value, source);
    }
    shared->SetName(typedName.empty() ? MessageName(option) : typedName);
    shared->SetText(std::move(typedText));
    internal::ForEachName(option, [&](const std::string& name) { resultsByName_[name] = shared; });
}

void Results::SetSwitch(const std::string& name, int32_t source)
{
    SetOption(name, OptionValue{true}, source);
}

void Results::AddPositionalArgument(const std::string& value)
{
    positionalArguments_.push_back(value);
}

void Results::SetPositionalArgumentNames(
    const std::vector<internal::PositionalArgumentData>& positionalArguments)
{
    positionalArgumentNames_.clear();
    for (const auto& posArg : positionalArguments)
        positionalArgumentNames_.push_back(posArg.name);
}

void Results::SetInputCommandLine(std::string commandLine)
{
    inputCommandLine_ = std::move(commandLine);
}

void Results::SetProcessLogger(System::ProcessLogger* processLogger)
{
    // The pointer is not owned, so the logger must still exist whenever StopProcessLogSnapshots is
    // called.
    processLogger_ = processLogger;
}

const Result* Results::Find(const std::string& name) const
{
    const auto found = resultsByName_.find(name);
    return found == resultsByName_.end() ? nullptr : found->second.get();
}

const Result& Results::operator[](const Option& option) const
{
    // The names come from the option's definition on each lookup, and the first one with an entry
    // decides.
    const auto names = OptionTranslator::OptionNames(option);
    for (const auto& name : names)
        if (const Result* result = Find(name)) return *result;
    std::string message{"[hxcopper] command line results ERROR: unknown option, with name(s):\n"};
    for (const auto& name : names)
        message += "  " + name + "\n";
    throw std::invalid_argument{message};
}

const std::string& Results::operator[](const PositionalArgument& posArg) const
{
    const std::string name = PositionalArgumentTranslator::PositionalArgumentName(posArg);
    // Names and values are paired by position. A known name with no value at its index is a
    // runtime_error, whereas a name the interface does not have is an invalid_argument.
    for (size_t i = 0; i < positionalArgumentNames_.size(); ++i) {
        if (positionalArgumentNames_[i] != name) continue;
        if (i < positionalArguments_.size()) return positionalArguments_[i];
        throw std::runtime_error{
            "[hxcopper] command line results ERROR: missing value for positional argument: " +
            name};
    }
    throw std::invalid_argument{
        "[hxcopper] command line results ERROR: unknown positional argument, with name: " + name +
        "\n"};
}

std::string Results::EffectiveCommandLine() const
{
    // Keeps the input up to its first space; without a space, find returns npos and the whole text
    // is taken.
    std::string line = inputCommandLine_.substr(0, inputCommandLine_.find(' '));

    // Each option's result is listed once, under its longest name.
    std::unordered_map<const Result*, std::string> longestName;
    // The map has no defined order, so the order of options in the printed line is unspecified
    // too.
    std::vector<const Result*> order;
    for (const auto& [name, result] : resultsByName_) {
        // The shared Result's address identifies an option. If "j" is met first and "num-threads"
        // later leads to the same Result, the longer name replaces the shorter and the option is
        // still listed once.
        auto [it, inserted] = longestName.try_emplace(result.get(), name);
        if (inserted)
            order.push_back(result.get());
        else if (name.size() > it->second.size())
            it->second = name;
    }
    for (const Result* result : order) {
        const std::string& name = longestName[result];
        const std::string prefix = (name.size() == 1 ? " -" : " --") + name;
        const OptionValue& value = result->Value();
        // Index 9 is bool and 10 is text. A false switch and an empty text are left out, while
        // numbers are printed even when they are defaults.
        if (value.index() == 9) {
            if (OptionValueToBool(value)) line += prefix;
        } else if (value.index() == 10) {
            const auto& text = std::get<std::string>(value.Variant());
            if (!text.empty()) line += prefix + "=" + text;
        } else {
            std::ostringstream printed;
            printed << value;
            line += prefix + "=" + printed.str();
        }
    }
    for (const auto& value : positionalArguments_)
        line += " " + value;
    return line;
}

Logging::LogLevel Results::LogLevel() const
{
    return Logging::LogLevel::FromString(static_cast<std::string>((*this)[Builtin::LogLevel]));
}

uint32_t Results::NumThreads() const
{
    // The conversion accepts only a value stored as unsigned and refuses one above the 32-bit
    // range before the count is resolved.
    return Utility::ResolveThreadCount(static_cast<uint32_t>((*this)[Builtin::NumThreads]));
}

std::filesystem::path Results::AlarmsFile() const
{
    return std::filesystem::path{static_cast<std::string>((*this)[Builtin::Alarms])};
}

std::vector<std::string> Results::LogFiles() const
{
    const std::string text = (*this)[Builtin::LogFile];
    std::vector<std::string> files;
    // Empty text means no log files at all, not one file with an empty name; the run then logs to
    // standard error.
    if (text.empty()) return files;
    // A run of commas counts as one separator; leading and trailing ones
    // still give an empty first or last entry.
    size_t start = 0;
    // For "a,,b," the first pass adds "a" and skips both commas, the second adds "b", and as
    // nothing follows the last comma an empty entry ends the list. Without a further comma the
    // length passed to substr exceeds what is left, and substr stops at the end of the text.
    while (true) {
        const size_t comma = text.find(',', start);
        files.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = text.find_first_not_of(',', comma);
        if (start == std::string::npos) {
            files.emplace_back();
            break;
        }
    }
    return files;
}

std::string Results::LogFile() const
{
    const auto files = LogFiles();
    return files.empty() ? std::string{} : files.front();
}

bool Results::Verbose() const
{
    // Looked up by plain name so that an interface lacking this option reads as false instead of
    // throwing.
    const Result* result = Find("verbose");
    return result && static_cast<bool>(*result);
}

bool Results::ExceptionPassthrough() const
{
    const Result* result = Find("allow-exceptions-passthrough");
    return result && static_cast<bool>(*result);
}

bool Results::ShowAllHelp() const
{
    const Result* result = Find("show-all-help");
    return result && static_cast<bool>(*result);
}

System::ProcessLogLevel Results::ProcessLogLevel() const
{
    const Result* result = Find("process-log");
    if (!result) return System::ProcessLogLevel::NONE;
    return System::ProcessLogLevelFromString(static_cast<std::string>(*result));
}

int32_t Results::ProcessLogInterval() const
{
    const Result* result = Find("process-log-interval");
    // -1 tells the caller that the interface has no such option; a stored value is returned only
    // if it is at least 1.
    if (!result) return -1;
    // The test runs on the full 64-bit value, so zero and negatives get this message. A value
    // above 2147483647 passes it and is refused by WholeNumberIn below.
    if (static_cast<int64_t>(*result) <= 0)
        throw std::runtime_error{
            "[hxcopper] command line results ERROR: process-log-interval option must be > 0"};
    return static_cast<int32_t>(result->WholeNumberIn(1, std::numeric_limits<int32_t>::max()));
}

void Results::StopProcessLogSnapshots() const
{
    // Does nothing until a process logger has been set.
    if (processLogger_) processLogger_->StopSnapshots();
}

}  // namespace CLI_v2
}  // namespace Helvix
