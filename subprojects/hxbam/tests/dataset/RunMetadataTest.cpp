/*
 * Checks the run metadata kept below a dataset, from single elements to XML that is written and
 * read back. Access goes down a path: the dataset metadata reaches its CollectionMetadata through
 * a Collections child, and that reaches its parameters through an Automation child. Modifiable
 * calls create the missing levels, while read-only calls fall back to an empty element or throw.
 * CheckNamedChild and CheckPartNumber state the rules that children and kits share and are run for
 * one type after another. Elements from FromRawXml have plain children that the typed accessors do
 * not accept, whereas the documents loaded with ReadXml can be edited through them.
 */
#include "DataSetTesting.h"
#include "ErrorText.h"

#include <hxbam/dataset/ElementClasses.h>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

using namespace Helvix::BAM;
using Helvix::BAM::internal::DataSetElement;
using namespace Helvix::Testing;

namespace {

// Returns the labels in child order, prefixes included, so one comparison covers presence, order
// and the lack of extra children.
std::vector<std::string> MetadataChildLabels(const DataSetElement& element)
{
    std::vector<std::string> labels;
    for (const auto& child : element.Children())
        labels.push_back(child->QualifiedName());
    return labels;
}

TEST(RunMetadata, NewElements)
{
    // Fixes the clock so that the time-stamped name below can be compared as a whole.
    const FixedGeneratedValues fixed;
    const Collections collections;
    // The one attribute is xmlns: the element declares its namespace itself. Its schema is
    // therefore NONE, and it is written without a prefix.
    ASSERT_EQ(collections.Attributes().size(), 1u);
    EXPECT_EQ(collections.AttributeValue("xmlns"),
              NamespaceRegistry{}.Namespace(XsdType::COLLECTION_METADATA).Uri());
    EXPECT_EQ(collections.Xsd(), XsdType::NONE);
    // The document form sets xmlns as well, although the document forms of other elements, such as
    // CollectionMetadata, start without attributes.
    EXPECT_EQ(Collections{FromDocument{}}.AttributeValue("xmlns"),
              collections.AttributeValue("xmlns"));

    const CollectionMetadata metadata;
    std::vector<std::string> names;
    for (const auto& [name, value] : metadata.Attributes())
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"CreatedAt", "MetaType", "TimeStampedName",
                                               "UniqueId", "Version"}));
    EXPECT_EQ(metadata.MetaType(), "CollectionMetadata");
    EXPECT_EQ(metadata.TimeStampedName(), "collectionmetadata-261213_192851250");
    EXPECT_EQ(metadata.AssociatedText(), "");
    // The string goes into the associated text and not into an attribute or the meta type.
    EXPECT_EQ(CollectionMetadata{"abc"}.AssociatedText(), "abc");

    // The arguments are name, data type and value, in that order, and the value is passed as text
    // whatever its type.
    const AutomationParameter parameter{"MovieLength", "Double", "1800"};
    EXPECT_EQ(parameter.AttributeValue("Name"), "MovieLength");
    EXPECT_EQ(parameter.AttributeValue("ValueDataType"), "Double");
    EXPECT_EQ(parameter.AttributeValue("SimpleValue"), "1800");
    EXPECT_EQ(parameter.Xsd(), XsdType::BASE_DATA_MODEL);
}

TEST(RunMetadata, KitsAndConfiguration)
{
    CollectionMetadata metadata;
    const CollectionMetadata& view = metadata;
    EXPECT_FALSE(metadata.HasControlKit());
    // Reading a missing kit through the const reference gives an empty one, and the check that
    // follows shows that nothing was added.
    EXPECT_EQ(view.ControlKit().PartNumber(), "");
    EXPECT_FALSE(metadata.HasControlKit());
    // Called only for its effect: the modifiable accessor appends the missing kit.
    metadata.ControlKit();
    EXPECT_TRUE(metadata.HasControlKit());
    EXPECT_EQ(MetadataChildLabels(metadata), (std::vector<std::string>{"ControlKit"}));

    BindingKit kit;
    EXPECT_FALSE(kit.HasPartNumber());
    // HasPartNumber asks whether the attribute exists, not whether it holds text, so an inserted
    // empty part number already counts.
    kit.PartNumber();
    EXPECT_TRUE(kit.HasPartNumber());
    // The inner call returns a reference to the temporary kit, which lives until the end of the
    // statement, long enough for the setter to take over its content.
    metadata.BindingKit(BindingKit{}.PartNumber("101-789-500"));
    EXPECT_EQ(view.BindingKit().PartNumber(), "101-789-500");
    metadata.PPAConfig().Content("{}");
    EXPECT_EQ(view.PPAConfig().Content(), "{}");
    EXPECT_TRUE(metadata.HasPPAConfig());
    EXPECT_FALSE(metadata.HasTemplatePrepKit());
    EXPECT_FALSE(metadata.HasSequencingKitPlate());
}

TEST(RunMetadata, AutomationParametersThroughTheAutomation)
{
    CollectionMetadata metadata;
    EXPECT_FALSE(metadata.HasAutomationParameters());
    EXPECT_TRUE(metadata.Children().empty());
    // A single call creates two levels, first Automation and then the list inside it. Only
    // Automation shows up among the direct children.
    metadata.AutomationParameters().AppendChildCopy(AutomationParameter{"a", "String", "x"});
    EXPECT_EQ(MetadataChildLabels(metadata), (std::vector<std::string>{"Automation"}));
    EXPECT_EQ(MetadataChildLabels(std::as_const(metadata).Automation()),
              (std::vector<std::string>{"AutomationParameters"}));
    EXPECT_TRUE(metadata.HasAutomationParameters());
    std::vector<std::string> names;
    // Without as_const the loop would pick the modifiable overload, which may insert. The
    // read-only one shows what is really there.
    for (const auto& parameter : std::as_const(metadata).AutomationParameters())
        names.push_back(parameter.AttributeValue("Name"));
    EXPECT_EQ(names, (std::vector<std::string>{"a"}));
}

TEST(RunMetadata, AutomationParametersSetThroughTheAutomation)
{
    AutomationParameters parameters;
    parameters.MovieLength(30);
    CollectionMetadata metadata;
    // The setter returns the element it was called on, which allows calls to be chained.
    EXPECT_EQ(&metadata.AutomationParameters(parameters), &metadata);
    EXPECT_EQ(MetadataChildLabels(metadata), (std::vector<std::string>{"Automation"}));
    EXPECT_TRUE(metadata.HasAutomationParameters());
    EXPECT_EQ(std::as_const(metadata).AutomationParameters().MovieLength(), 30.0);
    // The stored list shares the parameters with the one it was set from.
    parameters.MovieLength(45.5);
    // Setting the value again changes the existing parameter in place, and both lists point to it,
    // so 30 becomes 45.5 on both sides. Code that needs independent lists cannot rely on the
    // setter to separate them.
    EXPECT_EQ(std::as_const(metadata).AutomationParameters().MovieLength(), 45.5);

    // An automation without a list has no parameters, and reading them adds none.
    CollectionMetadata bare;
    bare.Automation();
    EXPECT_FALSE(bare.HasAutomationParameters());
    // The fallback also works when only the lower of the two levels is missing.
    EXPECT_EQ(&std::as_const(bare).AutomationParameters(), &EmptyElement<AutomationParameters>());
    EXPECT_TRUE(std::as_const(bare).Automation().Children().empty());
}

TEST(RunMetadata, CollectionMetadataThroughTheDataSetMetadata)
{
    DataSetMetadata metadata{"1", "2"};
    const DataSetMetadata& view = metadata;
    // This read is strict: without a Collections child it throws, whereas a missing kit or
    // automation reads as empty.
    EXPECT_THROW(view.CollectionMetadata(), std::out_of_range);
    // Creates Collections, the CollectionMetadata inside it and the kit in one chain. Collections
    // is appended after the two counts, which puts it at index 2.
    metadata.CollectionMetadata().BindingKit();
    EXPECT_EQ(MetadataChildLabels(metadata),
              (std::vector<std::string>{"TotalLength", "NumRecords", "Collections"}));
    EXPECT_NO_THROW(view.CollectionMetadata());
    metadata.CollectionMetadata(CollectionMetadata{"carried"});
    EXPECT_EQ(view.CollectionMetadata().AssociatedText(), "carried");
    // Still one entry: the setter wrote into the CollectionMetadata that was already there and did
    // not append a second.
    EXPECT_EQ(metadata.Child<Collections>(2).Children().size(), 1u);
}

TEST(RunMetadata, FromRawXml)
{
    const CollectionMetadata metadata = CollectionMetadata::FromRawXml(
        "<hxmeta:CollectionMetadata Context=\"m1\" Status=\"Ready\">"
        "<Automation Name=\"w\"><AutomationParameters/></Automation>"
        "<BioSamplePointers><BioSamplePointer>x</BioSamplePointer></BioSamplePointers>"
        "<Name>x</Name><Mixed><Inner/>after</Mixed>"
        "</hxmeta:CollectionMetadata>");
    EXPECT_EQ(metadata.QualifiedName(), "hxmeta:CollectionMetadata");
    EXPECT_TRUE(metadata.IsLabelAsRead());
    EXPECT_EQ(metadata.Xsd(), XsdType::COLLECTION_METADATA);
    // Exactly the two attributes of the text: reading generates no identifier, time or meta type.
    EXPECT_EQ(metadata.Attributes().size(), 2u);
    EXPECT_EQ(metadata.AttributeValue("Context"), "m1");
    ASSERT_EQ(metadata.Children().size(), 4u);
    const auto& automation = metadata.Child<DataSetElement>(0);
    // Applied to a reference, typeid gives the class of the object itself, so this shows a plain
    // element and not an Automation.
    EXPECT_EQ(typeid(automation), typeid(DataSetElement));
    EXPECT_EQ(automation.Xsd(), XsdType::COLLECTION_METADATA);
    EXPECT_FALSE(automation.IsLabelAsRead());
    // The schema follows the label of each child and is not inherited: the list inside Automation
    // belongs to another schema than Automation does.
    EXPECT_EQ(automation.Child<DataSetElement>(0).Xsd(), XsdType::BASE_DATA_MODEL);
    EXPECT_EQ(metadata.Child<DataSetElement>(1).Xsd(), XsdType::SAMPLE_INFO);
    EXPECT_EQ(metadata.Child<DataSetElement>(2).Text(), "x");
    // Mixed starts with an element, so the text after it does not become the text of Mixed.
    EXPECT_EQ(metadata.Child<DataSetElement>(3).Text(), "");

    // Its children are plain: the typed reads fall back, the others refuse.
    EXPECT_EQ(&metadata.Automation(), &EmptyElement<Automation>());
    // The parsed element is const and would only offer the read-only accessor, so a modifiable
    // copy is needed to reach the one that refuses.
    CollectionMetadata copy{metadata};
    EXPECT_EQ(ErrorText([&] { copy.Automation(); }),
              "[hxbam] dataset element ERROR: unexpected child at index 0 in element: "
              "hxmeta:CollectionMetadata\n  child: Automation");
}

// What the XML library's default reading gives below the document element.
TEST(RunMetadata, FromRawXmlTextAndAttributes)
{
    // One input and its expected result, flattened into strings. An empty attributes or
    // childLabels means that there are none.
    struct Case
    {
        // Names the case in the failure message.
        std::string what;
        std::string xml;
        std::string label;        // of the result
        std::string attributes;   // of the result, name=value;
        std::string childLabels;  // label=text|, of the children
    };
    // Two cases worth tracing: in a\r\nb\rc both the pair and the lone carriage return turn into
    // one line feed, giving a\nb\nc. In the last case the explicit length of 12 keeps the NUL and
    // the 7 characters after it in the string, which a plain literal would cut at 4.
    const std::vector<Case> cases = {
        {"a child holding text", "<C><Name>x</Name></C>", "C", "", "Name=x|"},
        {"character data sections", "<C><Name><![CDATA[a<b]]></Name></C>", "C", "", "Name=a<b|"},
        {"escapes", "<C><Name>&lt;&amp;&#65;</Name></C>", "C", "", "Name=<&A|"},
        {"line ends normalised", "<C><Name>a\r\nb\rc</Name></C>", "C", "", "Name=a\nb\nc|"},
        {"only the first text node", "<C><Name>a<i/>b</Name></C>", "C", "", "Name=a|"},
        {"an element first", "<C><Name><i/>b</Name></C>", "C", "", "Name=|"},
        {"comments are no nodes", "<C><Name><!--c-->x</Name></C>", "C", "", "Name=x|"},
        {"text between children is dropped", "<C>t<Name/>u</C>", "C", "", "Name=|"},
        {"attribute white space becomes spaces", "<C A=\"a\tb\nc\"/>", "C", "A=a b c;", ""},
        {"a repeated attribute keeps the last value", "<C A=\"1\" B=\"b\" A=\"2\"/>", "C",
         "A=2;B=b;", ""},
        {"the declaration and a prefix", "<?xml version=\"1.0\"?><m:C xmlns:m=\"urn:m\"/>", "m:C",
         "xmlns:m=urn:m;", ""},
        {"text after a NUL is not read", std::string{"<C/>\0<broken", 12}, "C", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CollectionMetadata metadata = CollectionMetadata::FromRawXml(c.xml);
        EXPECT_EQ(metadata.QualifiedName(), c.label);
        // Text that stands directly in the document element is dropped, so this holds for every
        // case.
        EXPECT_EQ(metadata.Text(), "");
        std::string attributes;
        // Attributes come in name order, which is why A=2 stands before B=b in the case with the
        // repeated attribute.
        for (const auto& [name, value] : metadata.Attributes())
            attributes += name + "=" + value + ";";
        EXPECT_EQ(attributes, c.attributes);
        std::string children;
        for (const auto& child : metadata.Children())
            children += child->QualifiedName() + "=" + child->Text() + "|";
        EXPECT_EQ(children, c.childLabels);
    }
}

TEST(RunMetadata, FromRawXmlFailures)
{
    // The code follows the colon without a space, so the number is appended directly.
    const std::string message =
        "[hxbam] dataset ERROR: could not create CollectionMetadata from raw XML, error code:";
    // Takes the number from the library's own enumeration so that the expected text does not
    // hard-code it.
    const auto code = [&](pugi::xml_parse_status status) {
        return message + std::to_string(static_cast<int>(status));
    };
    // Missing end tags count as a mismatch, while input without any element, whether empty or just
    // text, lacks a document element. The last text begins with a NUL, which ends the reading
    // before the element behind it.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<CollectionMetadata><Open>", code(pugi::status_end_element_mismatch)},
        {"", code(pugi::status_no_document_element)},
        {"just text", code(pugi::status_no_document_element)},
        {"<CollectionMetadata><Name>x</Name>", code(pugi::status_end_element_mismatch)},
        {"<CollectionMetadata><!-- open", code(pugi::status_bad_comment)},
        {std::string{"\0<A/>", 5}, code(pugi::status_no_document_element)},
    };
    for (const auto& [text, error] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ErrorText([&] { CollectionMetadata::FromRawXml(text); }), error);
    }
    std::string deep;
    // Builds well-formed XML of 300 nested elements. It parses as XML but passes the limit of 256
    // levels, so the message speaks of depth and carries no error code.
    for (int i = 0; i < 300; ++i)
        deep += "<a>";
    for (int i = 0; i < 300; ++i)
        deep += "</a>";
    EXPECT_EQ(ErrorText([&] { CollectionMetadata::FromRawXml(deep); }),
              "[hxbam] dataset ERROR: could not create CollectionMetadata from raw XML, elements "
              "nested deeper than 256 levels");
}

// One named child of a run-metadata element through its four forms.
template <typename Owner, typename T>
void CheckNamedChild(const std::string& label, const T& (Owner::*read)() const, T& (Owner::*get)(),
                     Owner& (Owner::*set)(const T&), bool (Owner::*has)() const)
{
    // Many types go through the same checks, so the label tells which one failed.
    SCOPED_TRACE(label);
    Owner owner;
    const Owner& view = owner;
    EXPECT_FALSE((owner.*has)());
    // The read gives the shared empty element, and the two checks after it make sure that the
    // owner is still untouched.
    EXPECT_EQ(&(view.*read)(), &EmptyElement<T>());
    EXPECT_FALSE((owner.*has)());
    EXPECT_TRUE(owner.Children().empty());

    T& child = (owner.*get)();
    EXPECT_TRUE((owner.*has)());
    // Guards the access to the first child below. In a helper the assertion returns only from the
    // helper, so the calling test goes on with the next type.
    ASSERT_EQ(MetadataChildLabels(owner), (std::vector<std::string>{label}));
    // The label alone would not show it: the new child must really be of the typed class, or later
    // typed access would fail.
    EXPECT_EQ(typeid(*owner.Children()[0]), typeid(T));
    EXPECT_EQ(&child, owner.Children()[0].get());
    // A second call has to find the child of the first one. If it appended again, the count
    // checked below would be 2.
    EXPECT_EQ(&(owner.*get)(), &child);
    EXPECT_EQ(&(view.*read)(), &child);
    EXPECT_EQ(owner.Children().size(), 1u);

    // The setter keeps the child object and gives it the other's content.
    T other;
    // Any attribute would do. It only marks the content so that it can be recognised after the
    // setter.
    other.SetAttributeValue("Mark", "m");
    EXPECT_EQ(&(owner.*set)(other), &owner);
    EXPECT_EQ(owner.Children().size(), 1u);
    // Read through the reference taken before the setter ran, which works because the child object
    // was kept and only its content changed.
    EXPECT_EQ(child.AttributeValue("Mark"), "m");
    // Reads of a missing child of this type share this one element, so a mark left on it would
    // show up in unrelated owners.
    EXPECT_TRUE(EmptyElement<T>().Attributes().empty());

    // Without a child, the setter appends it.
    Owner fresh;
    (fresh.*set)(other);
    EXPECT_EQ(MetadataChildLabels(fresh), (std::vector<std::string>{label}));
    EXPECT_EQ(fresh.Children()[0]->AttributeValue("Mark"), "m");
}

TEST(RunMetadata, NamedChildAccessors)
{
    using CM = CollectionMetadata;
    // The accessors that read, create and set share one name. Naming both template arguments fixes
    // the parameter types, and these select the matching overload for each pointer.
    CheckNamedChild<CM, Automation>("Automation", &CM::Automation, &CM::Automation, &CM::Automation,
                                    &CM::HasAutomation);
    CheckNamedChild<CM, BindingKit>("BindingKit", &CM::BindingKit, &CM::BindingKit, &CM::BindingKit,
                                    &CM::HasBindingKit);
    CheckNamedChild<CM, ControlKit>("ControlKit", &CM::ControlKit, &CM::ControlKit, &CM::ControlKit,
                                    &CM::HasControlKit);
    CheckNamedChild<CM, PPAConfig>("PPAConfig", &CM::PPAConfig, &CM::PPAConfig, &CM::PPAConfig,
                                   &CM::HasPPAConfig);
    CheckNamedChild<CM, SequencingKitPlate>("SequencingKitPlate", &CM::SequencingKitPlate,
                                            &CM::SequencingKitPlate, &CM::SequencingKitPlate,
                                            &CM::HasSequencingKitPlate);
    CheckNamedChild<CM, TemplatePrepKit>("TemplatePrepKit", &CM::TemplatePrepKit,
                                         &CM::TemplatePrepKit, &CM::TemplatePrepKit,
                                         &CM::HasTemplatePrepKit);
    // Here the owner is Automation. CollectionMetadata has accessors of the same name, but they
    // would fail this check because the child they append to it is an Automation.
    CheckNamedChild<Automation, AutomationParameters>(
        "AutomationParameters", &Automation::AutomationParameters,
        &Automation::AutomationParameters, &Automation::AutomationParameters,
        &Automation::HasAutomationParameters);
}

// Takes a kit from having no part number through a read that adds nothing, a modifiable read that
// adds an empty one, a setter and a change in place. The kit type must be default-constructible.
template <typename Kit>
void CheckPartNumber(const std::string& label)
{
    SCOPED_TRACE(label);
    Kit kit;
    EXPECT_EQ(kit.QualifiedName(), label);
    EXPECT_EQ(kit.Xsd(), XsdType::COLLECTION_METADATA);
    EXPECT_FALSE(kit.HasPartNumber());
    EXPECT_EQ(std::as_const(kit).PartNumber(), "");
    EXPECT_FALSE(kit.HasPartNumber());
    // The same call as on the const view gives the same empty text, but this one inserts the
    // attribute, as the next check shows.
    EXPECT_EQ(kit.PartNumber(), "");
    EXPECT_TRUE(kit.HasPartNumber());
    Kit& same = kit.PartNumber("100-200-300");
    EXPECT_EQ(&same, &kit);
    // The modifiable form refers to the stored text itself, so appending to it turns 100-200-300
    // into 100-200-300-1 without calling the setter.
    kit.PartNumber() += "-1";
    EXPECT_EQ(std::as_const(kit).PartNumber(), "100-200-300-1");
    // However often the part number is changed, it stays one attribute.
    EXPECT_EQ(kit.Attributes().size(), 1u);
}

TEST(RunMetadata, KitPartNumbers)
{
    CheckPartNumber<BindingKit>("BindingKit");
    CheckPartNumber<ControlKit>("ControlKit");
    CheckPartNumber<SequencingKitPlate>("SequencingKitPlate");
    CheckPartNumber<TemplatePrepKit>("TemplatePrepKit");
}

// What run metadata looks like once written, checked with xmllint.
class RunMetadataWritten : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running, so a machine without the tool
        // reports the tests as skipped and not as failed.
        if (!HaveXmllint()) GTEST_SKIP() << "xmllint is not installed";
    }
};

// Matching by local-name() ignores prefix and namespace, so it finds parameters from the fixture
// as well as those written with a prefix.
const std::string ParameterPath = "//*[local-name()=\"AutomationParameter\"]";

TEST_F(RunMetadataWritten, EditedRunMetadataIsWrittenAndReadBack)
{
    const auto dataset = ReadXml(Fixture("subreadset.xml"));
    // The two references point into the loaded dataset, so the edits below reach it without being
    // set back. They stay valid only as long as the dataset lives.
    CollectionMetadata& collection = dataset->Metadata().CollectionMetadata();
    AutomationParameters& parameters = collection.AutomationParameters();
    // Finding the value of the fixture shows that the modifiable accessor reached the list that
    // was read and did not start a new one.
    EXPECT_EQ(parameters.MovieLength(), 1800.0);
    EXPECT_EQ(parameters.Exposure(), 0.01);
    // The method name contains characters that XML must escape, which tests the writing and the
    // reading together.
    parameters.MovieLength(45.5).InsertSize(-1).ExtendFirst(true).HQRFMethod("a&b <c>");
    collection.BindingKit().PartNumber("101-820-500");
    collection.TemplatePrepKit(TemplatePrepKit{}.PartNumber("101-000-100"));
    // Inserts an empty part number, which has to come back as present but empty and not vanish.
    collection.SequencingKitPlate().PartNumber();
    collection.PPAConfig().Content("{\"c\": \"&\"}");

    const std::string written = WriteXml(*dataset);
    // With --noout the tool prints nothing unless it has something to complain about, so empty
    // output means well-formed XML.
    EXPECT_EQ(Xmllint("--noout", written), "");
    // MovieLength and Exposure from the fixture and the three parameters added above. A sixth
    // would mean that setting MovieLength appended a parameter instead of changing the old one.
    EXPECT_EQ(XPath(written, "count(" + ParameterPath + ")"), "5");
    // Floating-point values are written with six decimals, so 45.5 becomes 45.500000.
    EXPECT_EQ(XPath(written, "string(" + ParameterPath + "[@Name=\"MovieLength\"]/@SimpleValue)"),
              "45.500000");
    // Parameters added in code carry their own schema's prefix.
    const std::string added = ParameterPath + "[@Name=\"InsertSize\"]";
    EXPECT_EQ(XPath(written, "name(" + added + ")"), "hxbase:AutomationParameter");
    EXPECT_EQ(XPath(written, "namespace-uri(" + added + ")"),
              NamespaceRegistry{}.Namespace(XsdType::BASE_DATA_MODEL).Uri());
    // Fixes the exact form: prefix, attributes in name order, and Int32 as the type of a whole
    // number.
    EXPECT_NE(written.find("<hxbase:AutomationParameter Name=\"InsertSize\" SimpleValue=\"-1\" "
                           "ValueDataType=\"Int32\" />"),
              std::string::npos)
        << written;
    EXPECT_EQ(XPath(written, "namespace-uri(//*[local-name()=\"TemplatePrepKit\"])"),
              NamespaceRegistry{}.Namespace(XsdType::COLLECTION_METADATA).Uri());

    const auto again = ReadXml(written);
    // Reads through a const view so that a lost element cannot be hidden by an accessor that would
    // create it.
    const CollectionMetadata& read = std::as_const(*again).Metadata().CollectionMetadata();
    const AutomationParameters& readParameters = read.AutomationParameters();
    EXPECT_EQ(readParameters.MovieLength(), 45.5);
    EXPECT_EQ(readParameters.Exposure(), 0.01);
    EXPECT_EQ(readParameters.InsertSize(), -1);
    EXPECT_TRUE(readParameters.ExtendFirst());
    EXPECT_EQ(readParameters.HQRFMethod(), "a&b <c>");
    // Never set, so it must not appear just because its neighbours were written.
    EXPECT_FALSE(readParameters.HasSNRCut());
    EXPECT_EQ(read.BindingKit().PartNumber(), "101-820-500");
    EXPECT_EQ(read.TemplatePrepKit().PartNumber(), "101-000-100");
    EXPECT_TRUE(read.SequencingKitPlate().HasPartNumber());
    EXPECT_EQ(read.SequencingKitPlate().PartNumber(), "");
    EXPECT_EQ(read.PPAConfig().Content(), "{\"c\": \"&\"}");
    // Not touched by the edits above, so this value has to pass from the fixture through both
    // documents.
    EXPECT_EQ(read.ControlKit().LeftAdaptorSequence(), "ATCTCTCTC");
    // Nothing moves on a second round.
    EXPECT_EQ(WriteXml(*again), written);
}

TEST_F(RunMetadataWritten, RunMetadataBuiltInCode)
{
    const FixedGeneratedValues fixed;
    SubreadSet dataset;
    // The associated text lives only in the object. The checks below find it in memory, then not
    // in the written XML, and finally empty after reading.
    CollectionMetadata collection{"kept in memory only"};
    // The whole number 30 is given to a parameter of type Double, so it is written as 30.000000
    // further down.
    collection.AutomationParameters().MovieLength(30).CollectionNumber(2);
    collection.ControlKit().LeftAdapter("AC").RightPrimerSequence("GG");
    dataset.Metadata().CollectionMetadata(collection);
    EXPECT_EQ(std::as_const(dataset).Metadata().CollectionMetadata().AssociatedText(),
              "kept in memory only");

    const std::string written = WriteXml(dataset);
    EXPECT_EQ(Xmllint("--noout", written), "");
    EXPECT_EQ(written.find("kept in memory"), std::string::npos);
    // name() includes a prefix if there is one. The bare name together with the right namespace
    // shows that xmlns on the element makes it the default namespace, while the parameters inside
    // still use their own prefix.
    EXPECT_EQ(XPath(written, "name(//*[local-name()=\"Collections\"])"), "Collections");
    EXPECT_EQ(XPath(written, "namespace-uri(//*[local-name()=\"Collections\"])"),
              NamespaceRegistry{}.Namespace(XsdType::COLLECTION_METADATA).Uri());
    EXPECT_EQ(XPath(written, "name(" + ParameterPath + ")"), "hxbase:AutomationParameter");
    EXPECT_NE(written.find("<hxbase:AutomationParameter Name=\"MovieLength\" "
                           "SimpleValue=\"30.000000\" ValueDataType=\"Double\" />"),
              std::string::npos)
        << written;

    const auto again = ReadXml(written);
    const DataSetMetadata& metadata = std::as_const(*again).Metadata();
    // The declaration comes back as an ordinary attribute. The child is looked up by label, so the
    // check does not depend on its position.
    EXPECT_EQ(
        metadata.Child<Collections>(metadata.FindChildIndex("Collections")).AttributeValue("xmlns"),
        NamespaceRegistry{}.Namespace(XsdType::COLLECTION_METADATA).Uri());
    const CollectionMetadata& read = metadata.CollectionMetadata();
    EXPECT_EQ(read.AssociatedText(), "");
    // The meta type is an attribute, so unlike the associated text it survives the trip.
    EXPECT_EQ(read.MetaType(), "CollectionMetadata");
    EXPECT_EQ(read.AutomationParameters().MovieLength(), 30.0);
    EXPECT_EQ(read.AutomationParameters().CollectionNumber(), 2);
    EXPECT_EQ(read.ControlKit().LeftAdapter(), "AC");
    EXPECT_EQ(read.ControlKit().RightPrimerSequence(), "GG");
}

}  // namespace
