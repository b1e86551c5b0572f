/*
 * Checks the typed dataset element classes: which attributes and children their constructors
 * create, how read-only and modifiable accessors differ, and how the list classes index, iterate,
 * add and merge. The tests build elements in memory and compare them with the help of
 * AttributeNames and ChildLabels, which flatten an element into plain string lists. The overload
 * is picked by constness, so many tests keep a const reference beside the object: a read through
 * it leaves the element alone, while the same call on the object may insert an attribute or child.
 * Where exact time stamps or identifiers matter, a FixedGeneratedValues is created before the
 * elements.
 */
#include "DataSetTesting.h"
#include "ErrorText.h"

#include <hxbam/dataset/ElementClasses.h>
#include <hxbam/dataset/TimeStamps.h>
#include <hxbam/text/FileUtils.h>

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

using namespace Helvix::BAM;
using Helvix::BAM::internal::DataSetElement;
using namespace Helvix::Testing;

namespace {

// Names come out in the iteration order of the attribute container. The expected lists give them
// alphabetically, so a container that kept insertion order would break these comparisons.
std::vector<std::string> AttributeNames(const DataSetElement& element)
{
    std::vector<std::string> names;
    for (const auto& [name, value] : element.Attributes())
        names.push_back(name);
    return names;
}

// Labels keep the order of the children and keep repeats, so comparing with a full list also
// catches a child that is extra or out of place.
std::vector<std::string> ChildLabels(const DataSetElement& element)
{
    std::vector<std::string> labels;
    for (const auto& child : element.Children())
        labels.push_back(child->QualifiedName());
    return labels;
}

TEST(EntityTypes, GeneratedValuesComeFromTheInstalledSources)
{
    // Must come before the first element, because the constructors take their time and identifier
    // when they run. Identifiers count up with each element that asks for one, so the order of the
    // declarations below matters: the resource gets the one ending in 1, the dataset the one
    // ending in 2.
    const FixedGeneratedValues fixed;
    const ExternalResource resource{"Helvix.SubreadFile.SubreadBamFile", "movie.bam"};
    EXPECT_EQ(AttributeNames(resource),
              (std::vector<std::string>{"CreatedAt", "MetaType", "ResourceId", "TimeStampedName",
                                        "UniqueId", "Version"}));
    EXPECT_TRUE(resource.Children().empty());
    EXPECT_EQ(resource.CreatedAt(), "2026-12-13T19:28:51.250Z");
    EXPECT_EQ(resource.CreatedAt(), ToIso8601(FixedTime));
    EXPECT_EQ(resource.Version(), "3.0.1");
    EXPECT_EQ(resource.MetaType(), "Helvix.SubreadFile.SubreadBamFile");
    // Built from the meta type in lower case with dots turned into underscores, a hyphen, and the
    // time as yymmdd_hhmmss plus milliseconds: 2026-12-13T19:28:51.250Z becomes 261213_192851250.
    EXPECT_EQ(resource.TimeStampedName(), "helvix_subreadfile_subreadbamfile-261213_192851250");
    EXPECT_EQ(resource.UniqueId(), "00000000-0000-4000-8000-000000000001");
    EXPECT_EQ(resource.ResourceId(), "movie.bam");

    const SubreadSet dataset;
    EXPECT_EQ(dataset.TimeStampedName(), "helvix_dataset_subreadset-261213_192851250");
    EXPECT_EQ(dataset.UniqueId(), "00000000-0000-4000-8000-000000000002");
    const FileIndex index{"NoDots", "x.fai"};
    EXPECT_EQ(index.TimeStampedName(), "nodots-261213_192851250");
    // An empty meta type still leaves the hyphen in front of the time.
    const FileIndex unnamed{"", "x.fai"};
    EXPECT_EQ(unnamed.TimeStampedName(), "-261213_192851250");
}

TEST(EntityTypes, RandomUniqueIdsAreVersionFour)
{
    // The 4 that opens the third group is the UUID version, and 8, 9, a or b at the start of the
    // fourth group marks the standard variant.
    const std::regex form{"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"};
    // No FixedGeneratedValues is created in this test, so identifiers and times come from the real
    // sources.
    const ParentTool a;
    std::vector<std::string> ids;
    for (int i = 0; i < 50; ++i)
        ids.push_back(ExternalResource{"m", "f"}.UniqueId());
    for (const auto& id : ids)
        EXPECT_TRUE(std::regex_match(id, form)) << id;
    // std::unique only finds equal neighbours, so the identifiers are sorted first. It returns the
    // end iterator exactly when no two of the 50 are equal.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
    // The time stamps are those of the wall clock.
    const std::string createdAt = a.CreatedAt();
    // Only the four digits of the year are compared, since the clock moves on between the two
    // readings.
    EXPECT_EQ(createdAt.substr(0, 4), ToIso8601(CurrentTime()).substr(0, 4));
}

TEST(EntityTypes, DocumentConstructorsGenerateNothing)
{
    // The meta type passed here leaves no trace, while the resource id is stored even though it is
    // empty. That is why ResourceId is listed as the single attribute.
    const ExternalResource resource{"ignored", "", FromDocument{}};
    EXPECT_EQ(AttributeNames(resource), (std::vector<std::string>{"ResourceId"}));
    EXPECT_EQ(resource.ResourceId(), "");
    EXPECT_TRUE(resource.IsLabelAsRead());

    const SubreadSet dataset{FromDocument{}};
    EXPECT_TRUE(dataset.Attributes().empty());
    EXPECT_EQ(dataset.QualifiedName(), "SubreadSet");
    const CollectionMetadata metadata{FromDocument{}};
    EXPECT_TRUE(metadata.Attributes().empty());
    // A barcode gets an identifier even before the document's replaces it.
    const DNABarcode barcode{"bc", FromDocument{}};
    EXPECT_EQ(AttributeNames(barcode), (std::vector<std::string>{"Name", "UniqueId"}));
    EXPECT_EQ(barcode.QualifiedName(), "");
}

TEST(EntityTypes, MutableFormsInsertReadOnlyFormsDoNot)
{
    DataSetBase dataset;
    const DataSetBase& view = dataset;
    // Counted at run time so that the test does not depend on how many attributes the constructor
    // generates.
    const auto before = dataset.Attributes().size();
    EXPECT_EQ(view.ResourceId(), "");
    EXPECT_EQ(dataset.Attributes().size(), before);
    // The modifiable form returns a reference that can be assigned through, so it has to create
    // the missing attribute first. Both forms give an empty string here, and only the attribute
    // count tells them apart.
    EXPECT_EQ(dataset.ResourceId(), "");
    EXPECT_EQ(dataset.Attributes().size(), before + 1);
    dataset.Name("n").Description("d");
    EXPECT_EQ(view.Name(), "n");
}

TEST(EntityTypes, ElementValuedChildren)
{
    ExternalResource resource{"m", "f"};
    const ExternalResource& view = resource;
    EXPECT_EQ(view.Extensions().QualifiedName(), "Extensions");
    // Comparing addresses shows that the fallback is the one shared empty element and not a fresh
    // object that happens to be equal.
    EXPECT_EQ(&view.Extensions(), &EmptyElement<Extensions>());
    EXPECT_TRUE(resource.Children().empty());
    // The result is dropped on purpose: calling the modifiable accessor is enough to append the
    // child.
    resource.Extensions();
    EXPECT_EQ(ChildLabels(resource), (std::vector<std::string>{"Extensions"}));

    FileIndices first;
    first.Add(FileIndex{"a", "a.bai"});
    FileIndices second;
    second.Add(FileIndex{"b", "b.bai"});
    second.Add(FileIndex{"c", "c.bai"});
    // The second call replaces what the first one stored. The list ends up with b and c, not with
    // a, b and c, and there is still a single FileIndices child.
    resource.FileIndices(first).FileIndices(second);
    EXPECT_EQ(ChildLabels(resource), (std::vector<std::string>{"Extensions", "FileIndices"}));
    EXPECT_EQ(view.FileIndices().Children().size(), 2u);
    EXPECT_EQ(view.FileIndices()[1].ResourceId(), "c.bai");
}

TEST(ElementClasses, NewDataSet)
{
    const SubreadSet dataset;
    EXPECT_EQ(dataset.QualifiedName(), "SubreadSet");
    EXPECT_EQ(dataset.Xsd(), XsdType::DATASETS);
    EXPECT_EQ(dataset.MetaType(), "Helvix.DataSet.SubreadSet");
    // A UUID in text form has 32 hexadecimal digits and 4 hyphens.
    EXPECT_EQ(dataset.UniqueId().size(), 36u);
    EXPECT_TRUE(dataset.Children().empty());
    // A dataset built in code has no file to take a path from, so it reports the current working
    // directory.
    EXPECT_EQ(dataset.Path(), CurrentWorkingDirectory());
    EXPECT_FALSE(dataset.IsFromXml());
    EXPECT_EQ(DataSetBase{}.MetaType(), "Helvix.DataSet.DataSet");
    EXPECT_EQ(DataSetBase{}.QualifiedName(), "DataSet");
    EXPECT_EQ(TranscriptAlignmentSet{}.MetaType(), "Helvix.DataSet.TranscriptAlignmentSet");
    // The label differs from the class name: it is DataSets, which is also what the label lookup
    // and the child lists below expect.
    EXPECT_EQ(SubDataSets{}.QualifiedName(), "DataSets");
}

TEST(ElementClasses, KindsOfLabels)
{
    EXPECT_EQ(ElementKindFromLabel("DataSets"), ElementKind::SUB_DATASETS);
    EXPECT_EQ(ElementKindFromLabel("DataSet"), ElementKind::DATASET);
    EXPECT_EQ(ElementKindFromLabel("ExternalResource"), ElementKind::EXTERNAL_RESOURCE);
    // The lookup compares the whole label and its case, so a prefixed or lower-case name falls
    // through to GENERIC.
    EXPECT_EQ(ElementKindFromLabel("hxds:DataSet"), ElementKind::GENERIC);
    EXPECT_EQ(ElementKindFromLabel("dataset"), ElementKind::GENERIC);
    EXPECT_TRUE(IsDataSetKind(ElementKind::TRANSCRIPT_ALIGNMENT_SET));
    // The list of nested datasets does not count as a dataset itself, although its label is close
    // to one.
    EXPECT_FALSE(IsDataSetKind(ElementKind::SUB_DATASETS));
}

TEST(ElementClasses, ListIndexingAndIteration)
{
    ExternalResources resources;
    resources.Add(ExternalResource{"m", "a.bam"});
    resources.Add(ExternalResource{"m", "b.bam"});
    std::vector<std::string> ids;
    for (const auto& resource : resources)
        ids.push_back(resource.ResourceId());
    EXPECT_EQ(ids, (std::vector<std::string>{"a.bam", "b.bam"}));
    EXPECT_EQ(resources[1].ResourceId(), "b.bam");
    // Two resources occupy the indexes 0 and 1, so 2 is the first one out of range.
    EXPECT_THROW(resources[2], std::out_of_range);

    // Pushing straight into Children() goes around the typed Add and puts a plain element at index
    // 2. The index is now valid but the class is wrong, so the same expression fails with bad_cast
    // instead of out_of_range.
    resources.Children().push_back(std::make_shared<DataSetElement>("Foo", XsdType::NONE));
    EXPECT_THROW(resources[2], std::bad_cast);
    // Adding compares with every child, which the stranger spoils.
    EXPECT_THROW(resources.Add(ExternalResource{"m", "c.bam"}), std::bad_cast);
    // Iteration reaches it through the checked child access.
    EXPECT_THROW(
        {
            for (const auto& resource : std::as_const(resources))
                (void)resource;
        },
        std::runtime_error);
}

TEST(ElementClasses, ResourceListsSkipRepeatedIds)
{
    ExternalResources resources;
    resources.Add(ExternalResource{"m", "a.bam"});
    // Only the resource id decides whether an entry is a repeat, so a different meta type does not
    // help this one in. The comparison respects case, which lets A.bam join a.bam and gives two
    // children.
    resources.Add(ExternalResource{"other", "a.bam"});
    resources.Add(ExternalResource{"m", "A.bam"});
    EXPECT_EQ(resources.Children().size(), 2u);

    ExternalResources left;
    left.Add(ExternalResource{"m", "a"});
    left.Add(ExternalResource{"m", "b"});
    ExternalResources right;
    // AppendChildCopy does not look for repeats, so the right-hand list really holds c twice and
    // the merge has something to filter.
    for (const char* id : {"b", "c", "c"})
        right.AppendChildCopy(ExternalResource{"m", id});
    // Merging checks each resource against the list as it grows: b is already there, the first c
    // is added, and the second c then counts as a repeat.
    left += right;
    std::vector<std::string> ids;
    for (const auto& resource : left)
        ids.push_back(resource.ResourceId());
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c"}));

    // The argument refers to an element inside the list, so Remove is handed the very entry it
    // takes out.
    left.Remove(left[0]);
    EXPECT_EQ(left.Children().size(), 2u);
}

TEST(ElementClasses, FiltersAndSubDataSetsAppendEverything)
{
    Filters filters;
    Filter filter;
    filter.Properties().Add(Property{"rname", "chr1", "=="});
    filters.Add(filter);
    Filters more;
    more.Add(filter);
    filters += more;
    // Unlike resource lists, filter lists accept repeats: the same filter arrives once through Add
    // and once through the merge, and both stay.
    EXPECT_EQ(filters.Children().size(), 2u);
    EXPECT_TRUE(filters[0] == filters[1]);
    EXPECT_EQ(filters[0].Properties()[0].Operator(), "==");

    SubDataSets subsets;
    AlignmentSet set;
    // The path and the from-XML flag are set so that the checks below can see them survive two
    // steps, first into subsets and then into other.
    set.SetPath("/data");
    set.SetFromXml(true);
    subsets += set;
    subsets.Add(set);
    SubDataSets other;
    other += subsets;
    // Stops the test before the indexing below if the merge lost a set. Both entries are the same
    // dataset, which shows that nested datasets are not filtered for repeats either.
    ASSERT_EQ(other.Children().size(), 2u);
    EXPECT_EQ(other[0].Path(), "/data");
    EXPECT_TRUE(other[1].IsFromXml());
    EXPECT_EQ(other[0].MetaType(), "Helvix.DataSet.AlignmentSet");
}

TEST(ElementClasses, DataSetChildAccessors)
{
    AlignmentSet dataset;
    const AlignmentSet& view = dataset;
    // Strict read of a missing list.
    EXPECT_THROW(view.ExternalResources(), std::out_of_range);
    // Fallback read of the metadata: the shared empty one, with both counts.
    EXPECT_EQ(&view.Metadata(), &EmptyElement<DataSetMetadata>());
    EXPECT_EQ(view.Metadata().TotalLength(), "");
    EXPECT_EQ(ChildLabels(view.Metadata()),
              (std::vector<std::string>{"TotalLength", "NumRecords"}));
    // None of the reads through the const reference, whether they threw or fell back, may leave a
    // child behind.
    EXPECT_TRUE(dataset.Children().empty());

    dataset.Metadata().TotalLength("10").NumRecords("2");
    EXPECT_EQ(ChildLabels(view.Metadata()),
              (std::vector<std::string>{"TotalLength", "NumRecords"}));
    // The empty element and other documents are untouched.
    EXPECT_EQ(EmptyElement<DataSetMetadata>().TotalLength(), "");
    // The modifiable accessor gives a new dataset metadata of its own. If it handed out the shared
    // empty element, the 2 stored above would show up here.
    EXPECT_EQ(AlignmentSet{}.Metadata().NumRecords(), "");

    dataset.ExternalResources().Add(ExternalResource{"m", "x.bam"});
    // These two calls matter only for the children they append. The order of first access becomes
    // the order of the children, as the list below shows.
    dataset.Filters();
    dataset.SubDataSets();
    EXPECT_EQ(
        ChildLabels(dataset),
        (std::vector<std::string>{"DataSetMetadata", "ExternalResources", "Filters", "DataSets"}));
    EXPECT_EQ(view.ExternalResources()[0].ResourceId(), "x.bam");

    // A setter keeps the child object.
    const DataSetMetadata* before = &dataset.Metadata();
    // The first argument is the number of records and the second the total length, the reverse of
    // the order in which the two children are stored.
    dataset.Metadata(DataSetMetadata{"7", "70"});
    EXPECT_EQ(&dataset.Metadata(), before);
    EXPECT_EQ(view.Metadata().NumRecords(), "7");
}

TEST(ElementClasses, NestedResourcesReadAsEmpty)
{
    // The resource is const, so the loop uses the reading accessor. For a resource a missing
    // nested list reads as an empty one, whereas a dataset throws out_of_range for the same name.
    const ExternalResource resource{"m", "f"};
    int visited = 0;
    for (const auto& nested : resource.ExternalResources()) {
        (void)nested;
        ++visited;
    }
    EXPECT_EQ(visited, 0);
    EXPECT_TRUE(resource.Children().empty());
}

TEST(ElementClasses, FallbackReadOfAChildOfAnotherClass)
{
    // A document can name a plain element like a list; the typed read falls
    // back and the modifiable one refuses, both without undefined behaviour.
    Filter filter;
    // The label matches what the accessor looks for but the class does not, so finding a child by
    // name is not enough for a typed access.
    filter.Children().push_back(std::make_shared<DataSetElement>("Properties", XsdType::NONE));
    const Filter& view = filter;
    EXPECT_EQ(&view.Properties(), &EmptyElement<Properties>());
    // The modifiable form cannot fall back, because changes would then land in the shared empty
    // element. The error names the index, the parent and the child.
    EXPECT_EQ(ErrorText([&] { filter.Properties(); }),
              "[hxbam] dataset element ERROR: unexpected child at index 0 in element: "
              "Filter\n  child: Properties");
}

TEST(ElementClasses, ValueConstructors)
{
    const Property property{"n", "v", "<="};
    // The attributes are listed by name, not in the order of the constructor arguments, which is
    // name, value, operator.
    EXPECT_EQ(AttributeNames(property), (std::vector<std::string>{"Name", "Operator", "Value"}));
    EXPECT_EQ(property.Value(), "v");
    const DNABarcode a{"bc1"};
    const DNABarcode b{"bc1"};
    // Each barcode gets its own identifier even when the names are equal. Passing a second string,
    // as below, sets the identifier instead.
    EXPECT_NE(a.UniqueId(), b.UniqueId());
    EXPECT_EQ((DNABarcode{"bc1", "given"}.UniqueId()), "given");
    EXPECT_EQ(BioSample{"liver"}.Name(), "liver");
    EXPECT_EQ(BioSample{"liver"}.Xsd(), XsdType::SAMPLE_INFO);
    EXPECT_EQ(ReagentTubes{}.Xsd(), XsdType::REAGENT_KIT);
}

}  // namespace
