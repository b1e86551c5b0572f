#include <hxcopper/cli2/CommandLineParser.h>
#include <hxcopper/utility/ConversionError.h>
#include <hxcopper/utility/StringUtils.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <stdexcept>
#include <string_view>

namespace Helvix {
namespace CLI_v2 {
namespace {

using internal::OptionData;

class CommandLineParserException : public std::runtime_error
{
public:
    explicit CommandLineParserException(const std::string& message)
        : std::runtime_error{""}
        , message_{"[hxcopper] command line parser ERROR: " + message + "\n"}
    {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

bool IsTextType(OptionValueType type)
{
    return type == OptionValueType::STRING || type == OptionValueType::FILE ||
           type == OptionValueType::DIR;
}

bool EqualsUpperCase(std::string_view value, std::string_view word)
{
    return value.size() == word.size() &&
           std::equal(value.begin(), value.end(), word.begin(), [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) ==
                      std::toupper(static_cast<unsigned char>(b));
           });
}

bool HasExponent(std::string_view value)
{
    return value.find_first_of("eE") != std::string_view::npos;
}

// An unsigned option never takes a negative number, however it is written:
// the standard conversion would silently wrap "-5" to a huge value. As for a
// value in the next argument, a dash followed by a digit is a negative number;
// anything else after the dash is left to the conversion to refuse.
void RejectNegativeUnsigned(const std::string& name, const std::string& value)
{
    const auto first = value.find_first_not_of(" \t\n\v\f\r");
    if (first != std::string::npos && value[first] == '-' && first + 1 < value.size() &&
        std::isdigit(static_cast<unsigned char>(value[first + 1])))
        throw CommandLineParserException{"negative value " + value +
                                         " is not allowed for option '" + name + "'"};
}

// What an option of a number type takes, as its conversion errors say it.
std::string AllowedNumbers(OptionValueType type)
{
    switch (type) {
        case OptionValueType::INT:
            return "a whole number";
        case OptionValueType::UINT:
            return "a whole number, 0 or more";
        default:
            return "a number";
    }
}

// The base-10 reading stops at the first character that is no digit, so
// "2.5" would quietly be 2 (two threads for "-j 2.5"). A whole-number
// option takes digits only, before an optional multiplier letter; the
// exponent form ("1e3") is read as a number and cut on purpose.
void RejectTrailingText(const std::string& value)
{
    std::size_t end = value.size();
    if (end > 0 && std::isalpha(static_cast<unsigned char>(value[end - 1]))) --end;
    std::size_t pos = value.find_first_not_of(" \t\n\v\f\r");
    if (pos == std::string::npos) return;
    if (value[pos] == '+' || value[pos] == '-') ++pos;
    const std::size_t digits = pos;
    while (pos < end && std::isdigit(static_cast<unsigned char>(value[pos])))
        ++pos;
    // No digits at all is left to the conversion, which names its failure.
    if (pos > digits && pos < end) throw std::invalid_argument{"not a whole number"};
}

OptionValue ConvertNumber(const std::string& name, const OptionData& option,
                          const std::string& value)
{
    if ((option.type == OptionValueType::INT || option.type == OptionValueType::UINT) &&
        !HasExponent(value))
        RejectTrailingText(value);
    switch (option.type) {
        case OptionValueType::INT:
            return OptionValue{HasExponent(value) ? Utility::StringToIntTruncated(value)
                                                  : Utility::SuffixedStringToInt(value)};
        case OptionValueType::UINT:
            RejectNegativeUnsigned(name, value);
            return OptionValue{HasExponent(value) ? Utility::StringToUIntTruncated(value)
                                                  : Utility::SuffixedStringToUInt(value)};
        case OptionValueType::FLOAT:
            return OptionValue{HasExponent(value) ? Utility::StringToDouble(value)
                                                  : Utility::SuffixedStringToDouble(value)};
        default:
            throw CommandLineParserException{"unknown option type"};
    }
}

OptionValue ConvertValue(const std::string& name, const OptionData& option,
                         const std::string& value)
{
    switch (option.type) {
        case OptionValueType::INT:
        case OptionValueType::UINT:
        case OptionValueType::FLOAT:
            // The conversions' own texts ("stoll", "cannot convert empty
            // string to number.") name no option; the user learns which.
            try {
                return ConvertNumber(name, option, value);
            } catch (const CommandLineParserException&) {
                throw;
            } catch (const std::exception&) {
                Utility::RethrowConversionError(
                    value, Utility::OptionOrigin(name, AllowedNumbers(option.type)));
            }
        case OptionValueType::BOOL:
            if (EqualsUpperCase(value, "TRUE") || EqualsUpperCase(value, "ON"))
                return OptionValue{true};
            if (EqualsUpperCase(value, "FALSE") || EqualsUpperCase(value, "OFF"))
                return OptionValue{false};
            throw CommandLineParserException{"value '" + value + "' is unexpected after a switch"};
        case OptionValueType::STRING:
        case OptionValueType::FILE:
        case OptionValueType::DIR:
            return OptionValue{value};
    }
    throw CommandLineParserException{"unknown option type"};
}

// Checks a value taken from the next argument: a leading dash either marks a
// negative number or means the value was left out before the next option.
void CheckDashes(const std::string& name, OptionValueType type, const std::string& value)
{
    if (value.empty() || value.front() != '-') return;
    if (value.size() == 1) {
        if (IsTextType(type)) return;
        throw CommandLineParserException{"single dash value '-' is not allowed for option '" +
                                         name + "'"};
    }
    if (!std::isdigit(static_cast<unsigned char>(value[1])))
        throw CommandLineParserException{"value is missing for option '" + name + "'"};
    if (type == OptionValueType::INT || type == OptionValueType::FLOAT) return;
    throw CommandLineParserException{"negative value " + value + " is not allowed for option '" +
                                     name + "'"};
}

}  // namespace

CommandLineParser::CommandLineParser(Interface interface) : interface_{std::move(interface)}
{
    for (const auto& option : interface_.Options())
        internal::ForEachName(
            option, [&](const std::string& name) { optionsByName_.try_emplace(name, option); });
}

Results CommandLineParser::Parse(const std::vector<std::string>& arguments) const
{
    if (arguments.empty())
        throw CommandLineParserException{
            "empty argument list (should have at least the program name)"};

    Results results{interface_};
    results.SetInputCommandLine(Utility::Join(arguments, " "));

    std::deque<std::string> queue(arguments.begin() + 1, arguments.end());

    auto lookUp = [this](const std::string& name) -> const OptionData& {
        const auto found = optionsByName_.find(name);
        if (found == optionsByName_.end())
            throw CommandLineParserException{"unknown option '" + name + "'"};
        return found->second;
    };
    // Every value is recorded under all names of its option, so the last
    // occurrence wins whichever name it used.
    auto record = [&results](const OptionData& option, const OptionValue& value) {
        results.SetOption(option, value, 1);
    };
    auto takeNextValue = [&](const std::string& name, const OptionData& option) {
        if (queue.empty())
            throw CommandLineParserException{"value is missing for option '" + name + "'"};
        const std::string value = std::move(queue.front());
        queue.pop_front();
        CheckDashes(name, option.type, value);
        record(option, ConvertValue(name, option, value));
    };

    while (!queue.empty()) {
        const std::string argument = std::move(queue.front());
        queue.pop_front();

        if (argument == "--") {
            for (const auto& rest : queue)
                results.AddPositionalArgument(rest);
            break;
        }

        if (argument.size() > 2 && argument.compare(0, 2, "--") == 0) {
            const std::string body = argument.substr(2);
            const size_t equals = body.find('=');
            if (equals != std::string::npos) {
                const std::string name = body.substr(0, equals);
                const OptionData& option = lookUp(name);
                record(option, ConvertValue(name, option, body.substr(equals + 1)));
            } else if (const OptionData& option = lookUp(body);
                       option.type == OptionValueType::BOOL) {
                record(option, OptionValue{true});
            } else {
                takeNextValue(body, option);
            }
            continue;
        }

        if (argument.size() > 1 && argument.front() == '-') {
            for (size_t i = 1; i < argument.size(); ++i) {
                const std::string letter(1, argument[i]);
                const OptionData& option = lookUp(letter);
                if (option.type == OptionValueType::BOOL) {
                    record(option, OptionValue{true});
                    continue;
                }
                if (i + 1 < argument.size()) {
                    size_t start = i + 1;
                    if (argument[start] == '=') ++start;
                    record(option, ConvertValue(letter, option, argument.substr(start)));
                } else {
                    // A value option ending a cluster ("-vj 4") takes the next
                    // argument, just as a lone "-j 4" does.
                    takeNextValue(letter, option);
                }
                break;
            }
            continue;
        }

        results.AddPositionalArgument(argument);
    }
    return results;
}

}  // namespace CLI_v2
}  // namespace Helvix
