/*
 * Checks the reading, splitting and clipping of base modifications, given as MM text and ML
 * probability bytes. Each MM item has a key such as C+m? and skip counts, and the ML bytes are
 * shared out among the items in their order. ClipBaseModificationTags combines these steps for a
 * window of the bases, and BaseModificationText and BaseModificationProbabilities turn its result
 * back into the two tags. The last test has pysam confirm that the clipped tags mean the same as
 * the whole ones.
 */
#include "Commands.h"
#include "ErrorText.h"

#include <hxbam/bam/record/BaseModifications.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace Helvix::BAM;
using Helvix::Testing::ErrorText;
using Helvix::Testing::RunCommand;

namespace {

const std::string ModificationsPrefix{"[hxbam] base modification ERROR: "};
using ByteVector = std::vector<std::uint8_t>;

// Writes the bytes as decimal numbers with commas between them. An empty list gives empty text.
std::string Joined(const ByteVector& values)
{
    std::string text;
    for (const auto value : values)
        text += (text.empty() ? "" : ",") + std::to_string(value);
    return text;
}

// Single quotes stop the shell from ending the command at ';' or expanding '?', and they keep an
// empty value as an argument of its own. The text must not contain a single quote.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace

TEST(BaseModifications, KeysRunToTheFirstComma)
{
    struct Case
    {
        std::string mm;
        std::vector<std::string> keys;
    };
    // Keys come back in text order with repeats kept. An empty item between two semicolons is
    // passed over, and the last item needs no semicolon.
    const std::vector<Case> cases{
        {"", {}},
        {"C+m?,1,0;", {"C+m?"}},
        {"C+m,1;", {"C+m"}},
        {"C+mh?,1;C+mh,2;", {"C+mh?", "C+mh"}},
        {"C+76792.,3;", {"C+76792."}},
        {"A-a;", {"A-a"}},
        {"C+m?,1;;C+m?,2", {"C+m?", "C+m?"}},
        {"N+n?,0;", {"N+n?"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BaseModificationKeys(c.mm), c.keys) << c.mm;

    // The items fail for a missing code, an unknown base, a bad strand sign, a capital code
    // letter, a letter mixed with a digit and a missing strand. The message quotes the item
    // without its semicolon.
    for (const std::string bad : {"C+,1;", "X+m,1;", "C*m,1;", "C+mH,1;", "C+m1,1;", "C;"}) {
        EXPECT_EQ(ErrorText([&] { (void)BaseModificationKeys(bad); }),
                  ModificationsPrefix + "malformed MM item '" + bad.substr(0, bad.find(';')) + "'")
            << bad;
    }
}

TEST(BaseModifications, SkipCountsAndTheirCodes)
{
    using Skips = std::map<std::string, std::vector<std::int32_t>>;
    struct Case
    {
        std::string mm;
        Skips skips;
    };
    // An empty field counts as 0, so 5,,3 reads as 5, 0, 3 and a trailing comma adds a 0. A key
    // without a comma has no counts. When a key is repeated its last item wins here, although the
    // key list above keeps both.
    const std::vector<Case> cases{
        {"C+m?,5,,3;", {{"C+m?", {5, 0, 3}}}},
        {"C+m?;", {{"C+m?", {}}}},
        {"C+m?,1,;", {{"C+m?", {1, 0}}}},
        {"C+m?,1;C+m?,7;", {{"C+m?", {7}}}},
        {"C+h?,0;A+a.,2147483647;", {{"A+a.", {2147483647}}, {"C+h?", {0}}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseBaseModificationSkips(c.mm), c.skips) << c.mm;
    // One more than 2147483647, the largest count accepted above.
    EXPECT_EQ(ErrorText([] { (void)ParseBaseModificationSkips("C+m?,2147483648;"); }),
              ModificationsPrefix + "skip count beyond 32 bits in MM item 'C+m?,2147483648'");

    // Each letter is a code of its own, but a run of digits is one code together. The closing '?'
    // or '.' is not counted.
    const std::vector<std::pair<std::string, std::size_t>> codes{
        {"C+m?", 1}, {"C+mh?", 2}, {"C+mh", 2}, {"C+76792.", 1}, {"A-abc", 3}};
    for (const auto& [key, count] : codes)
        EXPECT_EQ(BaseModificationCodeCount(key), count) << key;
}

TEST(BaseModifications, ProbabilitiesSplitByCountTimesCodes)
{
    using Split = std::map<std::string, ByteVector>;
    // An item takes its number of skip counts times its number of codes: C+mh? takes 2 x 2 = 4
    // bytes and A+a takes the one left.
    EXPECT_EQ(SplitBaseModificationProbabilities("C+mh?,0,1;A+a,0;", {1, 2, 3, 4, 5}),
              (Split{{"C+mh?", {1, 2, 3, 4}}, {"A+a", {5}}}));
    EXPECT_EQ(SplitBaseModificationProbabilities("", {}), Split{});
    EXPECT_EQ(ErrorText([] {
                  (void)SplitBaseModificationProbabilities("C+mh?,0,1;", {1, 2, 3});
              }),
              ModificationsPrefix + "MM lists 4 modification probabilities but ML holds 3");
}

TEST(BaseModifications, ClipKeepsTheModificationsOfTheKeptBases)
{
    struct Case
    {
        std::string bases, mm;
        ByteVector ml;
        std::size_t offset, length;
        std::string mmOut;
        ByteVector mlOut;
    };
    // A count says how many bases of the item's kind to pass over before the next modified one. In
    // CACCG the C bases are at 0, 2 and 3, so 1,0 marks 2 and 3. A window from 2 keeps both and
    // the first count drops to 0; a window from 3 keeps only the second, with its byte 100. Items
    // come out in key order, taking their bytes along, and an item left with no modification keeps
    // its bare key.
    const std::vector<Case> cases{
        {"CACCG", "C+m?,1,0;", {200, 100}, 2, 3, "C+m?,0,0;", {200, 100}},
        {"CACCG", "C+m?,1,0;", {200, 100}, 3, 2, "C+m?,0;", {100}},
        {"CC", "C+m,1;", {7}, 0, 2, "C+m,1;", {7}},
        {"C", "C+m?,0;C+h?,0;", {10, 20}, 0, 1, "C+h?,0;C+m?,0;", {20, 10}},
        {"CACCG", "C+m?,0;", {9}, 1, 4, "C+m?;", {}},
        {"ACGT", "", {}, 1, 2, "", {}},
        // Two codes: one byte per code for each kept base.
        {"CCCC", "C+mh?,0,1;", {1, 2, 3, 4}, 1, 3, "C+mh?,1;", {3, 4}},
        // N counts every base.
        {"ACGTA", "N+n?,1,1;", {5, 6}, 2, 3, "N+n?,1;", {6}},
        {"ACGTA", "N+n?,1,1;", {5, 6}, 1, 2, "N+n?,0;", {5}},
        {"CACCG", "C+m?,1,0;", {200, 100}, 5, 0, "C+m?;", {}},
    };
    for (const auto& c : cases) {
        const auto clip = ClipBaseModificationTags(c.bases, c.mm, c.ml, c.offset, c.length);
        EXPECT_EQ(BaseModificationText(clip), c.mmOut) << c.mm << " " << c.offset;
        EXPECT_EQ(BaseModificationProbabilities(clip), c.mlOut) << c.mm << " " << c.offset;
    }
}

TEST(BaseModifications, ClipRefusesWhatItCannotRead)
{
    struct Case
    {
        std::string bases, mm;
        ByteVector ml;
        std::size_t offset, length;
        std::string error;
    };
    // An empty window may start right at the end of the bases, as 5+0 of 5 does above, but not
    // beyond it. In the last case a skip of 2 asks for the third C where CAC has two.
    const std::vector<Case> cases{
        {"CC", "C+m?,0;", {1}, 1, 2, ModificationsPrefix + "window 1+2 lies outside the 2 bases"},
        {"CC", "C+m?,0;", {1}, 3, 0, ModificationsPrefix + "window 3+0 lies outside the 2 bases"},
        {"CC",
         "C+m?,0,0;",
         {1},
         0,
         2,
         ModificationsPrefix + "MM lists 2 modification probabilities but ML holds 1"},
        {"CAC",
         "C+m?,2;",
         {1},
         0,
         3,
         ModificationsPrefix + "MM item 'C+m?' reaches base 3 of 2 'C' bases"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorText([&] {
                      (void)ClipBaseModificationTags(c.bases, c.mm, c.ml, c.offset, c.length);
                  }),
                  c.error)
            << c.mm;
    }
}

// pysam reads the modifications of the kept bases from the whole record and
// from a record of only those bases with the clipped tags: they must agree.
TEST(BaseModifications, PysamReadsTheSameModificationsAfterAClip)
{
    // A nonzero exit status means the interpreter or the module cannot be used, and the test is
    // then skipped instead of failing.
    if (std::system("/usr/bin/python3 -c 'import pysam' > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "no pysam for /usr/bin/python3";
    }
    struct Case
    {
        std::string bases, mm;
        ByteVector ml;
        std::size_t offset, length;
    };
    // In the third case the C at 0 is cut off with its byte 1, while the C at 7 keeps its skip of
    // 2, because the C bases at 2 and 3 are still in the window.
    const std::vector<Case> cases{
        {"CACCG", "C+m?,1,0;", {200, 100}, 2, 3},
        {"CACCG", "C+m?,1,0;", {200, 100}, 3, 2},
        {"CACCGTTCGCA", "C+m.,0,2;A-a?,1;", {1, 2, 3}, 1, 8},
        {"ACGTACCACC", "N+n?,1,1,3;C+mh?,0,0,1;", {5, 6, 7, 1, 2, 3, 4, 8, 9}, 1, 8},
        {"CGCGCGCG", "C+76792?,0,1;G-h,2;", {10, 20, 30}, 2, 5},
        {"CCCCCC", "C+m?,0,0,0,0,0,0;C+h?,5;", {1, 2, 3, 4, 5, 6, 7}, 0, 6},
    };
    // The macro must expand to a string literal, since the two pieces are joined at compile time.
    const std::string script{TARSEL_TEST_DATA "/records/clipped_mods.py"};
    for (const auto& c : cases) {
        const auto clip = ClipBaseModificationTags(c.bases, c.mm, c.ml, c.offset, c.length);
        // The script takes its arguments by position: bases, whole MM and ML, offset and length,
        // then the clipped MM and ML.
        const auto command = "/usr/bin/python3 " + script + " " + c.bases + " " + Quoted(c.mm) +
                             " " + Quoted(Joined(c.ml)) + " " + std::to_string(c.offset) + " " +
                             std::to_string(c.length) + " " + Quoted(BaseModificationText(clip)) +
                             " " + Quoted(Joined(BaseModificationProbabilities(clip)));
        EXPECT_EQ(RunCommand(command), "same\n") << command;
    }
}
