/*
 * Dataset elements form a tree whose nodes hold a label, text, attributes and a list of shared
 * pointers to children, and these tests pin how that tree is searched, edited, copied, compared
 * and released. Shared ownership explains many of the expected results: a copied element points at
 * the same children, equality looks at child pointers, and releasing a root must spare a subtree
 * that is held elsewhere. Typed child access is checked together with the exact text of its
 * errors.
 */
#include "ErrorText.h"

#include <hxbam/dataset/ElementClasses.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Helvix::BAM;
using Helvix::BAM::internal::DataSetElement;
using Helvix::Testing::ErrorText;

namespace {

// Each call allocates a new element, so two calls with equal arguments give equal content behind
// different pointers; the identity test depends on that.
std::shared_ptr<DataSetElement> Plain(const std::string& label, const std::string& text = "")
{
    auto element = std::make_shared<DataSetElement>(label, XsdType::NONE);
    element->SetText(text);
    return element;
}

TEST(DataSetElement, LabelSplitsAtTheFirstColon)
{
    struct Case
    {
        std::string label;
        std::string prefix;
        std::string local;
    };
    // A colon in first position splits nothing, so ":Lone" stays whole as the local name, while
    // "pre:" does split and leaves an empty local name. Later colons belong to the local name:
    // "a:b:c" gives "a" and "b:c".
    const std::vector<Case> cases{{"SubreadSet", "", "SubreadSet"},
                                  {"hxds:SubreadSet", "hxds", "SubreadSet"},
                                  {":Lone", "", ":Lone"},
                                  {"pre:", "pre", ""},
                                  {"a:b:c", "a", "b:c"},
                                  {"", "", ""}};
    for (const auto& c : cases) {
        const DataSetElement element{c.label, XsdType::NONE};
        EXPECT_EQ(element.QualifiedName(), c.label);
        EXPECT_EQ(element.NamePrefix(), c.prefix) << c.label;
        EXPECT_EQ(element.LocalName(), c.local) << c.label;
        EXPECT_FALSE(element.IsLabelAsRead());
    }
    // The FromDocument tag is what sets the as-read flag; the constructor used in the loop leaves
    // it false.
    const DataSetElement read{"x:Y", FromDocument{}, XsdType::DATASETS};
    EXPECT_TRUE(read.IsLabelAsRead());
    EXPECT_EQ(read.Xsd(), XsdType::DATASETS);
}

TEST(DataSetElement, ChildSearchByLocalNameOrWholeLabel)
{
    DataSetElement parent{"Parent", XsdType::NONE};
    // Two children share the label "Filter" so that the first match, index 0, can be told from the
    // second. The prefixed child at index 2 is found by its bare local name or its full label, but
    // not under a different prefix.
    parent.Children() = {Plain("Filter", "first"), Plain("Filter", "second"),
                         Plain("hxbase:Extensions"), Plain("Other")};
    EXPECT_EQ(parent.FindChildIndex("Filter"), 0);
    EXPECT_EQ(parent.FindChildIndex("Extensions"), 2);
    EXPECT_EQ(parent.FindChildIndex("hxbase:Extensions"), 2);
    EXPECT_EQ(parent.FindChildIndex("hxds:Extensions"), -1);
    EXPECT_EQ(parent.FindChildIndex("filter"), -1);
    EXPECT_TRUE(parent.ContainsChild("Other"));
    EXPECT_FALSE(parent.ContainsChild("Missing"));
}

TEST(DataSetElement, AttributesInNameOrder)
{
    DataSetElement element{"E", XsdType::NONE};
    // Reading a missing attribute must not insert it, whereas MutableAttribute does insert an
    // empty one. Both read back as "", so only the size of the map shows the difference.
    EXPECT_EQ(element.AttributeValue("CreatedAt"), "");
    EXPECT_TRUE(element.Attributes().empty());
    element.MutableAttribute("CreatedAt");
    EXPECT_EQ(element.Attributes().size(), 1u);
    EXPECT_EQ(element.AttributeValue("CreatedAt"), "");

    element.SetAttributeValue("Version", "1");
    element.SetAttributeValue("MetaType", "m");
    element.SetAttributeValue("Version", "2");
    std::vector<std::string> names;
    for (const auto& [name, value] : element.Attributes())
        names.push_back(name);
    // The second write to "Version" replaces the first, leaving three names. They come out sorted
    // although "Version" was set before "MetaType".
    EXPECT_EQ(names, (std::vector<std::string>{"CreatedAt", "MetaType", "Version"}));
    EXPECT_EQ(element.AttributeValue("Version"), "2");
}

TEST(DataSetElement, CopiesShareChildren)
{
    DataSetElement source{"Source", XsdType::NONE};
    source.Children().push_back(Plain("Child", "old"));
    source.SetAttributeValue("a", "1");

    // Copying duplicates the list of pointers and not the children behind them, so an edit made to
    // a child through the copy is visible in the source.
    DataSetElement copy{source};
    copy.Child<DataSetElement>(0).SetText("new");
    EXPECT_EQ(source.Child<DataSetElement>(0).Text(), "new");

    // Text, attributes and the child list itself belong to each element. Adding "Extra" to the
    // copy therefore leaves the source with its single child.
    copy.SetText("copy text");
    copy.SetAttributeValue("a", "2");
    copy.Children().push_back(Plain("Extra"));
    EXPECT_EQ(source.Text(), "");
    EXPECT_EQ(source.AttributeValue("a"), "1");
    EXPECT_EQ(source.Children().size(), 1u);
}

TEST(DataSetElement, AppendChildCopyAndRemoveEqualChildren)
{
    DataSetElement parent{"Parent", XsdType::NONE};
    const Property property{"rname", "chr1", "=="};
    parent.AppendChildCopy(property);
    parent.AppendChildCopy(property);
    parent.Children().push_back(Plain("Keep"));
    ASSERT_EQ(parent.Children().size(), 3u);
    // The two appended copies are separate objects that compare equal, and each keeps the class
    // Property instead of being cut down to the base element.
    EXPECT_NE(parent.Children()[0], parent.Children()[1]);
    EXPECT_TRUE(parent.Child<DataSetElement>(0) == parent.Child<DataSetElement>(1));
    EXPECT_NO_THROW(parent.Child<Property>(1));

    // An element that matches no child removes nothing. The property then removes both equal
    // copies in one call, so 3 children become 1.
    parent.RemoveEqualChildren(DataSetElement{"Nothing", XsdType::NONE});
    EXPECT_EQ(parent.Children().size(), 3u);
    parent.RemoveEqualChildren(property);
    ASSERT_EQ(parent.Children().size(), 1u);
    EXPECT_EQ(parent.Child<DataSetElement>(0).QualifiedName(), "Keep");
}

TEST(DataSetElement, EqualityComparesChildrenByIdentity)
{
    DataSetElement a{"E", XsdType::NONE};
    a.Children().push_back(Plain("C"));
    DataSetElement b{a};
    EXPECT_TRUE(a == b);
    // The replacement has the same content as the child it displaces, yet equality fails because
    // the pointers now differ.
    b.Children()[0] = Plain("C");
    EXPECT_FALSE(a == b);

    // Same content, another class.
    const Filter filter;
    const DataSetElement plainFilter{"Filter", XsdType::DATASETS};
    EXPECT_FALSE(filter == plainFilter);
    // The as-read flag is not compared.
    EXPECT_TRUE(plainFilter == DataSetElement("Filter", FromDocument{}, XsdType::DATASETS));
}

TEST(DataSetElement, NamedChildText)
{
    DataSetElement element{"E", XsdType::NONE};
    // Looking up the text of a missing child gives "" without creating that child; the setter
    // below creates it once and reuses it on the second call.
    EXPECT_EQ(element.NamedChildText("Checksum"), "");
    EXPECT_TRUE(element.Children().empty());

    element.SetNamedChildText("Checksum", "abc");
    ASSERT_EQ(element.Children().size(), 1u);
    EXPECT_EQ(element.Child<DataSetElement>(0).QualifiedName(), "Checksum");
    EXPECT_EQ(element.Child<DataSetElement>(0).Xsd(), XsdType::NONE);
    element.SetNamedChildText("Checksum", "def");
    EXPECT_EQ(element.Children().size(), 1u);
    EXPECT_EQ(element.NamedChildText("Checksum"), "def");

    // The first call creates the child and returns a reference to its text; the second finds the
    // same child, so the appends add up to "xy" in one element.
    element.MutableNamedChildText("EncodedValue") += "x";
    element.MutableNamedChildText("EncodedValue") += "y";
    EXPECT_EQ(element.Children().size(), 2u);
    EXPECT_EQ(element.NamedChildText("EncodedValue"), "xy");
}

TEST(DataSetElement, ChildOutOfRangeNullAndOtherClass)
{
    DataSetElement parent{"hxbase:ExternalResources", XsdType::BASE_DATA_MODEL};
    parent.Children().push_back(Plain("Foo"));
    // A null pointer may sit in the child list; only access to it through Child raises the error.
    parent.Children().push_back(nullptr);

    EXPECT_THROW(parent.Child<DataSetElement>(2), std::out_of_range);
    // The cast gives the largest possible index, which the range check must refuse just like the
    // index one past the end.
    EXPECT_THROW(parent.Child<DataSetElement>(static_cast<std::size_t>(-1)), std::out_of_range);
    EXPECT_EQ(ErrorText([&] { parent.Child<DataSetElement>(1); }),
              "[hxbam] dataset element ERROR: cannot access null child at index 1 in element: "
              "hxbase:ExternalResources");
    EXPECT_EQ(ErrorText([&] { parent.Child<ExternalResource>(0); }),
              "[hxbam] dataset element ERROR: unexpected child at index 0 in element: "
              "hxbase:ExternalResources\n  child: Foo");
    EXPECT_EQ(parent.Child<DataSetElement>(0).QualifiedName(), "Foo");

    // Names read from a file are shown visibly.
    DataSetElement odd{"hx\x1b[2J:Set", XsdType::BASE_DATA_MODEL};
    odd.Children().push_back(Plain("F\xff\r"));
    EXPECT_EQ(ErrorText([&] { odd.Child<ExternalResource>(0); }),
              "[hxbam] dataset element ERROR: unexpected child at index 0 in element: "
              "hx\\x1b[2J:Set\n  child: F\\xff\\r");
}

TEST(DataSetElement, DeepTreeIsReleasedWithoutRecursion)
{
    // Far deeper than any stack would take recursively.
    auto root = std::make_unique<DataSetElement>("Root", XsdType::NONE);
    // The raw pointer stays valid because each level is owned by the child list of the level
    // above, up to the root held here.
    DataSetElement* tip = root.get();
    for (int i = 0; i < 200'000; ++i) {
        tip->Children().push_back(Plain("Level"));
        tip = tip->Children().back().get();
    }
    // A subtree still shared elsewhere outlives the tree.
    const auto shared = root->Children()[0]->Children()[0];
    root.reset();
    EXPECT_EQ(shared->Children().size(), 1u);
}

}  // namespace
