/*
 * Checks what MakeFlncCounts reads from a count table and what it says when it refuses one. Most
 * tests write a small table to a scratch file, load it and compare records, ids, sample names and
 * totals, or the exact error text. The first header column picks the layout: hxid means one
 * sample, id and superHXID mean one column per sample. The layouts differ on repeated ids, unknown
 * ids and the sample argument, and Plain and Sampled build the record expected from each. The last
 * two tests read real tables and skip when these are absent.
 */
#include "ErrorText.h"
#include "RealData.h"
#include "ScratchDir.h"
#include "io/evidence/FlncCounts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

namespace Helvix {
namespace Transcript {
namespace {

namespace fs = std::filesystem;

using ::testing::ElementsAre;
using Testing::ErrorText;
using ::testing::IsEmpty;
using Testing::RealDataPath;
using Testing::ScratchFile;

// Count tables are tab-separated unless a test says otherwise.
class CountFile : public ScratchFile
{
public:
    // The suffix goes straight onto the base name of the scratch file, so a test can put awkward
    // characters into the path. Comma-separated tables are called .tsv here as well, so the reader
    // has to find the delimiter from the contents.
    explicit CountFile(const std::string& text, const std::string& suffix = ".tsv")
        : ScratchFile{text, suffix}
    {}
};

std::string RealCounts(const std::string& name)
{
    return RealDataPath("mouse_chr9_1-4000000/derived/isoquant_guided/" + name);
}

// Leaves the two optional fields unset, as in a single-sample table without cell columns.
FlncCount Plain(int32_t count) { return FlncCount{count, std::nullopt, std::nullopt}; }
// Sets the two optional fields, to 0 and to the empty string, which is not the same as leaving
// them unset.
FlncCount Sampled(int32_t count) { return FlncCount{count, 0, std::string{}}; }

// Columns are found by name, so the unrelated one between id and count is passed over. Ids come
// back sorted although the file lists b first.
TEST(FlncCounts, SingleSampleCountsOnly)
{
    CountFile file{"# made by hand\nhxid\tother\tcount_fl\nb\tx\t7\na\ty\t3\nb\tz\t5\n"};
    const auto counts = MakeFlncCounts(file.Path());
    EXPECT_TRUE(counts->IsSingleSample());
    EXPECT_THAT(counts->Ids(), ElementsAre("a", "b"));
    EXPECT_THAT(counts->SampleNames(), IsEmpty());
    EXPECT_EQ(counts->Count("a", "any"), Plain(3));
    // A repeated id: the later record replaces the earlier one.
    EXPECT_EQ(counts->Count("b", ""), Plain(5));
    // With one sample an unknown id yields a default record; the per-sample layout throws instead.
    EXPECT_EQ(counts->Count("unknown", ""), FlncCount{});
    // The sample name plays no part here. The total is 3 + 5 = 8, without the 7 of the replaced
    // record.
    EXPECT_EQ(counts->Total("whatever"), 8);
}

// Barcodes are numbered across the whole table: X is 1 and Y is 2 from i1, Z is 3 from i2. A cell
// that is NA or wholly empty gives the text NA and uses up no number, so the empty piece in the
// last row becomes barcode 4.
TEST(FlncCounts, SingleSampleCellBarcodesAreNumberedByFirstAppearance)
{
    CountFile file{
        "hxid\tcount_fl\tfl_assoc\tcell_barcodes\n"
        "i1\t3\t2\tX,Y\n"
        "i2\t1\t1\tY,Z\n"
        "i3\t1\t4\tNA\n"
        "i4\t1\t5\t\n"
        "i5\t2\t6\tZ,,X\n"};
    const auto counts = MakeFlncCounts(file.Path());
    EXPECT_EQ(counts->Count("i1", ""), (FlncCount{3, 2, "1,2"}));
    EXPECT_EQ(counts->Count("i2", ""), (FlncCount{1, 1, "2,3"}));
    EXPECT_EQ(counts->Count("i3", ""), (FlncCount{1, 4, "NA"}));
    EXPECT_EQ(counts->Count("i4", ""), (FlncCount{1, 5, "NA"}));
    // The empty piece between two commas is a barcode of its own.
    EXPECT_EQ(counts->Count("i5", ""), (FlncCount{2, 6, "3,4,1"}));
}

// Each table has just one of fl_assoc and cell_barcodes. The lone column is ignored without an
// error, and both optional fields stay unset.
TEST(FlncCounts, SingleSampleReadsCellColumnsOnlyAsAPair)
{
    for (const std::string text :
         {"hxid,count_fl,fl_assoc\ni1,3,2\n", "hxid,cell_barcodes,count_fl\ni1,X,3\n"}) {
        SCOPED_TRACE(text);
        CountFile file{text};
        EXPECT_EQ(MakeFlncCounts(file.Path())->Count("i1", ""), Plain(3));
    }
}

// Sample names keep the order of the header, S2 before S1, while ids are sorted. Both spellings of
// the id column must give the same result.
TEST(FlncCounts, MultiSampleLayouts)
{
    for (const std::string idColumn : {"id", "superHXID"}) {
        SCOPED_TRACE(idColumn);
        CountFile file{idColumn + "\tS2\tS1\n" + "b\t4\tNA\n" + "a\t1\t2\n" + "b\t9\t9\n"};
        const auto counts = MakeFlncCounts(file.Path());
        EXPECT_FALSE(counts->IsSingleSample());
        EXPECT_THAT(counts->SampleNames(), ElementsAre("S2", "S1"));
        EXPECT_THAT(counts->Ids(), ElementsAre("a", "b"));
        // A repeated id keeps its first record; "NA" is the zero record.
        EXPECT_EQ(counts->Count("b", "S2"), Sampled(4));
        EXPECT_EQ(counts->Count("b", "S1"), FlncCount{});
        EXPECT_EQ(counts->Count("a", "S1"), Sampled(2));
        // S2 adds up to 4 + 1 = 5 and S1 to 0 + 2 = 2; the second b row, with 9 in both columns,
        // reaches neither sum.
        EXPECT_EQ(counts->Total("S2"), 5);
        EXPECT_EQ(counts->Total("S1"), 2);
        EXPECT_THROW(counts->Count("c", "S1"), std::out_of_range);
        EXPECT_THROW(counts->Count("a", "S3"), std::out_of_range);
        EXPECT_THROW(counts->Total("S3"), std::out_of_range);
    }
}

// The id column and the rows are well formed, yet a per-sample table needs at least one column
// beside the id.
TEST(FlncCounts, MultiSampleWithoutSamplesIsRefused)
{
    // Every cell would be dropped and every count read as 0.
    for (const std::string header : {"id", "superHXID"}) {
        SCOPED_TRACE(header);
        CountFile file{header + "\na\nb\n"};
        EXPECT_EQ(ErrorText<std::runtime_error>([&] { MakeFlncCounts(file.Path()); }),
                  "flnc file has no sample column: its header is '" + header +
                      "'; accepted are hxid (one sample: count_fl, optionally fl_assoc and "
                      "cell_barcodes), superHXID and id (one column per sample)\n  file : \"" +
                      file.Path() + "\"");
    }
}

TEST(FlncCounts, NegativeCountsAreRefusedNamingTheCell)
{
    struct Case
    {
        std::string name;
        std::string text;
        std::string message;
    };
    // "@" stands for the path of the file.
    const std::vector<Case> cases{
        {"count_fl", "hxid\tcount_fl\na\t1\nb\t-4\n",
         "negative count '-4' in column 'count_fl' (file '@', line 3): full-length read counts "
         "are 0 or more"},
        {"fl_assoc", "hxid\tcount_fl\tfl_assoc\tcell_barcodes\na\t1\t -1.5\tX\n",
         "negative count ' -1.5' in column 'fl_assoc' (file '@', line 2): full-length read "
         "counts are 0 or more"},
        {"sample column with control bytes", "id\tS\x1b[2J\x01x\na\t-2\n",
         "negative count '-2' in column 'S\\x1b[2J\\x01x' (file '@', line 2): full-length read "
         "counts are 0 or more"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CountFile file{c.text};
        std::string message = c.message;
        // The path is known only once the scratch file exists. Just the first '@' is replaced, and
        // a message without one would make replace throw, because find returns npos.
        message.replace(message.find('@'), 1, file.Path());
        EXPECT_EQ(ErrorText<std::runtime_error>([&] { MakeFlncCounts(file.Path()); }), message);
    }
    // Minus zero is no negative count.
    CountFile zero{"hxid\tcount_fl\na\t-0\n"};
    // The check goes by the value and not by the minus sign.
    EXPECT_EQ(MakeFlncCounts(zero.Path())->Count("a", ""), Plain(0));
}

// Reading stops at the first character that cannot continue a whole number, so 2.50 gives 2, 1e3
// gives 1 and not 1000, and +3x gives 3. Blanks around the number are accepted.
TEST(FlncCounts, CellsAreReadAsTheirLeadingWholeNumber)
{
    CountFile file{"id\tS1\tS2\na\t2.50\t1e3\nb\t 7 \t+3x\n"};
    const auto counts = MakeFlncCounts(file.Path());
    EXPECT_EQ(counts->Count("a", "S1"), Sampled(2));
    EXPECT_EQ(counts->Count("a", "S2"), Sampled(1));
    EXPECT_EQ(counts->Count("b", "S1"), Sampled(7));
    EXPECT_EQ(counts->Count("b", "S2"), Sampled(3));
}

// What the message says of a table whose first column is HXID.
const std::string Accepted =
    "the header's first column is 'HXID'; accepted are hxid (one sample: count_fl, optionally "
    "fl_assoc and cell_barcodes), superHXID and id (one column per sample)";

TEST(FlncCounts, HeaderErrorsAreReportedExactly)
{
    struct Case
    {
        std::string name;
        // The case with a NUL byte passes its length, 7, along with the literal; converting the
        // bare literal would stop after 2 bytes.
        std::string text;
        // Byte positions in these messages count from 1, so the offending byte after the three
        // letters of Caf is number 4.
        std::string message;
    };
    // "@" stands for the path of the file.
    const std::vector<Case> cases{
        {"unknown first column", "HXID\tcount_fl\na\t1\n",
         "could not determine flnc file format\n  file : \"@\"\n" + Accepted},
        {"single sample without count_fl", "hxid\tcount\na\t1\n",
         "Unrecognized flnc count file format, missing 'hxid'count_fl' \n  file : \"@\""},
        {"repeated sample", "id\tS1\tS2\tS1\na\t1\t2\t3\n",
         "Duplicate sample name found (S1)\n  file : \"@\""},
        {"empty sample column", "#x\nid\tS1\t\na\t1\t\n",
         "flnc file header has an empty column: column 3 of line 2 has no name, where a sample "
         "column needs one (a delimiter at the end of the line makes such a column)\n  file : "
         "\"@\""},
        // IsoQuant's header starts with "#": a comment to the reader, so the
        // first row was read as the header.
        {"header starting with #", "#feature_id\tcount\nPB.1.1\t3\nPB.1.2\t5\n",
         "could not determine flnc file format\n  file : \"@\"\nthe header's first column is "
         "'PB.1.1'; accepted are hxid (one sample: count_fl, optionally fl_assoc and "
         "cell_barcodes), superHXID and id (one column per sample). The line read as the "
         "header, line 2, looks like data: lines that start with '#' are comments, so the line "
         "'#feature_id\\tcount' before it was skipped as one; the header must not start with "
         "'#'"},
        {"control bytes in the first column", "\x01\x7f\x1bx\tc\n",
         "could not determine flnc file format\n  file : \"@\"\nthe header's first column is "
         "'\\x01\\x7f\\x1bx'; accepted are hxid (one sample: count_fl, optionally fl_assoc and "
         "cell_barcodes), superHXID and id (one column per sample)"},
        // A spreadsheet's plain CSV writes Latin-1: the report's JSON takes
        // UTF-8 only.
        {"Latin-1 sample name", "id,S1,Caf\xe9\na,1,2\n",
         "file: '@': column 3 of the header (line 1), 'Caf\\xe9', is not UTF-8 text: its byte 4 "
         "is 0xe9, which begins no UTF-8 character; a sample name goes into the run's report, a "
         "JSON file, which holds UTF-8 text only: save the file as UTF-8"},
        {"UTF-8 cut short", "id\tS1\tS\xc3\na\t1\t2\n",
         "file: '@': column 3 of the header (line 1), 'S\\xc3', is not UTF-8 text: its byte 2 is "
         "0xc3, which begins no UTF-8 character; a sample name goes into the run's report, a JSON "
         "file, which holds UTF-8 text only: save the file as UTF-8"},
        // A NUL byte is in no text: the file is named as binary data.
        {"binary first column", std::string{"\x01\x7f\0x\tc\n", 7},
         "file: '@' is binary data, not text (line 1 holds a NUL byte); give the text file, "
         "saved as UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CountFile file{c.text};
        std::string message = c.message;
        if (const auto at = message.find('@'); at != std::string::npos) {
            message.replace(at, 1, file.Path());
        }
        EXPECT_EQ(ErrorText<std::runtime_error>([&] { MakeFlncCounts(file.Path()); }), message);
    }
}

TEST(FlncCounts, RaggedRowsAreReportedAsRowsWhereverTheyStand)
{
    struct Case
    {
        std::string name;
        std::string text;
        int record;
        int expected;  // columns
        int observed;
    };
    // Among the first two rows a ragged one hides the delimiter; further
    // down the reader meets it as it reads.
    const std::vector<Case> cases{
        {"line 2, a column too many", "hxid\tcount_fl\nPB.1.1\t5\textra\nPB.1.2\t3\n", 1, 2, 3},
        {"line 2, the id alone", "hxid\tcount_fl\nPB.1.1\nPB.1.2\t3\n", 1, 2, 1},
        {"line 4, after a comment", "# counts\nid,S1,S2\nPB.1.1,1,2\nPB.1.2,1\n", 2, 3, 2},
        {"line 2, space-separated", "superHXID S1\nPB.1.1 1 2\n", 1, 2, 3},
        {"line 5", "id\tS1\na\t1\nb\t2\nc\t3\nd\t4\t5\n", 4, 2, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CountFile file{c.text};
        EXPECT_EQ(ErrorText<std::runtime_error>([&] { MakeFlncCounts(file.Path()); }),
                  "[hxbam] CSV reader ERROR: could not parse record, mismatched column/fields:\n"
                  "      file : " +
                      file.Path() + "\n    record : " + std::to_string(c.record) +
                      "\n  expected : " + std::to_string(c.expected) +
                      " columns\n  observed : " + std::to_string(c.observed) + " columns\n");
    }
}

// The path is printed between double quotes, so quotes and backslashes inside it get a backslash
// in front. A header without rows is enough here, because its first column is already refused.
TEST(FlncCounts, QuotesAndBackslashesInThePathAreEscaped)
{
    CountFile file{"HXID\tcount_fl\n", "odd\"name\\.tsv"};
    // Only the file name is escaped by hand. The directory goes in unchanged and so must hold
    // neither quotes nor backslashes.
    const std::string escaped = (file.Dir().Path() / "inputodd\\\"name\\\\.tsv").string();
    EXPECT_EQ(ErrorText<std::runtime_error>([&] { MakeFlncCounts(file.Path()); }),
              "could not determine flnc file format\n  file : \"" + escaped + "\"\n" + Accepted);
}

// NA stands for zero only in a sample column and only in capitals. In count_fl and fl_assoc it is
// an error, as are na and an empty cell in a sample column.
TEST(FlncCounts, ValuesFailWithTheStandardConversionErrors)
{
    struct Case
    {
        std::string name;
        std::string text;
        // 2147483648 is one above the largest signed 32-bit value and -2147483649 one below the
        // smallest. The latter is negative too, yet the range error is the one expected.
        bool outOfRange;
    };
    const std::vector<Case> cases{
        {"single-sample count not a number", "hxid\tcount_fl\na\tNA\n", false},
        {"fl_assoc not a number", "hxid\tcount_fl\tfl_assoc\tcell_barcodes\na\t1\tNA\tX\n", false},
        {"sample value in other case", "id\tS1\na\tna\n", false},
        {"empty sample value", "id\tS1\tS2\na\t\t1\n", false},
        {"count beyond 32 bits", "hxid\tcount_fl\na\t2147483648\n", true},
        {"sample value beyond 32 bits", "superHXID\tS1\na\t-2147483649\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CountFile file{c.text};
        if (c.outOfRange) {
            EXPECT_THROW(MakeFlncCounts(file.Path()), std::out_of_range);
        } else {
            EXPECT_THROW(MakeFlncCounts(file.Path()), std::invalid_argument);
        }
    }
}

// Two threads query one object without a lock, which holds only if Count changes no shared state
// unguarded.
TEST(FlncCounts, ConcurrentQueriesSeeTheSameRecords)
{
    CountFile file{"id\tS1\tS2\na\t1\t2\nb\t3\t4\n"};
    const std::shared_ptr<const FlncCounts> counts = MakeFlncCounts(file.Path());
    // Six steps visit all four records and add 4 + 1 + 3 + 2 + 3 + 1 = 14. The 1000 steps are 166
    // such rounds and four steps more, so each thread returns 166 * 14 + 10 = 2334.
    auto sum = [&] {
        int64_t total = 0;
        for (int i = 0; i < 1000; ++i)
            total += counts->Count(i % 2 ? "a" : "b", i % 3 ? "S1" : "S2").count;
        return total;
    };
    // launch::async forces a thread for each call; under the default policy the work could wait
    // for get() and run one after the other.
    auto first = std::async(std::launch::async, sum);
    auto second = std::async(std::launch::async, sum);
    EXPECT_EQ(first.get(), second.get());
}

TEST(FlncCounts, RealSingleSampleTable)
{
    const std::string path = RealCounts("ONT_chr9.fl_counts.single.csv");
    if (!fs::exists(path)) GTEST_SKIP() << "real data not available: " << path;
    const auto counts = MakeFlncCounts(path);
    EXPECT_TRUE(counts->IsSingleSample());
    EXPECT_EQ(counts->Ids().size(), 32U);
    EXPECT_EQ(counts->Count("transcript26.chr9.nic", ""), Plain(14));
    EXPECT_EQ(counts->Count("ENSMUST00000099051.10", ""), Plain(3));
    // The per-sample test below expects 124 + 101 + 7 from its three samples, which is the same
    // 232.
    EXPECT_EQ(counts->Total(""), 232);
}

TEST(FlncCounts, RealPerSampleTable)
{
    const std::string path = RealCounts("ONT_chr9.fl_counts.demux.tsv");
    if (!fs::exists(path)) GTEST_SKIP() << "real data not available: " << path;
    const auto counts = MakeFlncCounts(path);
    EXPECT_FALSE(counts->IsSingleSample());
    EXPECT_THAT(counts->SampleNames(), ElementsAre("GR0", "GR1", "ungrouped"));
    EXPECT_EQ(counts->Ids().size(), 32U);
    EXPECT_EQ(counts->Count("ENSMUST00000177722.7", "ungrouped"), Sampled(3));
    EXPECT_EQ(counts->Count("transcript26.chr9.nic", "GR1"), Sampled(5));
    EXPECT_EQ(counts->Total("GR0"), 124);
    EXPECT_EQ(counts->Total("GR1"), 101);
    EXPECT_EQ(counts->Total("ungrouped"), 7);
}

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
