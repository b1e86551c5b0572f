/*
 * Turns the JSON definition texts of options and positional arguments into the typed data that the
 * rest of the command-line code reads. Translate parses the text, copies the fields that are
 * present over the struct defaults, and then checks that the required ones are filled. Failures
 * while reading fields are rethrown with the whole definition text, so the faulty definition can
 * be found. OptionNames and PositionalArgumentName are lighter paths that read just the names,
 * skip validation and let JSON errors through unwrapped.
 */
#include <hxcopper/cli2/OptionTranslator.h>
#include <hxcopper/utility/StringUtils.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

namespace Helvix {
namespace CLI_v2 {
namespace {

using internal::OptionData;
using internal::PositionalArgumentData;
using nlohmann::json;

// Keys have to be lowercase, because ValueTypeFromString lowercases its input before the lookup.
const std::unordered_map<std::string, OptionValueType> ValueTypeByName{
    {"int", OptionValueType::INT},           {"integer", OptionValueType::INT},
    {"uint", OptionValueType::UINT},         {"unsigned", OptionValueType::UINT},
    {"unsigned int", OptionValueType::UINT}, {"unsigned integer", OptionValueType::UINT},
    {"float", OptionValueType::FLOAT},       {"double", OptionValueType::FLOAT},
    {"bool", OptionValueType::BOOL},         {"boolean", OptionValueType::BOOL},
    {"string", OptionValueType::STRING},     {"file", OptionValueType::FILE},
    {"dir", OptionValueType::DIR},
};

// The base class gets an empty text; what() is virtual, so a handler that catches std::exception
// by reference still sees message_.
class MissingOptionFieldException : public std::runtime_error
{
public:
    MissingOptionFieldException(const std::string& field, const std::string& definition)
        : std::runtime_error{""}
        , message_{"[hxcopper] command line option ERROR: required field: \"" + field +
                   "\" is missing or empty in option definition:\n" + definition + "\n"}
    {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// Counterpart for positional arguments, differing in the wording of the message.
class MissingPosArgFieldException : public std::runtime_error
{
public:
    MissingPosArgFieldException(const std::string& field, const std::string& definition)
        : std::runtime_error{""}
        , message_{"[hxcopper] command line argument ERROR: required field: \"" + field +
                   "\" is missing or empty in positional argument definition:\n" + definition +
                   "\n"}
    {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// Lists are walked leniently so that "names": "x" means the same as ["x"]:
// an array yields its elements, an object its member values, null nothing,
// any other value itself.
template <typename Visit>
void ForEachElement(const json& value, Visit&& visit)
{
    // With "names": null this gives an empty list, which ValidateOptionData then rejects as a
    // missing field.
    if (value.is_null()) return;
    if (value.is_array() || value.is_object()) {
        for (const auto& element : value)
            visit(element);
        return;
    }
    visit(value);
}

// Elements are not converted to text: ["-v", 3] throws a JSON type error at the 3.
std::vector<std::string> StringsFrom(const json& value)
{
    std::vector<std::string> strings;
    ForEachElement(value,
                   [&](const json& element) { strings.push_back(element.get<std::string>()); });
    return strings;
}

// Gives nullptr both for an absent key and for a value that is not an object. A key holding null
// counts as present, so a caller's get<std::string>() on it throws. The pointer refers into the
// object passed in and must not outlive it.
const json* Member(const json& object, std::string_view key)
{
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Lets a long description be split over several JSON strings. Pieces are joined without a
// separator, so ["Number of ", "threads"] gives "Number of threads" only because the first piece
// ends in a space.
std::string DescriptionFromJson(const json& value)
{
    if (!value.is_array()) return value.get<std::string>();
    std::string description;
    for (const auto& piece : value)
        description += piece.get<std::string>();
    return description;
}

// Translates a list in order; the first failure leaves with nothing returned.
template <typename Definition, typename TranslateOne>
auto TranslateEach(const std::vector<Definition>& definitions, TranslateOne translate)
{
    // The call inside decltype is never evaluated, so front() does no harm on an empty list, which
    // simply gives an empty result.
    std::vector<decltype(translate(definitions.front()))> result;
    result.reserve(definitions.size());
    for (const auto& definition : definitions)
        result.push_back(translate(definition));
    return result;
}

// Stricter than the parsing in TranslateFields: the text "[1]" is valid JSON but throws here, with
// a message ending in the actual type, "array".
json ParseObject(const std::string& text)
{
    json parsed = json::parse(text);
    if (!parsed.is_object())
        throw json::type_error::create(
            305,
            std::string{"cannot use operator[] with a string argument with "} + parsed.type_name(),
            nullptr);
    return parsed;
}

OptionData TranslateFields(const Option& option)
{
    OptionData data;
    // Must stay alive for the whole function, since the pointers from Member refer into it. A
    // definition that is valid JSON but no object, such as [], finds no members and fails later in
    // validation for lack of names.
    const json definition = json::parse(option.Text());

    // Has to come before choices and default, which are converted according to data.type. Read any
    // later, the choices [1, 2] of an "int" option would be converted as BOOL, the struct's
    // default type, and throw.
    if (const json* type = Member(definition, "type"))
        data.type = ValueTypeFromString(type->get<std::string>());
    if (const json* names = Member(definition, "names")) data.names = StringsFrom(*names);
    if (const json* names = Member(definition, "names.hidden"))
        data.hiddenNames = StringsFrom(*names);
    if (const json* description = Member(definition, "description"))
        data.description = DescriptionFromJson(*description);
    if (const json* required = Member(definition, "required"))
        data.isRequired = required->get<bool>();
    if (const json* hidden = Member(definition, "hidden")) data.isHidden = hidden->get<bool>();
    // A single value is accepted as a list of one, and each choice is converted to the option's
    // type so that the default can be compared with it.
    if (const json* choices = Member(definition, "choices"))
        ForEachElement(*choices, [&](const json& choice) {
            data.choices.push_back(OptionValueFromJson(choice, data.type));
        });
    if (const json* hidden = Member(definition, "choices.hidden"))
        data.isChoicesHidden = hidden->get<bool>();

    // A default given in code is taken as it is, without conversion to data.type. The "default"
    // member is then not read at all, so even a badly typed one goes unnoticed.
    if (option.DefaultValue()) {
        data.defaultValue = option.DefaultValue();
    } else if (const json* value = Member(definition, "default")) {
        // "default": null is not the same as leaving the key out: it reaches the conversion, which
        // throws.
        data.defaultValue = OptionValueFromJson(*value, data.type);
    } else {
        // The fallback is treated like a stated default and also checked against the choices. A
        // BOOL option with the choices [true] and no default falls back to false and is rejected.
        switch (data.type) {
            case OptionValueType::BOOL:
                data.defaultValue = OptionValue{false};
                break;
            case OptionValueType::STRING:
            case OptionValueType::FILE:
            case OptionValueType::DIR:
                data.defaultValue = OptionValue{std::string{}};
                break;
            // INT, UINT and FLOAT stay without a default, so readers can tell "none given" from
            // zero.
            default:
                break;
        }
    }
    if (const json* hidden = Member(definition, "default.hidden"))
        data.isDefaultValueHidden = hidden->get<bool>();
    return data;
}

// Fields that are left out keep the struct defaults, which make the argument a required STRING. An
// empty name or description is caught afterwards by Translate.
PositionalArgumentData TranslateFields(const PositionalArgument& posArg)
{
    PositionalArgumentData data;
    const json definition = json::parse(posArg.Text());
    if (const json* name = Member(definition, "name")) data.name = name->get<std::string>();
    if (const json* description = Member(definition, "description"))
        data.description = DescriptionFromJson(*description);
    if (const json* type = Member(definition, "type"))
        data.type = ValueTypeFromString(type->get<std::string>());
    if (const json* required = Member(definition, "required"))
        data.isRequired = required->get<bool>();
    return data;
}

}  // namespace

// Matching ignores ASCII case, so "Unsigned Int" gives UINT. When thrown during a translation, the
// error below is wrapped together with the definition text.
OptionValueType ValueTypeFromString(std::string typeName)
{
    typeName = Utility::AsciiLowercase(typeName);
    const auto found = ValueTypeByName.find(typeName);
    if (found == ValueTypeByName.end())
        throw std::runtime_error{
            "[hxcopper] command line option ERROR: could not determine value type for \"" +
            typeName + "\"\n"};
    return found->second;
}

// The requested type picks the JSON conversion, not the kind of value found. Numbers convert to
// one another, so 2.7 read as INT becomes 2, but a string such as "5" read as INT throws.
OptionValue OptionValueFromJson(const json& value, OptionValueType type)
{
    switch (type) {
        case OptionValueType::INT:
            return OptionValue{value.get<int64_t>()};
        case OptionValueType::UINT:
            return OptionValue{value.get<uint64_t>()};
        case OptionValueType::FLOAT:
            return OptionValue{value.get<double>()};
        case OptionValueType::BOOL:
            return OptionValue{value.get<bool>()};
        case OptionValueType::STRING:
        case OptionValueType::FILE:
        case OptionValueType::DIR:
            return OptionValue{value.get<std::string>()};
    }
    // Reached only by a value outside the enumerators. Having no default label lets compilers warn
    // when a new enumerator is not handled above.
    throw std::runtime_error{"[hxcopper] command line option ERROR: unknown option type"};
}

// Stops at the first problem. Hidden names alone are not enough, since at least one listed name is
// needed, and the message for a bad default relies on that when it takes names.front().
void ValidateOptionData(const std::string& definition, const OptionData& data)
{
    if (data.names.empty()) throw MissingOptionFieldException{"names", definition};
    if (data.description.empty()) throw MissingOptionFieldException{"description", definition};
    // Choices without a default pass, which can happen for INT, UINT and FLOAT options.
    if (!data.choices.empty() && data.defaultValue) {
        const bool found = std::find(data.choices.begin(), data.choices.end(),
                                     *data.defaultValue) != data.choices.end();
        if (!found)
            throw std::runtime_error{
                "[hxcopper] command line option ERROR: default value: \"" +
                OptionValuePlainText(*data.defaultValue) +
                "\" is not among valid choices for option: " + data.names.front()};
    }
}

OptionData OptionTranslator::Translate(const Option& option)
{
    OptionData data;
    // Only the reading of fields is wrapped. Validation stays outside the try block so that its
    // errors keep their own wording instead of being reported as JSON errors.
    try {
        data = TranslateFields(option);
    } catch (const std::exception& e) {
        throw std::runtime_error{
            "[hxcopper] command line option ERROR: cannot parse option definition:\n" +
            option.Text() + "\nbecause of JSON error: " + e.what() + "\n"};
    }
    ValidateOptionData(option.Text(), data);
    return data;
}

std::vector<OptionData> OptionTranslator::Translate(const std::vector<Option>& options)
{
    return TranslateEach(options, [](const Option& option) { return Translate(option); });
}

// Returns the listed names only, not those under "names.hidden". The list may be empty, as with
// "names": [], because nothing is validated here.
std::vector<std::string> OptionTranslator::OptionNames(const Option& option)
{
    const json definition = ParseObject(option.Text());
    const json* names = Member(definition, "names");
    if (!names)
        throw std::runtime_error{
            "[hxcopper] command line option ERROR: option definition has no \"names\":\n" +
            option.Text() + "\n"};
    return StringsFrom(*names);
}

PositionalArgumentData PositionalArgumentTranslator::Translate(const PositionalArgument& posArg)
{
    PositionalArgumentData data;
    try {
        data = TranslateFields(posArg);
    } catch (const std::exception& e) {
        throw std::runtime_error{
            "[hxcopper] command line argument ERROR: cannot parse definition:\n" + posArg.Text() +
            "\nwith JSON error: " + e.what() + "\n"};
    }
    // Checked after the try block, as for options, and in a fixed order: with both fields missing,
    // the name is the one reported.
    if (data.name.empty()) throw MissingPosArgFieldException{"name", posArg.Text()};
    if (data.description.empty()) throw MissingPosArgFieldException{"description", posArg.Text()};
    return data;
}

// The lambda picks the single-argument overload, so each element gets the same checks and errors
// as a lone translation.
std::vector<PositionalArgumentData> PositionalArgumentTranslator::Translate(
    const std::vector<PositionalArgument>& posArgs)
{
    return TranslateEach(posArgs,
                         [](const PositionalArgument& posArg) { return Translate(posArg); });
}

// An absent "name" is an error, but an empty one is returned as it is; only Translate rejects
// that.
std::string PositionalArgumentTranslator::PositionalArgumentName(const PositionalArgument& posArg)
{
    const json definition = ParseObject(posArg.Text());
    const json* name = Member(definition, "name");
    if (!name)
        throw std::runtime_error{
            "[hxcopper] command line argument ERROR: positional argument definition has no "
            "\"name\":\n" +
            posArg.Text() + "\n"};
    return name->get<std::string>();
}

}  // namespace CLI_v2
}  // namespace Helvix
