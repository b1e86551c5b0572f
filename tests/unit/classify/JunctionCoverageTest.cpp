/*
 * Writes small junction tables to scratch files, loads them through a TviIndexEntry into
 * JunctionCoverage, and compares the counts found, or the alarm text raised, with literal
 * expectations. An entry gives a reference name, a byte offset and a number of lines, and the
 * constructor reads the lines it points at, so malformed input shows up on construction and not at
 * lookup. Lookups take the first and last intron base and a flag that is true for the minus
 * strand. The refusal tests compare whole messages, so a change of wording in the reader has to be
 * made here too. The last test needs real data and is skipped where that is not found.
 */
#include "ErrorText.h"
#include "FileText.h"
#include "RealData.h"
#include "ScratchDir.h"
#include "TestData.h"
#include "classify/JunctionCoverage.h"
#include "io/index/TviIndex.h"

#include <hxcopper/utility/Alarm.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace Helvix {
namespace Transcript {
namespace {

using Testing::ScratchFile;

// Builds by hand the entry that covers a text from byte 0. It counts line feeds, so a last line
// without one would not be listed, and it always says "chr1", so it suits only texts that hold
// that reference alone.
TviIndexEntry WholeFile(const std::string& text)
{
    int32_t lines = 0;
    for (const char c : text)
        lines += c == '\n';
    return {"chr1", 0, lines};
}

// Turns the alarm a call raises into "Name: message", so that one string comparison checks both
// the kind and the wording. Only AlarmException is caught; another exception leaves the function
// and fails the test by itself.
std::string AlarmOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Utility::AlarmException& e) {
        return e.Name() + ": " + e.Message();
    }
    // Differs from every expected alarm, so input that is wrongly accepted fails the comparison
    // and shows this text.
    return "(no alarm)";
}

TEST(JunctionCoverage, CountsByStrandCode)
{
    // Mixes the accepted separators: single spaces on the first line, tabs on the others, and on
    // the last one leading blanks, trailing blanks and a carriage return before the line feed.
    // Lines stop after the eighth field or carry a ninth, and both load.
    const std::string text =
        // The two fields between the strand and the counts are not read.
        "chr1 100 200 1 x y 5 7\n"
        "chr1\t300\t400\t2\t9\t2\t3\t1\t60\n"
        "chr1\t500\t600\t0\t0\t0\t2\t2\n"
        "chr1\t700\t800\t0\t6\t0\t12\t0\n"
        "chr1\t100\t200\t1\t0\t0\t99\t99\n"  // a later line of the same junction
        "  chr1\t900\t950\t2\t0\t0\t4\t0  \r\n";
    ScratchFile file{text, ".sr_junctions.tab"};
    const JunctionCoverage coverage{file.Path(), WholeFile(text)};

    struct Case
    {
        int32_t start;
        int32_t end;
        bool minus;
        // Unique reads first, then multi-mapped ones.
        SampleCoverage expected;
    };
    // Code 1 answers on plus alone, 2 on minus alone, 0 on both. 100-200 keeps {5, 7} from its
    // first line: the later {99, 99} neither replaces it nor is added to it. 101-200 has no line,
    // and a junction that is not found gives zeros, not an error.
    const std::vector<Case> cases{
        {100, 200, false, {5, 7}}, {100, 200, true, {0, 0}},   {300, 400, true, {3, 1}},
        {300, 400, false, {0, 0}}, {500, 600, false, {2, 2}},  {500, 600, true, {2, 2}},
        {700, 800, true, {12, 0}}, {700, 800, false, {12, 0}}, {900, 950, true, {4, 0}},
        {101, 200, false, {0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(coverage.Coverage(c.start, c.end, c.minus), c.expected)
            << c.start << "-" << c.end << (c.minus ? " minus" : " plus");
    }

    Junction row;
    row.genomic_start_coord = 300;
    row.genomic_end_coord = 400;
    // True is the minus strand here. Only that strand has counts for 300-400, so a lookup on the
    // wrong one would put {0, 0} in the row.
    row.strand = true;
    // An entry already stands under the sample's name, to show that AddTo overwrites it: adding
    // would give {11, 9}, and keeping the old one {8, 8}.
    row.coverage[SampleName{coverage.Name()}] = {8, 8};
    coverage.AddTo(row);
    EXPECT_EQ(row.coverage.size(), 1u);
    EXPECT_EQ(row.coverage.at(SampleName{coverage.Name()}), (SampleCoverage{3, 1}));
}

// Only the text from the last dot on is dropped, so "a.b.tab" gives "a.b", and a name without a
// dot stays whole.
TEST(JunctionCoverage, NameIsTheFileNameWithoutItsLastExtension)
{
    const std::string text = "chr1\t1\t2\t1\t0\t0\t1\t0\n";
    for (const auto& [name, stem] : std::vector<std::pair<std::string, std::string>>{
             {"sr_junctions.tab", "sr_junctions"}, {"a.b.tab", "a.b"}, {"plain", "plain"}}) {
        // The file's exact name matters here, so it is written under that name into a directory of
        // its own, new for each case.
        const Testing::ScratchDir dir;
        const auto path = dir.Write(name, text);
        // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so
        // the comma inside them would split the macro's arguments.
        EXPECT_EQ((JunctionCoverage{path, WholeFile(text)}.Name()), stem);
    }
}

// Both references have a junction at 100-200, with 5 reads on chr1 and 9 on chr2, so the counts
// tell which lines were read.
TEST(JunctionCoverage, ReadsOnlyTheLinesOfItsEntry)
{
    const std::string first = "chr1\t100\t200\t1\t0\t0\t5\t0\n";
    const std::string second = "chr2\t100\t200\t1\t0\t0\t9\t0\nchr2\t300\t400\t1\t0\t0\t1\t0\n";
    ScratchFile file{first + second, ".tab"};
    // The offset is the length of the chr1 line, 23 bytes, which is where the first chr2 line
    // begins; the 2 is the number of lines to read from there.
    const JunctionCoverage coverage{file.Path(),
                                    TviIndexEntry{"chr2", static_cast<int64_t>(first.size()), 2}};
    EXPECT_EQ(coverage.Coverage(100, 200, false), (SampleCoverage{9, 0}));
    EXPECT_EQ(coverage.Coverage(300, 400, false), (SampleCoverage{1, 0}));
}

TEST(JunctionCoverage, BadInputNamesTheFile)
{
    struct Case
    {
        std::string name;
        std::string text;
        // What the entry claims, set apart from the text so that the two can disagree: the last
        // case lists 2 lines for a text that has 1.
        int32_t lines;
        std::string alarm;
    };
    // "@" stands for the path of the file.
    const std::string invalid = "FileFormatError: invalid format in junction coverage file: '@'";
    const std::vector<Case> cases{
        {"seven fields", "chr1\t1\t2\t1\t0\t0\t5\n", 1,
         invalid + "\n  reason: 7 fields where a junction coverage line has 8 or more\n  line: 1"},
        {"blank line", "chr1\t1\t2\t1\t0\t0\t5\t0\n\n", 2,
         invalid + "\n  reason: the line is empty\n  line: 2"},
        {"line missing at the end", "chr1\t1\t2\t1\t0\t0\t5\t0\n", 2,
         invalid + "\n  reason: the file ends before the lines its index @.tvi lists for this "
                   "reference: the index does not match the file (make it again with 'tarsel index "
                   "@')"},
    };
    for (const auto& c : cases) {
        ScratchFile file{c.text, ".tab"};
        std::string alarm = c.alarm;
        // The path is known only once the scratch file exists, so it is put in here. The message
        // about the missing line names it three times: as the file, in its index's name and in the
        // command.
        for (auto at = alarm.find('@'); at != std::string::npos; at = alarm.find('@', at + 1))
            alarm.replace(at, 1, file.Path());
        EXPECT_EQ(AlarmOf([&] {
                      JunctionCoverage{file.Path(), {"chr1", 0, c.lines}};
                  }),
                  alarm)
            << c.name;
    }

    // The entry lists no lines at all, yet the alarm is still expected: the file has to open even
    // when there is nothing to read from it.
    const std::string missing = ::testing::TempDir() + "/no/such/coverage.tab";
    EXPECT_EQ(AlarmOf([&] {
                  JunctionCoverage{missing, {"chr1", 0, 0}};
              }),
              "FileNotFoundError: could not open junction coverage file: '" + missing + "'");
}

// A line of another layout is refused by the first field out of place.
TEST(JunctionCoverage, RefusesAnotherLayout)
{
    // Closes each message below. The cases are one-line files, so the line number is always 1.
    const std::string layout =
        ": the file is not in STAR's SJ.out.tab layout (reference, first and last intron base, "
        "strand 0-2, motif 0-6, annotated 0-1, unique reads, multi-mapped reads, overhang)\n  "
        "line: 1";
    // Separators are not merged: two tabs, or a tab and a space, leave an empty column 3 instead
    // of moving 200 into it. A count must fit a signed 32-bit integer, so 2147483648, one more
    // than the largest, is out of range, and so is 2.2e+09 by its value. A negative count is
    // refused in either notation.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"chr1\t100\t\t200\t1\t0\t0\t5\t0\n",
         "column 3 (last intron base) is '' (the separators '\\t\\t' stand together before it) "
         "where a whole number belongs"},
        {"chr1\t100\t 200\t1\t0\t0\t5\t0\n",
         "column 3 (last intron base) is '' (the separators '\\t ' stand together before it) "
         "where a whole number belongs"},
        {"chr1\t100\t200\tJUNC1\t12\t+\t100\t200\t255,0,0\t2\t5,5\t0,95\n",
         "column 4 (strand) is 'JUNC1', a name, and column 6 (annotated) is '+', a strand, as in "
         "a BED junction file"},
        {"chr1\t100\t200\tJUNC1\t12\t-\t100\t200\n",
         "column 4 (strand) is 'JUNC1', a name, and column 6 (annotated) is '-', a strand, as in "
         "a BED junction file"},
        {"chr1\t100\t200\t1\t0\t0\t-5\t0\n",
         "column 7 (unique reads) is '-5' where a whole number, 0 or more, belongs"},
        {"chr1\t100\t200\t1\t0\t0\t5\t2147483648\n",
         "column 8 (multi-mapped reads) is '2147483648', out of range"},
        {"chr1\t100\t200\t1\t0\t0\t2.2e+09\t0\n",
         "column 7 (unique reads) is '2.2e+09', out of range"},
        {"chr1\t100\t200\t1\t0\t0\t5\t-1.5e+00\n",
         "column 8 (multi-mapped reads) is '-1.5e+00' where a whole number, 0 or more, belongs"},
        {"chr1\tx100\t200\t1\t0\t0\t5\t0\n",
         "column 2 (first intron base) is 'x100' where a whole number belongs"},
    };
    for (const auto& [text, reason] : cases) {
        ScratchFile file{text, ".tab"};
        EXPECT_EQ(AlarmOf([&] {
                      JunctionCoverage{file.Path(), {"chr1", 0, 1}};
                  }),
                  "FileFormatError: invalid format in junction coverage file: '" + file.Path() +
                      "'\n  reason: " + reason + layout)
            << text;
    }
}

// What a line holds past the strand is read as STAR's readers read it: the
// counts by their leading digits, the overhang not at all. Only digits that
// run into another junction line (a file without its last line feed joined
// to another) refuse it, side by side with the readings they look like.
TEST(JunctionCoverage, ReadsCountsByTheirDigitsAndRefusesLinesRunTogether)
{
    // The first six fields, all valid, so that each case decides only what follows them.
    const std::string line = "chr1\t100\t200\t1\t0\t0\t";
    // A full junction line of its own. Appended without a line feed, its "chr2" sticks to the last
    // number before it, and its other fields follow as further columns.
    const std::string next = "chr2\t300\t400\t1\t0\t0\t5\t0\t30";
    struct Case
    {
        std::string rest;  // fields 7 on
        SampleCoverage read;
        std::string refusal;  // empty where the line is read
    };
    // Fractions are cut, not rounded: 7.75 reads as 7, and 7.9e-01, which is 0.79, as 0. "30chr2"
    // passes when nothing follows it but is refused when the fields of a junction line do, so the
    // word alone does not make a join. The advice to break the line quotes the number as written,
    // "1e+00" and not 1.
    const std::vector<Case> cases{
        {"5\t0\tz", {5, 0}, ""},
        {"5\t0\t.", {5, 0}, ""},
        {"5\t0\t30.5", {5, 0}, ""},
        {"5\t0\t-3", {5, 0}, ""},
        {"5\t0\t30chr2", {5, 0}, ""},  // a word after the digits, no line
        {"5\t0\t30\tx\ty", {5, 0}, ""},
        {"12.5\t0", {12, 0}, ""},
        {"12.5\t7.75\t30", {12, 7}, ""},
        {"5\t0\t30" + next,
         {},
         "column 9 (overhang) is '30chr2': two lines run together there, 'chr2' after the number "
         "beginning another junction line, as where a file without its last line feed was "
         "joined to another; break the line after '30'"},
        {"5\t0" + next,
         {},
         "column 8 (multi-mapped reads) is '0chr2': two lines run together there, 'chr2' after "
         "the number beginning another junction line, as where a file without its last line "
         "feed was joined to another; break the line after '0'"},
        {"5" + next,
         {},
         "column 7 (unique reads) is '5chr2': two lines run together there, 'chr2' after the "
         "number beginning another junction line, as where a file without its last line feed "
         "was joined to another; break the line after '5'"},
        // A tenth column the reader does not read, a number with a fraction
        // or an exponent: the join is told there too.
        {"5\t0\t30\t31" + next,
         {},
         "column 10 is '31chr2': two lines run together there, 'chr2' after the number "
         "beginning another junction line, as where a file without its last line feed was "
         "joined to another; break the line after '31'"},
        {"5\t0\t30.5" + next,
         {},
         "column 9 (overhang) is '30.5chr2': two lines run together there, 'chr2' after the "
         "number beginning another junction line, as where a file without its last line feed "
         "was joined to another; break the line after '30.5'"},
        {"5\t1e+00" + next,
         {},
         "column 8 (multi-mapped reads) is '1e+00chr2': two lines run together there, 'chr2' "
         "after the number beginning another junction line, as where a file without its last "
         "line feed was joined to another; break the line after '1e+00'"},
        // Signs and exponents read as the numbers they write.
        {"+5\t+0", {5, 0}, ""},
        {"1e+02\t1.5e+01", {100, 15}, ""},
        {"1.25e+01\t7.9e-01\t30", {12, 0}, ""},
        {"5e\t0", {5, 0}, ""},  // no exponent digits
    };
    // A line cut after its bases, joined to the next: said so in that field
    // too, where a word after the digits is another layout's.
    {
        // Here the join falls in column 3, ahead of the strand, and the expected message ends
        // without the layout description that other faults in these columns carry.
        ScratchFile file{"chr1\t100\t200" + next + "\n", ".tab"};
        EXPECT_EQ(AlarmOf([&] {
                      JunctionCoverage{file.Path(), {"chr1", 0, 1}};
                  }),
                  "FileFormatError: invalid format in junction coverage file: '" + file.Path() +
                      "'\n  reason: column 3 (last intron base) is '200chr2': two lines run "
                      "together there, 'chr2' after the number beginning another junction line, "
                      "as where a file without its last line feed was joined to another; break "
                      "the line after '200'\n  line: 1");
    }
    for (const auto& c : cases) {
        ScratchFile file{line + c.rest + "\n", ".tab"};
        // An empty refusal marks a line that must load; the alarm comparison below is for the
        // others.
        if (c.refusal.empty()) {
            const JunctionCoverage coverage{file.Path(), {"chr1", 0, 1}};
            EXPECT_EQ(coverage.Coverage(100, 200, false), c.read) << c.rest;
            continue;
        }
        EXPECT_EQ(AlarmOf([&] {
                      JunctionCoverage{file.Path(), {"chr1", 0, 1}};
                  }),
                  "FileFormatError: invalid format in junction coverage file: '" + file.Path() +
                      "'\n  reason: " + c.refusal + "\n  line: 1")
            << c.rest;
    }
}

// The strand code "1" and "2" alone name a strand; any other code counts
// the junction on both, as 0 does. The bases are read as the counts are: a
// sign taken, text after the digits ignored ("1201x" is no join: nothing
// but the line's own fields follows it), an exponent by its value.
TEST(JunctionCoverage, StrandCodesAndBasesAsTheStandardConversionReadsThem)
{
    struct Case
    {
        std::string fields;  // 2 to 4
        bool plus;
        bool minus;
    };
    // The code is compared as text, not as a number: "01" counts on both strands although its
    // value is 1, and so do "+", "-" and an empty field. Bases lose their fraction as counts do:
    // 1.009e+02 is 100.9 and is found at 100.
    const std::vector<Case> cases{
        {"100\t200\t1", true, false},       {"100\t200\t2", false, true},
        {"100\t200\t0", true, true},        {"100\t200\t+", true, true},
        {"100\t200\t.", true, true},        {"100\t200\t", true, true},
        {"100\t200\t3", true, true},        {"100\t200\t01", true, true},
        {"100\t200\t-", true, true},        {"+100\t200.0\t1", true, false},
        {"100x\t200\t1", true, false},      {"1e+02\t2.00e2\t1", true, false},
        {"1.009e+02\t200\t2", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields);
        // Adds motif, annotated, unique reads, multi-mapped reads and overhang, so every case has
        // the same counts, 5 and 2, and differs only in where they are found.
        const std::string text = "chr1\t" + c.fields + "\t1\t1\t5\t2\t30\n";
        ScratchFile file{text, ".tab"};
        const JunctionCoverage coverage{file.Path(), {"chr1", 0, 1}};
        const SampleCoverage none;
        const SampleCoverage counts{5, 2};
        EXPECT_EQ(coverage.Coverage(100, 200, false), c.plus ? counts : none);
        EXPECT_EQ(coverage.Coverage(100, 200, true), c.minus ? counts : none);
    }
}

// STAR's own junction table of real Illumina reads: every line read back
// on the strands its code names.
TEST(JunctionCoverage, RealStarJunctionTable)
{
    const std::string path =
        Testing::RealDataPath("mouse_chr9_1-4000000/derived/star/illumina.SJ.out.tab");
    // Skipping, not failing, lets the suite run on machines without the data.
    if (!std::filesystem::exists(path)) {
        GTEST_SKIP() << "real data not found: " << path;
    }
    // The index is made from the table itself, so offset and line count come from the real indexer
    // and not from a literal as in the tests above.
    const auto index = MakeTviIndex(path);
    ASSERT_EQ(index.size(), 1u);
    const auto& entry = index.find("chr9")->second;
    EXPECT_EQ(entry.lineCount, 113);
    const JunctionCoverage coverage{path, entry};
    EXPECT_EQ(coverage.Name(), "illumina.SJ.out");

    std::ifstream in{path};
    std::string line;
    int lines = 0;
    int unique = 0;
    while (std::getline(in, line)) {
        // Parses each line again with plain stream extraction, so the expected counts do not come
        // from the reader being tested.
        std::istringstream fields{line};
        std::string chrom;
        int32_t start = 0;
        int32_t end = 0;
        int strand = 0;
        int motif = 0;
        int annotated = 0;
        SampleCoverage counts;
        fields >> chrom >> start >> end >> strand >> motif >> annotated >> counts.unique >>
            counts.multi;
        ++lines;
        unique += counts.unique;
        const SampleCoverage none;
        // Code 2 leaves plus empty and code 1 leaves minus empty; with code 0 both lookups must
        // give the counts. As the first line of a junction wins, this also relies on the table
        // listing no junction twice with different counts.
        EXPECT_EQ(coverage.Coverage(start, end, false), strand == 2 ? none : counts) << line;
        EXPECT_EQ(coverage.Coverage(start, end, true), strand == 1 ? none : counts) << line;
    }
    // The same number as the index entry's, so the loop has seen each line that was listed.
    EXPECT_EQ(lines, 113);
    // Guards against a pass on zeros alone: if no counts were parsed, the comparisons above could
    // agree without showing anything.
    EXPECT_GT(unique, 0);
}

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
