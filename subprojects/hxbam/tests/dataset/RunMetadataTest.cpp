#include "DataSetTesting.h"
#include "ErrorText.h"

#include <hxbam/dataset/ElementClasses.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Helvix::BAM;
using Helvix::BAM::internal::DataSetElement;
using namespace Helvix::Testing;

namespace {

std::vector<std::string> ChildLabels(const DataSetElement& element)
{
    std::vector<std::string> labels;
    for (const auto& child : element.Children())
        labels.push_back(child->QualifiedName());
    return labels;
}

TEST(RunMetadata, NewElements)
{
    const FixedGeneratedValues fixed;
    const Collections collections;
    ASSERT_EQ(collections.Attributes().size(), 1u);
    EXPECT_EQ(collections.AttributeValue("xmlns"),
              NamespaceRegistry{}.Namespace(XsdType::COLLECTION_METADATA).Uri());
    EXPECT_EQ(collections.Xsd(), XsdType::NONE);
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
    EXPECT_EQ(CollectionMetadata{"abc"}.AssociatedText(), "abc");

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
    EXPECT_EQ(view.ControlKit().PartNumber(), "");
    EXPECT_FALSE(metadata.HasControlKit());
    metadata.ControlKit();
    EXPECT_TRUE(metadata.HasControlKit());
    EXPECT_EQ(ChildLabels(metadata), (std::vector<std::string>{"ControlKit"}));

    BindingKit kit;
    EXPECT_FALSE(kit.HasPartNumber());
    kit.PartNumber();
    EXPECT_TRUE(kit.HasPartNumber());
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
    metadata.AutomationParameters().AppendChildCopy(AutomationParameter{"a", "String", "x"});
    EXPECT_EQ(ChildLabels(metadata), (std::vector<std::string>{"Automation"}));
    EXPECT_EQ(ChildLabels(std::as_const(metadata).Automation()),
              (std::vector<std::string>{"AutomationParameters"}));
    EXPECT_TRUE(metadata.HasAutomationParameters());
    std::vector<std::string> names;
    for (const auto& parameter : std::as_const(metadata).AutomationParameters())
        names.push_back(parameter.AttributeValue("Name"));
    EXPECT_EQ(names, (std::vector<std::string>{"a"}));
}

TEST(RunMetadata, CollectionMetadataThroughTheDataSetMetadata)
{
    DataSetMetadata metadata{"1", "2"};
    const DataSetMetadata& view = metadata;
    EXPECT_THROW(view.CollectionMetadata(), std::out_of_range);
    metadata.CollectionMetadata().BindingKit();
    EXPECT_EQ(ChildLabels(metadata),
              (std::vector<std::string>{"TotalLength", "NumRecords", "Collections"}));
    EXPECT_NO_THROW(view.CollectionMetadata());
    metadata.CollectionMetadata(CollectionMetadata{"carried"});
    EXPECT_EQ(view.CollectionMetadata().AssociatedText(), "carried");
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
    EXPECT_EQ(metadata.Attributes().size(), 2u);
    EXPECT_EQ(metadata.AttributeValue("Context"), "m1");
    ASSERT_EQ(metadata.Children().size(), 4u);
    const auto& automation = metadata.Child<DataSetElement>(0);
    EXPECT_EQ(typeid(automation), typeid(DataSetElement));
    EXPECT_EQ(automation.Xsd(), XsdType::COLLECTION_METADATA);
    EXPECT_FALSE(automation.IsLabelAsRead());
    EXPECT_EQ(automation.Child<DataSetElement>(0).Xsd(), XsdType::BASE_DATA_MODEL);
    EXPECT_EQ(metadata.Child<DataSetElement>(1).Xsd(), XsdType::SAMPLE_INFO);
    EXPECT_EQ(metadata.Child<DataSetElement>(2).Text(), "x");
    EXPECT_EQ(metadata.Child<DataSetElement>(3).Text(), "");

    // Its children are plain: the typed reads fall back, the others refuse.
    EXPECT_EQ(&metadata.Automation(), &EmptyElement<Automation>());
    CollectionMetadata copy{metadata};
    EXPECT_EQ(ErrorText([&] { copy.Automation(); }),
              "[hxbam] dataset element ERROR: unexpected child at index 0 in element: "
              "hxmeta:CollectionMetadata\n  child: Automation");
}

TEST(RunMetadata, FromRawXmlFailures)
{
    const std::string message =
        "[hxbam] dataset ERROR: could not create CollectionMetadata from raw XML, error code:";
    for (const std::string text : {"<CollectionMetadata><Open>", "", "just text"}) {
        const std::string error = ErrorText([&] { CollectionMetadata::FromRawXml(text); });
        EXPECT_TRUE(error.starts_with(message)) << error;
        EXPECT_GT(error.size(), message.size()) << error;
    }
    std::string deep;
    for (int i = 0; i < 300; ++i)
        deep += "<a>";
    for (int i = 0; i < 300; ++i)
        deep += "</a>";
    EXPECT_EQ(ErrorText([&] { CollectionMetadata::FromRawXml(deep); }),
              "[hxbam] dataset ERROR: could not create CollectionMetadata from raw XML, elements "
              "nested deeper than 256 levels");
}

}  // namespace
