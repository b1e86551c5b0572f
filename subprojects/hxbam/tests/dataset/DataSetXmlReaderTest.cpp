/*
 * Checks how the reader turns XML text into a tree of typed elements, what it keeps of the source,
 * and the exact text of its errors. Documents come from fixture files or short strings and go
 * through ReadXml, or straight through FromStream where the stream itself is at fault. The tests
 * then compare element classes, labels, attributes, text and the namespace registry filled from
 * the root. The last tests cover refused input, including the nesting limit of 256 levels.
 */
#include "DataSetTesting.h"
#include "ErrorText.h"

#include <hxbam/dataset/DataSetXmlReader.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

using namespace Helvix::BAM;
using Helvix::BAM::internal::DataSetElement;
using namespace Helvix::Testing;

namespace {

// Builds a document whose depth counts the root: 3 gives SubreadSet, Level, Level. A depth of 1 or
// less gives the root alone.
std::string Nested(int depth)
{
    std::string text = "<SubreadSet>";
    for (int i = 1; i < depth; ++i)
        text += "<Level>";
    for (int i = 1; i < depth; ++i)
        text += "</Level>";
    return text + "</SubreadSet>";
}

TEST(DataSetXmlReader, ReferenceSetIntoTypedTree)
{
    const auto dataset = ReadXml(Fixture("referenceset.xml"));
    // ClassOf yields the dynamic class, which the unique_ptr to DataSetBase hides. The test stops
    // here on a mismatch, since what follows relies on a reference set.
    ASSERT_EQ(ClassOf(*dataset), typeid(ReferenceSet));
    EXPECT_EQ(dataset->QualifiedName(), "hxds:ReferenceSet");
    EXPECT_TRUE(dataset->IsLabelAsRead());
    EXPECT_EQ(dataset->Name(), "chr22 slice");
    EXPECT_EQ(dataset->Text(), "");
    // Set by the callers that know where the document came from.
    EXPECT_FALSE(dataset->IsFromXml());

    // Through a const reference just the const members can be called, so these checks read the
    // tree without altering it.
    const DataSetBase& view = *dataset;
    const auto& resources = view.ExternalResources();
    // Guards the access to child 0 below.
    ASSERT_EQ(resources.Children().size(), 1u);
    const ExternalResource& fasta = resources.Child<ExternalResource>(0);
    EXPECT_EQ(fasta.QualifiedName(), "hxbase:ExternalResource");
    EXPECT_EQ(fasta.MetaType(), "Helvix.ReferenceFile.ReferenceFastaFile");
    EXPECT_EQ(fasta.ResourceId(), "genome.fa");
    EXPECT_EQ(fasta.FileIndices()[0].ResourceId(), "genome.fa.fai");

    // Joining type and id in one string checks both fields and the order of the resources in a
    // single comparison.
    std::vector<std::string> supplemental;
    for (const auto& resource : view.SupplementalResources())
        supplemental.push_back(resource.MetaType() + " " + resource.ResourceId());
    EXPECT_EQ(supplemental,
              (std::vector<std::string>{"Helvix.ReferenceFile.AnnotationGtfFile ./annotation.gtf",
                                        "Helvix.ReferenceFile.CagePeakBedFile /data/peaks.bed"}));
    // The counts come back as text, just as the document holds them.
    EXPECT_EQ(view.Metadata().TotalLength(), "5000");
    EXPECT_EQ(view.Metadata().NumRecords(), "2");
    EXPECT_EQ(view.Metadata().NamedChildText("Organism"), "Homo sapiens");
}

TEST(DataSetXmlReader, SubreadSetWithRunMetadata)
{
    const auto dataset = ReadXml(Fixture("subreadset.xml"));
    ASSERT_EQ(ClassOf(*dataset), typeid(SubreadSet));
    const DataSetBase& view = *dataset;
    const CollectionMetadata& collection = view.Metadata().CollectionMetadata();
    EXPECT_EQ(collection.AttributeValue("Context"), "m000001");
    // No generated attribute is added to what the document has.
    EXPECT_EQ(collection.CreatedAt(), "");
    EXPECT_EQ(collection.BindingKit().PartNumber(), "101-789-500");
    EXPECT_EQ(collection.ControlKit().NamedChildText("LeftAdaptorSequence"), "ATCTCTCTC");
    // The content is returned unescaped, with its quotes and angle brackets as plain characters.
    EXPECT_EQ(collection.PPAConfig().Content(), "{\"a\": 1, \"b\": \"<x>\"}");
    EXPECT_TRUE(collection.HasAutomationParameters());
    std::vector<std::string> parameters;
    for (const auto& parameter : collection.AutomationParameters()) {
        EXPECT_EQ(parameter.QualifiedName(), "hxmeta:AutomationParameter");
        parameters.push_back(parameter.AttributeValue("Name") + "=" +
                             parameter.AttributeValue("SimpleValue"));
    }
    EXPECT_EQ(parameters, (std::vector<std::string>{"MovieLength=1800", "Exposure=0.01"}));

    // Child takes the position among the children and the class expected there, so this also fixes
    // Collections as the third child of the metadata.
    const auto& collections = view.Metadata().Child<Collections>(2);
    // A default namespace declared on an element below the root stays a plain attribute; it gives
    // the element no schema, although its URI is a known one.
    EXPECT_EQ(collections.Xsd(), XsdType::NONE);
    EXPECT_EQ(collections.AttributeValue("xmlns"),
              NamespaceRegistry{}.Namespace(XsdType::COLLECTION_METADATA).Uri());
    // The position is looked up by label first, because Child works by index.
    const auto& sample = collection.Child<DataSetElement>(collection.FindChildIndex("WellSample"));
    EXPECT_EQ(ClassOf(sample.Child<DataSetElement>(1)), typeid(BioSamples));
}

TEST(DataSetXmlReader, GenericElementsAndTheirText)
{
    const auto dataset = ReadXml(Fixture("generic.xml"));
    // The label DataSet gives the base class itself, not one of the derived sets.
    ASSERT_EQ(ClassOf(*dataset), typeid(DataSetBase));
    ASSERT_EQ(dataset->Children().size(), 3u);
    const auto& note = dataset->Child<DataSetElement>(0);
    // Elements with an unknown label become plain DataSetElement nodes and keep label, text and
    // attributes.
    EXPECT_EQ(typeid(note), typeid(DataSetElement));
    EXPECT_EQ(note.QualifiedName(), "ext:Note");
    EXPECT_EQ(note.Xsd(), XsdType::NONE);
    EXPECT_TRUE(note.IsLabelAsRead());
    EXPECT_EQ(note.Text(), "  kept with its spaces  ");
    EXPECT_EQ(note.AttributeValue("lang"), "en");

    const auto& metadata = dataset->Child<DataSetMetadata>(1);
    std::vector<std::string> labels;
    for (const auto& child : metadata.Children())
        labels.push_back(child->QualifiedName() + "[" + child->Text() + "]");
    // Only the first piece of mixed text; CDATA as text; no node for the
    // processing instruction.
    EXPECT_EQ(labels, (std::vector<std::string>{"Unknown[first]",
                                                "Script[if (a < b) { c = \"d\"; }]", "Empty[]"}));
    EXPECT_EQ(metadata.Child<DataSetElement>(0).AttributeValue("Kind"), "x");
    // The child element inside the mixed text is kept, although the text after the first piece is
    // not.
    EXPECT_EQ(metadata.Child<DataSetElement>(0).Children().size(), 1u);

    const auto& extensions = dataset->Child<Extensions>(2);
    EXPECT_EQ(extensions[0].Text(), "value");
    // Indexing ends in std::bad_cast here, unlike iteration over a list, which names the
    // unexpected child in an error text.
    EXPECT_THROW(extensions[1], std::bad_cast);
}

TEST(DataSetXmlReader, RootDeclarationsFillTheRegistry)
{
    const auto dataset = ReadXml(Fixture("odd-namespaces.xml"));
    const NamespaceRegistry& registry = dataset->Namespaces();
    // Known URIs are matched whatever prefix the document picks, and the registry takes over that
    // prefix: "ds" for the datasets schema in this fixture.
    EXPECT_EQ(registry.Namespace(XsdType::DATASETS).Prefix(), "ds");
    EXPECT_EQ(registry.Namespace(XsdType::BASE_DATA_MODEL).Prefix(), "b");
    // Unknown URIs bind nothing: the entry without schema keeps its empty
    // prefix, and the default stays.
    EXPECT_EQ(registry.Namespace(XsdType::NONE).Prefix(), "");
    EXPECT_EQ(registry.Namespace(XsdType::NONE).Uri(), "");
    EXPECT_EQ(registry.DefaultXsd(), XsdType::DATASETS);
    // Every declaration is kept as an attribute.
    EXPECT_EQ(dataset->AttributeValue("xmlns:other"), "urn:example:other");
    EXPECT_EQ(dataset->AttributeValue("xmlns:xsi"), XmlSchemaInstanceUri);
    EXPECT_EQ(dataset->AttributeValue("xmlns"), "urn:example:default");

    // Two default declarations with known URIs, first DATA_MODEL and then SAMPLE_INFO. Unlike the
    // unknown default above, they do change the registry's default.
    const auto withDefault =
        ReadXml("<SubreadSet xmlns=\"" + registry.Namespace(XsdType::DATA_MODEL).Uri() +
                "\" xmlns:=\"" + registry.Namespace(XsdType::SAMPLE_INFO).Uri() + "\"/>");
    // "xmlns:" counts as "xmlns"; the later one wins.
    EXPECT_EQ(withDefault->Namespaces().DefaultXsd(), XsdType::SAMPLE_INFO);
}

// The local name picks the class. The prefix plays no part, even when it is bound to an unknown
// URI as "x" is here.
TEST(DataSetXmlReader, RootLabels)
{
    EXPECT_EQ(ClassOf(*ReadXml("<ReferenceSet/>")), typeid(ReferenceSet));
    EXPECT_EQ(ClassOf(*ReadXml("<x:TranscriptAlignmentSet xmlns:x=\"urn:x\"/>")),
              typeid(TranscriptAlignmentSet));
    EXPECT_EQ(ReadXml("<DataSet/>")->QualifiedName(), "DataSet");
}

TEST(DataSetXmlReader, ChildOfAnotherClassInAListIsAnError)
{
    // Reading succeeds with the foreign child in place; the error comes later, when the list is
    // walked as ExternalResource elements.
    const auto dataset = ReadXml(
        "<ReferenceSet><ExternalResources><Foo/></ExternalResources>"
        "</ReferenceSet>");
    const DataSetBase& view = *dataset;
    EXPECT_EQ(ErrorText([&] {
                  for (const auto& resource : view.ExternalResources())
                      (void)resource.ResourceId();
              }),
              "[hxbam] dataset element ERROR: unexpected child at index 0 in element: "
              "ExternalResources\n  child: Foo");
}

TEST(DataSetXmlReader, ErrorTexts)
{
    // Each case pairs a document with its complete error text. The label errors leave out the
    // prefix, so "hx:Unheard" is reported as "Unheard". Nested(257) is the smallest depth refused.
    const std::string reader = "[hxbam] XML reader ERROR: ";
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", reader + "could not read XML document\n  reason: No document element found"},
        {"<SubreadSet>", reader + "could not read XML document\n  reason: Start-end tags mismatch"},
        {"<SubreadSet><a></b></SubreadSet>",
         reader + "could not read XML document\n  reason: Start-end tags mismatch"},
        {"<DataSets/>", reader + "unknown data set label: DataSets"},
        {"<hx:Unheard/>", reader + "unknown data set label: Unheard"},
        {"<ExternalResource/>", reader + "unknown data set label: ExternalResource"},
        {"<SubreadSet xmlns:a:b=\"u\"/>", reader + "malformed xmlns attribute: xmlns:a:b"},
        {Nested(257), reader + "elements nested deeper than 256 levels\n  element: Level"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorText([&] { ReadXml(c.first); }), c.second) << c.first;
    // The other side of the limit: exactly 256 levels, root included, are accepted.
    EXPECT_NO_THROW(ReadXml(Nested(256)));
}

TEST(DataSetXmlReader, VeryDeepDocumentEndsInAnError)
{
    // Deep enough to overflow the stack of a reader without a bound.
    EXPECT_EQ(ErrorText([&] { ReadXml(Nested(200'000)); }),
              "[hxbam] XML reader ERROR: elements nested deeper than 256 levels\n  element: Level");
}

TEST(DataSetXmlReader, UnreadableStream)
{
    // Opening a path that does not exist throws nothing by default; it leaves the stream in a
    // failed state. The reader has to report that as a read error, apart from the "No document
    // element found" of an empty document.
    std::ifstream missing{"/nonexistent/dataset.xml"};
    EXPECT_EQ(ErrorText([&] { DataSetXmlReader::FromStream(missing); }),
              "[hxbam] XML reader ERROR: could not read XML document\n  reason: Error reading "
              "from file/stream");
}

}  // namespace
