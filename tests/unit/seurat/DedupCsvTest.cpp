/*
 * Checks how a dedup FASTA header becomes a seven-field record, and how records become the info
 * table and are read back. The first tests work on strings: ParseDedupFastaHeader turns a header
 * into a DedupCsv, operator<< writes it as a tab-separated line, and MakeDedupCsvFromInfoCsv
 * parses such a line again. The InfoTable tests then run WriteInfoCsv on small files in a scratch
 * folder and look at both of its results, the table on disk and the returned lookup by molecule
 * id.
 */
#include "ErrorText.h"
#include "SeuratTestKit.h"
#include "seurat/DedupCsv.h"
#include "seurat/SeuratWorkflow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Helvix::Transcript;
namespace Testing = Helvix::Testing;
using Helvix::Utility::AlarmException;

namespace {

// One header and its outcome. When error is set the test does not look at expected, so failing
// cases can leave it as {}.
struct HeaderCase
{
    std::string name;
    std::string header;
    // The rev fields are reverse complements in upper case: aacg read backwards is gcaa, which
    // complements to CGTT. U pairs like T, so acgu gives ACGT.
    DedupCsv expected;  // id, UMI, UMIrev, BC, BCrev, length, count
    // An unprintable base is spelled as an escape, such as \\0 in the source for a NUL. The bare
    // "stoi" is the message of libstdc++'s std::stoi; another standard library may word it
    // differently.
    std::string error;  // when not empty, the exact text the parse fails with
};

// GoogleTest finds this overload by argument-dependent lookup; without it a failing case would be
// printed as the raw bytes of the struct.
void PrintTo(const HeaderCase& c, std::ostream* out) { *out << c.name; }

// Tokens are split at spaces and ';', empty ones are skipped, and a later token of the same kind
// replaces an earlier one: "mol/1 mol/2" leaves mol/2. CB wins over CR in either order, but an
// empty CB gives way, and CB=AC= counts as empty. Bases are checked in the chosen barcode, so a
// carriage return in an unused XC does no harm. A missing barcode becomes NA while a missing UMI
// stays empty. Numbers follow std::stoi: 12x gives 12, and 2147483647 is the largest count that
// fits.
std::vector<HeaderCase> HeaderCases()
{
    // clang-format off
    return {
        {"AllTags", "molecule/7 full_length_coverage=3;length=1500;XM=ACGTN;CB=aacg",
         {"molecule/7", "ACGTN", "NACGT", "aacg", "CGTT", 1500, 3}, ""},
        {"NoBarcodeGivesNA", "molecule/1 full_length_coverage=2;length=10;XM=AC",
         {"molecule/1", "AC", "GT", "NA", "NA", 10, 2}, ""},
        {"NoUmiLeavesEmpty", "molecule/1 full_length_coverage=2;length=10;CB=AC",
         {"molecule/1", "", "", "AC", "GT", 10, 2}, ""},
        {"EmptyCbFallsBackToXc", "molecule/1 CB= XC=ACGT", {"molecule/1", "", "", "ACGT", "ACGT", 0, 0}, ""},
        {"CbEndingInEqualsIsEmpty", "molecule/1 CB=AC= XC=ACGT", {"molecule/1", "", "", "ACGT", "ACGT", 0, 0}, ""},
        {"CbWinsOverCrEitherOrder", "molecule/1 CR=GG;CB=TT", {"molecule/1", "", "", "TT", "AA", 0, 0}, ""},
        {"CbWinsOverCrOtherOrder", "molecule/1 CB=TT;CR=GG", {"molecule/1", "", "", "TT", "AA", 0, 0}, ""},
        {"CrAlone", "molecule/1 CR=GGA", {"molecule/1", "", "", "GGA", "TCC", 0, 0}, ""},
        {"LaterEmptyCbReplacesEarlier", "molecule/1 CB=AA CB= CR=GG", {"molecule/1", "", "", "GG", "CC", 0, 0}, ""},
        {"LowerCaseUracilUmi", "molecule/1 XM=acgu", {"molecule/1", "acgu", "ACGT", "NA", "NA", 0, 0}, ""},
        {"IupacReverseComplement", "molecule/1 XM=ABCDGHKMNRSTUVWY*-",
         {"molecule/1", "ABCDGHKMNRSTUVWY*-", "-*RWBAASYNKMDCHGVT", "NA", "NA", 0, 0}, ""},
        {"IupacLowerCase", "molecule/1 XM=abcdghkmnrstuvwy",
         {"molecule/1", "abcdghkmnrstuvwy", "RWBAASYNKMDCHGVT", "NA", "NA", 0, 0}, ""},
        {"StarAndDashBarcode", "molecule/1 CB=ACG*-", {"molecule/1", "", "", "ACG*-", "-*CGT", 0, 0}, ""},
        {"SecondMolTokenIsTheId", "mol/1 mol/2", {"mol/2", "", "", "NA", "NA", 0, 0}, ""},
        {"DoubleSeparatorsAndShortTokens", "molecule/1  ;;x y length=4", {"molecule/1", "", "", "NA", "NA", 4, 0}, ""},
        {"NumberWithTrailingText", "molecule/1 length=12x", {"molecule/1", "", "", "NA", "NA", 12, 0}, ""},
        {"SignedNumber", "molecule/1 full=-3 length=+5", {"molecule/1", "", "", "NA", "NA", 5, -3}, ""},
        {"ValueAfterFirstEquals", "molecule/1 XM=A=C", {"molecule/1", "A=C", "", "", "", 0, 0}, "= is an invalid base!"},
        {"NoMolToken", "full_length_coverage=1", {"", "", "", "NA", "NA", 0, 1}, ""},
        {"TabIsNoSeparatorButNoIdHoldsIt", "molecule/1\tx length=3", {}, "the molecule id holds a tab, the delimiter of the info table"},
        {"TabOutsideTheIdIsIgnored", "molecule/1 length=3\tx", {"molecule/1", "", "", "NA", "NA", 3, 0}, ""},
        {"CarriageReturnInLastLength", "molecule/1 length=3\r", {"molecule/1", "", "", "NA", "NA", 3, 0}, ""},
        {"CarriageReturnInChosenBarcode", "molecule/1 CB=AC\r", {}, "\\r is an invalid base!"},
        {"NulInChosenBarcode", std::string{"molecule/1 CB=A\0", 16}, {}, "\\0 is an invalid base!"},
        {"CarriageReturnInUnchosenBarcode", "molecule/1 CB=AC XC=GG\r", {"molecule/1", "", "", "AC", "GT", 0, 0}, ""},
        {"InvalidBaseInBarcode", "molecule/1 CB=ACGT-1", {}, "1 is an invalid base!"},
        {"InvalidBaseInUmi", "molecule/1 XM=ACXG", {}, "X is an invalid base!"},
        {"LengthWithoutEquals", "molecule/1 length", {}, "stoi"},
        {"LengthWithoutDigits", "molecule/1 length=abc", {}, "stoi"},
        {"CountWithEmptyValue", "molecule/1 full_length_coverage=", {}, "stoi"},
        {"CountBeyond32Bits", "molecule/1 full_length_coverage=2147483648", {}, "stoi"},
        {"LargestCount", "molecule/1 full_length_coverage=2147483647", {"molecule/1", "", "", "NA", "NA", 0, 2147483647}, ""},
        {"Empty", "", {"", "", "", "NA", "NA", 0, 0}, ""},
    };
    // clang-format on
}

class DedupFastaHeader : public testing::TestWithParam<HeaderCase>
{};

TEST_P(DedupFastaHeader, ParsesByTagOrFailsWithItsText)
{
    const HeaderCase& c = GetParam();
    if (c.error.empty()) {
        EXPECT_EQ(ParseDedupFastaHeader(c.header), c.expected);
    } else {
        EXPECT_EQ(Testing::ErrorText([&] { ParseDedupFastaHeader(c.header); }), c.error);
    }
}

// Names the instances by case instead of by index. GoogleTest needs these names to be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, DedupFastaHeader, testing::ValuesIn(HeaderCases()),
                         [](const auto& info) { return info.param.name; });

// Fixes the types a caller can catch, where the table above compares texts. 99999999999 does not
// fit an int and gives out_of_range; x and the base 1 in AC1 give invalid_argument.
TEST(DedupFastaHeaderErrors, NumbersFailWithTheStandardExceptionTypes)
{
    EXPECT_THROW(ParseDedupFastaHeader("mol/1 length=x"), std::invalid_argument);
    EXPECT_THROW(ParseDedupFastaHeader("mol/1 full=99999999999"), std::out_of_range);
    EXPECT_THROW(ParseDedupFastaHeader("mol/1 CB=AC1"), std::invalid_argument);
}

TEST(DedupCsvText, SevenTabSeparatedFields)
{
    std::ostringstream out;
    out << ParseDedupFastaHeader("molecule/7 full_length_coverage=3;length=1500;XM=ACGTN;CB=aacg");
    EXPECT_EQ(out.str(), "molecule/7\tACGTN\tNACGT\taacg\tCGTT\t1500\t3");

    // An empty UMI still takes up its two fields, so three tabs stand between m and NA. Without
    // them a reader would take the barcode for the UMI.
    std::ostringstream noUmi;
    noUmi << DedupCsv{"m", "", "", "NA", "NA", -1, 0};
    EXPECT_EQ(noUmi.str(), "m\t\t\tNA\tNA\t-1\t0");
}

// Changes one field of a copy per pass, so an operator== that forgot a field fails in the pass of
// that number. A new member of DedupCsv needs its own case and a higher loop bound, or its
// comparison goes untested.
TEST(DedupCsvText, EqualityComparesEveryField)
{
    const DedupCsv a{"m", "A", "T", "C", "G", 1, 2};
    EXPECT_EQ(a, a);
    for (int field = 0; field < 7; ++field) {
        DedupCsv b = a;
        switch (field) {
            case 0:
                b.id = "n";
                break;
            case 1:
                b.UMI = "G";
                break;
            case 2:
                b.UMIrev = "C";
                break;
            case 3:
                b.BC = "A";
                break;
            case 4:
                b.BCrev = "T";
                break;
            case 5:
                b.length = 3;
                break;
            default:
                b.count = 4;
                break;
        }
        EXPECT_FALSE(a == b) << "field " << field;
    }
}

TEST(InfoCsvLine, ReadsBackWhatTheTableHolds)
{
    const DedupCsv full{"molecule/7", "ACGTN", "NACGT", "aacg", "CGTT", 1500, 3};
    const DedupCsv noUmi{"molecule/8", "", "", "NA", "NA", 20, 1};
    for (const DedupCsv& record : {full, noUmi}) {
        std::ostringstream line;
        line << record;
        EXPECT_EQ(MakeDedupCsvFromInfoCsv(line.str()), record);
    }
    // Fields after the seventh are ignored.
    EXPECT_EQ(MakeDedupCsvFromInfoCsv("m\tA\tT\tC\tG\t12x\t2\textra"),
              (DedupCsv{"m", "A", "T", "C", "G", 12, 2}));
}

// Two kinds of failure: a line with fewer than seven fields raises an AlarmException that quotes
// it, while a length that is no number lets the plain std::stoi message through.
TEST(InfoCsvLine, FailsOnShortLinesAndBadNumbers)
{
    try {
        MakeDedupCsvFromInfoCsv("m\tA\tT\tC\tG\t1");
        // Ends the test when nothing was thrown; otherwise a missing error would pass unnoticed.
        FAIL() << "no error";
    } catch (const AlarmException& alarm) {
        EXPECT_EQ(alarm.Message(), "invalid info.csv format at line: 'm\tA\tT\tC\tG\t1'");
        EXPECT_EQ(alarm.Name(), "FileFormatError");
        EXPECT_EQ(alarm.Severity(), "FATAL");
        EXPECT_EQ(alarm.FunctionName(), "MakeDedupCsvFromInfoCsv");
    }
    EXPECT_EQ(Testing::ErrorText([] { MakeDedupCsvFromInfoCsv("m\tA\tT\tC\tG\tx\t1"); }), "stoi");
}

class InfoTable : public testing::Test
{
protected:
    Testing::ScratchDir dir_;
};

// molecule/2 comes twice. The table keeps both lines in input order, whereas the lookup has one
// entry per id, in which the later record with length 50 replaces the one with 30.
TEST_F(InfoTable, OneLinePerHeaderInInputOrderAndTheLastRecordPerId)
{
    // Holds a blank line and a last line without a line end. The length comes from the tag, not
    // from the sequence: the first one has 8 bases, yet its record says 30.
    const std::string fasta =
        dir_.Write("dedup.fa",
                   ">molecule/2 full_length_coverage=1;length=30;XM=AAC;CB=GT\n"
                   "ACGTACGT\n"
                   "\n"
                   ">molecule/1 full_length_coverage=2;length=40\n"
                   "ACGT\n"
                   ">molecule/2 full_length_coverage=5;length=50;XM=TT;CB=CC\n"
                   "AC");
    const std::string table = (dir_ / "out.info.csv");
    const DedupLookup molecules = WriteInfoCsv(fasta, table);

    EXPECT_EQ(Testing::ReadFile(table),
              "id\tUMI\tUMIrev\tBC\tBCrev\tlength\tcount\n"
              "molecule/2\tAAC\tGTT\tGT\tAC\t30\t1\n"
              "molecule/1\t\t\tNA\tNA\t40\t2\n"
              "molecule/2\tTT\tAA\tCC\tGG\t50\t5\n");
    ASSERT_EQ(molecules.size(), 2u);
    EXPECT_EQ(molecules.at("molecule/1"), (DedupCsv{"molecule/1", "", "", "NA", "NA", 40, 2}));
    EXPECT_EQ(molecules.at("molecule/2"), (DedupCsv{"molecule/2", "TT", "AA", "CC", "GG", 50, 5}));
}

// The error comes after one valid record, and still neither the table nor its .tmp file may
// remain.
TEST_F(InfoTable, MalformedHeaderNamesFileLineAndHeaderAndLeavesNoTable)
{
    const std::string fasta = dir_.Write("dedup.fa",
                                         ">molecule/1 length=3\nAC\n"
                                         ">molecule/2 length=x;CB=AC\nAC\n");
    const std::string table = (dir_ / "out.info.csv");
    try {
        WriteInfoCsv(fasta, table);
        FAIL() << "no error";
    } catch (const AlarmException& alarm) {
        EXPECT_EQ(alarm.Message(),
                  "invalid dedup FASTA header: '>molecule/2 length=x;CB=AC' (file '" + fasta +
                      "', line 3): not a number");
        EXPECT_EQ(alarm.Name(), "FileFormatError");
    }
    EXPECT_FALSE(std::filesystem::exists(table));
    EXPECT_FALSE(std::filesystem::exists(table + ".tmp"));
}

TEST_F(InfoTable, InvalidBarcodeByteIsNamed)
{
    const std::string fasta = dir_.Write("dedup.fa", ">molecule/1 CB=ACGT-1\nAC\n");
    EXPECT_EQ(AlarmText([&] { WriteInfoCsv(fasta, (dir_ / "t.csv")); }),
              "invalid dedup FASTA header: '>molecule/1 CB=ACGT-1' (file '" + fasta +
                  "', line 1): 1 is an invalid base!");
}

TEST_F(InfoTable, ACrlfFileReadsAsAnLfFile)
{
    const std::string lf = ">molecule/1 length=3\nAC\n>molecule/2 CB=AC\nAC\n";
    // The second header ends in CB=AC, so a carriage return left on it would fail as an invalid
    // base.
    std::string crlf;
    // The one-character string needs parentheses: braces would pick the initializer-list
    // constructor and put a character with code 1 in front.
    for (const char c : lf)
        crlf += c == '\n' ? std::string{"\r\n"} : std::string(1, c);
    const DedupLookup expected = WriteInfoCsv(dir_.Write("lf.fa", lf), (dir_ / "lf.csv"));
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_EQ(WriteInfoCsv(dir_.Write("crlf.fa", crlf), (dir_ / "crlf.csv")), expected);
}

TEST_F(InfoTable, NulBytesAreRefusedAsBinaryData)
{
    // The explicit length 26 keeps the NUL and what follows it, which a plain literal would lose.
    // length=x would fail as a number too, so the expected text shows that the NUL is reported
    // first.
    const std::string fasta =
        dir_.Write("dedup.fa", std::string{">molecule/1 length=x\0y\nAC\n", 26});
    EXPECT_EQ(Helvix::Testing::ErrorText<std::runtime_error>(
                  [&] { WriteInfoCsv(fasta, (dir_ / "t.csv")); }),
              "file: '" + fasta +
                  "' is binary data, not text (line 1 holds a NUL byte); give the text file, "
                  "saved as UTF-8");
}

TEST_F(InfoTable, HeadersWithoutAnyMoleculeIdAreRefusedNamingTheFirst)
{
    const std::string fasta = dir_.Write("plain.fa", ">read1\nACGT\n>read2 length=3\nAC\n");
    const std::string table = (dir_ / "out.info.csv");
    EXPECT_EQ(AlarmText([&] { WriteInfoCsv(fasta, table); }),
              "no header of the dedup FASTA '" + fasta +
                  "' carries a molecule id; its first header is '>read1'. A header names its "
                  "molecule with a token that begins with 'mol', followed by tags separated by "
                  "spaces or ';', as in '>molecule/1 "
                  "full_length_coverage=2;length=1480;XM=ACGTAC;CB=AAACGTTA'");
    EXPECT_FALSE(std::filesystem::exists(table));

    // One header with an id is enough: the others are the join's to report.
    const std::string mixed = dir_.Write("mixed.fa", ">read1\nACGT\n>molecule/2\nAC\n");
    // The size is 2 because read1 is kept as well: a header without a mol token parses to an empty
    // id, which is a key of its own.
    EXPECT_EQ(WriteInfoCsv(mixed, table).size(), 2u);
}

TEST_F(InfoTable, TextBeforeTheFirstHeaderNamesItsLineAndLeavesNoTable)
{
    const std::string fasta = dir_.Write("dedup.fa", "\nACGT\n>molecule/1 length=3\nAC\n");
    const std::string table = (dir_ / "out.info.csv");
    EXPECT_EQ(
        Testing::ErrorText([&] { WriteInfoCsv(fasta, table); }),
        "text before the first header of the dedup FASTA: 'ACGT' (file '" + fasta + "', line 2)");
    EXPECT_FALSE(std::filesystem::exists(table));
    EXPECT_FALSE(std::filesystem::exists(table + ".tmp"));
}

TEST_F(InfoTable, UnreadableInputAndUnwritableTableAreErrors)
{
    EXPECT_EQ(
        Testing::ErrorText([&] { WriteInfoCsv((dir_ / "missing.fa"), (dir_ / "t.csv")); }),
        "could not open dedup FASTA '" + (dir_ / "missing.fa") + "': No such file or directory");
    const std::string fasta = dir_.Write("dedup.fa", ">molecule/1\nAC\n");
    const std::string error =
        Testing::ErrorText([&] { WriteInfoCsv(fasta, (dir_ / "no/such/dir/t.info.csv")); });
    EXPECT_NE(error.find("could not open plain text file"), std::string::npos) << error;
    EXPECT_NE(error.find((dir_ / "no/such/dir/t.info.csv")), std::string::npos) << error;
}

}  // namespace
