#include "BgzfFile.h"
#include "Commands.h"
#include "ErrorText.h"
#include "FileText.h"
#include "RealData.h"
#include "ScratchDir.h"

#include <hxbam/fasta/FaiIndex.h>
#include <hxbam/fasta/IndexedFastaReader.h>
#include <hxbam/fasta/WholeSequenceFetcher.h>
#include <hxcopper/parallel/ThreadPool.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace Helvix::BAM;
using namespace Helvix::Testing;
using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

std::string RandomBases(std::mt19937& random, size_t length)
{
    static constexpr char alphabet[] = "ACGTNacgtnRY";
    std::string text(length, 'A');
    for (auto& base : text)
        base = alphabet[random() % 12];
    return text;
}

std::string WrappedFasta(const std::string& bases, size_t width, const std::string& end = "\n")
{
    std::string text;
    for (size_t i = 0; i < bases.size(); i += width)
        text += bases.substr(i, width) + end;
    return text;
}

std::string SamtoolsWhole(const std::string& fasta, const std::string& name)
{
    std::istringstream output{RunCommand("samtools faidx '" + fasta + "' '" + name + "'")};
    std::string line;
    std::string bases;
    std::getline(output, line);
    while (std::getline(output, line))
        bases += line;
    return bases;
}

// Line widths, a last line of one base, a single-line sequence, CRLF ends,
// an empty sequence (which htslib leaves out of the index) and soft-masked
// bases: the layouts a fetch must undo.
std::string Layouts(std::vector<std::pair<std::string, std::string>>& truth)
{
    std::mt19937 random{17};
    truth = {{"w60", RandomBases(random, 6001)},
             {"w1", RandomBases(random, 37)},
             {"single", RandomBases(random, 5000)},
             {"crlf", RandomBases(random, 999)},
             {"empty", ""},
             {"w80", RandomBases(random, 160)}};
    return ">w60 described\n" + WrappedFasta(truth[0].second, 60) + ">w1\n" +
           WrappedFasta(truth[1].second, 1) + ">single\n" + truth[2].second + "\n>crlf\n" +
           WrappedFasta(truth[3].second, 70, "\r\n") + ">empty\n>w80\n" +
           WrappedFasta(truth[5].second, 80);
}

// The layouts written plain and as BGZF, each with its index, and the
// bases each sequence holds.
struct LayoutFiles
{
    ScratchDir dir;
    std::vector<std::pair<std::string, std::string>> truth;
    std::string plain;
    std::string zipped;
};

void WriteLayoutFiles(LayoutFiles& files)
{
    const std::string content = Layouts(files.truth);
    files.plain = files.dir / "g.fa";
    WriteFile(files.plain, content);
    FaiIndex::Create(files.plain);
    files.zipped = files.dir / "g.fa.gz";
    WriteBgzf(files.zipped, content);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    FaiIndex::Create(files.zipped);
}

}  // namespace

TEST(WholeSequenceFetcher, EveryLayoutPlainAndCompressedEqualsTheBasesWritten)
{
    LayoutFiles files;
    WriteLayoutFiles(files);
    ASSERT_FALSE(HasFatalFailure());

    for (const std::string& file : {files.plain, files.zipped}) {
        SCOPED_TRACE(file);
        const WholeSequenceFetcher fetcher{file};
        std::vector<std::string> names;
        for (const auto& [name, bases] : files.truth)
            if (!bases.empty()) names.push_back(name);
        EXPECT_EQ(fetcher.Names(), names);
        for (const auto& [name, bases] : files.truth) {
            if (bases.empty()) continue;
            EXPECT_EQ(fetcher.SequenceLength(name), bases.size()) << name;
            EXPECT_EQ(fetcher.Sequence(name), bases) << name;
            if (HaveSamtools()) {
                EXPECT_EQ(fetcher.Sequence(name), SamtoolsWhole(file, name)) << name;
            }
        }
        EXPECT_FALSE(fetcher.HasSequence("chrZ"));
        EXPECT_EQ(ErrorText([&] { fetcher.Sequence("chrZ"); }),
                  "[hxbam] FASTA reader ERROR: could not fetch sequence: chrZ\n  FASTA file: " +
                      file + "\n  reason: not in the index");
    }
}

TEST(WholeSequenceFetcher, ThreadsFetchingAtOnceGetTheirOwnSequences)
{
    ScratchDir dir;
    std::mt19937 random{5};
    std::string content;
    std::vector<std::string> truth;
    for (int i = 0; i < 16; ++i) {
        truth.push_back(RandomBases(random, 20000 + static_cast<size_t>(i) * 37));
        content += ">s" + std::to_string(i) + "\n" + WrappedFasta(truth.back(), 61);
    }
    const std::string fasta = dir / "g.fa";
    WriteFile(fasta, content);
    FaiIndex::Create(fasta);
    const WholeSequenceFetcher fetcher{fasta};
    std::vector<int> wrong(8, 0);
    {
        std::vector<std::jthread> threads;
        for (size_t t = 0; t < wrong.size(); ++t) {
            threads.emplace_back([&, t] {
                for (int round = 0; round < 20; ++round)
                    for (size_t i = 0; i < truth.size(); ++i)
                        wrong[t] += fetcher.Sequence("s" + std::to_string(i)) != truth[i];
            });
        }
    }
    EXPECT_EQ(wrong, std::vector<int>(8, 0));
}

// Recycled sequences lend their memory to later fetches (the smallest
// parked buffer that holds the bases, else the largest), never their bases:
// threads fetching and recycling at once still get their own sequences.
TEST(WholeSequenceFetcher, RecycledBuffersAreReusedNotTheirBases)
{
    ScratchDir dir;
    std::mt19937 random{9};
    std::string content;
    std::vector<std::string> truth;
    for (const size_t length : {2'500'000u, 1'500'000u, 1'200'000u, 3'000u, 2'000'000u}) {
        truth.push_back(RandomBases(random, length));
        content += ">s" + std::to_string(truth.size() - 1) + "\n" + WrappedFasta(truth.back(), 60);
    }
    const std::string fasta = dir / "g.fa";
    WriteFile(fasta, content);
    FaiIndex::Create(fasta);
    const WholeSequenceFetcher fetcher{fasta};

    std::string big = fetcher.Sequence("s0");
    std::string middle = fetcher.Sequence("s1");
    const char* const bigMemory = big.data();
    const char* const middleMemory = middle.data();
    fetcher.Recycle(std::move(big));
    fetcher.Recycle(std::move(middle));
    // 1.2 Mb fits both parked buffers: the smaller one serves it.
    std::string fitted = fetcher.Sequence("s2");
    EXPECT_EQ(fitted, truth[2]);
    EXPECT_EQ(fitted.data(), middleMemory);
    std::string small = fetcher.Sequence("s3");  // too small to matter: its own block
    EXPECT_EQ(small, truth[3]);
    std::string last = fetcher.Sequence("s4");
    EXPECT_EQ(last, truth[4]);
    EXPECT_EQ(last.data(), bigMemory);
    // More than two parked buffers: the smallest goes.
    fetcher.Recycle(std::move(fitted));
    fetcher.Recycle(std::move(last));
    fetcher.Recycle(fetcher.Sequence("s1"));
    EXPECT_EQ(fetcher.Sequence("s0"), truth[0]);

    std::vector<int> wrong(6, 0);
    {
        std::vector<std::jthread> threads;
        for (size_t t = 0; t < wrong.size(); ++t) {
            threads.emplace_back([&, t] {
                for (int round = 0; round < 6; ++round) {
                    const size_t i = (t + static_cast<size_t>(round)) % truth.size();
                    std::string sequence = fetcher.Sequence("s" + std::to_string(i));
                    wrong[t] += sequence != truth[i];
                    fetcher.Recycle(std::move(sequence));
                }
            });
        }
    }
    EXPECT_EQ(wrong, std::vector<int>(6, 0));
}

// A file that no longer matches its index reads as htslib reads it: on past
// the expected line ends until the indexed number of bases is reached, and
// an end of file before that is an error naming the sequence and the file.
TEST(WholeSequenceFetcher, FileNotMatchingItsIndexReadsAsHtslibDoes)
{
    ScratchDir dir;
    const std::string fasta = dir / "g.fa";
    WriteFile(fasta, ">a\nACGT\nACGT\nAC\n>b\nGGGG\nGG\n");
    FaiIndex::Create(fasta);
    // A line end moved after indexing (every header and first
    // line where the index places them); the last sequence cut short,
    // blank lines keeping the file's length.
    WriteFile(fasta, ">a\nACGT\nAC\nGTAC\n>b\nGGGG\n\n\n\n");
    const WholeSequenceFetcher fetcher{fasta};
    const IndexedFastaReader htslib{fasta};
    EXPECT_EQ(fetcher.Sequence("a"), htslib.Subsequence("a", 0, 10));
    EXPECT_EQ(fetcher.Sequence("a"), "ACGTACGTAC");
    EXPECT_EQ(ErrorText([&] { fetcher.Sequence("b"); }),
              "[hxbam] FASTA reader ERROR: could not fetch sequence: b\n  FASTA file: " + fasta +
                  "\n  reason: unexpected end of file");
}

// A block fetched in parts by a pool's threads holds what Sequence gives,
// whatever the layout, the storage, the size of the parts or a file whose
// lines do not match its index (fetched again as a whole), and fails as
// Sequence fails; a recycled block serves the next fetch.
TEST(WholeSequenceFetcher, BlocksFetchedInPartsEqualTheSequence)
{
    LayoutFiles files;
    WriteLayoutFiles(files);
    ASSERT_FALSE(HasFatalFailure());
    const std::string unmatched = files.dir / "odd.fa";
    WriteFile(unmatched, ">a\nACGTACGT\nACGTACGT\nACGTACGT\nAC\n>b\nGGGGGGGG\nGG\n");
    FaiIndex::Create(unmatched);
    // One line one base shorter, the next one longer: each part's count
    // shows it. The last sequence is cut short (blank lines keep the
    // file's length, which the index is checked against, as it checks
    // each header and first line).
    WriteFile(unmatched, ">a\nACGTACGT\nACGTACG\nTACGTACGT\nAC\n>b\nGGGGGGGG\n\n\n\n");

    Helvix::Parallel::ThreadPool pool{4, 4};
    for (const std::string& file : {files.plain, files.zipped, unmatched}) {
        const WholeSequenceFetcher fetcher{file};
        for (const std::string& name : fetcher.Names()) {
            for (const std::size_t partBases : {std::size_t{1}, std::size_t{7}, std::size_t{64},
                                                WholeSequenceFetcher::kPartBases}) {
                SCOPED_TRACE(file + " " + name + " parts of " + std::to_string(partBases));
                std::string expected;
                std::string failure;
                try {
                    expected = fetcher.Sequence(name);
                } catch (const std::exception& error) {
                    failure = error.what();
                }
                if (!failure.empty()) {
                    EXPECT_EQ(ErrorText([&] { fetcher.SequenceBlockOf(name, &pool, partBases); }),
                              failure);
                    continue;
                }
                SequenceBlock block = fetcher.SequenceBlockOf(name, &pool, partBases);
                EXPECT_EQ(block.View(), expected);
                fetcher.Recycle(std::move(block));
                EXPECT_EQ(fetcher.SequenceBlockOf(name, nullptr, partBases).View(), expected);
            }
        }
    }
    const WholeSequenceFetcher fetcher{unmatched};
    EXPECT_EQ(fetcher.SequenceBlockOf("a", &pool, 8).View(), "ACGTACGTACGTACGTACGTACGTAC");
}

// Bytes that are no bases (space, tab, vertical tab, DEL, control and high
// bytes, NUL, a lone CR) at every place of a line, lines long enough to be
// read many bytes at a time, put in after the index was made: the fetch,
// whole or in parts, refuses them naming the sequence and the line, where
// htslib would pass over them and read every later base one place early.
TEST(WholeSequenceFetcher, BytesThatAreNoBasesAreRefusedWherever)
{
    ScratchDir dir;
    const std::string fasta = dir / "g.fa";
    std::mt19937 random{5};
    std::vector<std::string> lines;
    for (std::size_t line = 0; line < 20; ++line)
        lines.push_back(RandomBases(random, 68));
    const auto write = [&] {
        std::string text = ">odd\n";
        for (const std::string& line : lines)
            text += line + "\n";
        WriteFile(fasta, text + ">next\nACGT\n");
    };
    write();
    FaiIndex::Create(fasta);
    const std::vector<std::string> clean = lines;
    const std::vector<std::pair<char, std::string>> others{
        {' ', "a blank"},          {'\t', "a tab"},           {'\v', "the byte 0x0B"},
        {'\x7f', "the byte 0x7F"}, {'\x01', "the byte 0x01"}, {'\x80', "the byte 0x80"},
        {'\xff', "the byte 0xFF"}, {'\0', "a NUL byte"},      {'\r', "a carriage return"}};
    Helvix::Parallel::ThreadPool pool{4, 4};
    int round = 0;
    for (const auto& [byte, words] : others) {
        for (const std::size_t column : {0u, 15u, 16u, 33u, 66u}) {
            const std::size_t line = (round++ % 19) + (column == 66 ? 1 : 0);
            lines = clean;
            lines[line][column] = byte;
            write();
            const bool last = line + 1 == lines.size();
            const std::string error =
                "[hxbam] FASTA reader ERROR: could not fetch sequence: odd\n  FASTA file: " +
                fasta + "\n  reason: file: '" + fasta + "': line " + std::to_string(line + 2) +
                ", among the bases of sequence 'odd', holds " + words +
                ", which is no base (bases are the printable characters but the blank): htslib "
                "passes over it and reads the bases after it at the wrong places; put the base "
                "it stands for in its place, or remove it if it stands for none" +
                (last ? ""
                      : ", so that the line holds 68 bases as the sequence's other lines but "
                        "its last do (its index reads them all at one length)") +
                "; or give a fresh copy of the genome";
            SCOPED_TRACE(words + " at line " + std::to_string(line) + ", column " +
                         std::to_string(column));
            const WholeSequenceFetcher fetcher{fasta};
            EXPECT_EQ(ErrorText([&] { fetcher.Sequence("odd"); }), error);
            EXPECT_EQ(ErrorText([&] { fetcher.SequenceBlockOf("odd", &pool, 64); }), error);
            EXPECT_EQ(fetcher.Sequence("next"), "ACGT");
        }
    }
}

// Every base of a sequence fetched by samtools on its own, at the place
// the index gives it; a base it cannot reach there is a '?'.
std::string SamtoolsBaseByBase(const std::string& fasta, const std::string& name,
                               std::size_t length)
{
    std::string bases;
    for (std::size_t i = 1; i <= length; ++i) {
        const std::string region = name + ":" + std::to_string(i) + "-" + std::to_string(i);
        std::string output;
        try {
            output = RunCommand("samtools faidx '" + fasta + "' '" + region + "' 2>/dev/null");
        } catch (const std::runtime_error&) {}
        const std::size_t newline = output.find('\n');
        bases += newline + 2 <= output.size() ? output[newline + 1] : '?';
    }
    return bases;
}

// The forms of a genome htslib reads as bases, and those where a byte it
// passes over moves the bases after it. A genome read is indexed as samtools
// indexes it, and each sequence is fetched as samtools fetches it, whole and
// base by base; one refused is refused as its index is made, and, where
// samtools indexes it, as it is fetched through that index, naming the line.
TEST(WholeSequenceFetcher, GenomesAreReadAsSamtoolsReadsThem)
{
    if (!HaveSamtools()) GTEST_SKIP() << "samtools not found";
    const std::string at = "among the bases of sequence 'a', ";
    const struct
    {
        std::string what;
        std::string text;
        std::string refused;  // the start of the reason, from the line on
        bool fetchRefused;
    } cases[] = {
        {"a blank or a tab ending every line", ">a\nACGT \nACGT \nAC \n>b\nAC\t\nA\t\n", "", false},
        {"printable bytes that are no letters", ">a\n.0=@\n12>3\n;\n>b\n~!\n", "", false},
        {"a blank before CR LF", ">a x\r\nACGT \r\nACGT \r\nA\r\n", "", false},
        {"bytes passed over ending lines", ">a\nACGT\x7f\nACGT\xe9\nACGT\v\nA\0\n"s, "", false},
        {"empty lines after the bases", ">a\nACGTA\nCG\n\n>b\nAAAA\n  \n\n", "", false},
        {"no line feed at the end", ">a\nACGT\nAC\n>b\nACGT\t\nAC \t", "", false},
        {"a blank among the bases", ">a\nAC GT\nACGT \nAC\n", "line 2, " + at + "holds a blank",
         true},
        {"a NUL among the bases", ">a\nAC\0GT\nACG\0T\nA\n"s, "line 2, " + at + "holds a NUL byte",
         true},
        {"a blank in a base's place", ">a\nACGT \nACG  \nAC\n", "line 3, " + at + "holds a blank",
         true},
        {"a last line longer than the first", ">a\nACGT \nACGTA\n",
         "line 2, " + at + "holds a blank", false},
        {"a base in a blank's place", ">a\nACGT \nACGTA\nAC\n", "line 2, " + at + "holds a blank",
         false},
        {"an empty line among the bases", ">a\nACGT\n\nACGT\n", "line 3, " + at + "is empty",
         false},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string fasta = dir.Write("g.fa", c.text);
        fs::remove(fasta + ".fai");
        const std::string prepared = ErrorText([&] { FaiIndex::Create(fasta); });
        const std::string ours = fs::exists(fasta + ".fai") ? ReadFile(fasta + ".fai") : "";
        fs::remove(fasta + ".fai");
        const bool indexed =
            std::system(("samtools faidx '" + fasta + "' 2>/dev/null").c_str()) == 0;
        if (c.refused.empty()) {
            EXPECT_EQ(prepared, "no error");
            ASSERT_TRUE(indexed);
            EXPECT_EQ(ours, ReadFile(fasta + ".fai"));
        } else {
            EXPECT_THAT(prepared, testing::HasSubstr("file: '" + fasta + "': " + c.refused));
        }
        if (!indexed) continue;
        // samtools' index of a last line with more bases than the first
        // points past the file's end, which the start-up check refuses.
        if (c.what == "a last line longer than the first") {
            EXPECT_THAT(ErrorText([&] { WholeSequenceFetcher{fasta}; }),
                        testing::HasSubstr("points past the end of its FASTA file"));
            continue;
        }
        const WholeSequenceFetcher fetcher{fasta};
        for (const std::string& name : fetcher.Names()) {
            if (name == "a" && c.fetchRefused) {
                EXPECT_THAT(ErrorText([&] { fetcher.Sequence(name); }),
                            testing::HasSubstr("reason: file: '" + fasta + "': " + c.refused));
                continue;
            }
            const std::string bases = fetcher.Sequence(name);
            EXPECT_EQ(bases, SamtoolsWhole(fasta, name));
            if (c.refused.empty()) {
                EXPECT_EQ(bases, SamtoolsBaseByBase(fasta, name, bases.size()));
            }
        }
    }
}

// A sequence fetched ahead on another thread is what Sequence returns,
// whether Sequence comes before that fetch ends or after; it is held once,
// so a fetch ahead that comes too late does nothing, and its failure is the
// failure Sequence gives.
TEST(WholeSequenceFetcher, FetchAheadHandsOverTheSequenceOnce)
{
    ScratchDir dir;
    std::mt19937 random{9};
    const std::string big = RandomBases(random, 3000000);
    const std::string fasta = dir / "g.fa";
    WriteFile(fasta, ">big\n" + WrappedFasta(big, 60) + ">small\nACGTAC\nGT\n");
    FaiIndex::Create(fasta);
    for (int round = 0; round < 4; ++round) {
        const WholeSequenceFetcher fetcher{fasta};
        // Round 0 asks before the fetch ahead can end; the others after.
        std::jthread ahead{[&] { fetcher.FetchAhead("big"); }};
        if (round > 0) ahead.join();
        EXPECT_EQ(fetcher.Sequence("big"), big);
        if (ahead.joinable()) ahead.join();
        EXPECT_EQ(fetcher.Sequence("big"), big);  // fetched again, not held
    }
    {
        const WholeSequenceFetcher fetcher{fasta};
        EXPECT_EQ(fetcher.Sequence("small"), "ACGTACGT");
        fetcher.FetchAhead("big");  // the one chance went to "small"
        EXPECT_EQ(fetcher.Sequence("big"), big);
    }
    {
        // Bytes moved after indexing: the last sequence's fetch fails.
        WriteFile(fasta, ">a\nACGT\nACGT\nAC\n>b\nGGGG\nGG\n");
        FaiIndex::Create(fasta);
        WriteFile(fasta, ">a\nACGT\nAC\nGTAC\n>b\nGGGG\n\n\n\n");
        const WholeSequenceFetcher fetcher{fasta};
        fetcher.FetchAhead("b");
        const std::string failure = ErrorText([&] { fetcher.Sequence("b"); });
        EXPECT_EQ(failure,
                  "[hxbam] FASTA reader ERROR: could not fetch sequence: b\n  FASTA file: " +
                      fasta + "\n  reason: unexpected end of file");
        EXPECT_EQ(ErrorText([&] { fetcher.Sequence("b"); }), failure);
    }
}

TEST(WholeSequenceFetcher, LoadFailuresAreTheCheckedIndexes)
{
    ScratchDir dir;
    const std::string fasta = dir / "g.fa";
    WriteFile(fasta, ">a\nACGT\n");
    EXPECT_THAT(ErrorText([&] { WholeSequenceFetcher{fasta}; }),
                testing::StartsWith("[hxbam] FASTA reader ERROR: could not load FAI index data:\n"
                                    "  FASTA file: " +
                                    fasta));
    // Blank-separated index fields, which htslib would read, are refused.
    WriteFile(fasta + ".fai", "a 4 3 4 5\n");
    EXPECT_EQ(ErrorText([&] { WholeSequenceFetcher{fasta}; }),
              "[hxbam] FAI index ERROR: malformed index line, incorrect number of fields:\n"
              "  expected: 5 for FASTA, or 6 for FASTQ\n  observed: 1 in line:\na 4 3 4 5\n"
              "  file: " +
                  fasta +
                  ".fai\n  line: 1 (delete the index and make it again with 'samtools faidx " +
                  fasta + "')");
    WriteFile(fasta + ".fai", "a\t4\t3\t4\t5\n");
    const WholeSequenceFetcher fetcher{fasta};
    EXPECT_EQ(fetcher.Sequence("a"), "ACGT");
}

TEST(WholeSequenceFetcher, RealGenomeEqualsSamtools)
{
    const std::string fasta = RealDataPath("mouse_chr9_1-4000000/src/chr9.4M.fa");
    if (!fs::exists(fasta) || !fs::exists(fasta + ".fai") || !HaveSamtools())
        GTEST_SKIP() << "no real genome";
    const WholeSequenceFetcher fetcher{fasta};
    for (const std::string& name : fetcher.Names()) {
        const std::string sequence = fetcher.Sequence(name);
        EXPECT_EQ(sequence.size(), fetcher.SequenceLength(name)) << name;
        EXPECT_EQ(sequence, SamtoolsWhole(fasta, name)) << name;
    }
}
