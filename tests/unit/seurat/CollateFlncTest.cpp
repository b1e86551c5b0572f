/*
 * Checks how molecules are joined with the classification of their isoform, from reading the three
 * input tables to the record that is printed. The group file maps an isoform to its molecule ids,
 * the classification table describes isoforms, and the info table holds each molecule's UMI and
 * barcode. CollateFlnc looks up one isoform and one molecule and merges them into a record, or
 * returns nothing if either is missing. The readers treat repeated ids differently: group lines
 * for one isoform add up, while in the other two tables the later row replaces the earlier one.
 */
#include "SeuratTestKit.h"
#include "seurat/CollateFlnc.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace Helvix::Transcript;
namespace Testing = Helvix::Testing;
using Helvix::Utility::AlarmException;

namespace {

TEST(GroupLookup, TrimsCompressesSeparatorsAndCollectsByIsoform)
{
    Testing::ScratchDir dir;
    // The lines cover one oddity each: a run of commas, an extra column, a doubled tab, outer
    // blanks with a trailing comma and "\r", a leading comma, and a last line without a newline.
    // Runs of separators count as one, but a comma at either end of the list still yields an empty
    // piece, so "m5," gives "m5" and "". Molecules of one isoform keep the order of the file, and
    // repeats stay in.
    const std::string path = dir.Write("groups.txt",
                                       "HX.1.1\tm1,m2,,m3\n"
                                       "HX.2.1\tm9\textra\n"
                                       "HX.1.1\t\tm4\n"
                                       "  HX.1.1\tm5,\r\n"
                                       "HX.3.1\t,m6 \n"
                                       "HX.2.1\tm9");
    const GroupLookup groups = MakeCollateGroupLookup(path);
    const GroupLookup expected{
        {"HX.1.1", {"m1", "m2", "m3", "m4", "m5", ""}},
        {"HX.2.1", {"m9", "m9"}},
        {"HX.3.1", {"", "m6"}},
    };
    EXPECT_EQ(groups, expected);
}

// A molecule twice under one isoform is a repeat, named with its first two
// lines; under two isoforms, or as an empty piece, it is not. The lookup
// keeps every one either way.
TEST(GroupLookup, RepeatsUnderOneIsoformAreNotedWithTheirLines)
{
    Testing::ScratchDir dir;
    struct Case
    {
        std::string content;
        int64_t count;
        std::string first;
    };
    const std::vector<Case> cases{
        {"HX.1.1\tm1,m2\nHX.2.1\tm1\n", 0, ""},
        {"HX.1.1\tm1,,m2,\nHX.2.1\t,m3,\n", 0, ""},
        {"HX.1.1\tm1,m2\nHX.2.1\tm3\nHX.1.1\tm2,m1\n", 2,
         "'m2' on lines 1 and 3, and 1 more repeat(s)"},
        {"HX.1.1\tm1,m1\n", 1, "'m1' twice on line 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        const std::string path = dir.Write("groups.txt", c.content);
        RepeatedIds repeats;
        // The collector is optional, and passing one must not change the lookup.
        const GroupLookup groups = MakeCollateGroupLookup(path, &repeats);
        EXPECT_EQ(groups, MakeCollateGroupLookup(path));
        EXPECT_EQ(repeats.Count(), c.count);
        EXPECT_EQ(repeats.First(), c.first);
    }
}

TEST(GroupLookup, LinesWithoutMoleculesFailNamingLineAndFile)
{
    Testing::ScratchDir dir;
    struct Case
    {
        std::string content;
        std::string record;
        int line;
    };
    // The record in the message is the trimmed line, so "HX.1.1" followed by a tab is shown
    // without the tab and a line of blanks as an empty string. A blank line between valid records
    // is an error too.
    const std::vector<Case> cases{
        {"HX.1.1\tm1\nHX.1.1\n", "HX.1.1", 2},
        {"HX.1.1\tm1\n\nHX.2.1\tm2\n", "", 2},
        {"HX.1.1\t\n", "HX.1.1", 1},
        {"   \t \n", "", 1},
    };
    for (const auto& c : cases) {
        const std::string path = dir.Write("groups.txt", c.content);
        // The alarm is caught here because its name and function are compared as well as its
        // message.
        try {
            MakeCollateGroupLookup(path);
            // Without this, a case that throws nothing would pass unnoticed.
            ADD_FAILURE() << "no error for " << c.content;
        } catch (const AlarmException& alarm) {
            EXPECT_EQ(alarm.Message(), "invalid format in group record: '" + c.record +
                                           "' (file '" + path + "', line " +
                                           std::to_string(c.line) + ")");
            EXPECT_EQ(alarm.Name(), "FileFormatError");
            EXPECT_EQ(alarm.FunctionName(), "MakeCollateGroupLookup");
        }
    }
    EXPECT_EQ(Testing::ErrorText([&] { MakeCollateGroupLookup((dir / "none.txt")); }),
              "could not open groups file '" + (dir / "none.txt") + "': No such file or directory");
}

// The last of three parts is dropped. The first part may be something other than "HX", as
// "PB.1.10" shows, but two or four parts or an empty one are refused.
TEST(GeneLevelIsoformId, ThreeNonEmptyParts)
{
    EXPECT_EQ(GeneLevelIsoformId("HX.12.3"), "HX.12");
    EXPECT_EQ(GeneLevelIsoformId("PB.1.10"), "PB.1");
    for (const std::string bad : {"HX.12", "HX.12.3.1", "HX..3", "HX.12.", ".12.3", "", "HX"}) {
        EXPECT_EQ(Testing::ErrorText([&] { GeneLevelIsoformId(bad); }),
                  "invalid format for isoform id '" + bad + "'. HX.X.Y is expected.");
    }
}

TEST(NormalizeGeneName, JoinsGenesWithPlus)
{
    // Underscores become "+" unless a part would be empty, as in "ALPHA__BETA", or the name is a
    // novel gene's own, as in "novelGene_17". After another gene, the same "novelGene_17" is split
    // like the rest.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"ALPHA_BETA_GAMMA", "ALPHA+BETA+GAMMA"},
        {"ALPHA", "ALPHA"},
        {"NA", "NA"},
        {"novelGene_17", "novelGene_17"},
        {"ALPHA__BETA", "ALPHA__BETA"},
        {"", ""},
        {"ALPHA_novelGene_17", "ALPHA+novelGene+17"},
    };
    for (const auto& [gene, normal] : cases)
        EXPECT_EQ(NormalizeGeneName(gene), normal) << gene;
}

// Holds lookups with two isoforms and one molecule, built anew for each test.
class Collation : public testing::Test
{
protected:
    Collation()
    {
        Classification isoform;
        isoform.isoform = "HX.1.1";
        isoform.length = 1234;
        isoform.structural_category = StructuralCategory::NovelInCatalog;
        isoform.associated_gene = "ALPHA_BETA";
        isoform.associated_transcript = "NA";
        classifications_["HX.1.1"] = isoform;

        // No gene or transcript is set here, which is the case of absent values.
        Classification bare;
        bare.isoform = "HX.2.1";
        bare.length = 7;
        bare.structural_category = StructuralCategory::Intergenic;
        classifications_["HX.2.1"] = bare;

        // The molecule's length of 900 differs from the isoform's 1234, so a record shows which of
        // the two it took.
        molecules_["m1"] = DedupCsv{"m1", "ACG", "CGT", "TTAA", "TTAA", 900, 4};
    }

    ClassificationLookup classifications_;
    DedupLookup molecules_;
};

TEST_F(Collation, JoinsClassificationAndMolecule)
{
    // The gene-level id is passed in by the caller next to the isoform id.
    const auto record = CollateFlnc(classifications_, molecules_, "HX.1.1", "HX.1", "m1");
    // Stops the test here, since the lines below dereference the result.
    ASSERT_TRUE(record);
    EXPECT_EQ(record->id, "m1");
    EXPECT_EQ(record->hxid, "HX.1.1");
    EXPECT_EQ(record->geneLevelId, "HX.1");
    // The length comes from the isoform, not from the molecule.
    EXPECT_EQ(record->length, 1234);
    EXPECT_EQ(record->transcript, "NA");
    // The gene name has gone through the same joining as in NormalizeGeneName, while the
    // transcript "NA" is kept as it is.
    EXPECT_EQ(record->gene, "ALPHA+BETA");
    EXPECT_EQ(record->category, StructuralCategory::NovelInCatalog);
    EXPECT_EQ(record->UMI, "ACG");
    EXPECT_EQ(record->UMIrev, "CGT");
    EXPECT_EQ(record->BC, "TTAA");
    EXPECT_EQ(record->BCrev, "TTAA");

    std::ostringstream text;
    // The printed line leaves out the gene-level id and ends without a newline.
    text << *record;
    EXPECT_EQ(text.str(),
              "m1\tHX.1.1\t1234\tNA\tALPHA+BETA\tnovel_in_catalog\tNA\tNA\tACG\tCGT\tTTAA\tTTAA");
}

TEST_F(Collation, AbsentGeneAndTranscriptAreEmpty)
{
    // Unset values come out as empty strings, not as "NA", which the table uses as ordinary text.
    const auto record = CollateFlnc(classifications_, molecules_, "HX.2.1", "HX.2", "m1");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->transcript, "");
    EXPECT_EQ(record->gene, "");
    EXPECT_EQ(record->length, 7);
}

TEST_F(Collation, MissingIsoformOrMoleculeGivesNothing)
{
    EXPECT_FALSE(CollateFlnc(classifications_, molecules_, "HX.9.1", "HX.9", "m1"));
    EXPECT_FALSE(CollateFlnc(classifications_, molecules_, "HX.1.1", "HX.1", "m2"));
}

TEST(InfoCsvReadBack, ReadsTheTableThatTheWorkflowWrites)
{
    Testing::ScratchDir dir;
    // The columns are separated by tabs. Unlike in the group file, neighbouring tabs are not
    // merged: "m2" has an empty UMI and UMIrev, and its barcode must stay in the fourth column.
    const std::string path = dir.Write("x.info.csv",
                                       "id\tUMI\tUMIrev\tBC\tBCrev\tlength\tcount\n"
                                       "m1\tAC\tGT\tNA\tNA\t10\t1\n"
                                       "m2\t\t\tCC\tGG\t20\t2\n"
                                       "m1\tAA\tTT\tNA\tNA\t30\t3\n");
    const DedupLookup lookup = MakeCollateDedupCsvLookup(path);
    const DedupLookup expected{{"m1", {"m1", "AA", "TT", "NA", "NA", 30, 3}},
                               {"m2", {"m2", "", "", "CC", "GG", 20, 2}}};
    EXPECT_EQ(lookup, expected);

    // A file without even a header line is an error, not an empty lookup.
    const std::string empty = dir.Write("empty.info.csv", "");
    EXPECT_EQ(AlarmText([&] { MakeCollateDedupCsvLookup(empty); }),
              "could not read header from info.csv file: '" + empty + "'");
}

}  // namespace

namespace {

TEST(ClassificationLookup, ByIsoformIdWithTheLaterRowWinning)
{
    const std::string fixture = std::string{TARSEL_TEST_DATA} + "/seurat/run_classification.txt";
    const ClassificationLookup lookup = MakeClassificationLookup(fixture);
    // Stops the test on a wrong size, because begin() of an empty lookup must not be dereferenced.
    ASSERT_EQ(lookup.size(), 8u);
    EXPECT_EQ(lookup.begin()->first, "HX.1.1");
    const Classification& removed = lookup.at("HX.6.1");
    EXPECT_EQ(removed.length, 400);
    EXPECT_EQ(removed.structural_category, StructuralCategory::Genic);
    EXPECT_EQ(removed.associated_gene, "GAPDH");
    EXPECT_EQ(removed.associated_transcript, "novel");

    // The same table with its first row repeated at the end, longer.
    const std::string text = Testing::ReadFile(fixture);
    // The first data row starts after the header's newline, and the copy includes its own newline.
    // The fixture has to end in a newline as well, or the appended row would run into the last
    // one.
    const size_t firstRow = text.find('\n') + 1;
    std::string repeated = text.substr(firstRow, text.find('\n', firstRow) + 1 - firstRow);
    // The tabs on both sides make the match a whole field. If the fixture's first row no longer
    // had length 1500, find would return npos and replace would throw std::out_of_range.
    repeated.replace(repeated.find("\t1500\t"), 6, "\t1501\t");
    Testing::ScratchDir dir;
    const std::string path = dir.Write("twice.txt", text + repeated);
    EXPECT_EQ(MakeClassificationLookup(path).at("HX.1.1").length, 1501);
}

}  // namespace
