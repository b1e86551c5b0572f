/*
 * Checks how one GFF/GTF line is read into a GffRecord or a GffLineView, which exact error text a
 * malformed line gives, and what FormatGffLine writes back. Most tests build a nine-column line
 * with Line, varying the columns under test, and pass it to GffRecord::FromLine; the tables of bad
 * lines compare the complete message that ErrorText returns. One test parses the same lines with
 * and without a GffAttributeMemo and requires equal results; there the memo carries over from line
 * to line, so the order of its list matters. The tests share nothing but constants and helpers.
 */
#include "ErrorText.h"
#include "io/gff/GffRecord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace Helvix {
namespace Transcript {
namespace {

using Testing::ErrorText;

// Holds gene_id, transcript_id and gene_name, so a line with it passes under either gene name
// setting and a failure must come from another column. The closing semicolon lets a test append a
// further attribute directly.
const std::string Attrs = R"(gene_id "G1"; transcript_id "T1"; gene_name "Abc";)";

// The attributes are the last column but the second parameter, so tests can change them without
// spelling out coordinates. To vary a later column such as the strand, a caller must pass the ones
// before it too.
std::string Line(const std::string& type, const std::string& attrs = Attrs,
                 const std::string& start = "100", const std::string& end = "200",
                 const std::string& score = ".", const std::string& strand = "+",
                 const std::string& frame = ".")
{
    return "chr1\tsrc\t" + type + "\t" + start + "\t" + end + "\t" + score + "\t" + strand + "\t" +
           frame + "\t" + attrs;
}

TEST(GffRecordTest, ExceptionMessagesAreExact)
{
    // The file error has no record part and a shorter headline. The record error below quotes its
    // line raw, so the tab appears in the message as a tab.
    const GffFileException file{"No such file or directory"};
    EXPECT_STREQ(file.what(),
                 "GFF/GTF file error\n"
                 "  reason : No such file or directory\n"
                 "See format documentation at README.md (section \"Input formats\")");
    const GffRecordException record{"empty record ID", "chr1\tx"};
    EXPECT_STREQ(record.what(),
                 "GFF/GTF file error, improperly formatted record\n"
                 "  reason : empty record ID\n"
                 "  record : chr1\tx\n"
                 "See format documentation at README.md (section \"Input formats\")");
}

// A record, or a piece of one, is quoted up to 200 bytes, then "...".
TEST(GffRecordTest, LongRecordsAreCutInMessages)
{
    // Takes the record as it should appear, already cut, so each expectation below spells out its
    // own cut.
    const auto message = [](const std::string& reason, const std::string& record) {
        return "GFF/GTF file error, improperly formatted record\n  reason : " + reason +
               "\n  record : " + record +
               "\nSee format documentation at README.md (section \"Input formats\")";
    };
    // Exactly 200 bytes is the longest text quoted whole; one byte more, as in the second check,
    // brings the dots.
    const std::string fits(200, 'a');
    EXPECT_STREQ(GffRecordException("r", fits).what(), message("r", fits).c_str());
    EXPECT_STREQ(GffRecordException("r", fits + "b").what(), message("r", fits + "...").c_str());
    // A two-byte character across the cut is left out whole.
    const std::string wide = std::string(199, 'a') + "\xc3\xa9" + "zzz";
    // The two-byte character takes bytes 200 and 201, so a plain cut at 200 would leave half of it
    // and make the message invalid UTF-8. The quote therefore stops after 199 bytes.
    EXPECT_STREQ(GffRecordException("r", wide).what(),
                 message("r", std::string(199, 'a') + "...").c_str());

    // A megabyte line: the message stays short, and so do the pieces quoted
    // in reasons.
    const std::string huge(1 << 20, 'x');
    // The reason is stored already cut, because a piece quoted inside it has its own 200-byte
    // limit, apart from that of the record.
    struct Case
    {
        std::string line;
        std::string reason;
    };
    // The counts of x are what remains of 200 after the bytes before them: "gene_id " takes 8 and
    // leaves 192, while an opening quote or the letter a leaves 199. For coordinates and scores
    // the dots stand inside the closing quote. The first row lacks transcript_id as well, so it
    // also fixes that gene_name is checked before it.
    const Case cases[] = {
        {Line("exon", "gene_id \"" + huge + "\""), "missing gene_name attribute"},
        {Line("exon", "gene_id " + huge + " y"),
         "cannot determine key/value pair for ID: gene_id " + std::string(192, 'x') + "..."},
        {Line("exon", "gene_id \"" + huge),
         "mismatched quotes on ID: \"" + std::string(199, 'x') + "..."},
        {Line("exon", Attrs, huge), "invalid start coordinate '" + std::string(200, 'x') + "...'"},
        {Line("exon", Attrs, "1", huge + "a"),
         "invalid end coordinate '" + std::string(200, 'x') + "...'"},
        {Line("exon", Attrs, "1", "2", "a" + huge),
         "invalid score 'a" + std::string(199, 'x') + "...'"},
        {huge, "improper number of fields - required: 9, found : 1"},
    };
    for (const auto& c : cases) {
        const std::string what =
            ErrorText([&] { GffRecord::FromLine(c.line, GffGeneNameRequired::YES); });
        // The dots can be added without a length check because every line in the table contains
        // the megabyte string.
        EXPECT_EQ(what, message(c.reason, c.line.substr(0, 200) + "...")) << c.reason;
    }
}

TEST(GffRecordTest, TypeSets)
{
    // Compared as whole sets, so adding or dropping a type fails here. OtherTypesNeedNoAttributes
    // depends on CDS and Exon staying outside them.
    EXPECT_EQ(GeneTypes, (std::set<std::string>{"gene", "protein_coding_gene"}));
    EXPECT_EQ(TranscriptTypes, (std::set<std::string>{"transcript", "mRNA"}));
    EXPECT_EQ(ExonTypes, (std::set<std::string>{"exon"}));
}

TEST(GffRecordTest, ParsesGtfLine)
{
    // The blanks around the line and its line ending are trimmed before splitting: seqid comes out
    // as chr1, and the attribute text ends at its last semicolon.
    const auto r = GffRecord::FromLine(
        "  " + Line("exon", Attrs + R"( exon_number "1";)", "11", "20", "5", "-", "0") + " \r\n",
        GffGeneNameRequired::YES);
    EXPECT_EQ(r.seqid, "chr1");
    EXPECT_EQ(r.source, "src");
    EXPECT_EQ(r.type, "exon");
    EXPECT_EQ(r.start, 11);
    EXPECT_EQ(r.end, 20);
    // An assertion that stops the test, since reading an empty optional on the next line would be
    // undefined.
    ASSERT_TRUE(r.score);
    EXPECT_EQ(*r.score, 5.0f);
    EXPECT_TRUE(r.minus);
    ASSERT_TRUE(r.frame);
    EXPECT_EQ(*r.frame, "0");
    EXPECT_EQ(r.attributes, Attrs + R"( exon_number "1";)");
    EXPECT_EQ(r.geneId, "G1");
    EXPECT_EQ(r.transcriptId, "T1");
    EXPECT_EQ(r.geneName, "Abc");
    // The score is written from the parsed number, not from the original text, so 5 comes back as
    // 5.000000 and a line with a score need not round-trip byte for byte.
    EXPECT_EQ(FormatGffLine(r),
              "chr1\tsrc\texon\t11\t20\t5.000000\t-\t0\t" + Attrs + R"( exon_number "1";)");
}

TEST(GffRecordTest, ParsesGff3AndUnquotedValues)
{
    // An equals sign separates key and value as well as a blank does, and quotes are optional. ID
    // and Parent do not stand in for the gene and transcript ids.
    const auto r =
        GffRecord::FromLine(Line("mRNA", "ID=x;Parent=y;gene_id=G2;transcript_id=T2;gene_name=N2"),
                            GffGeneNameRequired::YES);
    EXPECT_EQ(r.geneId, "G2");
    EXPECT_EQ(r.transcriptId, "T2");
    EXPECT_EQ(r.geneName, "N2");
    const auto u =
        GffRecord::FromLine(Line("exon", "gene_id G3; transcript_id T3"), GffGeneNameRequired::NO);
    EXPECT_EQ(u.geneId, "G3");
    EXPECT_EQ(u.transcriptId, "T3");
    // A missing gene_name is no error under NO; it leaves the field empty.
    EXPECT_EQ(u.geneName, "");
}

TEST(GffRecordTest, StrandScoreAndFrame)
{
    // The flag means "not plus" rather than "minus": unknown strands set it too, so code that
    // needs the difference cannot rely on it alone.
    for (const std::string strand : {"-", ".", "?"}) {
        EXPECT_TRUE(
            GffRecord::FromLine(Line("exon", Attrs, "1", "2", ".", strand), GffGeneNameRequired::NO)
                .minus)
            << strand;
    }
    const auto plus = GffRecord::FromLine(Line("exon"), GffGeneNameRequired::NO);
    EXPECT_FALSE(plus.minus);
    EXPECT_FALSE(plus.score);
    EXPECT_FALSE(plus.frame);
    // A zero score is a value, while "." leaves the optional empty; the two must not be merged.
    const auto zero =
        GffRecord::FromLine(Line("exon", Attrs, "1", "2", "0"), GffGeneNameRequired::NO);
    ASSERT_TRUE(zero.score);
    EXPECT_EQ(*zero.score, 0.0f);
    // Six decimals are written, so 0.1234567 is rounded up to 0.123457.
    const auto frac =
        GffRecord::FromLine(Line("exon", Attrs, "1", "2", "0.1234567"), GffGeneNameRequired::NO);
    EXPECT_NE(FormatGffLine(frac).find("\t0.123457\t"), std::string::npos);
}

TEST(GffRecordTest, UnstrandedRecordsAreWrittenBackUnchanged)
{
    for (const std::string strand : {".", "?"}) {
        const std::string line = Line("transcript", Attrs, "1", "9", ".", strand);
        // Since the flag is true for both strands here, it cannot tell "." from "?" or "-". The
        // record has to carry the strand as read for the line to come back the same.
        const auto r = GffRecord::FromLine(line, GffGeneNameRequired::NO);
        EXPECT_TRUE(r.minus);
        EXPECT_EQ(FormatGffLine(r), line);
    }
    // A record built in code still writes its strand from the flag.
    GffRecord made;
    made.minus = true;
    EXPECT_NE(FormatGffLine(made).find("\t-\t"), std::string::npos);
}

TEST(GffRecordTest, AttributeKeysMatchByPrefixAndLastWins)
{
    // gene_ids begins with gene_id, so it counts as that key, and coming later its B replaces A.
    // In the same way gene_name_alt alone satisfies the required gene name. The empty and blank
    // pieces between semicolons are skipped, and the unknown key x is ignored.
    const auto r = GffRecord::FromLine(
        Line("exon",
             R"(gene_id "A"; gene_ids "B"; transcript_id "T";;  ; x "1"; gene_name_alt "N")"),
        GffGeneNameRequired::YES);
    EXPECT_EQ(r.geneId, "B");
    EXPECT_EQ(r.geneName, "N");
    // Just the outer pair of double quotes is removed, so the inner one stays in the value. Single
    // quotes are ordinary characters.
    const auto inner = GffRecord::FromLine(Line("exon", R"(gene_id "a"b"; transcript_id 'T')"),
                                           GffGeneNameRequired::NO);
    EXPECT_EQ(inner.geneId, "a\"b");
    EXPECT_EQ(inner.transcriptId, "'T'");
}

// A reader that remembers transcript lines' attributes must read every line
// as the plain parser does: the lines that follow a transcript repeat its
// column, extend it, or only begin with the same bytes.
TEST(GffRecordTest, RememberedAttributesReadAsThePlainParser)
{
    // Keep the order: each exon line is read against what the lines before it left in the memo.
    // T22 begins with the same bytes as the remembered T2 but is another id. The T3 transcript
    // line fails for want of gene_id, yet the exon after it supplies one and must parse, and the
    // next exon without it must fail again.
    const std::vector<std::string> lines{
        Line("transcript", R"(gene_id "G1"; transcript_id "T1";)"),
        Line("exon", R"(gene_id "G1"; transcript_id "T1";)"),
        Line("exon", R"(gene_id "G1"; transcript_id "T1"; exon_number "2";)"),
        // Later pieces win, past the remembered text too.
        Line("exon", R"(gene_id "G1"; transcript_id "T1"; gene_id "G9"; gene_name "N")"),
        // Begins with the bytes but not at a piece boundary.
        Line("exon", R"(gene_id "G1"; transcript_id "T1";x)"),
        Line("transcript", R"(gene_id "G2"; transcript_id T2)"),
        Line("exon", R"(gene_id "G2"; transcript_id T2)"),
        Line("exon", R"(gene_id "G2"; transcript_id T22)"),
        Line("exon", R"(gene_id "G2"; transcript_id T2; x "1")"),
        Line("CDS", R"(gene_id "G2"; transcript_id T2)"),
        Line("transcript", R"(transcript_id "T3"; gene_name "N3";)"),
        Line("exon", R"(transcript_id "T3"; gene_name "N3"; gene_id "G3";)"),
        Line("exon", R"(transcript_id "T3"; gene_name "N3";)"),
        Line("exon", R"(transcript_id "T3"; gene_name "N3"; gene_id "";)"),
        Line("exon", R"(transcript_id "T3"; gene_name "N3"; gene_id "G3)"),
    };
    for (const auto required : {GffGeneNameRequired::NO, GffGeneNameRequired::YES}) {
        // A new memo for each setting, so that nothing remembered under NO can hide a missing
        // gene_name under YES.
        GffAttributeMemo memo;
        for (const std::string& line : lines) {
            SCOPED_TRACE(line);
            // Both views are new for each line, so a field left over from the line before cannot
            // make the comparison pass.
            GffLineView plain;
            GffLineView remembered;
            std::string plainError;
            std::string rememberedError;
            try {
                ParseGffLineView(line, required, plain);
            } catch (const GffRecordException& e) {
                plainError = e.what();
            }
            try {
                ParseGffLineView(line, required, remembered, memo);
            } catch (const GffRecordException& e) {
                rememberedError = e.what();
            }
            // An empty text stands for success, so this also catches one parser accepting a line
            // that the other rejects.
            EXPECT_EQ(rememberedError, plainError);
            if (!plainError.empty()) continue;
            EXPECT_EQ(remembered.geneId, plain.geneId);
            EXPECT_EQ(remembered.transcriptId, plain.transcriptId);
            EXPECT_EQ(remembered.geneName, plain.geneName);
            EXPECT_EQ(remembered.kind, plain.kind);
            // The values are views into this line, not into the remembered text.
            if (!remembered.geneId.empty()) {
                // Equal text would not reveal a view into an earlier line's storage, so the
                // pointers themselves are checked against the bounds of this line.
                EXPECT_GE(remembered.geneId.data(), line.data());
                EXPECT_LE(remembered.geneId.data() + remembered.geneId.size(),
                          line.data() + line.size());
            }
        }
    }
}

TEST(GffRecordTest, OtherTypesNeedNoAttributes)
{
    // CDS is in none of the type sets, and neither is Exon, as the match is case-sensitive; their
    // attribute column is not held to the id rules. The gene line passes without a transcript_id,
    // and the transcript line without a gene_name because it is not required.
    EXPECT_NO_THROW(GffRecord::FromLine(Line("CDS", "."), GffGeneNameRequired::YES));
    EXPECT_NO_THROW(GffRecord::FromLine(Line("Exon", "x 1"), GffGeneNameRequired::YES));
    EXPECT_NO_THROW(GffRecord::FromLine(Line("gene", R"(gene_id "G"; gene_name "N")"),
                                        GffGeneNameRequired::YES));
    EXPECT_NO_THROW(GffRecord::FromLine(Line("transcript", R"(gene_id "G"; transcript_id "T")"),
                                        GffGeneNameRequired::NO));
}

// Line is stored without the padding the test adds, and reason without its "reason : " prefix.
struct BadLine
{
    std::string line;
    GffGeneNameRequired required;
    std::string reason;
};

TEST(GffRecordTest, FormatErrorsNameReasonAndTrimmedLine)
{
    const std::string noName = R"(gene_id "G"; transcript_id "T")";
    // Attributes are split at semicolons before quotes are matched, so an unclosed quote is
    // reported as "G and not with the rest of the column. A gene_name that is present but
    // malformed fails even under NO. The integers lie one beyond each 32-bit limit; 1e39 is above
    // the largest float and 1e-50 below the smallest, so both are refused rather than turned into
    // infinity or zero.
    const std::vector<BadLine> cases{
        {"a\tb\tc\td\te\tf\tg\th", GffGeneNameRequired::NO,
         "improper number of fields - required: 9, found : 8"},
        {Line("exon") + "\textra", GffGeneNameRequired::NO,
         "improper number of fields - required: 9, found : 10"},
        // An empty column vanishes, since two tabs in a row are one separator.
        {"chr1\tsrc\texon\t1\t\t.\t+\t.\t" + Attrs, GffGeneNameRequired::NO,
         "improper number of fields - required: 9, found : 8"},
        {"", GffGeneNameRequired::NO, "improper number of fields - required: 9, found : 1"},
        {Line("exon", R"(transcript_id "T")"), GffGeneNameRequired::NO,
         "missing gene_id attribute"},
        {Line("transcript", noName), GffGeneNameRequired::YES, "missing gene_name attribute"},
        {Line("transcript", R"(transcript_id "T")"), GffGeneNameRequired::YES,
         "missing gene_id attribute"},
        {Line("exon", R"(gene_id "G")"), GffGeneNameRequired::NO,
         "missing transcript_id attribute"},
        {Line("mRNA", R"(gene_id "G"; gene_name "N")"), GffGeneNameRequired::YES,
         "missing transcript_id attribute"},
        {Line("exon", R"(gene_id ""; transcript_id "T")"), GffGeneNameRequired::NO,
         "empty record ID"},
        {Line("exon", R"(gene_id=; transcript_id "T")"), GffGeneNameRequired::NO,
         "empty record ID"},
        {Line("exon", R"(gene_id "G; transcript_id "T")"), GffGeneNameRequired::NO,
         "mismatched quotes on ID: \"G"},
        {Line("exon", R"(gene_id G"; transcript_id "T")"), GffGeneNameRequired::NO,
         "mismatched quotes on ID: G\""},
        {Line("exon", noName + R"(; gene_name "A B")"), GffGeneNameRequired::NO,
         "cannot determine key/value pair for ID: gene_name \"A B\""},
        {Line("exon", R"(gene_id  "G"; transcript_id "T")"), GffGeneNameRequired::NO,
         "cannot determine key/value pair for ID: gene_id  \"G\""},
        {Line("exon", R"(gene_id = G; transcript_id "T")"), GffGeneNameRequired::NO,
         "cannot determine key/value pair for ID: gene_id = G"},
        {Line("exon", Attrs, "abc"), GffGeneNameRequired::NO, "invalid start coordinate 'abc'"},
        {Line("exon", Attrs, " "), GffGeneNameRequired::NO, "invalid start coordinate ' '"},
        {Line("exon", Attrs, "+-5"), GffGeneNameRequired::NO, "invalid start coordinate '+-5'"},
        {Line("exon", Attrs, "2147483648"), GffGeneNameRequired::NO,
         "invalid start coordinate '2147483648'"},
        {Line("exon", Attrs, "99999999999999999999999"), GffGeneNameRequired::NO,
         "invalid start coordinate '99999999999999999999999'"},
        {Line("exon", Attrs, "1", "-"), GffGeneNameRequired::NO, "invalid end coordinate '-'"},
        {Line("exon", Attrs, "1", "-2147483649"), GffGeneNameRequired::NO,
         "invalid end coordinate '-2147483649'"},
        {Line("exon", Attrs, "1", "2", "high"), GffGeneNameRequired::NO, "invalid score 'high'"},
        {Line("exon", Attrs, "1", "2", " "), GffGeneNameRequired::NO, "invalid score ' '"},
        {Line("exon", Attrs, "1", "2", "1e39"), GffGeneNameRequired::NO, "invalid score '1e39'"},
        {Line("exon", Attrs, "1", "2", "1e-50"), GffGeneNameRequired::NO, "invalid score '1e-50'"},
        {Line("exon", Attrs, "1", "2", "in"), GffGeneNameRequired::NO, "invalid score 'in'"},
        // The first failure wins: the start before the end and the attributes.
        {Line("exon", R"(gene_id "")", "x", "y"), GffGeneNameRequired::NO,
         "invalid start coordinate 'x'"},
    };
    for (const auto& c : cases) {
        // Each line is parsed with a blank before it and a carriage return after it, but the
        // message must quote it without them, which shows that trimming comes before quoting.
        EXPECT_EQ(ErrorText<GffRecordException>(
                      [&] { GffRecord::FromLine(" " + c.line + "\r", c.required); }),
                  "GFF/GTF file error, improperly formatted record\n  reason : " + c.reason +
                      "\n  record : " + c.line +
                      "\nSee format documentation at README.md (section \"Input formats\")");
    }
}

TEST(GffRecordTest, OneQuoteAloneIsRejected)
{
    // The lone quote is both the first and the last character of its value, so testing the two
    // ends without the length would take it for a quoted pair.
    EXPECT_THROW(GffRecord::FromLine(Line("exon", R"(gene_id "; transcript_id "T")"),
                                     GffGeneNameRequired::NO),
                 GffRecordException);
}

TEST(GffRecordTest, NumbersAcceptWhatTheStandardConversionsAccept)
{
    // Leading blanks and a sign are read; whatever follows the number is not.
    const auto r = GffRecord::FromLine(Line("exon", Attrs, " +12abc", "-3", " +1.5x"),
                                       GffGeneNameRequired::NO);
    EXPECT_EQ(r.start, 12);
    EXPECT_EQ(r.end, -3);
    // Comparing the optional with a plain value needs no check beforehand, as an empty one is
    // unequal to any number.
    EXPECT_EQ(r.score, 1.5f);
    // The score is a hexadecimal float: -1 times 2 to the power 3 gives -8.
    const auto limits = GffRecord::FromLine(
        Line("exon", Attrs, "2147483647", "-2147483648", "-0x1p3"), GffGeneNameRequired::NO);
    EXPECT_EQ(limits.start, 2147483647);
    // Written as a subtraction because 2147483648 does not fit a 32-bit int, even with a minus
    // sign in front.
    EXPECT_EQ(limits.end, -2147483647 - 1);
    EXPECT_EQ(limits.score, -8.0f);
    // Plain digits of every length up to the limit, leading zeros included.
    for (const auto& [text, value] :
         std::vector<std::pair<std::string, int32_t>>{{"7", 7},
                                                      {"000000012", 12},
                                                      {"999999999", 999999999},
                                                      {"1000000000", 1000000000},
                                                      {"0000000000012", 12}}) {
        // The last text has 13 digits, more than the ten of the largest int32_t, yet its value is
        // 12, so the number of digits alone must not decide overflow.
        EXPECT_EQ(GffRecord::FromLine(Line("exon", Attrs, text), GffGeneNameRequired::NO).start,
                  value)
            << text;
    }
    // 1e and 0x are read as 1 and 0, with the dangling letter left over like any other trailing
    // text. 1e-40 is below the smallest normal float but can still be held as a subnormal one, so
    // it is accepted where 1e-50 is not.
    for (const std::string score : {".5", "5.", "1e", "2E+2", "0x", "1e-40"}) {
        EXPECT_TRUE(
            GffRecord::FromLine(Line("exon", Attrs, "1", "2", score), GffGeneNameRequired::NO)
                .score)
            << score;
    }
}

// The score is read as the standard string-to-float conversion reads it, so
// its spellings of infinity and not-a-number are scores too, and they are
// written back in a form that reads again the same.
TEST(GffRecordTest, InfiniteAndNotANumberScoresAreReadAndWrittenBack)
{
    struct Case
    {
        std::string text;
        std::string written;
    };
    // Writing reduces the spellings to inf and nan: case, the long form, a plus sign and the text
    // in parentheses are lost, while a minus sign is kept, even on nan.
    const std::vector<Case> cases{
        {"inf", "inf"}, {"INF", "inf"},    {"-Infinity", "-inf"}, {"+infinity", "inf"},
        {"nan", "nan"}, {"NaN(1)", "nan"}, {"-nan", "-nan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto record =
            GffRecord::FromLine(Line("exon", Attrs, "1", "2", c.text), GffGeneNameRequired::NO);
        ASSERT_TRUE(record.score);
        const float expected = std::stof(c.text);
        // NaN is unequal even to itself, so it is checked by kind and sign bit instead of by
        // value.
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(*record.score));
            EXPECT_EQ(std::signbit(*record.score), std::signbit(expected));
        } else {
            EXPECT_EQ(*record.score, expected);
        }
        const std::string line = FormatGffLine(record);
        EXPECT_EQ(line, Line("exon", Attrs, "1", "2", c.written));
        const auto again = GffRecord::FromLine(line, GffGeneNameRequired::NO);
        // The texts are compared rather than the scores, which also works for nan: a line once
        // written must come out unchanged after another reading.
        EXPECT_EQ(FormatGffLine(again), line);
    }
}

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
