/*
 * Checks a list of named, typed parameters stored as child elements whose values are kept as text.
 * Typed setters turn a value into text plus a declared type, and typed getters look the child up
 * by name and parse the text again. Most tests set through one route and inspect through another:
 * the typed accessor, the generic GetParameter and SetParameter, or the child's attributes. Tables
 * of cases drive the repetitive checks, with SCOPED_TRACE naming the failing row. The declared
 * type is stored but plays no part in reading.
 */
#include "ErrorText.h"

#include <hxbam/dataset/RunMetadata.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

using namespace Helvix::BAM;
using Helvix::BAM::internal::DataSetElement;
using namespace Helvix::Testing;

namespace {

using Parameters = AutomationParameters;

// One parameter with an accessor of its own: what setting a value writes
// into the list, whether that value reads back, and the presence query.
struct TypedCase
{
    // Serves both as the expected Name attribute and as the key for the generic lookup.
    std::string name;
    std::string type;
    // The exact text expected in SimpleValue, such as "0.010000" for 0.01.
    std::string written;
    std::function<Parameters&(Parameters&)> set;
    // Compares with ==, so a double used in a case must survive being cut to six decimals. 0.01
    // does; 0.1234565 would not.
    std::function<bool(const Parameters&)> readsBack;
    std::function<bool(const Parameters&)> has;
};

// Getter and setter share one name, so &P::Exposure is an overload set, and the parameter types
// here pick the const getter for read and the one-argument member for set. Value is deduced from
// both the getter and the sample value, which must agree exactly: a bare string literal would not
// match std::string. Argument is deduced on its own, so a setter may take its value by reference.
template <typename Value, typename Argument>
TypedCase Typed(std::string name, std::string type, Value (Parameters::*read)() const,
                Parameters& (Parameters::*set)(Argument), bool (Parameters::*has)() const,
                Value value, std::string written)
{
    // The lambdas capture the member pointers and the sample by copy, because they are called long
    // after this function's parameters are gone.
    return {std::move(name),
            std::move(type),
            std::move(written),
            [set, value](Parameters& p) -> Parameters& { return (p.*set)(value); },
            [read, value](const Parameters& p) { return (p.*read)() == value; },
            [has](const Parameters& p) { return (p.*has)(); }};
}

// Holds one row per typed parameter, built on the first call and shared afterwards. The integer
// rows include both ends of the 32-bit range, and the string row has outer blanks to show that
// they are kept. HasN2Switch is itself a parameter name, so its presence query is HasHasN2Switch.
const std::vector<TypedCase>& TypedCases()
{
    using P = Parameters;
    static const std::vector<TypedCase> cases = {
        Typed("CellNFCIndex", "Int32", &P::CellNFCIndex, &P::CellNFCIndex, &P::HasCellNFCIndex,
              std::int32_t{-3}, "-3"),
        Typed("CollectionNumber", "Int32", &P::CollectionNumber, &P::CollectionNumber,
              &P::HasCollectionNumber, std::int32_t{7}, "7"),
        Typed("Exposure", "Double", &P::Exposure, &P::Exposure, &P::HasExposure, 0.01, "0.010000"),
        Typed("ExtendFirst", "Boolean", &P::ExtendFirst, &P::ExtendFirst, &P::HasExtendFirst, true,
              "True"),
        Typed("ExtensionTime", "Double", &P::ExtensionTime, &P::ExtensionTime, &P::HasExtensionTime,
              2.5, "2.500000"),
        Typed("ExtraIMWashes", "Int32", &P::ExtraIMWashes, &P::ExtraIMWashes, &P::HasExtraIMWashes,
              std::numeric_limits<std::int32_t>::max(), "2147483647"),
        Typed("HasN2Switch", "Boolean", &P::HasN2Switch, &P::HasN2Switch, &P::HasHasN2Switch, false,
              "False"),
        Typed("HQRFMethod", "String", &P::HQRFMethod, &P::HQRFMethod, &P::HasHQRFMethod,
              std::string{" N2 mode "}, " N2 mode "),
        Typed("ImmobilizationTime", "Double", &P::ImmobilizationTime, &P::ImmobilizationTime,
              &P::HasImmobilizationTime, 1e6, "1000000.000000"),
        Typed("InsertSize", "Int32", &P::InsertSize, &P::InsertSize, &P::HasInsertSize,
              std::numeric_limits<std::int32_t>::min(), "-2147483648"),
        Typed("MovieLength", "Double", &P::MovieLength, &P::MovieLength, &P::HasMovieLength, 30.0,
              "30.000000"),
        Typed("PCDinPlate", "Boolean", &P::PCDinPlate, &P::PCDinPlate, &P::HasPCDinPlate, true,
              "True"),
        Typed("PreExtensionWorkflow", "Boolean", &P::PreExtensionWorkflow, &P::PreExtensionWorkflow,
              &P::HasPreExtensionWorkflow, false, "False"),
        Typed("SNRCut", "Double", &P::SNRCut, &P::SNRCut, &P::HasSNRCut, -3.75, "-3.750000"),
        Typed("TipSearchMaxDuration", "Int32", &P::TipSearchMaxDuration, &P::TipSearchMaxDuration,
              &P::HasTipSearchMaxDuration, std::int32_t{0}, "0"),
        Typed("UseStageHotStart", "Boolean", &P::UseStageHotStart, &P::UseStageHotStart,
              &P::HasUseStageHotStart, true, "True"),
    };
    return cases;
}

TEST(AutomationParameters, EachTypedParameterUnderItsOwnNameOnly)
{
    // A new row in the table must be matched by a new count here, which guards against a row being
    // lost unnoticed.
    ASSERT_EQ(TypedCases().size(), 16u);
    for (const TypedCase& c : TypedCases()) {
        SCOPED_TRACE(c.name);
        Parameters parameters;
        EXPECT_FALSE(c.has(parameters));
        // Setters return the object they were called on, which is what makes chained calls work.
        EXPECT_EQ(&c.set(parameters), &parameters);
        ASSERT_EQ(parameters.Children().size(), 1u);
        const auto& parameter = parameters.Child<AutomationParameter>(0);
        EXPECT_EQ(parameter.QualifiedName(), "AutomationParameter");
        EXPECT_EQ(parameter.Xsd(), XsdType::BASE_DATA_MODEL);
        EXPECT_EQ(parameter.Name(), c.name);
        EXPECT_EQ(parameter.ValueDataType(), c.type);
        EXPECT_EQ(parameter.SimpleValue(), c.written);
        // Name, ValueDataType and SimpleValue, and nothing more.
        EXPECT_EQ(parameter.Attributes().size(), 3u);
        EXPECT_TRUE(c.has(parameters));
        EXPECT_TRUE(c.readsBack(parameters));
        EXPECT_TRUE(parameters.HasParameter(c.name));
        // With one parameter set, each of the other fifteen presence queries must stay false. This
        // catches an accessor wired to another parameter's name.
        for (const TypedCase& other : TypedCases()) {
            if (other.name != c.name) {
                EXPECT_FALSE(other.has(parameters)) << other.name;
            }
        }
    }
}

TEST(AutomationParameters, SettingAgainChangesTheParameterInPlace)
{
    Parameters parameters;
    parameters.MovieLength(30);
    // The address is remembered to tell a change in place from a replacement; an equal count of
    // children alone would not show the difference.
    const auto* first = parameters.Children()[0].get();
    EXPECT_EQ(parameters.MovieLength(), 30.0);
    parameters.MovieLength(45.5);
    ASSERT_EQ(parameters.Children().size(), 1u);
    EXPECT_EQ(parameters.Children()[0].get(), first);
    EXPECT_EQ(parameters.GetParameter("MovieLength"), "45.500000");
    EXPECT_FALSE(parameters.HasImmobilizationTime());

    // The declared type is overwritten along with the value; the label,
    // the class and any other attribute stay.
    auto other = std::make_shared<DataSetElement>("hxmeta:Setting", XsdType::NONE);
    other->SetAttributeValue("Name", "HQRFMethod");
    other->SetAttributeValue("Note", "kept");
    parameters.Children().push_back(other);
    // The typed setter writes first and the generic one then overwrites both value and type, so
    // only "N2" and "Text" are left to see below.
    parameters.HQRFMethod("Yield").SetParameter("HQRFMethod", "Text", "N2");
    ASSERT_EQ(parameters.Children().size(), 2u);
    const DataSetElement& kept = *parameters.Children()[1];
    EXPECT_EQ(typeid(kept), typeid(DataSetElement));
    EXPECT_EQ(other->QualifiedName(), "hxmeta:Setting");
    EXPECT_EQ(other->Attributes(), (DataSetElement::AttributeMap{{"Name", "HQRFMethod"},
                                                                 {"Note", "kept"},
                                                                 {"SimpleValue", "N2"},
                                                                 {"ValueDataType", "Text"}}));
}

// Asking for an absent parameter throws std::runtime_error whose text is empty, through the
// generic getter and the typed ones alike. Callers that want to avoid the exception ask the
// presence query first.
TEST(AutomationParameters, MissingParameterIsAnErrorWithAnEmptyText)
{
    Parameters parameters;
    for (const std::string name : {"", "MovieLength", "movielength"}) {
        EXPECT_FALSE(parameters.HasParameter(name)) << name;
        EXPECT_EQ(ErrorText<std::runtime_error>([&] { parameters.GetParameter(name); }), "");
    }
    EXPECT_EQ(ErrorText<std::runtime_error>([&] { parameters.MovieLength(); }), "");
    EXPECT_EQ(ErrorText<std::runtime_error>([&] { parameters.HQRFMethod(); }), "");
    EXPECT_EQ(ErrorText<std::runtime_error>([&] { parameters.ExtendFirst(); }), "");
    // A name must match in full: "Moviel" is a prefix of "MovieLength" and still does not satisfy
    // it.
    parameters.SetParameter("Moviel", "Double", "1");
    EXPECT_EQ(ErrorText<std::runtime_error>([&] { parameters.MovieLength(); }), "");
    // The failed reads added nothing; the single child is the one set above.
    EXPECT_EQ(parameters.Children().size(), 1u);
}

// Duplicate names are allowed in the list, and the earliest child wins for reading and for
// setting. InsertSize(5) therefore turns the first value from 1 into 5 and leaves the second at
// "2" with its type String.
TEST(AutomationParameters, FirstOfTwoWithOneNameIsReadAndSet)
{
    Parameters parameters;
    parameters.AppendChildCopy(AutomationParameter{"InsertSize", "Int32", "1"});
    parameters.AppendChildCopy(AutomationParameter{"InsertSize", "String", "2"});
    EXPECT_EQ(parameters.InsertSize(), 1);
    parameters.InsertSize(5);
    EXPECT_EQ(parameters.InsertSize(), 5);
    EXPECT_EQ(parameters.Child<AutomationParameter>(0).SimpleValue(), "5");
    const auto& second = parameters.Child<AutomationParameter>(1);
    EXPECT_EQ(second.SimpleValue(), "2");
    EXPECT_EQ(second.ValueDataType(), "String");
    EXPECT_EQ(parameters.Children().size(), 2u);
}

TEST(AutomationParameters, ChildWithoutNameMatchesTheEmptyNameOnly)
{
    Parameters parameters;
    // The list may hold a null pointer, and every lookup below has to step over it.
    parameters.Children().push_back(nullptr);
    AutomationParameter unnamed;
    unnamed.SimpleValue("u");
    parameters.AppendChildCopy(unnamed);
    // This reference stays good when a third child is appended, because the list holds pointers
    // and growing it does not move the elements.
    const auto& stored = parameters.Child<AutomationParameter>(1);

    EXPECT_FALSE(parameters.HasParameter("X"));
    EXPECT_EQ(ErrorText<std::runtime_error>([&] { parameters.GetParameter("X"); }), "");
    parameters.SetParameter("X", "String", "x");
    // Searching must not give the unnamed child a Name attribute. The non-const Name() would
    // create an empty one, so the lookup has to read without inserting.
    EXPECT_FALSE(stored.Attributes().contains("Name"));
    ASSERT_EQ(parameters.Children().size(), 3u);
    EXPECT_EQ(parameters.Child<AutomationParameter>(2).Name(), "X");

    // An absent Name reads as empty text, so the empty name finds this child. Setting through it
    // changes the value but still adds no Name.
    EXPECT_TRUE(parameters.HasParameter(""));
    EXPECT_EQ(parameters.GetParameter(""), "u");
    parameters.SetParameter("", "String", "v");
    EXPECT_EQ(stored.SimpleValue(), "v");
    EXPECT_FALSE(stored.Attributes().contains("Name"));
}

// The outcome of a typed read: the value, or the kind and text of its error.
template <typename Read>
std::string Outcome(Read read)
{
    try {
        // With boolalpha a bool gives "true" or "false", which lets one string comparison serve
        // all result types.
        std::ostringstream value;
        value << std::boolalpha << read();
        return value.str();
    } catch (const std::invalid_argument& e) {
        return std::string{"invalid argument: "} + e.what();
    } catch (const std::out_of_range& e) {
        return std::string{"out of range: "} + e.what();
    }
}

struct ReadCase
{
    // Both the name the value is stored under and the key that selects the getter to call.
    std::string accessor;
    std::string value;  // SimpleValue, stored with the type "String"
    std::string outcome;
};

TEST(AutomationParameters, TypedReadsParseTheValueByTheirOwnType)
{
    // Integers and doubles skip leading white space and stop at the first character that does not
    // fit: " 12abc" gives 12 and " -2.5min" gives -2.5. Integers are read in base 10, so "0x1F"
    // stops at x and gives 0, while a double accepts hexadecimal and "0x10" gives 16. A double too
    // small to represent, like 1e-400, is out of range just as 1e999 is. Booleans are true only
    // for the whole word "true" in any letter case, and other text is false without an error.
    const std::vector<ReadCase> cases = {
        {"InsertSize", "7", "7"},
        {"InsertSize", " 12abc", "12"},
        {"InsertSize", "\t\n+12", "12"},
        {"InsertSize", "12.9", "12"},
        {"InsertSize", "0x1F", "0"},
        {"InsertSize", "-2147483648", "-2147483648"},
        {"InsertSize", "2147483647", "2147483647"},
        {"InsertSize", "abc", "invalid argument: stoi"},
        {"InsertSize", "", "invalid argument: stoi"},
        {"InsertSize", " ", "invalid argument: stoi"},
        {"InsertSize", "+-1", "invalid argument: stoi"},
        {"InsertSize", "2147483648", "out of range: stoi"},
        {"InsertSize", "-2147483649", "out of range: stoi"},
        {"InsertSize", "99999999999999999999", "out of range: stoi"},
        {"MovieLength", "30", "30"},
        {"MovieLength", " -2.5min", "-2.5"},
        {"MovieLength", "1e3", "1000"},
        {"MovieLength", "0x10", "16"},
        {"MovieLength", "inf", "inf"},
        {"MovieLength", "abc", "invalid argument: stod"},
        {"MovieLength", "", "invalid argument: stod"},
        {"MovieLength", "1e999", "out of range: stod"},
        {"MovieLength", "1e-400", "out of range: stod"},
        {"ExtendFirst", "True", "true"},
        {"ExtendFirst", "true", "true"},
        {"ExtendFirst", "TRUE", "true"},
        {"ExtendFirst", "tRuE", "true"},
        {"ExtendFirst", "T", "false"},
        {"ExtendFirst", "1", "false"},
        {"ExtendFirst", "yes", "false"},
        {"ExtendFirst", "True ", "false"},
        {"ExtendFirst", " True", "false"},
        {"ExtendFirst", "", "false"},
        {"ExtendFirst", "False", "false"},
        {"HQRFMethod", " as is ", " as is "},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.accessor + " of '" + c.value + "'");
        Parameters parameters;
        parameters.SetParameter(c.accessor, "String", c.value);
        std::string outcome;
        if (c.accessor == "InsertSize") {
            outcome = Outcome([&] { return parameters.InsertSize(); });
        } else if (c.accessor == "MovieLength") {
            outcome = Outcome([&] { return parameters.MovieLength(); });
        } else if (c.accessor == "ExtendFirst") {
            // A case with a new accessor name needs its own branch: the last one reads HQRFMethod,
            // which would be missing from the list.
            outcome = Outcome([&] { return parameters.ExtendFirst(); });
        } else {
            outcome = Outcome([&] { return parameters.HQRFMethod(); });
        }
        EXPECT_EQ(outcome, c.outcome);
        // A read changes nothing, not even the declared type.
        EXPECT_EQ(parameters.Child<AutomationParameter>(0).ValueDataType(), "String");
        // The text is kept as stored, so " 12abc" is still " 12abc" after being read as 12.
        EXPECT_EQ(parameters.GetParameter(c.accessor), c.value);
    }
}

TEST(AutomationParameters, DoublesAreWrittenWithSixDecimals)
{
    // Rounding acts on the binary value. The doubles nearest to 0.1234565 and 0.1234575 lie just
    // below the halfway point, so both go down, to 0.123456 and 0.123457. A tiny negative number
    // keeps its sign as "-0.000000", and 4e-7 is lost entirely.
    const std::vector<std::pair<double, std::string>> cases = {
        {30, "30.000000"},       {45.5, "45.500000"},
        {4e-7, "0.000000"},      {6e-7, "0.000001"},
        {-4e-7, "-0.000000"},    {0.1234565, "0.123456"},
        {0.1234575, "0.123457"}, {1e20, "100000000000000000000.000000"},
        {-1.25, "-1.250000"},    {std::numeric_limits<double>::infinity(), "inf"},
    };
    for (const auto& [value, written] : cases) {
        SCOPED_TRACE(written);
        Parameters parameters;
        parameters.SNRCut(value);
        EXPECT_EQ(parameters.GetParameter("SNRCut"), written);
    }
    Parameters parameters;
    parameters.SNRCut(1e300);
    const std::string large = parameters.GetParameter("SNRCut");
    // 301 digits before the point, then the point and six decimals, which make up the 7. The
    // digits are those of the nearest double, so they stop being zeros after a while, yet they
    // parse back to exactly 1e300.
    EXPECT_EQ(large.size(), 301u + 7u);
    EXPECT_TRUE(large.starts_with("10000000000000000525047602552044202487044685811081591549158"));
    EXPECT_TRUE(large.ends_with(".000000"));
    EXPECT_EQ(parameters.SNRCut(), 1e300);
}

TEST(AutomationParameter, AttributeAccessors)
{
    struct Accessor
    {
        // The attribute expected to appear in the element when the functions of this row are used.
        std::string attribute;
        std::function<const std::string&(const AutomationParameter&)> read;
        std::function<std::string&(AutomationParameter&)> mutableRead;
        std::function<AutomationParameter&(AutomationParameter&, const std::string&)> set;
    };
    // Whether the lambda's parameter is const decides which overload it calls. The reference
    // return types have to be spelled out, since a lambda otherwise returns a copy and
    // std::function would hand on a reference to a dead string.
    const std::vector<Accessor> accessors = {
        {"Name", [](const AutomationParameter& p) -> const std::string& { return p.Name(); },
         [](AutomationParameter& p) -> std::string& { return p.Name(); },
         [](AutomationParameter& p, const std::string& v) -> AutomationParameter& {
             return p.Name(v);
         }},
        {"ValueDataType",
         [](const AutomationParameter& p) -> const std::string& { return p.ValueDataType(); },
         [](AutomationParameter& p) -> std::string& { return p.ValueDataType(); },
         [](AutomationParameter& p, const std::string& v) -> AutomationParameter& {
             return p.ValueDataType(v);
         }},
        {"SimpleValue",
         [](const AutomationParameter& p) -> const std::string& { return p.SimpleValue(); },
         [](AutomationParameter& p) -> std::string& { return p.SimpleValue(); },
         [](AutomationParameter& p, const std::string& v) -> AutomationParameter& {
             return p.SimpleValue(v);
         }},
    };
    for (const Accessor& a : accessors) {
        SCOPED_TRACE(a.attribute);
        AutomationParameter parameter;
        // A const read of an absent attribute gives empty text and leaves the element without
        // attributes.
        EXPECT_EQ(a.read(parameter), "");
        EXPECT_TRUE(parameter.Attributes().empty());
        // The non-const read creates the attribute with an empty value, even if the result is
        // ignored.
        a.mutableRead(parameter);
        EXPECT_EQ(parameter.Attributes(), (DataSetElement::AttributeMap{{a.attribute, ""}}));
        EXPECT_EQ(&a.set(parameter, "v"), &parameter);
        // Appending through the returned reference edits the stored text directly: "v" becomes
        // "vw" with no setter involved.
        a.mutableRead(parameter) += "w";
        EXPECT_EQ(a.read(parameter), "vw");
        EXPECT_EQ(parameter.Attributes().size(), 1u);
    }
    const AutomationParameter made{"n", "t", "v"};
    // Three different letters pin the constructor's argument order: name, type, value.
    EXPECT_EQ(made.Name() + made.ValueDataType() + made.SimpleValue(), "ntv");
    EXPECT_FALSE(made.IsLabelAsRead());
}

}  // namespace
