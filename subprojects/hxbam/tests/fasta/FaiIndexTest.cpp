/*
 * Checks how FASTA indexes are made, loaded, saved and refused: against the bytes samtools writes
 * where that program is found, and against texts spelled out here otherwise. FaiIndex::Create
 * turns a FASTA, plain or BGZF, into a .fai beside it, the constructor loads such a file, and Save
 * gives it back as text. Expected errors are written out as message text and caught through
 * ErrorText, so a change of wording in the library has to be matched here. Tests that write files
 * do so in a ScratchDir of their own, so they share no files and need no order among them.
 */
#include "BgzfFile.h"
#include "Commands.h"
#include "ErrorText.h"
#include "RealData.h"
#include "ScratchDir.h"

#include <hxbam/fasta/FaiIndex.h>
#include <hxcopper/utility/StringUtils.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Helvix::BAM;
using Helvix::Utility::Join;
using Helvix::Utility::Split;
using namespace Helvix::Testing;
namespace fs = std::filesystem;

namespace {

std::string RandomBases(std::mt19937& random, size_t length, bool lower)
{
    static constexpr char upper[] = "ACGTN";
    static constexpr char small[] = "acgtn";
    // Both ends are included, so the indices are 0 to 4 and the NUL that ends each array, at index
    // 5, is never drawn.
    std::uniform_int_distribution<int> pick{0, 4};
    std::string bases(length, 'A');
    for (auto& base : bases)
        base = lower ? small[pick(random)] : upper[pick(random)];
    return bases;
}

// The newline follows the last piece too, even a short one: 1000 bases at width 60 give 16 full
// lines and a 17th of 40 bases. Empty bases give an empty text, and a width of 0 would never end
// the loop.
std::string Wrapped(const std::string& bases, size_t width, const std::string& newline)
{
    std::string text;
    for (size_t i = 0; i < bases.size(); i += width)
        text += bases.substr(i, width) + newline;
    return text;
}

// FASTA files of many shapes: wrapped, unwrapped with lines longer than
// 65535 bases, lower case, CR LF ends, short last lines, a one-base record.
std::string GeneratedFastaText()
{
    // The seed is fixed, so repeated runs see the same text. The records draw from this one
    // generator in turn, so adding or moving a record changes the bases of those after it.
    std::mt19937 random{7};
    std::string fasta;
    fasta += ">wrapped description text\n" + Wrapped(RandomBases(random, 1000, false), 60, "\n");
    fasta += ">unwrapped\n" + RandomBases(random, 100000, false) + "\n";
    fasta += ">lower\n" + Wrapped(RandomBases(random, 777, true), 70, "\n");
    fasta += ">crlf\n" + Wrapped(RandomBases(random, 500, false), 50, "\r\n");
    // Gives four lines of 70000 bases and a last one of 20000, so both the full width and a
    // shorter last line lie beyond what one 65535-byte read could hold.
    fasta += ">long_lines\n" + Wrapped(RandomBases(random, 300000, false), 70000, "\n");
    fasta += ">one\nA\n";
    return fasta;
}

}  // namespace

TEST(FaiIndex, CreateWritesWhatSamtoolsWrites)
{
    if (!HaveSamtools()) GTEST_SKIP() << "samtools not found";
    ScratchDir dir;
    // The two programs get folders of their own because both name the index after the FASTA: in
    // one folder the second g.fa.fai would replace the first, and the comparison would be of a
    // file with itself.
    fs::create_directories(dir / "ours");
    fs::create_directories(dir / "samtools");
    const std::string fasta = GeneratedFastaText();
    WriteFile(dir / "ours/g.fa", fasta);
    WriteFile(dir / "samtools/g.fa", fasta);

    FaiIndex::Create(dir / "ours/g.fa");
    RunCommand("samtools faidx '" + (dir / "samtools/g.fa") + "'");
    const std::string expected = ReadFile(dir / "samtools/g.fa.fai");
    // Without this, a samtools run that left an empty index could be matched by an empty index of
    // ours.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(ReadFile(dir / "ours/g.fa.fai"), expected);
    EXPECT_FALSE(fs::exists(dir / "ours/g.fa.fai.tmp"));

    // Loading and saving gives the same bytes back; the 70000-base lines
    // keep their true width.
    const FaiIndex index{dir / "ours/g.fa.fai"};
    std::ostringstream saved;
    index.Save(saved);
    EXPECT_EQ(saved.str(), expected);
    // A figure kept in 16 bits would come back as 4464 (70000 - 65536) instead.
    EXPECT_EQ(index.Entry("long_lines").lineBases, 70000u);
    // The line width counts the line end as well: 100000 bases and one LF. A CR LF line would
    // count two bytes more than its bases.
    EXPECT_EQ(index.Entry("unwrapped").lineWidth, 100001u);
    EXPECT_EQ(index.Names(), (std::vector<std::string>{"wrapped", "unwrapped", "lower", "crlf",
                                                       "long_lines", "one"}));

    index.Save(dir / "copy.fai");
    EXPECT_EQ(ReadFile(dir / "copy.fai"), expected);
}

// A BGZF FASTA gets its .fai and its .gzi, the bytes samtools writes; a
// plain one no .gzi; and no temporary file stays either way.
TEST(FaiIndex, CreateOnBgzfWritesWhatSamtoolsWrites)
{
    ScratchDir dir;
    fs::create_directories(dir / "ours");
    fs::create_directories(dir / "samtools");
    // Several BGZF blocks, so that the .gzi has entries.
    std::string fasta = GeneratedFastaText();
    // The appended piece runs from the unwrapped record into the second line of long_lines. It
    // therefore repeats the names unwrapped, lower, crlf and long_lines, and ends without a line
    // feed, so the comparison also covers how Create treats a repeated name and a cut last line.
    // The whole comes to about 600 kB, at least ten blocks, as a BGZF block holds no more than 64
    // KiB of text.
    fasta += fasta.substr(fasta.find(">unwrapped"), 200000);
    WriteBgzf(dir / "ours/g.fa.gz", fasta);
    // A fatal assertion inside a helper leaves only that helper, so the test has to ask for it
    // here, or it would go on with a broken file.
    ASSERT_FALSE(HasFatalFailure());
    // The compressed file is copied, not written a second time, because the .gzi holds block
    // offsets: it can match byte for byte only if both programs read the same blocks.
    fs::copy_file(dir / "ours/g.fa.gz", dir / "samtools/g.fa.gz");
    WriteFile(dir / "ours/p.fa", fasta);

    FaiIndex::Create(dir / "ours/g.fa.gz");
    FaiIndex::Create(dir / "ours/p.fa");
    EXPECT_FALSE(fs::exists(dir / "ours/p.fa.gzi"));
    for (const std::string name : {"g.fa.gz.fai.tmp", "g.fa.gz.gzi.tmp", "p.fa.fai.tmp"})
        EXPECT_FALSE(fs::exists(dir / ("ours/" + name))) << name;
    // A .gzi starts with an 8-byte count of its entries, so a file of just 8 bytes would list no
    // block.
    EXPECT_GT(fs::file_size(dir / "ours/g.fa.gz.gzi"), 8u);
    // The skip comes this late so that the checks above, which need no samtools, run on every
    // machine.
    if (!HaveSamtools()) GTEST_SKIP() << "samtools not found";
    RunCommand("samtools faidx '" + (dir / "samtools/g.fa.gz") + "'");
    for (const std::string suffix : {".fai", ".gzi"}) {
        const std::string expected = ReadFile(dir / ("samtools/g.fa.gz" + suffix));
        ASSERT_FALSE(expected.empty()) << suffix;
        EXPECT_EQ(ReadFile(dir / ("ours/g.fa.gz" + suffix)), expected) << suffix;
    }
}

TEST(FaiIndex, CreateOnRealGenomeMatchesItsIndex)
{
    const std::string fasta = RealDataPath("mouse_chr9_1-4000000/src/chr9.4M.fa");
    if (!fs::exists(fasta) || !HaveSamtools()) GTEST_SKIP() << "no real genome";
    ScratchDir dir;
    fs::create_directories(dir / "ours");
    fs::create_directories(dir / "samtools");
    // The index is written beside the path that was given, here the link, so the folder of the
    // real data stays untouched and the two indexes stay apart.
    fs::create_symlink(fasta, dir / "ours/g.fa");
    fs::create_symlink(fasta, dir / "samtools/g.fa");
    FaiIndex::Create(dir / "ours/g.fa");
    RunCommand("samtools faidx '" + (dir / "samtools/g.fa") + "'");
    EXPECT_EQ(ReadFile(dir / "ours/g.fa.fai"), ReadFile(dir / "samtools/g.fa.fai"));
}

TEST(FaiIndex, FastaAndFastqLinesRoundTrip)
{
    ScratchDir dir;
    // The last line has no line feed and a length with leading zeros. Both load, but Save writes
    // the plain form, so the output differs from the input in just these two places.
    const std::string text = "a\t10\t3\t5\t6\nq\t4\t2\t4\t5\t0\nlong\t0001\t2\t3\t4";
    WriteFile(dir / "x.fai", text);
    const FaiIndex index{dir / "x.fai"};
    // -1 marks an entry of five fields, as 0 is an offset that a line can really hold: the q line
    // keeps its sixth field of 0 when it is saved, while the a line gets none.
    EXPECT_EQ(index.Entry("a").qualityOffset, -1);
    EXPECT_EQ(index.Entry("q").qualityOffset, 0);
    EXPECT_EQ(index.Entry("long").length, 1u);
    // Entry also takes a position, counted from 0 in file order, so 1 is the q line with its
    // length of 4.
    EXPECT_EQ(index.Entry(1u).length, 4u);
    std::ostringstream out;
    index.Save(out);
    EXPECT_EQ(out.str(), "a\t10\t3\t5\t6\nq\t4\t2\t4\t5\t0\nlong\t1\t2\t3\t4\n");
}

// A tab at the end of a line begins no field, as htslib and samtools read
// it: the line loads as it would without the tab.
TEST(FaiIndex, ATrailingTabBeginsNoField)
{
    ScratchDir dir;
    WriteFile(dir / "x.fai", "a\t10\t3\t5\t6\t\nq\t4\t2\t4\t5\t0\t\n");
    const FaiIndex index{dir / "x.fai"};
    EXPECT_EQ(index.Entry("a").qualityOffset, -1);
    EXPECT_EQ(index.Entry("a").lineWidth, 6u);
    EXPECT_EQ(index.Entry("q").qualityOffset, 0);
    std::ostringstream out;
    index.Save(out);
    EXPECT_EQ(out.str(), "a\t10\t3\t5\t6\nq\t4\t2\t4\t5\t0\n");
}

TEST(FaiIndex, SaveToANameEndingInGzWritesGzip)
{
    ScratchDir dir;
    FaiIndex index;
    index.Add("s", FaiEntry{10, 3, 60, 61, -1});
    index.Save(dir / "x.fai.gz");
    // These two bytes begin every gzip stream, so a plain text saved under the .gz name would fail
    // here before gzip is asked to unpack it.
    EXPECT_EQ(ReadFile(dir / "x.fai.gz").substr(0, 2), "\x1f\x8b");
    EXPECT_EQ(RunCommand("gzip -dc '" + (dir / "x.fai.gz") + "'"), "s\t10\t3\t60\t61\n");
}

TEST(FaiIndex, AddKeepsTheFirstEntryButListsTheNameAgain)
{
    FaiIndex index;
    index.Add("s", FaiEntry{10, 3, 60, 61, -1});
    // The figures differ from the first entry's in every field, and the quality offset of 5 would
    // add a sixth field, so any trace of this entry would show in the saved text below.
    index.Add("s", FaiEntry{99, 9, 9, 9, 5});
    EXPECT_EQ(index.Names(), (std::vector<std::string>{"s", "s"}));
    EXPECT_EQ(index.Entry("s").length, 10u);
    std::ostringstream out;
    index.Save(out);
    // Save writes one line for each listed name and looks its figures up by name, so both lines
    // carry those of the first entry. A file with this text would not load again: LoadErrors has a
    // repeated name refused on its second line.
    EXPECT_EQ(out.str(), "s\t10\t3\t60\t61\ns\t10\t3\t60\t61\n");
    // Two names are listed, at positions 0 and 1, so 2 is the first position past the end.
    EXPECT_THROW(index.Entry(2u), std::out_of_range);
    EXPECT_EQ(ErrorText([&] { index.Entry("t"); }),
              "[hxbam] FAI index ERROR: could not find entry for sequence name: t");

    // The sequence must still be found by name after the move, so the lookup has to travel with
    // the entries. The emptied index is not used again.
    FaiIndex moved{std::move(index)};
    EXPECT_TRUE(moved.HasSequence("s"));
}

TEST(FaiIndex, LoadErrors)
{
    ScratchDir dir;
    // Each expected message below is built with this path, so the cases all have to be written to
    // this same file.
    const std::string file = dir / "x.fai";
    EXPECT_EQ(ErrorText([&] { FaiIndex{file}; }),
              "[hxbam] FASTA index ERROR: could not open index file:\n  FAI file: " + file +
                  "\n  reason: No such file or directory");
    // The message begins as it does for a missing file, so only the reason tells the two apart.
    EXPECT_EQ(ErrorText([&] { FaiIndex{dir.Path().string()}; }),
              "[hxbam] FASTA index ERROR: could not open index file:\n  FAI file: " +
                  dir.Path().string() + "\n  reason: Is a directory");

    struct Case
    {
        std::string content;
        std::string error;
    };
    // A wrong number of fields has a message of its own shape: the count and the whole line come
    // first, then the file, and the line number last, added by at(). Faults inside a field use
    // line() instead, which begins with the number.
    const std::string fields =
        "[hxbam] FAI index ERROR: malformed index line, incorrect number of "
        "fields:\n  expected: 5 for FASTA, or 6 for FASTQ\n  observed: ";
    // Each error ends in the way to make the index again, and names the line.
    const std::string advice =
        "delete the index and make it again with 'samtools faidx " + (dir / "x") + "'";
    // The advice names the index path without its .fai, since samtools faidx is to be given the
    // FASTA and not the index.
    const auto line = [&](int number, const std::string& reason) {
        return "[hxbam] FAI index ERROR: malformed index line " + std::to_string(number) + ": " +
               reason + "; " + advice + "\n  file: " + file;
    };
    const auto at = [&](int number) {
        return "\n  line: " + std::to_string(number) + " (" + advice + ")";
    };
    const std::string good = "a\t1\t2\t3\t4\n";
    // Where a line breaks several rules, the expected text also fixes which check speaks first:
    // 65535 NUL bytes are reported as too long and not as NULs, and 200000 letters as too long and
    // not as one field. The four fields after the name and their tabs take 8 bytes, so 65527
    // letters make a line of 65535, the shortest that is refused. A content with a NUL inside is
    // built with its length, as a plain literal would end at that NUL.
    const std::vector<Case> cases{
        {"a\t1\t2\t3\t4\n\nb\t1\t2\t3\t4\n", fields + "0 in line:\n\n  file: " + file + at(2)},
        {"a\t1\t2\t3\n", fields + "4 in line:\na\t1\t2\t3\n  file: " + file + at(1)},
        {"a\t1\t2\t3\t4\t5\t6\n",
         fields + "7 in line:\na\t1\t2\t3\t4\t5\t6\n  file: " + file + at(1)},
        // Blank-separated fields are one field to us; htslib would read on.
        {"a 1 2 3 4\n", fields + "1 in line:\na 1 2 3 4\n  file: " + file + at(1)},
        {good + "a\tx\t2\t3\t4\n", line(2, "the length is not a decimal number: 'x'")},
        {"a\t1\t2\t3\tw\n", line(1, "the line width is not a decimal number: 'w'")},
        {"a\t1\t2\t3\t4\tq\n", line(1, "the quality offset is not a decimal number: 'q'")},
        {"a\t99999999999999999999\t2\t3\t4\n",
         line(1, "the length is too large: 99999999999999999999")},
        // Signs and blanks inside a field, which htslib's sscanf reads past.
        {"a\t12000 6\t2\t3\t4\n", line(1, "the length is not a decimal number: '12000 6'")},
        {"a\t-5\t2\t3\t4\n", line(1, "the length is not a decimal number: '-5'")},
        {"a\t1\t+2\t3\t4\n", line(1, "the offset is not a decimal number: '+2'")},
        {"a\t1\t2\t 3\t4\n", line(1, "the bases per line is not a decimal number: ' 3'")},
        // Bytes of the file are shown visibly wherever they are quoted.
        {"a\t1\t2\t3\t4\r\n", line(1, "the line width is not a decimal number: '4\\r'")},
        {"a\t1\x1b[2J\t2\t3\t4\n", line(1, "the length is not a decimal number: '1\\x1b[2J'")},
        {"a\t1\t2\t\xff\x01\n",
         fields + "4 in line:\na\t1\t2\t\\xff\\x01\n  file: " + file + at(1)},
        {"\xff\t1\t2\t3\t4\n\xff\t1\t2\t3\t4\n",
         line(2, "the sequence name \\xff is indexed already, on line 1")},
        // One tab at the end begins no field; a second one does.
        {"a\t1\t2\t3\t4\t\t\n", line(1, "the quality offset is not a decimal number: ''")},
        {"a\t1\t2\t3\t\n", fields + "4 in line:\na\t1\t2\t3\t\n  file: " + file + at(1)},
        // htslib keeps the line figures in 32 bits: 2^32 would wrap to 0.
        {"a\t1\t2\t4294967296\t4\n", line(1, "the bases per line is too large: 4294967296")},
        {"a\t1\t2\t3\t4294967296\n", line(1, "the line width is too large: 4294967296")},
        {"a\t1\t2\t0\t4\n", line(1, "the bases per line are 0")},
        {"a\t1\t2\t000\t4\n", line(1, "the bases per line are 0")},
        {"a\t1\t2\t4\t4\n", line(1, "the line width (4) is not more than the bases per line (4)")},
        {"\t1\t2\t3\t4\n", line(1, "the sequence name is empty")},
        {"a b\t1\t2\t3\t4\n", line(1, "the sequence name holds a blank")},
        {std::string{"a\0b\t1\t2\t3\t4\n", 12}, line(1, "it holds a NUL byte")},
        {"\xEF\xBB\xBF" + good,
         line(1,
              "it begins with a UTF-8 byte-order mark (the bytes EF BB BF), which htslib "
              "reads as part of the sequence name")},
        {good + good, line(2, "the sequence name a is indexed already, on line 1")},
        // htslib reads a line of 65535 bytes or more as two lines.
        {good + std::string(65527, 'n') + "\t1\t2\t3\t4\n",
         line(2, "longer than 65534 bytes, which htslib reads as more than one line")},
        // A line that never ends is refused all the same, and as its own line.
        {good + std::string(200000, 'n'),
         line(2, "longer than 65534 bytes, which htslib reads as more than one line")},
        {good + std::string(65535, '\0'),
         line(2, "longer than 65534 bytes, which htslib reads as more than one line")},
    };
    for (const auto& [content, error] : cases) {
        WriteFile(file, content);
        // The content is cut to 100 bytes in the failure output because some cases hold up to
        // 200000.
        EXPECT_EQ(ErrorText([&] { FaiIndex{file}; }), error) << content.substr(0, 100);
    }
    // The longest line htslib reads whole.
    WriteFile(file, std::string(65526, 'n') + "\t1\t2\t3\t4\n");
    // 65526 letters and the 8 bytes after them make 65534, one byte less than the shortest line
    // refused above.
    EXPECT_EQ(FaiIndex{file}.Names().size(), 1u);
}

TEST(FaiIndex, CreateFailureNamesTheFile)
{
    ScratchDir dir;
    const std::string fasta = dir / "missing.fa";
    EXPECT_THAT(ErrorText([&] { FaiIndex::Create(fasta); }),
                testing::StartsWith("[hxbam] FAI index ERROR: could not create *.fai for file:\n"
                                    "  file: " +
                                    fasta));
    // A failed Create must leave neither the index nor its temporary file, as a leftover .fai
    // could later be taken for a finished one.
    EXPECT_FALSE(fs::exists(fasta + ".fai"));
    EXPECT_FALSE(fs::exists(fasta + ".fai.tmp"));
}

TEST(FaiIndex, CreateRefusesAByteOrderMarkNamingIt)
{
    ScratchDir dir;
    const std::string text = "\xEF\xBB\xBF>a\nACGT\n";
    const std::string plain = dir.Write("mark.fa", text);
    const std::string bgzf = dir / "mark.fa.gz";
    WriteBgzf(bgzf, text);
    // The message is the same for both but for the file's name, so the mark has to be looked for
    // in the unpacked text: the BGZF file itself begins with gzip bytes.
    for (const std::string& fasta : {plain, bgzf}) {
        EXPECT_EQ(ErrorText([&] { FaiIndex::Create(fasta); }),
                  "[hxbam] FAI index ERROR: could not create *.fai for file:\n  file: " + fasta +
                      "\n  reason: the file begins with a UTF-8 byte-order mark (the bytes EF BB "
                      "BF), which cannot stand before the first '>' header of a FASTA file; save "
                      "the file without it");
        EXPECT_FALSE(fs::exists(fasta + ".fai"));
        EXPECT_FALSE(fs::exists(fasta + ".gzi"));
    }
}

// A single NUL where the index builder's second 1 MiB read begins, on a
// short line or a long one, plain and BGZF: a byte that moves the bases
// after it, not
// UTF-16 text; and a CR LF genome whose last line lost its line feed, its
// last sequence on one line, indexed and then read by the start-up check.
TEST(FaiIndex, CreateTellsANulAtAReadsEdgeAsNoBase)
{
    ScratchDir dir;
    for (const std::size_t width : {std::size_t{3}, std::size_t{60}}) {
        std::string text = ">a\n";
        // The text runs at least 200 bytes past the edge, so whole lines of sequence a follow the
        // damaged one and it is not the sequence's last, for which the message would ask no
        // length.
        while (text.size() < (std::size_t{1} << 20) + 200)
            text += std::string(width, 'A') + "\n";
        text += ">b\nACGT\n";
        std::size_t edge = std::size_t{1} << 20;
        // Overwriting a line feed would join two lines instead of spoiling a base. Neither width
        // needs the step back: after the 3-byte header, the edge falls on offset 1 of a 4-byte
        // line and on offset 44 of a 61-byte line.
        if (text[edge] == '\n') --edge;
        text[edge] = '\0';
        const std::string line = std::to_string(
            1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(edge), '\n'));
        const std::string plain = dir.Write("nul.fa", text);
        const std::string bgzf = dir / "nul.fa.gz";
        WriteBgzf(bgzf, text);
        for (const std::string& fasta : {plain, bgzf}) {
            SCOPED_TRACE(fasta + ", lines of " + std::to_string(width));
            EXPECT_EQ(ErrorText([&] { FaiIndex::Create(fasta); }),
                      "file: '" + fasta + "': line " + line +
                          ", among the bases of sequence 'a', holds a NUL byte, which is no base "
                          "(bases are the printable characters but the blank): htslib passes "
                          "over it and reads the bases after it at the wrong places; put the "
                          "base it stands for in its place, or remove it if it stands for none, "
                          "so that the line holds " +
                          std::to_string(width) +
                          " bases as the sequence's other lines but its last do (its index reads "
                          "them all at one length); or give a fresh copy of the genome");
            EXPECT_FALSE(fs::exists(fasta + ".fai"));
        }
    }
}

TEST(FaiIndex, ALastLineThatLostItsLineFeedIsReadByTheStartUpCheck)
{
    ScratchDir dir;
    // What is left of the lost CR LF is a lone CR, nothing at all, or a doubled CR. Sequence b is
    // a single line, so no other line of it shows what its line end should be.
    for (const std::string& end : {std::string{"\r"}, std::string{}, std::string{"\r\r"}}) {
        const std::string fasta =
            dir.Write("lost.fa", ">a\r\nACGTACGT\r\nACG\r\n>b\r\nACGTAC" + end);
        // The rounds reuse one file name, so the index of the round before is removed and the
        // check below reads the one made for this ending. In the first round there is none, which
        // fs::remove takes without an error.
        fs::remove(fasta + ".fai");
        FaiIndex::Create(fasta);
        SCOPED_TRACE(testing::PrintToString(end));
        EXPECT_EQ(ErrorText([&] { LoadCheckedFaiIndex(fasta); }), "no error");
    }
}

TEST(FaiIndex, TextHelpers)
{
    // Empty fields at the start or between two separators are kept, while one after the last
    // separator is dropped. This agrees with the field counts expected in LoadErrors, where a line
    // ending in one tab has no field after it and an empty line has 0 fields.
    EXPECT_EQ(Split("a\t\tb", '\t'), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(Split("a\tb\t", '\t'), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Split("\ta", '\t'), (std::vector<std::string>{"", "a"}));
    EXPECT_TRUE(Split("", '\t').empty());
    EXPECT_EQ(Join({"a", "", "b"}, ','), "a,,b");
    EXPECT_EQ(Join({}, ','), "");
    // Vertical tab and form feed go as well as blank, tab, CR and LF, and the case of the letters
    // is kept.
    EXPECT_EQ(RemoveAllWhitespace("AC\r\nGT\n a\tc\v\fg"), "ACGTacg");
}
