#include <hxcopper/cli2/CommandLineParser.h>
#include <hxcopper/utility/ConversionError.h>
#include <hxcopper/utility/StringUtils.h>
#include <hxcopper/utility/TextParsing.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <deque>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <system_error>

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

// An unsigned option never takes a negative number, however it is written:
// the standard conversion would silently wrap "-5" to a huge value. As for a
// value in the next argument, a dash followed by a digit is a negative number;
// anything else after the dash is left to the conversion to refuse.
void RejectNegativeUnsigned(const std::string& name, const std::string& value)
{
    const auto first = value.find_first_not_of(" \t\n\v\f\r");
    if (first != std::string::npos && value[first] == '-' && first + 1 < value.size() &&
        std::isdigit(static_cast<unsigned char>(value[first + 1])))
        throw CommandLineParserException{
            "negative value " + Utility::VisibleText(value) + " is not allowed for option '" +
            name + "' (allowed: " + AllowedNumbers(OptionValueType::UINT) + ")"};
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsMultiplier(char c)
{
    return c == 'k' || c == 'K' || c == 'm' || c == 'M' || c == 'g' || c == 'G';
}

// The parts of a number as an option value may write it: a sign, digits with
// an optional fraction, an optional exponent, then an optional multiplier
// letter; white space only around it.
struct NumberText
{
    bool digits = false;      // a digit before or after the point
    bool fraction = false;    // a point
    bool exponent = false;    // "e" or "E" with digits after it
    char multiplier = '\0';   // the multiplier letter, if there is one
    bool spaceAfter = false;  // white space follows the number
    std::string_view rest;    // what follows the number and that white space
};

NumberText ReadNumberText(std::string_view value)
{
    NumberText number;
    std::size_t pos = 0;
    const auto digitsFrom = [&](std::size_t at) {
        while (at < value.size() && IsDigit(value[at]))
            ++at;
        return at;
    };
    while (pos < value.size() && Utility::IsSpace(value[pos]))
        ++pos;
    if (pos < value.size() && (value[pos] == '+' || value[pos] == '-')) ++pos;
    std::size_t end = digitsFrom(pos);
    number.digits = end > pos;
    if (end < value.size() && value[end] == '.') {
        const std::size_t after = digitsFrom(end + 1);
        if (number.digits || after > end + 1) {
            number.fraction = true;
            number.digits = true;
            end = after;
        }
    }
    if (number.digits && end < value.size() && (value[end] == 'e' || value[end] == 'E')) {
        std::size_t at = end + 1;
        if (at < value.size() && (value[at] == '+' || value[at] == '-')) ++at;
        const std::size_t after = digitsFrom(at);
        if (after > at) {
            number.exponent = true;
            end = after;
        }
    }
    if (number.digits && !number.exponent && end < value.size() && IsMultiplier(value[end])) {
        number.multiplier = value[end];
        ++end;
    }
    const std::size_t numberEnd = end;
    while (end < value.size() && Utility::IsSpace(value[end]))
        ++end;
    number.spaceAfter = end > numberEnd;
    number.rest = value.substr(end);
    return number;
}

// The suffixed conversions take the value's last character for its
// multiplier and read the number from what is before it, so a multiplier
// that is not last loses its meaning without a word: "7k " would run as 7
// and "2kk" as 2000 ("2k" read as 2, then the second k).
void RejectMisplacedMultiplier(const NumberText& number)
{
    if (!number.multiplier) return;
    const std::string letter(1, number.multiplier);
    if (number.spaceAfter && number.rest.empty())
        throw std::invalid_argument{"white space follows the multiplier '" + letter + "'"};
    if (number.spaceAfter || number.rest.empty() ||
        !std::all_of(number.rest.begin(), number.rest.end(), IsMultiplier))
        return;
    throw std::invalid_argument{"'" + letter + std::string{number.rest} +
                                "' is more than one multiplier"};
}

// The standard conversions stop at the first character they cannot read, so
// "7even" would be 7, "3 threads" 3, "1e3x" 1000 and "nan5" not a number at
// all: a setting the user never typed. The whole value must be the number.
// A value that starts with no number at all is left to the conversion,
// which names its failure; so is a single unknown letter after the number,
// which the conversion reports as an unknown multiplier.
void RejectTrailingText(const std::string& value, const NumberText& number)
{
    if (!number.digits) return;
    RejectMisplacedMultiplier(number);
    if (number.rest.size() == 1 && value.back() == number.rest.front() && value.size() >= 2 &&
        !Utility::IsSpace(value[value.size() - 2]) && !HasExponent(value) &&
        std::isalpha(static_cast<unsigned char>(number.rest.front())))
        return;
    if (!number.rest.empty())
        throw std::invalid_argument{Utility::Quoted(number.rest) + " follows the number"};
}

// A whole-number option takes a fraction neither as it stands ("2.5", which
// base 10 would cut to 2) nor through an exponent that leaves one ("2.5e0");
// the exponent form is kept for whole values such as "1e3" and "1.5e3".
void RejectFraction(const NumberText& number, double exponentValue)
{
    if (!number.digits) return;
    if ((number.fraction && !number.exponent) ||
        (number.exponent && exponentValue != std::trunc(exponentValue)))
        throw std::invalid_argument{"not a whole number"};
}

OptionValue ConvertNumber(const std::string& name, const OptionData& option,
                          const std::string& value)
{
    const NumberText number = ReadNumberText(value);
    RejectTrailingText(value, number);
    switch (option.type) {
        case OptionValueType::INT:
            if (!HasExponent(value)) {
                RejectFraction(number, 0.0);
                return OptionValue{Utility::SuffixedStringToInt(value)};
            }
            RejectFraction(number, Utility::StringToDouble(value));
            return OptionValue{Utility::StringToIntTruncated(value)};
        case OptionValueType::UINT:
            RejectNegativeUnsigned(name, value);
            if (!HasExponent(value)) {
                RejectFraction(number, 0.0);
                return OptionValue{Utility::SuffixedStringToUInt(value)};
            }
            RejectFraction(number, Utility::StringToDouble(value));
            return OptionValue{Utility::StringToUIntTruncated(value)};
        case OptionValueType::FLOAT: {
            const double converted = HasExponent(value) ? Utility::StringToDouble(value)
                                                        : Utility::SuffixedStringToDouble(value);
            // "nan", "inf" and a value beyond the range of double convert,
            // but no setting is meant by them: every comparison with NaN is
            // false, so a threshold of it would pass or fail everything.
            if (!std::isfinite(converted)) throw std::invalid_argument{"not a finite number"};
            return OptionValue{converted};
        }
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
            throw CommandLineParserException{"value " + Utility::Quoted(value) +
                                             " is unexpected after a switch"};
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
    throw CommandLineParserException{"negative value " + Utility::VisibleText(value) +
                                     " is not allowed for option '" + name + "'" +
                                     (type == OptionValueType::UINT
                                          ? " (allowed: " + AllowedNumbers(type) + ")"
                                          : std::string{})};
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

    // The argument is the whole word the name came from: a file whose name
    // begins with a dash reads as options, and the advice says how to
    // give it.
    auto lookUp = [this](const std::string& name,
                         const std::string& argument) -> const OptionData& {
        const auto found = optionsByName_.find(name);
        if (found == optionsByName_.end()) {
            std::string message = "unknown option " + Utility::Quoted(name);
            std::error_code error;
            if (std::filesystem::exists(argument, error)) {
                message += "; " + Utility::Quoted(argument) + " is a file: to give it, write " +
                           Utility::Quoted("./" + argument);
            }
            throw CommandLineParserException{message};
        }
        return found->second;
    };
    // Every value is recorded under all names of its option, so the last
    // occurrence wins whichever name it used; the name and the text as typed
    // go with it, for a tool that refuses the value later.
    auto record = [&results](const OptionData& option, const std::string& name,
                             const std::string& text) {
        results.SetOption(option, ConvertValue(name, option, text), 1, name, text);
    };
    auto recordSwitch = [&results](const OptionData& option, const std::string& name) {
        results.SetOption(option, OptionValue{true}, 1, name);
    };
    auto takeNextValue = [&](const std::string& name, const OptionData& option) {
        if (queue.empty())
            throw CommandLineParserException{"value is missing for option '" + name + "'"};
        const std::string value = std::move(queue.front());
        queue.pop_front();
        CheckDashes(name, option.type, value);
        record(option, name, value);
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
                record(lookUp(name, argument), name, body.substr(equals + 1));
            } else if (const OptionData& option = lookUp(body, argument);
                       option.type == OptionValueType::BOOL) {
                recordSwitch(option, body);
            } else {
                takeNextValue(body, option);
            }
            continue;
        }

        if (argument.size() > 1 && argument.front() == '-') {
            for (size_t i = 1; i < argument.size(); ++i) {
                const std::string letter(1, argument[i]);
                const OptionData& option = lookUp(letter, argument);
                if (option.type == OptionValueType::BOOL) {
                    recordSwitch(option, letter);
                    continue;
                }
                if (i + 1 < argument.size()) {
                    size_t start = i + 1;
                    if (argument[start] == '=') ++start;
                    record(option, letter, argument.substr(start));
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
