/*
 * Checks the junction table in both directions: Junction::ToLine and JunctionWriter turn rows into
 * tab-separated text, and Junction::FromLine and JunctionReader turn it back. The list of sample
 * names ties the two together, since it sets the order of the coverage columns and must be the
 * same for writing and reading a line. The three total columns are computed from a row's coverage
 * when writing and checked against the sample columns when reading. The tests also fix the exact
 * error texts and what remains on disk when writing fails.
 */
#include "ErrorText.h"
#include "FileSizeLimit.h"
#include "FileText.h"
#include "ScratchDir.h"
#include "TestData.h"
#include "io/tables/Junction.h"
#include "io/tables/JunctionReader.h"
#include "io/tables/JunctionWriter.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Helvix {
namespace Transcript {
namespace {

using Testing::ScratchFile;

// Written out here and not taken from the code under test, so that a moved or renamed column is
// noticed.
const std::string FixedHeader =
    "isoform\tchrom\tstrand\tjunction_number\tgenomic_start_coord\tgenomic_end_coord\t"
    "transcript_coord\tjunction_category\tstart_site_category\tend_site_category\t"
    "diff_to_Ref_start_site\tdiff_to_Ref_end_site\tbite_junction\tsplice_site\tcanonical\t"
    "RTS_junction\tindel_near_junct\tphyloP_start\tphyloP_end\tsample_with_cov\t"
    "total_coverage_unique\ttotal_coverage_multi";

// Leaves strand, transcript_coord, RTS_junction, indel_near_junct, both phyloP values and the
// coverage at their defaults, so tests can see how unset fields are written.
Junction FreshRow()
{
    Junction row;
    row.isoform = "PB.1.1";
    row.chrom = "chr1";
    row.junction_number = "junction_1";
    row.genomic_start_coord = 201;
    row.genomic_end_coord = 300;
    row.junction_category = JunctionCategory::novel;
    row.start_site_category = SiteCategory::known;
    row.end_site_category = SiteCategory::novel;
    row.diff_to_Ref_start_site = 0;
    row.diff_to_Ref_end_site = -3;
    row.bite_junction = true;
    row.splice_site = "GTAG";
    row.canonical = true;
    return row;
}

TEST(JunctionTable, HeaderHasTheFixedColumnsThenAPairPerSample)
{
    EXPECT_EQ(JunctionHeaderLine({}), FixedHeader);
    EXPECT_EQ(JunctionFixedColumns().size(), 22u);
    EXPECT_EQ(JunctionHeaderLine(ToSampleNames({"A", "B"})),
              FixedHeader + "\tA_unique\tA_multi\tB_unique\tB_multi");
}

TEST(JunctionTable, ColumnNamesAreTheHeaderFieldsAtTheirPlace)
{
    const std::vector<std::pair<JunctionColumn, std::string>> columns{
        {JunctionColumn::isoform, "isoform"},
        {JunctionColumn::junction_number, "junction_number"},
        {JunctionColumn::junction_category, "junction_category"},
        {JunctionColumn::canonical, "canonical"},
        {JunctionColumn::RTS_junction, "RTS_junction"},
        {JunctionColumn::total_coverage_multi, "total_coverage_multi"},
    };
    for (const auto& [column, name] : columns) {
        EXPECT_EQ(JunctionColumnName(column), name);
    }
    // Every fixed column has its name at its own place of the header.
    std::vector<std::string> header;
    std::istringstream fields{FixedHeader};
    for (std::string field; std::getline(fields, field, '\t');) {
        header.push_back(field);
    }
    ASSERT_EQ(header.size(), JunctionFixedColumns().size());
    for (std::size_t i = 0; i < header.size(); ++i) {
        // The enum's value is used as the column's position, so a new column has to go into the
        // enum and the header at the same place.
        EXPECT_EQ(JunctionColumnName(static_cast<JunctionColumn>(i)), header[i]) << i;
    }
}

TEST(JunctionTable, FreshRowWritesItsAbsentMarkersAndZeroTotals)
{
    EXPECT_EQ(FreshRow().ToLine({}),
              "PB.1.1\tchr1\t+\tjunction_1\t201\t300\t?????\tnovel\tknown\tnovel\t0\t-3\tTRUE\t"
              "GTAG\tcanonical\t?????\tNA\tNA\tNA\t0\t0\t0");
    // Starts from a default row, which shows the remaining defaults: all three categories "known",
    // both site distances "NA", and the two flags written as "FALSE" and "non_canonical".
    Junction other;
    other.strand = true;
    other.RTS_junction = false;
    other.indel_near_junct = true;
    other.phyloP_start = -7;
    other.transcript_coord = 12;
    EXPECT_EQ(other.ToLine({}),
              "\t\t-\t\t0\t0\t12\tknown\tknown\tknown\tNA\tNA\tFALSE\t\tnon_canonical\tFALSE\t"
              "TRUE\t-7\tNA\t0\t0\t0");
}

TEST(JunctionTable, JunctionNumbersAreNamedFromOne)
{
    EXPECT_EQ(JunctionNumberName(1), "junction_1");
    EXPECT_EQ(JunctionNumberName(40000), "junction_40000");
}

TEST(JunctionTable, TotalsCoverEverySampleButColumnsOnlyTheListedOnes)
{
    Junction row = FreshRow();
    row.coverage[SampleName{"A"}] = {3, 0};
    row.coverage[SampleName{"B"}] = {0, 0};
    row.coverage[SampleName{"C"}] = {2, 5};
    const auto line = row.ToLine(ToSampleNames({"B", "A"}));
    // A and C have reads, B has none, so the totals are 2 samples, 3 + 2 = 5 unique and 0 + 5 = 5
    // multi. Then come the pairs in the order of the list, B before A; C counts in the totals but
    // gets no columns.
    EXPECT_TRUE(line.ends_with("\t2\t5\t5\t0\t0\t3\t0")) << line;

    // A listed sample without a coverage entry is an error and is not written as zeros, so a row
    // needs an entry for every sample of the table.
    EXPECT_THROW(row.ToLine(ToSampleNames({"D"})), std::out_of_range);
    try {
        row.ToLine(ToSampleNames({"D"}));
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "map::at");
    }
}

TEST(JunctionTable, RowsRoundTripThroughAFileWithSamples)
{
    ScratchFile out{"", ".junctions.txt"};
    std::vector<Junction> rows;
    rows.push_back(FreshRow());
    rows.back().coverage[SampleName{"s1"}] = {4, 1};
    rows.back().coverage[SampleName{"s2"}] = {0, 0};
    rows.push_back(FreshRow());
    rows.back().isoform = "PB.2.1";
    rows.back().strand = true;
    rows.back().RTS_junction = true;
    rows.back().diff_to_Ref_start_site.reset();
    rows.back().diff_to_Ref_end_site.reset();
    rows.back().indel_near_junct = false;
    rows.back().phyloP_start = 3;
    rows.back().phyloP_end = -2;
    rows.back().coverage[SampleName{"s1"}] = {0, 9};
    // Negative counts pass through unchanged, and the totals are plain sums: 0 - 1 = -1 unique and
    // 9 + 2 = 11 multi.
    rows.back().coverage[SampleName{"s2"}] = {-1, 2};
    {
        JunctionWriter writer{out.Path(), ToSampleNames({"s1", "s2"})};
        writer.Write(rows);
        writer.Close();
    }
    // Close has to leave only the final file behind.
    EXPECT_FALSE(std::filesystem::exists(out.Path() + ".tmp"));

    JunctionReader reader{out.Path()};
    EXPECT_EQ(reader.SampleNames(), ToSampleNames({"s1", "s2"}));
    std::vector<Junction> back;
    for (const auto& row : reader) {
        back.push_back(row);
    }
    // Whole rows are compared. This works because no row sets transcript_coord, which is written
    // but not read back.
    EXPECT_EQ(back, rows);

    // And the text survives a second write unchanged.
    std::ostringstream again;
    {
        // This writer goes to a stream instead of a path, and both have to give the same bytes.
        JunctionWriter writer{again, reader.SampleNames()};
        writer.Write(back);
        writer.Close();
    }
    EXPECT_EQ(again.str(), Testing::ReadFile(out.Path()));
}

TEST(JunctionTable, ReadingIsLenientWhereTheColumnsAllowIt)
{
    // Written by hand: a transcript_coord that is never read back, "Novel"
    // and "NA" categories, a "." strand, "noncanonical", an indel flag of
    // "?????" and a trailing carriage return.
    std::string line =
        "I\tc\t.\tjunction_2\t11\t20\t57\tNovel\tNA\tnovel\tNA\t4x\tTRUE\tgtag\tnoncanonical\t"
        "?????\t?????\tNA\t7\t0\t0\t0\r";
    // FromLine takes the line by reference and trims it, so the caller's string is changed.
    const auto row = Junction::FromLine(line, {});
    EXPECT_EQ(line.back(), '0');  // trimmed in place
    // The "." reads as true, just like the minus strand.
    EXPECT_TRUE(row.strand);
    EXPECT_FALSE(row.transcript_coord);
    // Only the exact "novel" gives novel here: "Novel" with a capital and "NA" both fall back to
    // known.
    EXPECT_EQ(row.junction_category, JunctionCategory::known);
    EXPECT_EQ(row.start_site_category, SiteCategory::known);
    EXPECT_EQ(row.end_site_category, SiteCategory::novel);
    EXPECT_FALSE(row.diff_to_Ref_start_site);
    // Parsing stops at the "x", so "4x" gives 4.
    EXPECT_EQ(row.diff_to_Ref_end_site, 4);
    EXPECT_FALSE(row.canonical);
    EXPECT_FALSE(row.RTS_junction);
    EXPECT_EQ(row.indel_near_junct, false);
    EXPECT_FALSE(row.phyloP_start);
    EXPECT_EQ(row.phyloP_end, 7);
    EXPECT_EQ(row.splice_site, "gtag");
}

TEST(JunctionTable, HeaderWithCarriageReturnStillNamesItsSamples)
{
    // A name ends where "_unique" or "_multi" begins, and what follows the suffix is ignored. That
    // is why "S1_uniqueX" gives "S1", and why a carriage return after the last suffix does no
    // harm.
    std::istringstream in{FixedHeader + "\tS1_uniqueX\tS1_multiX\tS2_unique\tS2_multi\r\n"};
    JunctionReader reader{in};
    EXPECT_EQ(reader.SampleNames(), ToSampleNames({"S1", "S2"}));
}

TEST(JunctionTable, AByteOrderMarkBeforeTheHeaderIsPassedOver)
{
    const std::string header = "\xEF\xBB\xBF" + FixedHeader + "\tS1_unique\tS1_multi\n";
    std::istringstream in{header};
    // Stream and path are both tried, since each has its own constructor.
    EXPECT_EQ(JunctionReader{in}.SampleNames(), ToSampleNames({"S1"}));
    const Testing::ScratchFile file{header, ".txt"};
    EXPECT_EQ(JunctionReader{file.Path()}.SampleNames(), ToSampleNames({"S1"}));
}

TEST(JunctionTable, EveryFormatErrorHasItsOwnText)
{
    // The first 19 cells of a valid row. Each case adds the three totals and the sample pairs
    // itself, as the errors depend on them.
    const std::string row19 =
        "I\tc\t+\tjunction_1\t11\t20\t?????\tknown\tknown\tknown\t0\t0\tFALSE\tGTAG\tcanonical\t"
        "?????\tNA\tNA\tNA";
    struct Case
    {
        std::string name;
        std::string text;
        std::string message;
    };
    // Suffix positions are compared before names: "AB_unique" with "A_multi" has its suffixes at 2
    // and 1 and fails as a format error, while S1 and S2 line up and fail as a mismatch. In the
    // totals error "expected" is what the line states and "actual" the sum of its pairs, here 0
    // against 0 + 1 = 1 multi. The quoted line is the trimmed one, without its trailing blank.
    const std::vector<Case> cases{
        {"short header", "isoform\tchrom\n", "unexpected field count for line:\nisoform\tchrom\n"},
        {"odd header", FixedHeader + "\tA_unique\n",
         "unexpected field count for line:\n" + FixedHeader + "\tA_unique\n"},
        {"pair without suffix", FixedHeader + "\tA_unique\tA_mult\n",
         "unexpected sample field name format for line:\n" + FixedHeader + "\tA_unique\tA_mult\n"},
        {"suffix offsets differ", FixedHeader + "\tAB_unique\tA_multi\n",
         "unexpected sample field name format for line:\n" + FixedHeader +
             "\tAB_unique\tA_multi\n"},
        {"names differ", FixedHeader + "\tS1_unique\tS2_multi\n",
         "sample name pair does not match for line:\n" + FixedHeader + "\tS1_unique\tS2_multi\n"},
        {"short row", FixedHeader + "\tA_unique\tA_multi\n" + row19 + "\t0\t0\t0\n",
         "unexpected field count for line:\n" + row19 + "\t0\t0\t0\n"},
        {"empty line", FixedHeader + "\n\n", "unexpected field count for line:\n\n"},
        {"totals disagree",
         FixedHeader + "\tA_unique\tA_multi\tB_unique\tB_multi\n" + row19 +
             "\t2\t3\t0\t3\t0\t0\t1 \n",
         "sample counts do not match\n"
         " - samples with coverage\n   expected : 2\n   actual   : 2\n"
         " - total coverage unique\n   expected : 3\n   actual   : 3\n"
         " - total coverage multi\n   expected : 0\n   actual   : 1\n"
         " for line:\n" +
             row19 + "\t2\t3\t0\t3\t0\t0\t1\n"},
        {"no coverage but totals", FixedHeader + "\n" + row19 + "\t1\t3\t0\n",
         "sample counts do not match\n"
         " - samples with coverage\n   expected : 1\n   actual   : 0\n"
         " - total coverage unique\n   expected : 3\n   actual   : 0\n"
         " - total coverage multi\n   expected : 0\n   actual   : 0\n"
         " for line:\n" +
             row19 + "\t1\t3\t0\n"},
    };
    for (const auto& c : cases) {
        const auto message = Testing::ErrorText<JunctionIO::JunctionIOException>([&] {
            std::istringstream in{c.text};
            JunctionReader reader{in};
            Junction row;
            // Header errors come from the constructor and row errors from GetNext, so the rows are
            // read to the end inside the same lambda.
            while (reader.GetNext(row)) {}
        });
        EXPECT_EQ(message, c.message) << c.name;
    }
}

TEST(JunctionTable, NumbersAndUnlistedSamplesFailWithTheStandardErrors)
{
    const std::string row19 =
        "I\tc\t+\tjunction_1\t11\t20\t?????\tknown\tknown\tknown\t0\t0\tFALSE\tGTAG\tcanonical\t"
        "?????\tNA\tNA\tNA";
    // The totals have no absent form, so "NA" fails in the integer parser. Its own exception comes
    // through without the line being quoted.
    std::string notANumber = row19 + "\tNA\t0\t0";
    EXPECT_EQ(
        Testing::ErrorText<std::invalid_argument>([&] { Junction::FromLine(notANumber, {}); }),
        "stoi");
    // One above the largest 32-bit integer.
    std::string tooLarge = row19 + "\t0\t2147483648\t0";
    EXPECT_EQ(Testing::ErrorText<std::out_of_range>([&] { Junction::FromLine(tooLarge, {}); }),
              "stoi");
    std::string samplePairNA = row19 + "\t0\t0\t0\tNA\t0";
    EXPECT_EQ(Testing::ErrorText<std::invalid_argument>(
                  [&] { Junction::FromLine(samplePairNA, ToSampleNames({"A"})); }),
              "stoi");
    // Two pairs for a single listed sample: the second pair has no name to go with, which is an
    // error and not ignored.
    std::string surplusPair = row19 + "\t0\t0\t0\t0\t0\t0\t0";
    EXPECT_THROW(Junction::FromLine(surplusPair, ToSampleNames({"A"})), std::out_of_range);
    // A single surplus field is ignored.
    std::string surplusField = row19 + "\t0\t0\t0\t0\t0\t9";
    EXPECT_NO_THROW(Junction::FromLine(surplusField, ToSampleNames({"A"})));
    // A row that carries an unlisted sample in its totals reads back wrong.
    Junction row = FreshRow();
    row.coverage[SampleName{"A"}] = {1, 0};
    row.coverage[SampleName{"B"}] = {1, 0};
    // The totals count A and B, giving 2 samples and 2 unique, but only A's pair of 1 and 0 is
    // written. On reading, the sums come to 1 and 1 and the check fails.
    std::string written = row.ToLine(ToSampleNames({"A"}));
    EXPECT_THROW(Junction::FromLine(written, ToSampleNames({"A"})),
                 JunctionIO::JunctionIOException);
}

TEST(JunctionTable, ReaderOfAMissingFileNamesIt)
{
    const std::string path = ::testing::TempDir() + "/no/such/junctions.txt";
    EXPECT_EQ(Testing::ErrorText<std::runtime_error>([&] { JunctionReader reader{path}; }),
              "could not read junctions file header\n  file: " + path);
    // With a stream there is no path to name, so the message ends after its first line.
    std::istringstream empty;
    EXPECT_EQ(Testing::ErrorText<std::runtime_error>([&] { JunctionReader reader{empty}; }),
              "could not read junctions file header");
}

TEST(JunctionTable, WriterThatCannotCreateItsFileFailsAtConstructionNamingIt)
{
    const std::string path = ::testing::TempDir() + "/no/such/dir/junctions.txt";
    const auto message = Testing::ErrorText<std::runtime_error>([&] {
        // Opening takes place in the constructor, so a bad path shows up before any row is made.
        JunctionWriter writer{path, {}};
    });
    EXPECT_NE(message.find(path), std::string::npos) << message;
}

TEST(JunctionTable, WriterOnAFullDiskFailsAndLeavesNoFinalFile)
{
    ScratchFile out{"", ".full.txt"};
    // Removes the file ScratchFile made, so that the check below speaks of the writer alone.
    std::filesystem::remove(out.Path());
    std::string message;
    {
        // A 4 KiB file size limit stands in for a full disk.
        const Testing::FileSizeLimit limit{4096};
        message = Testing::ErrorText<std::runtime_error>([&] {
            JunctionWriter writer{out.Path(), {}};
            // A row takes about 100 bytes, so 1000 of them go far past 4096.
            for (int i = 0; i < 1000; ++i) {
                writer.Write(FreshRow());
            }
            // Buffered text may reach the disk only here, so Close belongs inside the lambda: the
            // failure can come from it as well as from Write.
            writer.Close();
        });
    }
    EXPECT_NE(message, "no error");
    EXPECT_FALSE(std::filesystem::exists(out.Path()));
    EXPECT_FALSE(std::filesystem::exists(out.Path() + ".tmp"));

    // A Linux device that refuses every write for lack of space. Where it cannot be opened, this
    // part is skipped.
    std::ofstream full{"/dev/full"};
    if (full) {
        EXPECT_NE(Testing::ErrorText<std::runtime_error>([&] {
                      JunctionWriter writer{full, {}};
                      writer.Write(FreshRow());
                      writer.Close();
                  }),
                  "no error");
    }
}

TEST(JunctionTable, CategoryNamesAndTheirLookupError)
{
    EXPECT_EQ(JunctionCategoryName(JunctionCategory::novel), "novel");
    EXPECT_EQ(SiteCategoryName(SiteCategory::known), "known");
    // The value 2 is neither known nor novel, and asking for its name throws instead of giving an
    // empty text. The message is the standard library's own.
    EXPECT_EQ(Testing::ErrorText<std::out_of_range>(
                  [] { JunctionCategoryName(static_cast<JunctionCategory>(2)); }),
              "map::at");
}

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
