/*
 * Checks a kit element that packs three sequence parts into the text of one CustomSequence child
 * and keeps other sequences in children of their own. Reading a part splits the child's text and
 * picks pieces by position; setting one replaces that piece and writes the whole text again. The
 * text in the child is the only state, so the tests change it behind the kit's back and look at it
 * after each edit. The last test takes an edited kit through XML and back.
 */
#include "DataSetTesting.h"
#include "ErrorText.h"

#include <hxbam/dataset/RunMetadata.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace Helvix::BAM;
using namespace Helvix::Testing;

namespace {

// The separator between the packed pieces: a backslash and an n.
const std::string S = "\\n";

// Must stay above PartsCases, as must S: namespace-scope objects in one file are initialized in
// order of definition, and the table copies both.
const std::string Malformatted = "[hxbam] run metadata ERROR: malformatted CustomSequence node";

// One text of the child and what reading it should give. When error is set, parts and present stay
// empty and are not looked at.
struct PartsCase
{
    std::string what;
    std::optional<std::string> text;  // the CustomSequence child's text; none without the child
    std::vector<std::string> parts;   // left adapter, right adapter, custom sequence
    std::vector<bool> present;        // HasLeftAdapter, HasRightAdapter, HasCustomSequence
    std::string error;
};

// A valid text has exactly six pieces, that is five separators. Pieces 1, 3 and 5 are headers
// whose wording is ignored, and pieces 2, 4 and 6 are the parts. In the reordered case these are
// A, C and G, while the x in third place is skipped. Five bare separators are therefore valid with
// three empty parts, whereas an empty text is a single piece and fails.
const std::vector<PartsCase> PartsCases = {
    {"the written form",
     ">left_adapter" + S + "AC" + S + ">right_adapter" + S + "GT" + S + ">custom_sequence" + S +
         "TTT",
     {"AC", "GT", "TTT"},
     {true, true, true},
     ""},
    {"an empty custom sequence at the end",
     ">left_adapter" + S + "AC" + S + ">right_adapter" + S + "GT" + S + ">custom_sequence" + S,
     {"AC", "GT", ""},
     {true, true, false},
     ""},
    {"headers in another order or other words are read by position",
     ">custom_sequence" + S + "A" + S + "x" + S + "C" + S + ">left_adapter" + S + "G",
     {"A", "C", "G"},
     {true, true, true},
     ""},
    {"six empty pieces", S + S + S + S + S, {"", "", ""}, {false, false, false}, ""},
    {"no CustomSequence child", std::nullopt, {"", "", ""}, {false, false, false}, ""},
    {"real line breaks are one piece",
     ">left_adapter\nAC\n>right_adapter\nGT\n>custom_sequence\nTTT",
     {},
     {},
     Malformatted},
    {"seven pieces",
     ">left_adapter" + S + "AC" + S + ">right_adapter" + S + "GT" + S + ">custom_sequence" + S +
         "TTT" + S + "G",
     {},
     {},
     Malformatted},
    {"an empty text", "", {}, {}, Malformatted},
};

// No text leaves the child out altogether, which is not the same as a child with empty text: the
// former reads as empty parts, the latter is an error.
ControlKit KitWith(const std::optional<std::string>& text)
{
    ControlKit kit;
    if (text) kit.SetNamedChildText("CustomSequence", *text);
    return kit;
}

// Builds the text the setters are expected to write, headers included.
std::string Packed(const std::string& left, const std::string& right, const std::string& custom)
{
    return ">left_adapter" + S + left + S + ">right_adapter" + S + right + S + ">custom_sequence" +
           S + custom;
}

}  // namespace

TEST(ControlKit, ReadsThePackedPartsByPosition)
{
    for (const PartsCase& c : PartsCases) {
        SCOPED_TRACE(c.what);
        const ControlKit kit = KitWith(c.text);
        if (!c.error.empty()) {
            EXPECT_EQ(ErrorText([&] { static_cast<void>(kit.LeftAdapter()); }), c.error);
            EXPECT_EQ(ErrorText([&] { static_cast<void>(kit.HasCustomSequence()); }), c.error);
            ControlKit edited = kit;
            // A setter has to split the present text to keep the other two parts, so it fails on a
            // malformed one as well, and must do so before changing anything.
            EXPECT_EQ(ErrorText([&] { edited.RightAdapter("GG"); }), c.error);
            EXPECT_EQ(edited.NamedChildText("CustomSequence"), *c.text);
            continue;
        }
        EXPECT_EQ(
            (std::vector<std::string>{kit.LeftAdapter(), kit.RightAdapter(), kit.CustomSequence()}),
            c.parts);
        EXPECT_EQ((std::vector<bool>{kit.HasLeftAdapter(), kit.HasRightAdapter(),
                                     kit.HasCustomSequence()}),
                  c.present);
        // Reading changes nothing in the tree.
        EXPECT_EQ(kit.ContainsChild("CustomSequence"), c.text.has_value());
        if (c.text) {
            EXPECT_EQ(kit.NamedChildText("CustomSequence"), *c.text);
        }
    }
}

TEST(ControlKit, PartSettersRewriteTheChildAndRefuseTheSeparator)
{
    ControlKit kit = KitWith(Packed("AC", "GT", "TTT"));
    EXPECT_EQ(&kit.LeftAdapter("CCCC"), &kit);
    EXPECT_EQ(kit.NamedChildText("CustomSequence"), Packed("CCCC", "GT", "TTT"));
    kit.CustomSequence("").RightAdapter("A");
    EXPECT_EQ(kit.NamedChildText("CustomSequence"), Packed("CCCC", "A", ""));

    ControlKit fresh;
    fresh.RightAdapter("GT");
    // Setting one part on a kit without the child creates it in full form, with all three headers
    // and the other parts empty.
    EXPECT_EQ(fresh.NamedChildText("CustomSequence"), Packed("", "GT", ""));
    EXPECT_EQ(fresh.Children().size(), 1u);
    EXPECT_EQ(fresh.Children()[0]->Xsd(), XsdType::NONE);

    // Each literal holds a backslash followed by the letter n, not a line break. Accepted, "A\nC"
    // would split into two pieces and make seven in all, leaving a text that can no longer be
    // read. The refusal leaves the stored text as it was.
    for (const char* bad : {"A\\nC", "\\n", "AC\\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(ErrorText([&] { kit.LeftAdapter(bad); }),
                  "[hxbam] run metadata ERROR: a CustomSequence part may not contain '\\n'");
        EXPECT_EQ(kit.NamedChildText("CustomSequence"), Packed("CCCC", "A", ""));
    }
    // A lone backslash or n is an ordinary character.
    kit.LeftAdapter("A\\Cn");
    EXPECT_EQ(KitWith(kit.NamedChildText("CustomSequence")).LeftAdapter(), "A\\Cn");
}

TEST(ControlKit, PartsFollowChangesOfTheChildMadeElsewhere)
{
    ControlKit kit = KitWith(Packed("AC", "GT", "TTT"));
    EXPECT_EQ(kit.LeftAdapter(), "AC");
    // The parts may not be cached in the kit: the next read has to reflect whatever the child's
    // text is now, whether replaced here or assigned through the mutable reference below.
    kit.SetNamedChildText("CustomSequence", Packed("GG", "CC", "AA"));
    EXPECT_EQ(kit.LeftAdapter(), "GG");
    kit.MutableNamedChildText("CustomSequence") = Packed("T", "CC", "AA");
    kit.RightAdapter("G");
    EXPECT_EQ(kit.NamedChildText("CustomSequence"), Packed("T", "G", "AA"));

    // Copies share the child, so a change through one is seen by the other.
    ControlKit copy = kit;
    copy.SetNamedChildText("CustomSequence", Packed("1", "2", "3"));
    EXPECT_EQ(kit.CustomSequence(), "3");

    CollectionMetadata collection;
    collection.ControlKit(KitWith(Packed("L", "R", "C")));
    EXPECT_EQ(collection.ControlKit().RightAdapter(), "R");
    // The non-const getter gives access to the kit inside the collection, so the edit shows up
    // when the collection is read through its const overload.
    collection.ControlKit().LeftAdapter("X");
    EXPECT_EQ(std::as_const(collection).ControlKit().LeftAdapter(), "X");
}

// These sequences are children with plain text, one for each label, and are independent of the
// adapter parts packed in CustomSequence. The types of the member pointers select the reading or
// the setting overload of each name.
TEST(ControlKit, AdaptorAndPrimerSequences)
{
    struct Accessors
    {
        std::string label;
        std::string (ControlKit::*read)() const;
        ControlKit& (ControlKit::*set)(const std::string&);
        bool (ControlKit::*has)() const;
    };
    const std::vector<Accessors> table = {
        {"LeftAdaptorSequence", &ControlKit::LeftAdaptorSequence, &ControlKit::LeftAdaptorSequence,
         &ControlKit::HasLeftAdaptorSequence},
        {"LeftPrimerSequence", &ControlKit::LeftPrimerSequence, &ControlKit::LeftPrimerSequence,
         &ControlKit::HasLeftPrimerSequence},
        {"RightAdaptorSequence", &ControlKit::RightAdaptorSequence,
         &ControlKit::RightAdaptorSequence, &ControlKit::HasRightAdaptorSequence},
        {"RightPrimerSequence", &ControlKit::RightPrimerSequence, &ControlKit::RightPrimerSequence,
         &ControlKit::HasRightPrimerSequence},
    };
    for (const Accessors& a : table) {
        SCOPED_TRACE(a.label);
        ControlKit kit;
        EXPECT_FALSE((kit.*a.has)());
        EXPECT_EQ((kit.*a.read)(), "");
        EXPECT_TRUE(kit.Children().empty());
        EXPECT_EQ(&(kit.*a.set)("ACGT"), &kit);
        // A second set replaces the text of the existing child, which is why only one child is
        // counted below.
        EXPECT_EQ(&(kit.*a.set)("TTGG"), &kit);
        EXPECT_TRUE((kit.*a.has)());
        EXPECT_EQ((kit.*a.read)(), "TTGG");
        ASSERT_EQ(kit.Children().size(), 1u);
        EXPECT_EQ(kit.Children()[0]->QualifiedName(), a.label);
        EXPECT_EQ(kit.Children()[0]->Xsd(), XsdType::NONE);
    }
}

TEST(ControlKit, EditedKitIsWrittenAndReadBack)
{
    const FixedGeneratedValues fixed;
    const std::string xml =
        "<?xml version=\"1.0\"?>\n<SubreadSet><DataSetMetadata><Collections>"
        "<CollectionMetadata Context=\"m1\"><ControlKit PartNumber=\"100\">"
        "<LeftAdaptorSequence>ATCTC</LeftAdaptorSequence><CustomSequence>" +
        Packed("AC", "GT", "TTT") +
        "</CustomSequence></ControlKit></CollectionMetadata>"
        "</Collections></DataSetMetadata></SubreadSet>\n";
    auto dataset = ReadXml(xml);
    // Taken by reference so that the edits land in the data set that is written out next.
    ControlKit& kit = dataset->Metadata().CollectionMetadata().ControlKit();
    EXPECT_EQ(kit.LeftAdapter(), "AC");
    kit.CustomSequence("GATTACA").RightPrimerSequence("CCA");
    const std::string written = WriteXml(*dataset);
    // Where the tool is not installed, the check for well-formed output is skipped and only the
    // read-back below applies.
    if (HaveXmllint()) {
        EXPECT_EQ(Xmllint("--noout", written), "");
    }
    auto again = ReadXml(written);
    const ControlKit& read = again->Metadata().CollectionMetadata().ControlKit();
    EXPECT_EQ(read.LeftAdapter(), "AC");
    // The parts and children that were not edited must come through the edit and the round trip
    // unchanged. The packed left adapter AC and the LeftAdaptorSequence child ATCTC exist side by
    // side.
    EXPECT_EQ(read.RightAdapter(), "GT");
    EXPECT_EQ(read.CustomSequence(), "GATTACA");
    EXPECT_EQ(read.LeftAdaptorSequence(), "ATCTC");
    EXPECT_EQ(read.RightPrimerSequence(), "CCA");
    EXPECT_EQ(read.PartNumber(), "100");
}
