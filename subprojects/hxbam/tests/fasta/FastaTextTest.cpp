#include <hxbam/fasta/FastaText.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

using namespace Helvix::BAM;
using namespace std::string_literals;

namespace {

// The error of scanning the text fed in pieces of `piece` bytes, or
// "no error".
std::string ScanError(const std::string& text, std::size_t piece)
{
    try {
        FastaTextScanner scanner{"g.fa"};
        for (std::size_t at = 0; at < text.size(); at += piece)
            scanner.Feed(std::string_view{text}.substr(at, piece));
        scanner.Finish();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "no error";
}

TEST(FastaText, NamesAsHtslibDoes)
{
    // samtools faidx gives these names to these headers.
    const struct
    {
        std::string_view header;
        std::string_view name;
    } cases[] = {
        {"chr1", "chr1"},   {"chr1 description", "chr1"},
        {" chr1", "chr1"},  {"\t chr1\tx", "chr1"},
        {"\vchr1", "chr1"}, {"\rchr1", "chr1"},
        {"chr1\r", "chr1"}, {{"chr1\0x", 6}, "chr1"},
        {"  ", ""},         {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FastaSequenceName(c.header), c.name) << c.header;
}

TEST(FastaText, FindsTheBytesNoTextHolds)
{
    const struct
    {
        std::string_view text;
        char next;
        std::size_t fault;
    } cases[] = {
        {"ACGT\nACGT\n", '\n', 10},
        {"ACGT\r\nACGT\r\n", '\n', 12},
        {"ACGT\r\r\nACGT", '\n', 11},
        {{"ACGT\nAC\0T\n", 10}, '\n', 7},
        {"ACGT\nAC\rT\n", '\n', 7},
        {"ACGT\r\nAC\rT\r\n", '\n', 8},
        {"ACGT\nACGT\r", '\n', 10},
        {"ACGT\nACGT\r", 'A', 9},
        {"ACGT\nACGT\r", '\r', 10},
        {{"AC\rG\0T", 6}, '\n', 2},
        {"", '\n', 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FindTextFault(c.text.data(), c.text.size(), c.next), c.fault)
            << std::string{c.text};
    }
}

TEST(FastaText, FaultsInTheWordsOfEveryTextReader)
{
    const auto said = [](std::string_view text, std::size_t at) {
        try {
            ThrowTextFault(text, at, false, "g.fa", 7);
        } catch (const std::runtime_error& error) {
            return std::string{error.what()};
        }
        return std::string{};
    };
    EXPECT_EQ(said({"ACGTACGTAC\0GTACGT", 17}, 10),
              "file: 'g.fa' is binary data, not text (line 7 holds a NUL byte); give the text "
              "file, saved as UTF-8");
    const std::string lone =
        "file: 'g.fa': line 7 holds a carriage return inside it, with text after it on the line; "
        "remove it (save the file with LF line ends)";
    EXPECT_EQ(said("ACG\rT", 3), lone);
    // A CR at the end of what is held, judged by a byte after it.
    EXPECT_EQ(said("ACG\r", 3), lone);
    EXPECT_EQ(said({"A\0C\0G\0T\0", 8}, 1),
              "file: 'g.fa' is UTF-16 text (line 7 holds NUL bytes between its characters); save "
              "it as UTF-8 without a byte-order mark");
}

// Bases are what htslib keeps of a line: every printable byte but the
// blank.
TEST(FastaText, RunsOfBasesEndWhereHtslibPassesOver)
{
    const struct
    {
        std::string_view text;
        std::size_t from;
        std::size_t end;
    } cases[] = {
        {"ACGTNacgtnRY*-.=@0123>;~!\n", 0, 25},
        {"ACGTACGTACGTACGTACGTACGTACGTACGT\r\n", 0, 32},
        {"ACGTACGTACGTACGTACGT ACGT", 0, 20},
        {"ACGTACGTACGTACGTACGTACGTACGTACGTAC\tG", 3, 34},
        {{"ACGT\nAC\0T", 10}, 5, 7},
        {"ACGTACGTACGTACGTACG\x7f", 0, 19},
        {"ACGTACGTACGTACGTA\xC3\xA9", 0, 17},
        {"ACGTACGTACGTACGTACGTACG\v", 0, 23},
        {"AC GT", 3, 5},
        {"", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EndOfBaseRun(c.text.data(), c.from, c.text.size()), c.end)
            << testing::PrintToString(std::string{c.text});
    }
}

// Every byte among a genome's bases that is no base, fed in pieces of every
// size (the fault at a piece's first byte or last, a line across pieces):
// the same words, naming the sequence and the line, and how long the line
// must be for the index to read it.
TEST(FastaText, BytesThatAreNoBasesAreRefusedNamingSequenceAndLine)
{
    const std::string noBase =
        ", which is no base (bases are the printable characters but the blank): htslib passes "
        "over it and reads the bases after it at the wrong places; put the base it stands for in "
        "its place, or remove it if it stands for none";
    const auto bases = [&](int n) {
        return noBase + ", so that the line holds " + std::to_string(n) +
               " bases as the sequence's other lines but its last do (its index reads them all "
               "at one length); or give a fresh copy of the genome";
    };
    const std::string last = noBase + "; or give a fresh copy of the genome";
    const std::string unknown =
        noBase +
        ", so that the line holds as many bases as the sequence's other lines but its last (its "
        "index reads them all at one length); or give a fresh copy of the genome";
    const std::string at3a = "file: 'g.fa': line 3, among the bases of sequence 'a', holds ";
    const std::string emptyLine =
        ", and bases of the sequence follow it: htslib ends a sequence's bases at a line without "
        "any, and cannot index the file; remove the line";
    const std::string mark =
        "a UTF-8 byte-order mark (the bytes EF BB BF), which only the start of a file may hold: "
        "files each saved with one were joined; remove it from the line";
    // genome, error
    const std::vector<std::pair<std::string, std::string>> cases{
        {">a\nACGT\nAC\0T\nACGT\nAC\n"s, at3a + "a NUL byte" + bases(4)},
        {">a x\nACGT\nAC GT\nACGT\nAC\n", at3a + "a blank" + bases(4)},
        {">a\r\nACGT\r\nAC\rT\r\nACGT\r\n", at3a + "a carriage return" + bases(4)},
        {">a\nACGT\nAC\tT\n>b\nGG\n", at3a + "a tab" + last},
        {">a\nACGT\nAC\x7fT\nAC", at3a + "the byte 0x7F" + bases(4)},
        {">a\nACGT\nA\vGT\nACGT\nA\n", at3a + "the byte 0x0B" + bases(4)},
        {">a\nACGT\nAC\xE9T\nAC\n", at3a + "the byte 0xE9" + bases(4)},
        {">a\nACGT\nA\xEF\xBB\xBF"
         "CGT\nAC\n",
         at3a + "a UTF-8 byte-order mark (the bytes EF BB BF)" + bases(4)},
        // On a sequence's first line: the line after it tells the length,
        // unless it is the last.
        {">z\n>a\nAC GT\nACGTA\nAC\n", at3a + "a blank" + bases(5)},
        {">z\n>a\nAC GT\nACG\n", at3a + "a blank" + unknown},
        {">z\n>a\nAC GT\n>b\nA\n", at3a + "a blank" + last},
        // After the line's bases, where the line's length is not the
        // first line's: the byte took a base's place, or lengthens the line.
        {">a\nACGT\nACG\t\nACGT\nA\n", at3a + "a tab" + bases(4)},
        {">z\n>a\nACG\t\nACGT\nA\n", at3a + "a tab" + bases(4)},
        {">a\nACGT \nACG  \nACGT \nA\n", at3a + "a blank" + bases(4)},
        {">a\nACGT\nACGT \nACGT\nA\n", at3a + "a blank" + bases(4)},
        {">a\nACGT\nACG \t\n>b\nA\n", at3a + "a blank" + last},
        {">a x\nACGT \nACGTA\n",
         "file: 'g.fa': line 2, among the bases of sequence 'a', holds a blank" + bases(5)},
        {">a\n \n>b\nA\n",
         "file: 'g.fa': line 2, among the bases of sequence 'a', holds a blank" + last},
        // A base where every other line holds a blank.
        {">a\nACGT \nACGT \nACGTA\nAC\n",
         "file: 'g.fa': line 4, among the bases of sequence 'a', holds 5 bases in 6 bytes with its "
         "line end, where the sequence's first line holds 4 in 6: its index reads every line but "
         "the last as the first, and the last as holding no more, so the bases after it would be "
         "read at the wrong places; give the line the first line's bases and line end; or give a "
         "fresh copy of the genome"},
        // A line without bases that bases follow, which htslib cannot index.
        {">a\nACGT\n\nACGT\n", at3a.substr(0, at3a.size() - 6) + "is empty" + emptyLine},
        {">a\r\nACGT\r\n\r\n\r\nAC\r\n", at3a.substr(0, at3a.size() - 6) + "is empty" + emptyLine},
        {">a\nACGT\n \t\nAC\n", at3a.substr(0, at3a.size() - 6) + "holds no base" + emptyLine},
        {">b\n>a\n\nACGT\n", at3a.substr(0, at3a.size() - 6) + "is empty" + emptyLine},
        // A single NUL on a short line is no UTF-16 text.
        {">a\nACGT\nA\0C\n"s, at3a + "a NUL byte" + last},
        {">a\nACGT\nAC\0G\n"s, at3a + "a NUL byte" + last},
        // Files joined with cat: the second one's mark begins a line.
        {">a\nACGT\n\xEF\xBB\xBF>b\nACGT\n",
         "file: 'g.fa': line 3, among the bases of sequence 'a', begins with " + mark},
        // A mark right after a header's '>' would become part of the name.
        {">a\nACGT\n>\xEF\xBB\xBF"
         "b\nACGT\n",
         "file: 'g.fa': line 3, a '>' header, holds a UTF-8 byte-order mark (the bytes EF BB BF) "
         "right after its '>', which would become part of the sequence's name; remove it from "
         "the line"},
        // So would one after the blanks that htslib passes over there.
        {">a\nACGT\n> \t\xEF\xBB\xBF"
         "b\nACGT\n",
         "file: 'g.fa': line 3, a '>' header, holds a UTF-8 byte-order mark (the bytes EF BB BF) "
         "where its name begins, after the blanks after its '>', which would become part of the "
         "sequence's name; remove it from the line"},
        // Lines before the first header are text.
        {"\n\xEF\xBB\xBF\n>a\nACGT\n", "file: 'g.fa': line 2 begins with " + mark},
        // Headers are text.
        {">a\0x\nACGT\n"s,
         "file: 'g.fa' is binary data, not text (line 1 holds a NUL byte); give the text file, "
         "saved as UTF-8"},
        {">a\rx\nACGT\n",
         "file: 'g.fa': line 1 holds a carriage return inside it, with text after it on the "
         "line; remove it (save the file with LF line ends)"},
        // UTF-16 text is told as such.
        {">a\n" + "A\0C\0G\0T\0A\0C\0"s + "\n",
         "file: 'g.fa' is UTF-16 text (line 2 holds NUL bytes between its characters); save it "
         "as UTF-8 without a byte-order mark"},
    };
    for (const auto& [text, error] : cases) {
        for (const std::size_t piece :
             {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, text.size()}) {
            SCOPED_TRACE(testing::PrintToString(text) + " in pieces of " + std::to_string(piece));
            EXPECT_EQ(ScanError(text, piece), error);
        }
    }
}

TEST(FastaText, GenomesThatAreBasesPass)
{
    for (const std::string text :
         {">a\nACGTNacgtnRYKM*-\nAC\n", ">a\r\nACGT\r\nAC\r\n>b\r\nACGTAC\r", ">a\n.0=@\n12>3\n;\n",
          ">a\nACGT \nACGT\t\nAC \n>b\nACG\t\nA\n", ">a\nACGT \r\nAC\r\n",
          ">a\nACGT\nAC\n\n\n>b\nA\n", ">a\nACGT\n  \n>b\nA\n", ">a\r\n\r\n>b\nA\n",
          ">a\r\nACGT\r\r\nAC\r\r\n", ">a\nACGT\n\n>b c\td\nA\n", ">a\nACGTAC",
          ";comment\n>a\nACGT\n"}) {
        for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, text.size()}) {
            SCOPED_TRACE(testing::PrintToString(text) + " in pieces of " + std::to_string(piece));
            EXPECT_EQ(ScanError(text, piece), "no error");
        }
    }
    FastaTextScanner scanner{"g.fa"};
    scanner.Feed(">a\nACGT\n>b last");
    const FastaTextSummary summary = scanner.Finish();
    EXPECT_TRUE(summary.emptyLast);
    EXPECT_EQ(summary.emptyLastName, "b");
    EXPECT_EQ(summary.emptyLastLine, 3);
}

}  // namespace
