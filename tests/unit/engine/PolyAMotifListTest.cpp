/*
 * Checks how a polyA motif list is loaded from a file and how its motifs are then searched for
 * near an isoform's 3' end. The loading tests write small scratch files and compare the returned
 * motifs or the exact error text. The search tests build a genome and an isoform together, so that
 * one window written in transcript direction can be tried on both strands. A hit pairs the motif
 * with a negative distance, where -1 means that the motif's last base is the window's last base.
 */
#include "EngineTestKit.h"
#include "ErrorText.h"
#include "ScratchDir.h"
#include "classify/engine/PolyAMotifList.h"
#include "io/evidence/PolyAMotifs.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <stdexcept>
#include <string>

namespace Helvix {
namespace Transcript {
namespace {

using Testing::ScratchFile;

// Reverses first, then complements in place, keeping the case so that soft-masked bases stay lower
// case on the minus strand. Characters other than the eight listed, such as N, pass through
// unchanged.
std::string ReverseComplement(const std::string& bases)
{
    std::string out(bases.rbegin(), bases.rend());
    for (char& c : out) {
        switch (c) {
            case 'A':
                c = 'T';
                break;
            case 'C':
                c = 'G';
                break;
            case 'G':
                c = 'C';
                break;
            case 'T':
                c = 'A';
                break;
            case 'a':
                c = 't';
                break;
            case 'c':
                c = 'g';
                break;
            case 'g':
                c = 'c';
                break;
            case 't':
                c = 'a';
                break;
            default:
                break;
        }
    }
    return out;
}

TEST(PolyAMotifsTest, ReadingTrimsSkipsBlankLinesUpperCasesAndReadsUAsT)
{
    // The five lines cover leading blanks, a carriage return, a whitespace-only line, a trailing
    // tab and U for T. The expected list keeps file order and repeats: auuaaa becomes a second
    // ATTAAA.
    const ScratchFile file{" aataaa\r\n   \nATTAAA\nauuaaa\t\nAATAAA\n", ".txt"};
    EXPECT_EQ(ReadPolyAMotifs(file.Path()),
              (std::vector<std::string>{"AATAAA", "ATTAAA", "ATTAAA", "AATAAA"}));
}

// Compression is told by the content, not by the name.
TEST(PolyAMotifsTest, GzipListsReadLikePlainOnesWhateverTheirName)
{
    const std::string text = " aataaa\r\n   \nATTAAA\n";
    const Testing::ScratchDir dir;
    for (const std::string name : {"motifs.txt.gz", "motifs.txt"}) {
        const std::string path = dir / name;
        gzFile out = gzopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        gzwrite(out, text.data(), static_cast<unsigned>(text.size()));
        // Closing flushes the compressed data, so it has to come before the file is read back.
        gzclose(out);
        EXPECT_EQ(ReadPolyAMotifs(path), (std::vector<std::string>{"AATAAA", "ATTAAA"})) << name;
    }
}

// Another kind of file given as the list is refused, naming its first line
// that is no motif, rather than read as motifs that match nothing.
TEST(PolyAMotifsTest, LinesThatAreNoMotifAreRefusedNamingFileAndLine)
{
    struct Case
    {
        std::string name;
        std::string text;
        // The @ stands for the list's description and path, which are known only once the scratch
        // file exists.
        std::string message;
    };
    const std::vector<Case> cases{
        {"an annotation", "##gff-version 3\n", "line 1 of @ is no motif: '##gff-version 3'"},
        {"an index", "AATAAA\n\nchr1\t0\t12\n", "line 3 of @ is no motif: 'chr1\\t0\\t12'"},
        {"a motif with a digit", "AATAAA\nAAT1AA\n", "line 2 of @ is no motif: 'AAT1AA'"},
        {"binary bytes", "\x01\x02\x7fz\n", "line 1 of @ is no motif: '\\x01\\x02\\x7fz'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScratchFile file{c.text, ".txt"};
        std::string message = c.message;
        // Each message needs an @, since replace throws std::out_of_range when find returns npos.
        message.replace(message.find('@'), 1, "the polyA motif list '" + file.Path() + "'");
        EXPECT_EQ(Testing::ErrorText<std::runtime_error>([&] { ReadPolyAMotifs(file.Path()); }),
                  message +
                      " (allowed: one motif per line, of the bases A, C, G, T (U read as T) and "
                      "N, such as AATAAA)");
    }
    // A file of whitespace alone is an error too, not an empty list.
    const ScratchFile blank{"  \n\t\n", ".txt"};
    EXPECT_EQ(Testing::ErrorText<std::runtime_error>([&] { ReadPolyAMotifs(blank.Path()); }),
              "the polyA motif list '" + blank.Path() +
                  "' holds no motif, only blank lines (allowed: one motif per line, such as "
                  "AATAAA)");
}

TEST(PolyAMotifsTest, AnUnreadableFileFailsWithTheReadersError)
{
    EXPECT_THROW(ReadPolyAMotifs("/nonexistent/motifs.txt"), std::runtime_error);
}

// A 50-base window ending at the 3' end, on both strands: the sequence is
// written on the transcript's strand and laid onto the genome.
struct Layout
{
    std::string genome;
    Isoform isoform;
};

Layout PlaceWindow(const std::string& window, char strand)
{
    // 200 bases of C before and after; the isoform's exon holds the window.
    const std::string pad(200, 'C');
    Layout layout;
    if (strand == '+') {
        // The window fills [200, 250) for 50 bases and the exon is [100, 250), so the exclusive
        // exon end is the window's end.
        layout.genome = pad + window + pad;
        layout.isoform =
            MakeTestIsoform("I", "", '+', {{100, 200 + static_cast<int32_t>(window.size())}});
    } else {
        // On the minus strand the 3' end is the exon's start. The reversed window puts its last
        // base at 200, where the exon [200, 350) begins.
        layout.genome = pad + ReverseComplement(window) + pad;
        layout.isoform =
            MakeTestIsoform("I", "", '-', {{200, 300 + static_cast<int32_t>(window.size())}});
    }
    return layout;
}

TEST(PolyAMotifListTest, SearchCasesOnBothStrands)
{
    struct Case
    {
        std::string window;  // 50 bases, 5' to 3' on the transcript's strand
        std::optional<PolyAHit> expected;
    };
    std::string twoMotifs(50, 'C');
    // List order outranks nearness to the 3' end: this AATAAA ends at index 15, giving 15 - 50 =
    // -35, and is expected although ATTAAA ends at -1.
    twoMotifs.replace(10, 6, "AATAAA");
    twoMotifs.replace(40, 6, "AATAAA");
    twoMotifs.replace(44, 6, "ATTAAA");
    std::string atEnd(50, 'G');
    atEnd.replace(44, 6, "ATTAAA");
    // Lower-case bases must match, and the hit reports the motif in upper case. Its last base is
    // index 25, hence -25.
    std::string softMasked(50, 'c');
    softMasked.replace(20, 6, "attaaa");
    const std::vector<Case> cases{
        {twoMotifs, PolyAHit{"AATAAA", -35}},
        {atEnd, PolyAHit{"ATTAAA", -1}},
        {softMasked, PolyAHit{"ATTAAA", -25}},
        {std::string(50, 'C'), std::nullopt},
    };
    const PolyAMotifList list{{"AATAAA", "ATTAAA"}, 50};
    for (const char strand : {'+', '-'}) {
        for (const auto& c : cases) {
            // Distances are counted along the transcript, so both strands share one expected
            // value.
            const Layout layout = PlaceWindow(c.window, strand);
            EXPECT_EQ(list.Find(layout.isoform, layout.genome), c.expected)
                << strand << " " << c.window;
        }
    }
}

TEST(PolyAMotifListTest, AMotifWrittenWithUMatchesTheGenome)
{
    // The list goes through the reader because that is where U becomes T. The hit therefore names
    // AATAAA, at 35 - 50 = -15.
    const ScratchFile file{"AAUAAA\n", ".txt"};
    const PolyAMotifList list{ReadPolyAMotifs(file.Path()), 50};
    std::string window(50, 'C');
    window.replace(30, 6, "aataaa");
    for (const char strand : {'+', '-'}) {
        const Layout layout = PlaceWindow(window, strand);
        EXPECT_EQ(list.Find(layout.isoform, layout.genome), (PolyAHit{"AATAAA", -15})) << strand;
    }
}

TEST(PolyAMotifListTest, WindowsThatDoNotFitAndLongMotifs)
{
    // The motif fills [30, 36) of 66 bases, so an exon ending at 36 has it right at its 3' end.
    const std::string genome = std::string(30, 'C') + "AATAAA" + std::string(30, 'C');
    // Plus strand ending at 36: the window would start before the sequence.
    EXPECT_EQ(PolyAMotifList({"AATAAA"}, 50).Find(MakeTestIsoform("I", "", '+', {{0, 36}}), genome),
              std::nullopt);
    // With 36 bases the window is exactly [0, 36) and fits, so the motif is found; the 50-base
    // window above is not shortened to fit.
    EXPECT_EQ(PolyAMotifList({"AATAAA"}, 36).Find(MakeTestIsoform("I", "", '+', {{0, 36}}), genome),
              (PolyAHit{"AATAAA", -1}));
    // Minus strand starting at 30: [30, 80) runs past the sequence's end.
    EXPECT_EQ(
        PolyAMotifList({"TTTATT"}, 50).Find(MakeTestIsoform("I", "", '-', {{30, 60}}), genome),
        std::nullopt);
    // A motif longer than the window is skipped; the next one still counts.
    EXPECT_EQ(PolyAMotifList({std::string(40, 'A'), "AATAAA"}, 36)
                  .Find(MakeTestIsoform("I", "", '+', {{0, 36}}), genome),
              (PolyAHit{"AATAAA", -1}));
    // A distance of zero is accepted but leaves no room for a motif.
    EXPECT_EQ(PolyAMotifList({"AATAAA"}, 0).Find(MakeTestIsoform("I", "", '+', {{0, 36}}), genome),
              std::nullopt);
}

TEST(PolyAMotifListTest, ANegativeDistanceIsRefused)
{
    // Catching by hand lets the message be compared as well as the type; FAIL is reached only if
    // the constructor does not throw.
    try {
        PolyAMotifList list{{"AATAAA"}, -1};
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "polya-search-distance must not be negative: -1");
    }
}

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
