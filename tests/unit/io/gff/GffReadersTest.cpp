/*
 * Checks the readers that turn GFF and GTF text into records, transcripts, isoforms and genes. Rec
 * writes one GTF line, tests concatenate such lines into a file, and ReadAll, Transcripts and
 * Genes drain a reader over the text. Grouping goes by line order and not by id: a transcript or
 * gene line opens a group, and what follows is checked against it. Expected messages are put
 * together by RecordError and FileError, and their line numbers count header, comment and blank
 * lines too. Named files and streams are both read, since their messages differ.
 */
#include "ErrorText.h"
#include "ScratchDir.h"
#include "io/gff/GffReaders.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <streambuf>

namespace Helvix {
namespace Transcript {
namespace {

using Testing::ErrorText;
using Testing::ScratchFile;

// Ends the messages that RecordError and FileError build. The byte-order mark errors further down
// do not carry it.
const std::string Doc = "\nSee format documentation at README.md (section \"Input formats\")";

// Start and end are 1-based with both ends included. An empty tid leaves out transcript_id, which
// is how gene lines are made. The result ends with a line break, so calls can be joined into a
// file, but messages that quote the line need NoNewline first.
std::string Rec(const std::string& type, int start, int end, const std::string& tid = "T1",
                const std::string& strand = "+", const std::string& gid = "G1")
{
    // gene_name is written on each line, so the text also satisfies readers that require it.
    std::string attrs = "gene_id \"" + gid + "\"; gene_name \"N" + gid + "\";";
    if (!tid.empty()) {
        attrs += " transcript_id \"" + tid + "\";";
    }
    return "chr1\ttest\t" + type + "\t" + std::to_string(start) + "\t" + std::to_string(end) +
           "\t.\t" + strand + "\t.\t" + attrs + "\n";
}

// Drains the reader in one pass and copies each item out. An error thrown on the way reaches the
// caller, and the items read before it are lost.
template <typename Reader, typename T>
std::vector<T> ReadAll(const std::string& text,
                       GffGeneNameRequired required = GffGeneNameRequired::NO)
{
    std::istringstream in{text};
    Reader reader{in, required};
    std::vector<T> out;
    for (const auto& item : reader) {
        out.push_back(item);
    }
    return out;
}

std::vector<GffTranscript> Transcripts(const std::string& text)
{
    return ReadAll<GffTranscriptReader, GffTranscript>(text);
}

std::vector<GffGene> Genes(const std::string& text)
{
    return ReadAll<GffGeneReader, GffGene>(text, GffGeneNameRequired::YES);
}

// The message of a record error a reader raised: a stream-fed reader names
// the line only, a reader of a named file also the file.
std::string RecordError(const std::string& reason, const std::string& record, int line,
                        const std::string& file = "")
{
    // The record has to come without its line break, because the label after it starts with one.
    return "GFF/GTF file error, improperly formatted record\n  reason : " + reason +
           "\n  record : " + record + (file.empty() ? "" : "\n  file   : " + file) +
           "\n  line   : " + std::to_string(line) + Doc;
}

std::string FileError(const std::string& reason)
{
    return "GFF/GTF file error\n  reason : " + reason + Doc;
}

std::string NoNewline(std::string line)
{
    // Works on its own copy and drops exactly one character, so the argument must not be empty.
    line.pop_back();
    return line;
}

TEST(GffReadersTest, RecordReaderSkipsHeaderAndOneBlankLine)
{
    // The blank line passes because it follows directly on the header lines; between records it is
    // an error.
    const auto records = ReadAll<GffReader, GffRecord>("##gff-version 3\n##x\n\n" +
                                                       Rec("gene", 1, 9, "") + Rec("CDS", 2, 3));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].type, "gene");
    EXPECT_EQ(records[1].type, "CDS");
}

TEST(GffReadersTest, TranscriptsGroupByLineOrder)
{
    // The exon in front of the first transcript line belongs to no group and is dropped. Gene
    // lines are no children either, so T1 keeps its exon, CDS and exon in file order.
    const std::string text = "##h\n" + Rec("exon", 5, 6, "T0") + Rec("gene", 1, 1000, "") +
                             Rec("transcript", 10, 500) + Rec("exon", 300, 500) +
                             Rec("CDS", 320, 400) + Rec("exon", 10, 100) +
                             Rec("gene", 1, 1000, "", "+", "G2") + Rec("mRNA", 600, 900, "T2") +
                             Rec("exon", 600, 900, "T2");
    const auto transcripts = Transcripts(text);
    ASSERT_EQ(transcripts.size(), 2u);
    EXPECT_EQ(transcripts[0].record.transcriptId, "T1");
    ASSERT_EQ(transcripts[0].children.size(), 3u);
    EXPECT_EQ(transcripts[0].children[1].type, "CDS");
    EXPECT_EQ(transcripts[1].record.type, "mRNA");
    EXPECT_EQ(transcripts[1].children.size(), 1u);

    // As isoforms the same lines lose their CDS, the exons are sorted by start, and coordinates
    // become 0-based and half-open: 10 to 100 turns into {9, 100}.
    const auto isoforms = ReadAll<GffTranscriptReader2, Isoform>(text);
    ASSERT_EQ(isoforms.size(), 2u);
    EXPECT_EQ(isoforms[0].id, "T1");
    EXPECT_EQ(isoforms[0].exons, (std::vector<std::pair<int32_t, int32_t>>{{9, 100}, {299, 500}}));
    EXPECT_EQ(isoforms[1].id, "T2");
}

TEST(GffReadersTest, ExonLinesWithoutTranscriptLinesAreRejected)
{
    // Exons before a transcript line are normally dropped, which would make this file look empty.
    // Having met exons but no transcript at all is therefore an error.
    const std::string text = Rec("gene", 1, 100, "") + Rec("exon", 1, 10) + Rec("exon", 20, 30);
    EXPECT_EQ(
        ErrorText([&] { Transcripts(text); }),
        FileError("no transcript records were found: exon records must follow a transcript or "
                  "mRNA record"));
    // A file without exons at all is merely empty.
    EXPECT_TRUE(Transcripts(Rec("gene", 1, 100, "")).empty());
}

TEST(GffReadersTest, ExonBeforeItsTranscriptJoinsThePreviousOne)
{
    const std::string text = Rec("transcript", 1, 100) + Rec("exon", 1, 50) +
                             Rec("exon", 60, 70, "T2") + Rec("transcript", 60, 90, "T2");
    EXPECT_EQ(
        ErrorText([&] { Transcripts(text); }),
        RecordError("transcript has a child exon record that does not match the transcript id "
                    "(T2 != T1)",
                    NoNewline(Rec("exon", 60, 70, "T2")), 3));
}

struct Invalid
{
    std::string text;
    std::string reason;
    // Kept with its line break, as Rec returns it; the tests strip it before comparing.
    std::string record;
    // Counts from 1 within text, so a test that puts lines in front has to add their number.
    int line;  // of the offending record
};

TEST(GffReadersTest, TranscriptValidationMessages)
{
    // A transcript must start at 1 or later and not after its end, and its children must lie
    // within it and carry its id. When a child breaks a rule, the message quotes the child's line
    // and not the transcript's.
    const std::vector<Invalid> cases{
        {Rec("transcript", 0, 10) + Rec("exon", 1, 10), "transcript start (0) must be >= 1",
         Rec("transcript", 0, 10), 1},
        {Rec("transcript", 200, 100) + Rec("exon", 1, 10),
         "transcript start (200) must be <= transcript end (100)", Rec("transcript", 200, 100), 1},
        {Rec("transcript", 10, 100) + Rec("exon", 9, 50),
         "transcript has a child exon record that starts before the transcript start (9 < 10)",
         Rec("exon", 9, 50), 2},
        {Rec("transcript", 10, 100) + Rec("exon", 10, 50) + Rec("UTR", 90, 101),
         "transcript has a child UTR record that ends after the transcript end (101 > 100)",
         Rec("UTR", 90, 101), 3},
        {Rec("transcript", 10, 100) + Rec("exon", 10, 50, "T9"),
         "transcript has a child exon record that does not match the transcript id (T9 != T1)",
         Rec("exon", 10, 50, "T9"), 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorText([&] { Transcripts(c.text); }),
                  RecordError(c.reason, NoNewline(c.record), c.line));
    }
    // Read from a named file, the same errors name it too; header lines and
    // the blank line after them count, and the second transcript's lines
    // follow the first's.
    const std::string good = Rec("transcript", 1, 50, "T0") + Rec("exon", 1, 50, "T0");
    for (const auto& c : {cases[0], cases[3]}) {
        const ScratchFile file{"##gff-version 2\n##x\n\n" + good + c.text, ".gtf"};
        EXPECT_EQ(ErrorText([&] {
                      GffTranscriptReader reader{file.Path(), GffGeneNameRequired::NO};
                      // The body is empty because iterating alone makes the reader parse and check
                      // the records.
                      for ([[maybe_unused]] const auto& t : reader) {}
                  }),
                  RecordError(c.reason, NoNewline(c.record), c.line + 5, file.Path()));
    }
    // Children in any order, with their own start above their end, pass.
    EXPECT_EQ(
        Transcripts(Rec("transcript", 10, 100) + Rec("exon", 60, 100) + Rec("CDS", 50, 20)).size(),
        1u);
}

TEST(GffReadersTest, BadNumbersNameTheFileAndLine)
{
    struct Bad
    {
        std::string from;
        std::string to;
        std::string reason;
    };
    // 5000000000 has only digits but does not fit 32 bits, and it is reported in the same way as
    // text that is no number.
    const std::vector<Bad> cases{
        {"\t300\t500\t.", "\tNA\t500\t.", "invalid start coordinate 'NA'"},
        {"\t300\t500\t.", "\t300\t5000000000\t.", "invalid end coordinate '5000000000'"},
        {"\t300\t500\t.", "\t300\t500\tn/a", "invalid score 'n/a'"},
    };
    for (const auto& c : cases) {
        std::string bad = Rec("exon", 300, 500);
        // The pattern takes in the tabs, so it matches the columns from start to score and nothing
        // earlier in the line. It must occur, since the result of find is used unchecked.
        bad.replace(bad.find(c.from), c.from.size(), c.to);
        const ScratchFile file{
            "##gff-version 2\n" + Rec("transcript", 10, 500) + Rec("exon", 10, 100) + bad, ".gtf"};
        EXPECT_EQ(ErrorText([&] {
                      GffTranscriptReader2 reader{file.Path(), GffGeneNameRequired::NO};
                      for ([[maybe_unused]] const auto& isoform : reader) {}
                  }),
                  RecordError(c.reason, NoNewline(bad), 4, file.Path()));
    }
}

TEST(GffReadersTest, GeneValidationMessages)
{
    const std::string gene = Rec("gene", 10, 100, "");
    const std::vector<Invalid> cases{
        {Rec("gene", 0, 100, ""), "gene start (0) must be >= 1", Rec("gene", 0, 100, ""), 1},
        {Rec("gene", 50, 49, ""), "gene start (50) must be <= gene end (49)",
         Rec("gene", 50, 49, ""), 1},
        {gene + Rec("transcript", 5, 50),
         "gene has a child transcript that starts before the gene start (5 < 10)",
         Rec("transcript", 5, 50), 2},
        // The CDS before the first transcript is dropped, yet keeps its line.
        {gene + Rec("CDS", 10, 20) + Rec("transcript", 10, 50) + Rec("exon", 10, 50) +
             Rec("transcript", 10, 101, "T2"),
         "gene has a child transcript that ends after the gene end (101 > 100)",
         Rec("transcript", 10, 101, "T2"), 5},
        {gene + Rec("transcript", 10, 50) + Rec("exon", 10, 20) + Rec("transcript", 10, 50, "T2") +
             Rec("exon", 10, 20, "T2") + Rec("exon", 10, 51, "T2"),
         "gene has a child transcript with error: transcript has a child exon record that ends after "
         "the transcript end (51 > 50)",
         Rec("exon", 10, 51, "T2"), 6},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorText([&] { Genes(c.text); }),
                  RecordError(c.reason, NoNewline(c.record), c.line));
    }
    const ScratchFile file{"##gff-version 2\n" + cases[4].text, ".gtf"};
    EXPECT_EQ(ErrorText([&] {
                  GffGeneReader reader{file.Path(), GffGeneNameRequired::YES};
                  for ([[maybe_unused]] const auto& g : reader) {}
              }),
              RecordError(cases[4].reason, NoNewline(cases[4].record), 7, file.Path()));
}

TEST(GffReadersTest, GenesCollectTheirTranscripts)
{
    // Transcripts go to the latest gene line. The CDS before the first transcript is dropped, G2
    // is returned although it has no transcripts, and an mRNA line opens a transcript like a
    // transcript line does.
    const std::string text =
        Rec("gene", 1, 1000, "") + Rec("CDS", 1, 5) + Rec("transcript", 1, 500) +
        Rec("exon", 1, 500) + Rec("transcript", 1, 900, "T2") + Rec("exon", 1, 100, "T2") +
        Rec("exon", 800, 900, "T2") + Rec("gene", 2000, 3000, "", "+", "G2") +
        Rec("gene", 4000, 5000, "", "+", "G3") + Rec("mRNA", 4000, 4500, "T3", "+", "G3") +
        Rec("exon", 4000, 4500, "T3", "+", "G3");
    const auto genes = Genes(text);
    ASSERT_EQ(genes.size(), 3u);
    ASSERT_EQ(genes[0].transcripts.size(), 2u);
    EXPECT_EQ(genes[0].transcripts[0].children.size(), 1u);
    EXPECT_EQ(genes[0].transcripts[1].children.size(), 2u);
    EXPECT_TRUE(genes[1].transcripts.empty());
    EXPECT_EQ(genes[2].transcripts.size(), 1u);
}

TEST(GffReadersTest, GeneLevelReadOfATranscriptFileIsRejected)
{
    const std::string text =
        Rec("transcript", 1, 100) + Rec("exon", 1, 100) + Rec("gene", 1, 200, "");
    EXPECT_EQ(
        ErrorText([&] { Genes(text); }),
        FileError(
            "a gene-level file must begin with a gene record, found a transcript record first"));
}

TEST(GffReadersTest, HeaderOnlyAndUnopenableInputsFailAtConstruction)
{
    for (const std::string text : {"", "##gff-version 3\n##x\n"}) {
        std::istringstream in{text};
        // The constructor already looks for the first record, so input without one fails here and
        // not at the first read.
        EXPECT_THROW(GffReader(in, GffGeneNameRequired::NO), GffFileException);
    }
    EXPECT_EQ(
        ErrorText([] { GffTranscriptReader2("/nonexistent/dir/x.gtf", GffGeneNameRequired::NO); }),
        FileError("could not open file /nonexistent/dir/x.gtf: No such file or directory"));
    // A directory opens like a file; its first read fails.
    const Testing::ScratchDir dir;
    EXPECT_EQ(
        ErrorText([&] { GffGeneReader(dir.Path().string(), GffGeneNameRequired::YES); }),
        "GFF/GTF file error\n  reason : Is a directory\n  file   : " + dir.Path().string() + Doc);
    // Nothing but header lines: no system error, so the reason says what
    // the input lacks, and names the file.
    const std::string headers = (dir.Path() / "headers.gtf").string();
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the reader opens it.
    std::ofstream{headers} << "##gff-version 3\n#comment\n";
    EXPECT_EQ(ErrorText([&] { GffTranscriptReader2(headers, GffGeneNameRequired::NO); }),
              "GFF/GTF file error\n  reason : unknown; the file holds no record (it is empty or "
              "has only \"#\" lines)\n  file   : " +
                  headers + Doc);
}

// Serves its text, then fails like a disk that stops answering.
class FailingBuffer : public std::streambuf
{
public:
    // The text must not be empty, since underflow returns its first character.
    explicit FailingBuffer(std::string text) : text_{std::move(text)} {}

protected:
    // The stream calls this when no buffered characters are left. The first call hands over the
    // whole text and the second throws; std::istream catches the exception and sets badbit, which
    // can be told from the end of input.
    int_type underflow() override
    {
        if (served_) {
            throw std::runtime_error{"read failed"};
        }
        served_ = true;
        // The stream reads straight from text_, so the string must stay unchanged while the buffer
        // is in use.
        setg(text_.data(), text_.data(), text_.data() + text_.size());
        // to_int_type keeps a byte such as 0xff from being taken for the end-of-file value. The
        // character is returned but not consumed.
        return traits_type::to_int_type(text_.front());
    }

private:
    std::string text_;
    bool served_ = false;
};

TEST(GffReadersTest, ReadErrorIsNotTheEndOfInput)
{
    FailingBuffer buffer{Rec("transcript", 1, 100) + Rec("exon", 1, 100)};
    std::istream in{&buffer};
    GffTranscriptReader reader{in, GffGeneNameRequired::NO};
    GffTranscript transcript;
    // Both lines arrive whole, yet no transcript is returned: the reader has to look for further
    // children, and the failure it meets there must not pass for the end of the group.
    const std::string what = ErrorText([&] { reader.GetNext(transcript); });
    // rfind with position 0 tests for a prefix. What follows the prefix is not checked, but the
    // whole text is printed on failure.
    EXPECT_EQ(what.rfind("GFF/GTF file error\n  reason : could not read: ", 0), 0u) << what;
}

TEST(GffReadersTest, CommentLinesAreSkippedWherever)
{
    const std::string a = Rec("transcript", 1, 100, "A") + Rec("exon", 1, 100, "A");
    const std::string b = Rec("transcript", 1, 100, "B") + Rec("exon", 1, 50, "B");
    struct Case
    {
        const char* name;
        std::string text;
    };
    // A # as the first character makes a comment wherever the line stands, even if the line has
    // nine tab-separated fields or is the last one and lacks a line break. Each text has to give
    // the same two transcripts with one exon each.
    const Case cases[] = {
        {"IsoQuant-style first line", "# IsoQuant v3.3.1\n" + a + b},
        {"Ensembl-style top", "#!genome-build GRCh38.p14\n#!genome-version GRCh38\n" + a + b},
        {"after the header", "##gff-version 2\n#created by x\n" + a + b},
        {"a blank line after the top comments", "#c\n\n" + a + b},
        {"between transcripts", a + "# FLAIR\n" + b},
        {"between a transcript and its exon",
         Rec("transcript", 1, 100, "A") + "#\n" + Rec("exon", 1, 100, "A") + b},
        {"at the end", a + b + "#done\n#"},
        {"hash inside", a + "#\tx\ttranscript\t1\t2\t.\t+\t.\tgene_id \"G\";\n" + b},
    };
    for (const auto& c : cases) {
        const auto transcripts = Transcripts(c.text);
        ASSERT_EQ(transcripts.size(), 2u) << c.name;
        EXPECT_EQ(transcripts[0].record.transcriptId, "A") << c.name;
        EXPECT_EQ(transcripts[0].children.size(), 1u) << c.name;
        EXPECT_EQ(transcripts[1].record.transcriptId, "B") << c.name;
        EXPECT_EQ(transcripts[1].children.size(), 1u) << c.name;
        // The extra parentheses keep the macro from splitting its arguments at the comma between
        // the template arguments.
        EXPECT_EQ((ReadAll<GffTranscriptReader2, Isoform>(c.text).size()), 2u) << c.name;
    }
    const std::string gene = Rec("gene", 1, 100, "");
    // The same gene line stands here twice and gives two genes, because each gene line opens a new
    // group and equal ids are not merged.
    const auto genes = Genes("#!genome-build x\n" + gene + "#c\n" + a + "#c\n" + gene + b);
    ASSERT_EQ(genes.size(), 2u);
    EXPECT_EQ(genes[0].transcripts.size(), 1u);
    EXPECT_EQ(genes[1].transcripts.at(0).children.size(), 1u);

    // Comment lines still count when an error names its line.
    EXPECT_EQ(ErrorText([&] { Transcripts("#a\n##b\n" + a + "#c\nx\n"); }),
              RecordError("improper number of fields - required: 9, found : 1", "x", 6));
    // Nothing but comments is no input, as with header lines alone.
    for (const std::string text : {"#c\n", "#!genome-build x\n##gff-version 3\n#c\n"}) {
        std::istringstream in{text};
        EXPECT_THROW(GffReader(in, GffGeneNameRequired::NO), GffFileException) << text;
    }
}

TEST(GffReadersTest, BlankBodyLinesAreNeverSkipped)
{
    const std::string t = Rec("transcript", 1, 100) + Rec("exon", 1, 100);
    EXPECT_EQ(ErrorText([&] { Transcripts("##h\n" + t + "\n" + t); }),
              RecordError("improper number of fields - required: 9, found : 1", "", 4));
    // A comment between records does not make a blank line after it acceptable, as one at the top
    // does.
    EXPECT_EQ(ErrorText([&] { Transcripts(t + "# comment\n\n"); }),
              RecordError("improper number of fields - required: 9, found : 1", "", 4));
    // A line that only begins with a blank before its "#" is no comment.
    EXPECT_EQ(ErrorText([&] { Transcripts(t + " # comment\n"); }),
              RecordError("improper number of fields - required: 9, found : 1", "# comment", 3));
    // A malformed record in a named file: header lines and the blank line
    // after them count.
    const ScratchFile file{"##gff-version 2\n\n" + t + "chr1\tx\texon\n", ".gtf"};
    EXPECT_EQ(ErrorText([&] {
                  GffTranscriptReader2 reader{file.Path(), GffGeneNameRequired::NO};
                  for ([[maybe_unused]] const auto& i : reader) {}
              }),
              RecordError("improper number of fields - required: 9, found : 3", "chr1\tx\texon", 5,
                          file.Path()));
}

TEST(GffReadersTest, TranscriptWithoutExonsCannotBecomeAnIsoform)
{
    const std::string text = Rec("transcript", 1, 100) + Rec("CDS", 1, 100);
    // The transcript reader is content with a CDS as the only child; the isoform reader needs
    // exons and names the transcript's own line when there are none.
    EXPECT_EQ(Transcripts(text).size(), 1u);
    EXPECT_EQ(
        ErrorText([&] { ReadAll<GffTranscriptReader2, Isoform>("##h\n" + text); }),
        RecordError("transcript has no exon records", NoNewline(Rec("transcript", 1, 100)), 2));
    EXPECT_THROW((ReadAll<GffTranscriptReader2, Isoform>(text)), GffRecordException);
}

TEST(GffReadersTest, Gff3MrnaIdIsTheIsoformId)
{
    const std::string text =
        "##gff-version 3\n"
        "chr1\tsrc\tmRNA\t11\t50\t.\t-\t.\tID=m1;gene_id=G;transcript_id=M1\n"
        "chr1\tsrc\texon\t41\t50\t.\t-\t.\tParent=m1;gene_id=G;transcript_id=M1\n"
        "chr1\tsrc\texon\t11\t20\t.\t-\t.\tParent=m1;gene_id=G;transcript_id=M1\n";
    const auto isoforms = ReadAll<GffTranscriptReader2, Isoform>(text);
    ASSERT_EQ(isoforms.size(), 1u);
    // The name comes from transcript_id, M1, and not from the ID attribute, m1.
    EXPECT_EQ(isoforms[0].id, "M1");
    EXPECT_TRUE(isoforms[0].minus);
    // The exons are listed in descending order and become 10 to 20 and 40 to 50 in 0-based
    // half-open form. The junction is the gap between them, from the end of one to the start of
    // the next.
    EXPECT_EQ(isoforms[0].junctions, (std::vector<std::pair<int32_t, int32_t>>{{20, 40}}));
}

TEST(GffReadersTest, AByteOrderMarkAtTheStartIsPassedOver)
{
    const std::string body = Rec("transcript", 1, 10, "A") + Rec("exon", 1, 10, "A");
    // The mark stands once before a record and once before a header line. Left in place it would
    // become part of chr1, or keep the header line from beginning with #.
    for (const std::string& text : {body, "##gff-version 2\n" + body}) {
        const std::string marked = "\xEF\xBB\xBF" + text;
        const std::vector<Isoform> streamed = ReadAll<GffTranscriptReader2, Isoform>(marked);
        ASSERT_EQ(streamed.size(), 1u);
        const ScratchFile file{marked, ".gtf"};
        GffTranscriptReader2 reader{file.Path(), GffGeneNameRequired::NO};
        Isoform isoform;
        ASSERT_TRUE(reader.GetNext(isoform));
        for (const Isoform& read : {streamed[0], isoform}) {
            EXPECT_EQ(read.chrom, "chr1");
            EXPECT_EQ(read.id, "A");
            EXPECT_EQ(read.exons, (std::vector<std::pair<int32_t, int32_t>>{{0, 10}}));
        }
    }
    // A mark on a later line is where files each saved with one were
    // joined: refused, by a stream reader as by a file reader.
    const std::string joined = "##x\n\xEF\xBB\xBF" + body;
    const ScratchFile file{joined, ".gtf"};
    const std::string fault =
        "': line 2 begins with a UTF-8 byte-order mark (the bytes EF BB BF), which only the start "
        "of a file may hold: files each saved with one were joined; remove it from the line";
    EXPECT_EQ(ErrorText([&] { ReadAll<GffTranscriptReader2, Isoform>(joined); }),
              "file: '(stream)" + fault);
    EXPECT_EQ(ErrorText([&] { GffTranscriptReader2(file.Path(), GffGeneNameRequired::NO); }),
              "file: '" + file.Path() + fault);
}

TEST(GffReadersTest, StreamReaderStartsAtTheCurrentPosition)
{
    const std::string first = Rec("transcript", 1, 10, "A") + Rec("exon", 1, 10, "A");
    std::istringstream in{first + Rec("transcript", 20, 30, "B") + Rec("exon", 20, 30, "B")};
    // The reader must not go back to the start: transcript A lies before this position and is not
    // to be returned.
    in.seekg(static_cast<std::streamoff>(first.size()));
    GffTranscriptReader2 reader{in, GffGeneNameRequired::YES};
    Isoform isoform;
    ASSERT_TRUE(reader.GetNext(isoform));
    EXPECT_EQ(isoform.id, "B");
    EXPECT_FALSE(reader.GetNext(isoform));
    // Asking again after the end is allowed and gives false once more.
    EXPECT_FALSE(reader.GetNext(isoform));
}

TEST(GffReadersTest, StreamStartedMidFileNamesTheLineInTheFile)
{
    const std::string first = "##h\n" + Rec("transcript", 1, 10, "A") + Rec("exon", 1, 10, "A");
    std::istringstream in{first + Rec("transcript", 20, 30, "B") + Rec("exon", 20, 31, "B") +
                          Rec("transcript", 40, 50, "C") + "x\n"};
    in.seekg(static_cast<std::streamoff>(first.size()));
    GffTranscriptReader reader{in, GffGeneNameRequired::YES};
    GffTranscript transcript;
    EXPECT_EQ(ErrorText([&] { reader.GetNext(transcript); }),
              RecordError(
                  "transcript has a child exon record that ends after the transcript end (31 > 30)",
                  NoNewline(Rec("exon", 20, 31, "B")), 5));
    EXPECT_EQ(ErrorText([&] { reader.GetNext(transcript); }),
              RecordError("improper number of fields - required: 9, found : 1", "x", 7));
}

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
