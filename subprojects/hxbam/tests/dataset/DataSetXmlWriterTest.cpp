/*
 * Checks the XML the writer produces from datasets read from text and from ones built in code:
 * attribute and element order, prefixes and their declarations, resource paths, and the refusal of
 * content XML cannot hold. Most tests write a dataset with WriteXml and let xmllint check the
 * result or answer XPath queries on it, so they are skipped where it is not installed. Where
 * generated attributes matter, a FixedGeneratedValues object is created before the dataset and
 * outlives the writing, which keeps times and identifiers the same from run to run.
 */
#include "DataSetTesting.h"
#include "ErrorText.h"

#include <hxbam/dataset/DataSetXmlWriter.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace Helvix::BAM;
using Helvix::BAM::internal::DataSetElement;
using namespace Helvix::Testing;

namespace {

// Taken from a fresh registry, so that expected texts follow the URI the library itself uses.
const std::string DataSetsUri = NamespaceRegistry{}.Namespace(XsdType::DATASETS).Uri();

// Documents used for the read, write, read again check.
const std::vector<std::string> Fixtures{"referenceset.xml", "alignmentset.xml", "subreadset.xml",
                                        "generic.xml", "odd-namespaces.xml"};

// The local names of the elements the XPath selects, one a line.
std::string LocalNames(const std::string& document, const std::string& path)
{
    std::string names;
    // When xmllint fails, its complaint arrives here in place of a number and std::stoi throws,
    // which fails the test. The path must not contain a single quote, because the expression is
    // passed to the shell within single quotes.
    const int count = std::stoi(XPath(document, "count(" + path + ")"));
    // XPath counts from 1. The parentheses around the path make the index apply to the whole
    // selection; without them it would apply to the last step, once for each parent.
    for (int i = 1; i <= count; ++i)
        names += XPath(document, "local-name((" + path + ")[" + std::to_string(i) + "])") + '\n';
    return names;
}

class DataSetXmlWriterTest : public ::testing::Test
{
protected:
    // A skip raised in SetUp also keeps the test body from running.
    void SetUp() override
    {
        if (!HaveXmllint()) GTEST_SKIP() << "xmllint is not installed";
    }
};

TEST_F(DataSetXmlWriterTest, NewSubreadSet)
{
    // Declared first, so that the dataset and its resource draw their values from the fixed
    // source.
    const FixedGeneratedValues fixed;
    SubreadSet dataset;
    dataset.SetPath("/data/run");
    dataset.Name("run").Tags("a b");
    // A relative id, which path mode 0 below resolves against the path set above to
    // "/data/run/movie.subreads.bam".
    dataset.ExternalResources().Add(
        ExternalResource{"Helvix.SubreadFile.SubreadBamFile", "movie.subreads.bam"});
    const std::string written = WriteXml(dataset, 0);
    // Lacks its last digit, which the expected text adds: 1 for the root and 2 for the resource,
    // in the order the identifiers are handed out.
    const std::string ids = "UniqueId=\"00000000-0000-4000-8000-00000000000";
    const std::string stamp = "CreatedAt=\"2026-12-13T19:28:51.250Z\" MetaType=\"Helvix.";
    // Compares the whole document byte for byte, including tabs and line ends. Attributes are in
    // name order, followed on the root by the declarations of the prefixes in use. The time
    // 19:28:51.250 appears in TimeStampedName as 192851250.
    EXPECT_EQ(written,
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<hxds:SubreadSet " +
                  stamp +
                  "DataSet.SubreadSet\" Name=\"run\" Tags=\"a b\" "
                  "TimeStampedName=\"helvix_dataset_subreadset-261213_192851250\" " +
                  ids + "1\" Version=\"3.0.1\" xmlns=\"" + DataSetsUri +
                  "\" "
                  "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                  "xsi:schemaLocation=\"" +
                  DataSetsUri +
                  "\" "
                  "xmlns:hxbase=\"" +
                  NamespaceRegistry{}.Namespace(XsdType::BASE_DATA_MODEL).Uri() +
                  "\" xmlns:hxds=\"" + DataSetsUri +
                  "\">\n"
                  "\t<hxbase:ExternalResources>\n"
                  "\t\t<hxbase:ExternalResource " +
                  stamp +
                  "SubreadFile.SubreadBamFile\" "
                  "ResourceId=\"/data/run/movie.subreads.bam\" "
                  "TimeStampedName=\"helvix_subreadfile_subreadbamfile-261213_192851250\" " +
                  ids +
                  "2\" Version=\"3.0.1\" />\n"
                  "\t</hxbase:ExternalResources>\n"
                  "</hxds:SubreadSet>\n");
    EXPECT_EQ(Xmllint("--noout", written), "");
}

TEST_F(DataSetXmlWriterTest, TimeStampsOfTheInstalledClockAgreeWithDate)
{
    const FixedGeneratedValues fixed;
    const ReferenceSet dataset;
    const std::string written = WriteXml(dataset);
    const std::string createdAt = XPath(written, "string(/*/@CreatedAt)");
    // The date command serves as a second opinion on the calendar arithmetic. It is given whole
    // seconds, so the fraction is added by hand below.
    const std::string date = RunCommand("date -u -d @" + std::to_string(FixedSeconds) + " +%FT%T");
    // Drops the line end that date prints, then appends the 250 milliseconds contained in
    // FixedTime.
    EXPECT_EQ(createdAt, date.substr(0, date.size() - 1) + ".250Z");
}

TEST_F(DataSetXmlWriterTest, FixturesReadWriteReadAreStable)
{
    for (const auto& name : Fixtures) {
        SCOPED_TRACE(name);
        const std::string first = WriteXml(*ReadXml(Fixture(name)));
        EXPECT_EQ(Xmllint("--noout", first), "");
        // A second pass over the writer's own output shows whether writing has settled after the
        // first one.
        const std::string second = WriteXml(*ReadXml(first));
        EXPECT_EQ(Xmllint("--noout", second), "");
        // Canonical form puts attributes in a fixed order, so this compares content and not
        // layout.
        EXPECT_EQ(Xmllint("--c14n", first), Xmllint("--c14n", second));
        // Nothing is lost from the source but the order of attributes.
        EXPECT_EQ(XPath(first, "count(//*)"), XPath(Fixture(name), "count(//*)"));
        // The root gains the namespace attributes it lacked.
        EXPECT_EQ(XPath(first, "count(/*/*//@*)"), XPath(Fixture(name), "count(/*/*//@*)"));
    }
}

TEST_F(DataSetXmlWriterTest, ElementOrder)
{
    const std::string written = WriteXml(*ReadXml(Fixture("referenceset.xml")));
    EXPECT_EQ(LocalNames(written, "/*/*"),
              "ExternalResources\nSupplementalResources\nDataSetMetadata\n");
    // Matching on local-name() is needed because a bare name in XPath selects elements in no
    // namespace, and these may carry one.
    EXPECT_EQ(LocalNames(written, "//*[local-name()=\"DataSetMetadata\"]/*"),
              "TotalLength\nNumRecords\nOrganism\n");
}

TEST_F(DataSetXmlWriterTest, CollectionChildrenFollowTheFixedOrder)
{
    const std::string written = WriteXml(*ReadXml(Fixture("subreadset.xml")));
    EXPECT_EQ(LocalNames(written, "//*[local-name()=\"CollectionMetadata\"]/*"),
              "RunDetails\nWellSample\nAutomation\nControlKit\nBindingKit\nPrimary\nPPAConfig\n"
              "UserDefinedFields\n");

    // Labels in no list keep their place after the listed ones; a repeated
    // label is written once in order, the second time as stored.
    const FixedGeneratedValues fixed;
    SubreadSet dataset;
    auto& collection = dataset.Metadata().CollectionMetadata();
    // Of these five, RunDetails, the first Automation and Primary are listed and come out in the
    // fixed order. Unlisted and the second Automation follow in the order they were stored.
    for (const char* label : {"Primary", "Unlisted", "RunDetails", "Automation", "Automation"})
        collection.Children().push_back(std::make_shared<DataSetElement>(label, XsdType::NONE));
    const std::string ordered = WriteXml(dataset);
    EXPECT_EQ(LocalNames(ordered, "//*[local-name()=\"CollectionMetadata\"]/*"),
              "RunDetails\nAutomation\nPrimary\nUnlisted\nAutomation\n");
    EXPECT_EQ(Xmllint("--noout", ordered), "");
}

TEST_F(DataSetXmlWriterTest, OwnNamespaceDeclarationsAreKept)
{
    const std::string written =
        WriteXml(*ReadXml("<SubreadSet xmlns=\"urn:own\" Version=\"1\" Name=\"n\" Empty=\"\"/>"));
    // The document's own xmlns and Version stay, and so does the empty attribute. Just xmlns:xsi
    // and xsi:schemaLocation are added: a dataset that was read gets no generated time or
    // identifier, and a prefix that no element uses is not declared.
    EXPECT_EQ(written,
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<SubreadSet Empty=\"\" Name=\"n\" Version=\"1\" xmlns=\"urn:own\" "
              "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
              "xsi:schemaLocation=\"" +
                  DataSetsUri + "\" />\n");
}

TEST_F(DataSetXmlWriterTest, GenericElementsOfADocumentWithXsi)
{
    // Declaring xsi used to bind the prefix to every element without a
    // schema, so an element added in code came out as "xsi:EncodedValue".
    const auto dataset = ReadXml(Fixture("referenceset.xml"));
    dataset->Metadata().SetNamedChildText("EncodedValue", "x");
    const std::string written = WriteXml(*dataset);
    // name() includes the prefix, so an element written as "xsi:EncodedValue" would not be
    // selected and the result would be empty.
    EXPECT_EQ(LocalNames(written, "//*[name()=\"EncodedValue\"]"), "EncodedValue\n");
    EXPECT_EQ(Xmllint("--noout", written), "");
}

TEST_F(DataSetXmlWriterTest, PrefixOfAGenericElementIsDeclared)
{
    // A document without the datasets prefix; an element added in code is
    // written under that prefix, which must then be declared.
    const auto dataset = ReadXml("<SubreadSet xmlns=\"" + DataSetsUri +
                                 "\"><DataSetMetadata/>"
                                 "</SubreadSet>");
    // Made without a schema, yet written under the datasets prefix because of its label.
    dataset->Metadata().Children().push_back(
        std::make_shared<DataSetElement>("TotalLength", XsdType::NONE));
    // And one merged in from another document with a prefix nobody knows.
    dataset->Children().push_back(
        std::make_shared<DataSetElement>("their:Note", FromDocument{}, XsdType::NONE));
    const std::string written = WriteXml(*dataset);
    // xmllint also complains about undeclared prefixes, so empty output shows that both added
    // elements have theirs declared.
    EXPECT_EQ(Xmllint("--noout", written), "");
    EXPECT_EQ(XPath(written, "name(//*[local-name()=\"TotalLength\"])"), "hxds:TotalLength");
    EXPECT_EQ(XPath(written, "namespace-uri(//*[local-name()=\"TotalLength\"])"), DataSetsUri);
    // An unknown prefix is given a URI made from the prefix itself, here "their".
    EXPECT_EQ(XPath(written, "namespace-uri(//*[local-name()=\"Note\"])"),
              "urn:helvix:dataset:prefix:their");
}

TEST_F(DataSetXmlWriterTest, NamesOfElementsMadeInCode)
{
    const FixedGeneratedValues fixed;
    SubreadSet dataset;
    // The metadata of a new set already holds TotalLength and NumRecords, which is why six names
    // are expected after four additions.
    auto& metadata = dataset.Metadata();
    metadata.Children().push_back(std::make_shared<DataSetElement>("Organism", XsdType::NONE));
    metadata.Children().push_back(
        std::make_shared<DataSetElement>("Message", XsdType::COMMON_MESSAGES));
    metadata.Children().push_back(std::make_shared<DataSetElement>("EncodedValue", XsdType::NONE));
    auto& collections = metadata.Children().emplace_back(std::make_shared<Collections>());
    // The false marks the label as not read from a document. Its prefix is then not kept, and the
    // element is written as plain "Collections".
    collections->SetLabel("hxmeta:Collections", false);
    const std::string written = WriteXml(dataset);
    EXPECT_EQ(Xmllint("--noout", written), "");
    std::vector<std::string> names;
    for (int i = 1; i <= 6; ++i) {
        names.push_back(XPath(
            written, "name(//*[local-name()=\"DataSetMetadata\"]/*[" + std::to_string(i) + "])"));
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"hxds:TotalLength", "hxds:NumRecords", "hxds:Organism",
                                        "Message", "EncodedValue", "Collections"}));
}

TEST_F(DataSetXmlWriterTest, PrefixOfAutomationParametersIsDeclaredWhenNothingElseDoes)
{
    // The reader takes prefixes as text, so nothing here declares "hxmeta".
    const auto dataset = ReadXml(
        "<SubreadSet><Extensions><hxmeta:AutomationParameter/>"
        "</Extensions></SubreadSet>");
    const std::string written = WriteXml(*dataset);
    EXPECT_EQ(Xmllint("--noout", written), "");
    // A prefix the registry knows is declared with the registry's URI, not with one made from the
    // prefix as for "their" above.
    EXPECT_EQ(XPath(written, "namespace-uri(//*[local-name()=\"AutomationParameter\"])"),
              NamespaceRegistry{}.Namespace(XsdType::COLLECTION_METADATA).Uri());
}

TEST_F(DataSetXmlWriterTest, ResourcePaths)
{
    const FixedGeneratedValues fixed;
    // Lists the ResourceId attributes of the written document in document order. xmllint prints
    // each on a line of its own with a leading space, hence the shape of the expected texts.
    const auto ids = [](const DataSetBase& dataset, int pathMode) {
        return XPath(WriteXml(dataset, pathMode), "//@ResourceId");
    };
    ReferenceSet dataset;
    dataset.SetPath("/data/ref");
    // One id of each kind: bare relative, relative with "./", absolute, and a file URI.
    for (const char* id : {"genome.fa", "./genome.fa", "/abs/genome.fa", "file:///abs/g.fa"})
        dataset.ExternalResources().AppendChildCopy(ExternalResource{"m", id});
    // Mode 0 resolves: relative ids are joined to "/data/ref", the "./" disappears, and the file
    // URI loses its scheme. The absolute path stays as it is.
    EXPECT_EQ(ids(dataset, 0),
              " ResourceId=\"/data/ref/genome.fa\"\n ResourceId=\"/data/ref/genome.fa\"\n"
              " ResourceId=\"/abs/genome.fa\"\n ResourceId=\"/abs/g.fa\"");
    // Mode 1 writes the ids exactly as stored.
    EXPECT_EQ(ids(dataset, 1),
              " ResourceId=\"genome.fa\"\n ResourceId=\"./genome.fa\"\n"
              " ResourceId=\"/abs/genome.fa\"\n ResourceId=\"file:///abs/g.fa\"");
    // With this flag set, mode 0 leaves the ids alone and gives the same result as mode 1.
    dataset.SetFromXml(true);
    EXPECT_EQ(ids(dataset, 0), ids(dataset, 1));
    // The root's own attribute is never resolved.
    dataset.SetFromXml(false);
    // The flag has been cleared again, so mode 0 would turn a child's "own.xml" into
    // "/data/ref/own.xml"; the root's stays bare.
    dataset.ResourceId("own.xml");
    EXPECT_EQ(XPath(WriteXml(dataset, 0), "string(/*/@ResourceId)"), "own.xml");
}

TEST_F(DataSetXmlWriterTest, WhatXmlCannotHoldIsRefused)
{
    const std::string writer = "[hxbam] XML writer ERROR: ";
    // Applies one change to a fresh small document, tries to write it and returns the error text.
    // The stream must still be empty afterwards: a refused document may not leave a partial one
    // behind.
    const auto refused = [](const std::function<void(DataSetBase&)>& change) {
        auto dataset = ReadXml("<SubreadSet><Child/></SubreadSet>");
        change(*dataset);
        std::ostringstream out;
        const std::string error = ErrorText([&] { DataSetXmlWriter::ToXml(dataset, out, 1); });
        EXPECT_EQ(out.str(), "") << error;
        return error;
    };
    const auto child = [](DataSetBase& dataset) -> DataSetElement& {
        return dataset.Child<DataSetElement>(0);
    };
    EXPECT_EQ(refused([](DataSetBase& d) { d.SetLabel("", true); }),
              writer + "could not convert dataset node to XML");
    EXPECT_EQ(refused([&](DataSetBase& d) { child(d).SetLabel("a b", true); }),
              writer + "element name XML cannot hold: a b");
    // A qualified name has at most one colon, and the prefix "xmlns" is reserved for declarations,
    // so neither this label nor the next can name an element.
    EXPECT_EQ(refused([&](DataSetBase& d) { child(d).SetLabel("a:b:c", true); }),
              writer + "element name XML cannot hold: a:b:c");
    EXPECT_EQ(refused([&](DataSetBase& d) { child(d).SetLabel("xmlns:c", true); }),
              writer + "element name XML cannot hold: xmlns:c");
    // XML 1.0 has no way to hold the control character 1, not even as a character reference.
    EXPECT_EQ(refused([&](DataSetBase& d) { child(d).SetText(std::string{"a\x01"}); }),
              writer + "text XML cannot hold\n  element: Child");
    // The byte 0xff does not occur in UTF-8, and the pair 0xc0 0xaf in the next case is an
    // overlong form that UTF-8 forbids.
    EXPECT_EQ(refused([&](DataSetBase& d) { child(d).SetText("\xff"); }),
              writer + "text XML cannot hold\n  element: Child");
    EXPECT_EQ(refused([&](DataSetBase& d) { child(d).SetAttributeValue("v", "\xc0\xaf"); }),
              writer + "attribute value XML cannot hold\n  attribute: v\n  element: Child");
    EXPECT_EQ(refused([&](DataSetBase& d) { child(d).SetAttributeValue("1a", ""); }),
              writer + "attribute name XML cannot hold: 1a\n  element: Child");
    // Namespaces in XML 1.0 cannot bind a prefix to an empty URI. The message names the attribute,
    // although its value is the cause.
    EXPECT_EQ(refused([&](DataSetBase& d) { d.SetAttributeValue("xmlns:p", ""); }),
              writer + "attribute name XML cannot hold: xmlns:p\n  element: SubreadSet");
    EXPECT_EQ(
        refused([&](DataSetBase& d) {
            // Hangs a chain of 300 elements below Child. With the root and Child that makes 302
            // levels, beyond the limit of 256. The raw pointer just walks down; the tree owns the
            // nodes.
            DataSetElement* tip = &child(d);
            for (int i = 0; i < 300; ++i) {
                tip->Children().push_back(std::make_shared<DataSetElement>("Deep", XsdType::NONE));
                tip = tip->Children().back().get();
            }
        }),
        writer + "elements nested deeper than 256 levels\n  element: Deep");
    // Text XML can hold, any script and escapes included, is written.
    auto dataset = ReadXml("<SubreadSet><Child/></SubreadSet>");
    // Covers a tab, a three-byte and a four-byte UTF-8 character, and the characters that need
    // escaping.
    child(*dataset).SetText("tab\there \xe2\x82\xac <&> \xf0\x9f\x98\x80");
    // A parser turns a literal line break in an attribute value into a space, so the newline
    // survives the reading below only if it was written as a character reference.
    child(*dataset).SetAttributeValue("q", "\"'\n");
    const std::string written = WriteXml(*dataset);
    EXPECT_EQ(Xmllint("--noout", written), "");
    EXPECT_EQ(ReadXml(written)->Child<DataSetElement>(0).Text(), child(*dataset).Text());
    EXPECT_EQ(ReadXml(written)->Child<DataSetElement>(0).AttributeValue("q"), "\"'\n");
}

TEST_F(DataSetXmlWriterTest, NullChildOfACollectionIsNamed)
{
    const FixedGeneratedValues fixed;
    SubreadSet dataset;
    // A null pointer can be put into the child list directly; the mistake shows up when the writer
    // goes through the children to put them in order.
    dataset.Metadata().CollectionMetadata().Children().push_back(nullptr);
    std::ostringstream out;
    // The error names the position and the parent element, so the bad entry can be found. It has
    // the element prefix, not that of the XML writer.
    EXPECT_EQ(ErrorText([&] { DataSetXmlWriter::ToXml(dataset, out, 1); }),
              "[hxbam] dataset element ERROR: cannot access null child at index 0 in element: "
              "CollectionMetadata");
}

}  // namespace
