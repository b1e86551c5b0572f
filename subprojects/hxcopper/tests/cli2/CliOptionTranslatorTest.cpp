/*
 * Checks the step that turns the JSON text of an option or positional argument into typed data.
 * The first tests follow accepted definitions and look at the fields, the implicit defaults and
 * the number types that come out. The later ones feed in faulty definitions and compare the error
 * text, which repeats the definition as written in most cases. The translators are called
 * directly, with no Interface or parser involved, so a failure here points at the translation
 * itself.
 */
#include "ErrorText.h"

#include <hxcopper/cli2/OptionTranslator.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace Helvix::CLI_v2;
using Helvix::Testing::ErrorText;
using internal::OptionData;

namespace {

// Translates the definition for its error text alone and drops the data. A definition that is
// accepted gives "no error". The overload below does the same for positional arguments.
std::string TranslationError(const Option& option)
{
    return ErrorText([&] { OptionTranslator::Translate(option); });
}

std::string TranslationError(const PositionalArgument& posArg)
{
    return ErrorText([&] { PositionalArgumentTranslator::Translate(posArg); });
}

}  // namespace

TEST(CliOptionTranslator, MinimalDefinitionIsAnOptionalSwitch)
{
    const OptionData data =
        OptionTranslator::Translate(Option{R"({"names": ["k", "keep"], "description": "Keep."})"});
    EXPECT_EQ(data.names, (std::vector<std::string>{"k", "keep"}));
    EXPECT_TRUE(data.hiddenNames.empty());
    EXPECT_EQ(data.type, OptionValueType::BOOL);
    // This has to be an ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(data.defaultValue);
    EXPECT_EQ(*data.defaultValue, OptionValue{false});
    EXPECT_FALSE(data.isRequired || data.isHidden || data.isDefaultValueHidden ||
                 data.isChoicesHidden);
    EXPECT_TRUE(data.choices.empty());
}

// Sets each field away from its usual value. "names" may be a plain string instead of a list, and
// the pieces of "description" are joined with nothing between them, so the space after "3' end,"
// has to be in the piece itself. The type name is matched without regard to case, and plain JSON
// numbers come out as 64-bit values: 5 becomes uint64_t{5}.
TEST(CliOptionTranslator, FieldsAndImplicitDefaults)
{
    const OptionData data = OptionTranslator::Translate(Option{R"({
        "names": "mode", "names.hidden": ["m0"],
        "description": ["Look within this distance (bp), upstream of 3' end, ",
                        "for the highest ranking polyA motif signal."],
        "type": "Unsigned Int", "default": 5, "required": true, "hidden": true,
        "choices": [5, 6], "choices.hidden": true, "default.hidden": true})"});
    EXPECT_EQ(data.names, std::vector<std::string>{"mode"});
    EXPECT_EQ(data.hiddenNames, std::vector<std::string>{"m0"});
    EXPECT_EQ(data.description,
              "Look within this distance (bp), upstream of 3' end, for the highest ranking polyA "
              "motif signal.");
    EXPECT_EQ(data.type, OptionValueType::UINT);
    EXPECT_EQ(*data.defaultValue, OptionValue{uint64_t{5}});
    EXPECT_TRUE(data.isRequired && data.isHidden && data.isChoicesHidden &&
                data.isDefaultValueHidden);
    EXPECT_EQ(data.choices, (std::vector<OptionValue>{uint64_t{5}, uint64_t{6}}));

    // An int option without a default has no value at all, so "not given" can be told from 0. A
    // file option gets an empty text instead, and a switch gets false.
    EXPECT_FALSE(
        OptionTranslator::Translate(Option{R"({"names":["n"],"description":"d","type":"int"})"})
            .defaultValue);
    EXPECT_EQ(
        *OptionTranslator::Translate(Option{R"({"names":["f"],"description":"d","type":"file"})"})
             .defaultValue,
        OptionValue{std::string{}});
    EXPECT_EQ(*OptionTranslator::Translate(
                   Option{R"({"names":["f"],"description":"d","type":"float","default":1})"})
                   .defaultValue,
              OptionValue{1.0});
    // A fraction in an int default is cut toward zero, here 2.7 to 2. The command line is stricter
    // and refuses a fraction for such an option.
    EXPECT_EQ(*OptionTranslator::Translate(
                   Option{R"({"names":["i"],"description":"d","type":"int","default":2.7})"})
                   .defaultValue,
              OptionValue{int64_t{2}});
    // The typed default wins; the text's "default" is not even read.
    EXPECT_EQ(
        *OptionTranslator::Translate(
             Option{R"({"names":["i"],"description":"d","type":"int","default":"x"})", int32_t{7}})
             .defaultValue,
        OptionValue{int32_t{7}});
}

// Pairs each faulty definition with its full error text. The texts embed the definition exactly as
// passed in, so both sides must be changed together.
TEST(CliOptionTranslator, DefinitionErrors)
{
    struct Case
    {
        std::string text;
        std::string error;
    };
    const std::string missingNames =
        "[hxcopper] command line option ERROR: required field: \"names\" is missing or empty in "
        "option definition:\n";
    const std::string missingDescription =
        "[hxcopper] command line option ERROR: required field: \"description\" is missing or "
        "empty in option definition:\n";
    const std::string cannotParse =
        "[hxcopper] command line option ERROR: cannot parse option definition:\n";
    // A hidden name alone, a misspelt key and JSON that is not an object are all reported as
    // missing names. An unknown type is reported in lower case, so "Text" appears as "text". The
    // last case breaks no rule by itself: a string option without a default gets "", and that
    // implicit value must also be among the choices.
    const Case cases[] = {
        {R"({"names":["a"],"description":""})", missingDescription +
                                                    R"({"names":["a"],"description":""})"
                                                    "\n"},
        {R"({"names":["a"],"description":[]})", missingDescription +
                                                    R"({"names":["a"],"description":[]})"
                                                    "\n"},
        {R"({"names":[],"description":"d"})", missingNames + R"({"names":[],"description":"d"})"
                                                             "\n"},
        {R"({"names.hidden":["a"],"description":"d"})",
         missingNames + R"({"names.hidden":["a"],"description":"d"})"
                        "\n"},
        {R"(["a"])", missingNames + R"(["a"])"
                                    "\n"},
        {R"({"name":["a"],"description":"d"})", missingNames + R"({"name":["a"],"description":"d"})"
                                                               "\n"},
        {R"({"names":["a"],"description":"d","type":"Text"})",
         cannotParse +
             R"({"names":["a"],"description":"d","type":"Text"})"
             "\nbecause of JSON error: "
             "[hxcopper] command line option ERROR: could not determine value type for \"text\"\n\n"},
        {R"({"names":["a"],"description":"d","type":"string","choices":["x","y"]})",
         "[hxcopper] command line option ERROR: default value: \"\" is not among valid choices for "
         "option: a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TranslationError(Option{c.text}), c.error) << c.text;

    // Typed 32-bit 3 is not the 64-bit 3 of the JSON choices.
    EXPECT_EQ(TranslationError(Option{
                  R"({"names":["n"],"description":"d","type":"int","choices":[1,3]})", int32_t{3}}),
              "[hxcopper] command line option ERROR: default value: \"3\" is not among valid "
              "choices for option: n");

    // The rest of this message comes from the JSON library, so the test pins just the start, with
    // rfind(..., 0) == 0 as a "starts with" check, and one telling phrase.
    const std::string bad = R"({"names":["a"],"description":"d","hidden":"yes"})";
    EXPECT_EQ(
        TranslationError(Option{bad}).rfind(cannotParse + bad + "\nbecause of JSON error: ", 0),
        0u);
    EXPECT_NE(TranslationError(Option{bad}).find("type must be boolean, but is string"),
              std::string::npos);
    EXPECT_EQ(TranslationError(Option{"{"}).rfind(cannotParse, 0), 0u);
}

TEST(CliOptionTranslator, PositionalArguments)
{
    const auto data = PositionalArgumentTranslator::Translate(
        PositionalArgument{R"({"name":"IN","description":"Input."})"});
    EXPECT_EQ(data.name, "IN");
    EXPECT_TRUE(data.isRequired);
    EXPECT_EQ(data.type, OptionValueType::STRING);

    EXPECT_EQ(TranslationError(PositionalArgument{R"({"description":"d"})"}),
              "[hxcopper] command line argument ERROR: required field: \"name\" is missing or "
              "empty in positional argument definition:\n{\"description\":\"d\"}\n");
    EXPECT_EQ(TranslationError(PositionalArgument{R"({"name":"x"})"}),
              "[hxcopper] command line argument ERROR: required field: \"description\" is missing "
              "or empty in positional argument definition:\n{\"name\":\"x\"}\n");
    // A name of the wrong JSON type is a parse error, not a missing field, and the tail of its
    // message is left unchecked.
    EXPECT_EQ(TranslationError(PositionalArgument{R"({"name":1,"description":"d"})"})
                  .rfind("[hxcopper] command line argument ERROR: cannot parse definition:\n"
                         "{\"name\":1,\"description\":\"d\"}\nwith JSON error: ",
                         0),
              0u);
}

// These lookups read names without a full translation. Hidden names are left out: x does not
// appear beside j and num-threads.
TEST(CliOptionTranslator, NameLookups)
{
    EXPECT_EQ(OptionTranslator::OptionNames(Option{
                  R"({"names":["j","num-threads"],"names.hidden":["x"],"description":"d"})"}),
              (std::vector<std::string>{"j", "num-threads"}));
    EXPECT_EQ(PositionalArgumentTranslator::PositionalArgumentName(
                  PositionalArgument{R"({"name":"OUT","description":"d"})"}),
              "OUT");
    EXPECT_THROW(OptionTranslator::OptionNames(Option{R"(["a"])"}), std::exception);
}
