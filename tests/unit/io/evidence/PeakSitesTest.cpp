/*
 * Checks how PeakSites reads the peak lines one index entry covers and how Query finds the peak
 * nearest to a site on one strand. The tests write BED text to a scratch file, describe it with an
 * index entry made by hand, and then query the result or compare the error text; reading happens
 * in the constructor, so errors surface there. A PeakHit says whether the reported peak's interval
 * contains the site and holds the signed distance to its position, or no distance when no peak
 * qualifies. The last test uses real peaks and skips without them.
 */
#include "ErrorText.h"
#include "RealData.h"
#include "ScratchDir.h"
#include "io/evidence/PeakSites.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace Helvix {
namespace Transcript {
namespace {

using Testing::ErrorText;
using Testing::RealDataPath;
using Testing::ScratchFile;

// Peaks given as (start, end, strand, position) become BED9 lines of one
// reference.
std::string Bed(const std::vector<std::tuple<int, int, std::string, int>>& peaks)
{
    // Column 7 is the peak position that PeakSites reads; column 8 is just that position plus one.
    // The reference is the chr1 that Load asks for.
    std::ostringstream out;
    int n = 0;
    for (const auto& [start, end, strand, position] : peaks) {
        out << "chr1\t" << start << '\t' << end << "\tpeak" << ++n << "\t10\t" << strand << '\t'
            << position << '\t' << position + 1 << "\t255,0,0\n";
    }
    return out.str();
}

// Makes the index entry directly, so no index file is needed: reading starts at the byte offset,
// which must be the start of a line, and covers lineCount lines.
PeakSites Load(const ScratchFile& file, int32_t lineCount, int64_t offset = 0)
{
    return PeakSites{file.Path(), TviIndexEntry{"chr1", offset, lineCount}};
}

struct QueryCase
{
    std::string name;
    std::vector<std::tuple<int, int, std::string, int>> peaks;
    bool minus;
    int32_t position;
    // For a site at 1000 a plus query gives 1000 minus the peak position: 990 gives 10 and 1003
    // gives -3. A minus query turns the sign round, so 1010 gives 10 and 990 gives -10. Positive
    // thus means upstream on the queried strand.
    PeakHit expected;
};

// A plus query skips peaks that start after the site, a minus query those that end before it.
// Among the rest the smallest distance without its sign wins, so a position 2 away beats a
// containing peak whose position is 8 away. On a tie a containing peak wins, otherwise the earlier
// one stays. Intervals are half-open: a peak from 950 to 1000 does not contain site 1000, while
// one from 1000 to 1020 does.
TEST(PeakSites, QueryReportsNearestSurvivingPeak)
{
    const std::vector<QueryCase> cases{
        {"plus, two upstream peaks: the nearer one",
         {{985, 995, "+", 990}, {895, 905, "+", 900}},
         false,
         1000,
         {false, 10}},
        {"minus, two upstream peaks: the nearer one, not the last walked",
         {{1005, 1015, "-", 1010}, {1095, 1105, "-", 1100}},
         true,
         1000,
         {false, 10}},
        {"plus, nearer peak listed first in the file",
         {{895, 905, "+", 900}, {985, 995, "+", 990}},
         false,
         1000,
         {false, 10}},
        {"plus, containing peak", {{990, 1010, "+", 1003}}, false, 1000, {true, -3}},
        {"minus, containing peak", {{990, 1010, "-", 1003}}, true, 1000, {true, 3}},
        {"plus, peak wholly after the site is skipped",
         {{1001, 1050, "+", 1020}},
         false,
         1000,
         {false, std::nullopt}},
        {"minus, peak ending at the site is walked",
         {{950, 1000, "-", 990}},
         true,
         1000,
         {false, -10}},
        {"minus, peak ending before the site is skipped",
         {{950, 999, "-", 990}},
         true,
         1000,
         {false, std::nullopt}},
        {"a nearer summit outside beats a containing peak",
         {{990, 1010, "+", 1008}, {995, 999, "+", 998}},
         false,
         1000,
         {false, 2}},
        {"equal distance: the containing peak wins",
         {{980, 996, "+", 995}, {1001, 1010, "+", 1005}, {1000, 1020, "+", 1005}},
         false,
         1000,
         {true, -5}},
        {"equal distance, neither contains: the earlier one stays",
         {{980, 990, "+", 985}, {990, 1000, "+", 1015}},
         false,
         1000,
         {false, 15}},
        {"minus-only reference answers a plus query with nothing",
         {{990, 1010, "-", 1000}},
         false,
         1000,
         {false, std::nullopt}},
        {"plus-only reference answers a minus query with nothing",
         {{990, 1010, "+", 1000}},
         true,
         1000,
         {false, std::nullopt}},
        {"strand '.' is stored on the minus strand",
         {{990, 1010, ".", 1003}},
         true,
         1000,
         {true, 3}},
        {"one interval on both strands is kept on each",
         {{990, 1010, "+", 1003}, {990, 1010, "-", 1005}},
         true,
         1000,
         {true, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFile file{Bed(c.peaks), ".bed"};
        // The entry's line count must not exceed the lines written, or the load is refused as a
        // mismatch between index and file.
        const PeakSites sites = Load(file, static_cast<int32_t>(c.peaks.size()));
        EXPECT_EQ(sites.Query(c.minus, c.position, 10000), c.expected);
    }
}

TEST(PeakSites, WindowIsHalfOpenAroundTheSite)
{
    // Plus: a peak ending exactly at p - window is outside, one base more
    // reaches in. Minus: a peak starting at p + window is outside.
    ScratchFile file{Bed({{40000, 40010, "+", 40005},
                          {40000, 40011, "+", 40004},
                          {60000, 60010, "-", 60005},
                          {59999, 60010, "-", 60006}}),
                     ".bed"};
    const PeakSites sites = Load(file, 4);
    // The window begins at 40010, where the first peak ends, so that peak is out although its
    // distance of 10005 would be smaller. The second gives 50010 - 40004 = 10006, which is more
    // than the window: the window limits the interval, not the peak position.
    EXPECT_EQ(sites.Query(false, 50010, 10000), (PeakHit{false, 10006}));
    EXPECT_EQ(sites.Query(false, 50011, 10000), (PeakHit{false, std::nullopt}));
    // The window ends at 60000. The peak starting there is out, and the one starting at 59999
    // gives 60006 - 50000 = 10006.
    EXPECT_EQ(sites.Query(true, 50000, 10000), (PeakHit{false, 10006}));
    EXPECT_EQ(sites.Query(true, 49999, 10000), (PeakHit{false, std::nullopt}));
}

TEST(PeakSites, ReadsOnlyTheEntrysLinesAndKeepsTheFirstOfEqualIntervals)
{
    const std::string other = "chr0\t10\t20\tp\t1\t+\t15\t16\n";
    const std::string mine = Bed({{990, 1010, "+", 1003}, {990, 1010, "+", 995}});
    ScratchFile file{other + mine + other, ".bed"};
    // The offset is the length of the first chr0 line, so reading starts at the first chr1 line
    // and stops before the trailing chr0 line.
    const PeakSites sites = Load(file, 2, static_cast<int64_t>(other.size()));
    EXPECT_EQ(sites.Query(false, 1000, 10000), (PeakHit{true, -3}));
    // The chr0 peak from 10 to 20 would contain site 15, so finding nothing shows that neither
    // copy of its line was read.
    EXPECT_EQ(sites.Query(false, 15, 10), (PeakHit{false, std::nullopt}));
}

TEST(PeakSites, LineEndingsAndBlanksAroundTheLineAreTrimmed)
{
    // Blanks also separate columns, so the leading ones would shift the columns if they stayed.
    ScratchFile file{"  chr1\t990\t1010\tp\t1\t+\t1003\t1004\t0,0,0 \r\n", ".bed"};
    EXPECT_EQ(Load(file, 1).Query(false, 1000, 10000), (PeakHit{true, -3}));
}

TEST(PeakSites, MalformedLinesFail)
{
    struct ErrorCase
    {
        std::string name;
        std::string text;
        std::string message;
    };
    // Each message names the file after it ("@" stands for its path).
    const std::vector<ErrorCase> cases{
        {"empty interval", "chr1\t7\t7\tp\t1\t+\t7\n", "Cannot store invalid interval: (7,7)"},
        {"negative start", "chr1\t-1\t3\tp\t1\t+\t1\n", "Cannot store invalid interval: (-1,3)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFile file{c.text, ".bed"};
        EXPECT_EQ(ErrorText<std::runtime_error>([&] { Load(file, 1); }),
                  c.message + "\n  file: " + file.Path());
    }
}

TEST(PeakSites, ShortLinesSayWhichColumnsAreMissingAndWhereTheLineIs)
{
    struct ErrorCase
    {
        std::string name;
        std::string text;
        int32_t lineCount;
        int64_t offset;
        // The line as the message quotes it: trimmed at both ends, with control bytes written as
        // escapes.
        std::string line;
        std::string reason;
        std::string where;
    };
    const std::string peak = "chr1\t10\t20\tp\t1\t+\t15\n";
    const auto off = static_cast<int64_t>(peak.size());
    const std::vector<ErrorCase> cases{
        {"BED6", " chr1\t10\t20\tp\t1\t+ \n", 1, 0, "chr1\t10\t20\tp\t1\t+",
         "6 columns where a CAGE peak line has 7: column 7, the peak position, is missing",
         "\n  line: 1"},
        {"BED3 after an index offset, its line counted in the whole file",
         peak + peak + "chr1\t10\t20\n", 2, off, "chr1\t10\t20",
         "3 columns where a CAGE peak line has 7: columns 4 to 7 are missing (column 7 is the "
         "peak position)",
         "\n  line: 3"},
        {"one column", "chr1\n", 1, 0, "chr1",
         "1 column where a CAGE peak line has 7: columns 2 to 7 are missing (column 7 is the "
         "peak position)",
         "\n  line: 1"},
        {"empty line", peak + "\n", 2, 0, "",
         "the line is empty; a CAGE peak line has 7 columns: chromosome, start, end, name, score, "
         "strand and peak position",
         "\n  line: 2"},
        {"blank line", "  \t \n", 1, 0, "",
         "the line is empty; a CAGE peak line has 7 columns: chromosome, start, end, name, score, "
         "strand and peak position",
         "\n  line: 1"},
        {"binary bytes shown, not printed", "chr1 \x7f\x1b[2J\n", 1, 0, "chr1 \\x7f\\x1b[2J",
         "2 columns where a CAGE peak line has 7: columns 3 to 7 are missing (column 7 is the "
         "peak position)",
         "\n  line: 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFile file{c.text, ".bed"};
        EXPECT_EQ(ErrorText<std::runtime_error>([&] { Load(file, c.lineCount, c.offset); }),
                  "invalid BED line: " + c.line + "\n  reason: " + c.reason +
                      "\n  file: " + file.Path() + c.where);
    }
}

// An index that lists more lines than the file holds: no line to quote, so
// its entry is quoted and the index named, with the way to make it again.
TEST(PeakSites, LinesMissingAtTheEndNameTheIndexAndItsEntry)
{
    const std::string peak = "chr1\t10\t20\tp\t1\t+\t15\n";
    ScratchFile file{peak + peak, ".bed"};
    EXPECT_EQ(ErrorText<std::runtime_error>([&] {
                  // The entry promises three lines where the file has two. The message quotes the
                  // entry as its tab-separated index line.
                  PeakSites{file.Path(), TviIndexEntry{"chr1", 0, 3}};
              }),
              "invalid BED line: none where the index lists one\n  reason: the index '" +
                  file.Path() +
                  ".tvi' lists 3 lines of reference 'chr1' from byte offset 0 (its line "
                  "'chr1\\t0\\t3'), and the file ends after 2 of them: the index does not match "
                  "the file (make it again with 'tarsel index " +
                  file.Path() + "')\n  file: " + file.Path());
}

TEST(PeakSites, NumberColumnsFailWithTheStandardConversionErrors)
{
    {
        // Two blanks make an empty column, which shifts the end into column 4.
        ScratchFile file{"chr1 10  20 p 1 + 15\n", ".bed"};
        // The line still has enough columns, 8 in all, so it is not refused as short. Column 3,
        // read as the end, is the empty one and fails as a number.
        EXPECT_THROW(Load(file, 1), std::invalid_argument);
    }
    // Each value is beyond a signed 32-bit integer. 2.147483648e9 is one too large, which shows
    // only because a number with an exponent is read by value and not as the 2 it begins with.
    for (const char* end : {"99999999999", "2.147483648e9", "1e+10"}) {
        ScratchFile file{"chr1\t10\t" + std::string{end} + "\tp\t1\t+\t15\n", ".bed"};
        EXPECT_EQ(ErrorText<std::out_of_range>([&] { Load(file, 1); }),
                  "invalid value '" + std::string{end} + "' in column '3' (file '" + file.Path() +
                      "', line 1): out of range");
    }
}

// Columns 2, 3 and 7 are read by the number they begin with, what follows
// ignored, and by value where written with an exponent; only text that
// begins another peak line after a number, in any column (a file without
// its last line feed joined to another), refuses the line, side by side
// with the readings it looks like.
TEST(PeakSites, NumbersAreReadByTheirDigitsAndLinesRunTogetherRefused)
{
    // Has no tab in front, so it sticks to the last column before it: 1000 and chr2 become the one
    // column 1000chr2. The further columns of a peak line behind it set a join apart from the same
    // word at the end of a line, which is read as 1000.
    const std::string next = "chr2\t300\t400\tq\t1\t+\t350";
    struct Case
    {
        std::string text;
        // The distance shows which number was read: 9.985e+02 is 998.5, cut to 998, and gives 1000
        // - 998 = 2, while 1.53e+03 is 1530 and gives -530.
        PeakHit hit;          // of a plus-strand query at 1000
        std::string refusal;  // empty where the line is read
    };
    // Here value is the whole run-together column and digits the part before chr2, after which the
    // line is to be broken. chr2 can be fixed because the refused cases all join the line in next.
    const auto ran = [](const std::string& value, const std::string& column,
                        const std::string& digits) {
        return "invalid value '" + value + "' in column '" + column +
               "' (file '@', line 1): two lines run together there, 'chr2' after the number "
               "beginning another peak line, as where a file without its last line feed was "
               "joined to another; break the line after '" +
               digits + "'";
    };
    const std::vector<Case> cases{
        {"chr1\t995.0\t1002.5\tp\t1\t+\t1000.5", {true, 0}, ""},
        {"chr1\t995\t1002\tp\t1\t+\t1000bp\textra", {true, 0}, ""},
        {"chr1\t995\t1002\tp\t1\t+\t1000chr2", {true, 0}, ""},  // a word, no line
        {"chr1\t+995\t1002\tp\t1\t+\t1000", {true, 0}, ""},
        {"chr1\t995\t1002\tp\t1\t+\t1000" + next, {}, ran("1000chr2", "7", "1000")},
        {"chr1\t995\t1002" + next + "\t9", {}, ran("1002chr2", "3", "1002")},
        // Written with an exponent: by value, a fraction by its whole part.
        {"chr1\t9.95e+02\t1.0025e3\tp\t1\t+\t1E+03", {true, 0}, ""},
        {"chr1\t995\t1002\tp\t1\t+\t9.985e+02", {true, 2}, ""},
        {"chr1\t1e+02\t2e+03\tp\t1\t+\t1.53e+03", {true, -530}, ""},
        {"chr1\t995\t1002\tp\t1\t+\t1000e", {true, 0}, ""},  // no exponent digits
        // A join past the columns read: BED8, BED9.
        {"chr1\t995\t1002\tp\t1\t+\t1000\t1001" + next + "\t351", {}, ran("1001chr2", "8", "1001")},
        {"chr1\t995\t1002\tp\t1\t+\t1000\t1001\t255,0,0" + next + "\t351\t0",
         {},
         ran("255,0,0chr2", "9", "255,0,0")},
        {"chr1\t995\t1002\tp\t1\t+\t1000.5" + next, {}, ran("1000.5chr2", "7", "1000.5")},
        {"chr1\t995\t1002\tp\t1\t+\t1e+03" + next, {}, ran("1e+03chr2", "7", "1e+03")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ScratchFile file{c.text + "\n", ".bed"};
        if (c.refusal.empty()) {
            EXPECT_EQ(Load(file, 1).Query(false, 1000, 10000), c.hit);
            continue;
        }
        std::string refusal = c.refusal;
        refusal.replace(refusal.find('@'), 1, file.Path());
        EXPECT_EQ(ErrorText<std::invalid_argument>([&] { Load(file, 1); }), refusal);
    }
}

TEST(PeakSites, UnreadableFileIsReportedByName)
{
    // A directory opens but cannot be read.
    const Testing::ScratchDir dir;
    const std::string missing = dir / "no-such-peaks.bed";
    const std::string directory = dir.Path().string();
    const std::vector<std::pair<std::string, std::string>> cases{
        {missing, "cannot open CAGE peak file: " + missing},
        {directory, "cannot read CAGE peak file: " + directory},
    };
    for (const auto& [path, message] : cases) {
        SCOPED_TRACE(path);
        // Before C++20 a lambda cannot capture a structured binding by name, hence the initialiser
        // that binds a reference to it.
        EXPECT_EQ(ErrorText<std::runtime_error>([&path = path] {
                      PeakSites{path, TviIndexEntry{"chr1", 0, 3}};
                  }),
                  message);
    }
}

TEST(PeakSites, RealFantomPeaksContainTheirOwnSummits)
{
    const std::string path =
        RealDataPath("mouse_Mapt_toy/derived/cage/MAPT.Mouse.CAGE.local_thick.bed");
    std::ifstream in{path};
    if (!in) GTEST_SKIP() << "real data not available: " << path;

    std::vector<std::tuple<bool, int32_t>> summits;
    std::string line;
    int32_t lines = 0;
    while (std::getline(in, line)) {
        // Parses the line a second way, by plain stream extraction, so the expected values do not
        // come from PeakSites itself. Any strand but + counts as minus, the rule PeakSites follows
        // for '.' too.
        std::istringstream fields{line};
        std::string chrom, name, score, strand;
        int32_t start = 0, end = 0, position = 0;
        fields >> chrom >> start >> end >> name >> score >> strand >> position;
        summits.emplace_back(strand != "+", position);
        ++lines;
    }
    ASSERT_EQ(lines, 20);

    // The counted lines and offset 0 make the entry cover the whole file.
    const PeakSites sites{path, TviIndexEntry{"chr11", 0, lines}};
    int32_t minus = 0;
    for (const auto& [isMinus, position] : summits) {
        SCOPED_TRACE(position);
        minus += isMinus;
        // The summit lies inside its own peak, and nothing is nearer.
        EXPECT_EQ(sites.Query(isMinus, position, 10000), (PeakHit{true, 0}));
    }
    // Both strands took part: 2 peaks on minus and 18 on plus.
    EXPECT_EQ(minus, 2);
}

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
