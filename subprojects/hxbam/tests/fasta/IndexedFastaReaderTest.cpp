/*
 * Checks random access to indexed FASTA text by fetching the same stretches in two ways and
 * comparing the strings. Random regions come from the reader's own names and lengths, and samtools
 * answers for them through the shell; the compressed copy is compared with the plain one instead.
 * The fixture writes a FASTA and its index before each of its tests, so a reader can be opened at
 * once. The remaining tests write small index files by hand, or none, and compare exact error
 * texts. Tests that need samtools or the real genome skip when it is absent.
 */
#include "BgzfFile.h"
#include "Commands.h"
#include "ErrorText.h"
#include "RealData.h"
#include "ScratchDir.h"

#include <hxbam/fasta/FaiIndex.h>
#include <hxbam/fasta/IndexedFastaReader.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Helvix::BAM;
using namespace Helvix::Testing;
namespace fs = std::filesystem;

namespace {

struct Region
{
    std::string name;
    int32_t begin;
    int32_t end;

    // Turns the 0-based, half-open range into the 1-based, inclusive form that region strings use.
    // Only begin shifts: begin 0 and end 3 on chrD give "chrD:1-3", the same three bases.
    std::string Text() const
    {
        return name + ":" + std::to_string(begin + 1) + "-" + std::to_string(end);
    }
};

// samtools faidx prints each region as a header line and wrapped bases.
std::vector<std::string> SamtoolsFetch(const std::string& fasta, const std::vector<Region>& regions)
{
    // All regions go into one command, so a few hundred of them cost one process. The single
    // quotes keep the shell from splitting paths and names.
    std::string command = "samtools faidx '" + fasta + "'";
    for (const auto& region : regions)
        command += " '" + region.Text() + "'";
    std::istringstream output{RunCommand(command)};
    std::vector<std::string> sequences;
    std::string line;
    while (std::getline(output, line)) {
        // A header opens a new entry and the lines after it are appended, so entry i belongs to
        // region i. The header has to come first, because back() needs an entry to exist.
        if (line.starts_with(">"))
            sequences.emplace_back();
        else
            sequences.back() += line;
    }
    return sequences;
}

// The fixed seed makes the regions the same on each run, so a failure can be repeated. The reader
// needs at least one sequence and none of length 0, as both counts are used as divisors.
std::vector<Region> RandomRegions(const IndexedFastaReader& reader, size_t count, uint32_t seed)
{
    std::mt19937 random{seed};
    std::vector<Region> regions;
    const auto names = reader.Names();
    while (regions.size() < count) {
        const std::string& name = names[random() % names.size()];
        const int32_t length = reader.SequenceLength(name);
        const int32_t begin = static_cast<int32_t>(random() % length);
        // The span is 1 to 5000 and begin lies below length, so a region holds at least one base.
        // On a sequence of 1234 bases, begin 1200 and span 100 end at 1234, not 1300.
        const int32_t span = static_cast<int32_t>(random() % 5000) + 1;
        regions.push_back({name, begin, std::min(length, begin + span)});
    }
    return regions;
}

// Each region is fetched through both overloads, as name with 0-based bounds and as region text,
// so an off-by-one in either conversion shows up against samtools.
void ExpectSameAsSamtools(const IndexedFastaReader& reader, const std::string& fasta,
                          const std::vector<Region>& regions)
{
    const auto expected = SamtoolsFetch(fasta, regions);
    // This must stop the function before the loop, which indexes expected by the region's number.
    ASSERT_EQ(expected.size(), regions.size());
    for (size_t i = 0; i < regions.size(); ++i) {
        const auto& region = regions[i];
        EXPECT_EQ(reader.Subsequence(region.name, region.begin, region.end), expected[i])
            << region.Text();
        EXPECT_EQ(reader.Subsequence(region.Text()), expected[i]) << region.Text();
    }
}

// The last line may be shorter: 1234 bases at width 80 give 15 full lines and one of 34. Empty
// input gives empty text, and width must be above 0 or the loop would not advance.
std::string Wrapped(const std::string& bases, size_t width)
{
    std::string text;
    for (size_t i = 0; i < bases.size(); i += width)
        text += bases.substr(i, width) + "\n";
    return text;
}

class GeneratedFasta : public testing::Test
{
protected:
    void SetUp() override
    {
        // Each test gets a new fixture, and the fixed seed starts the generator from the same
        // state each time.
        std::mt19937 random{11};
        static constexpr char alphabet[] = "ACGTNacgtn";
        // The array also holds the closing NUL as an eleventh element; the remainder by 10 keeps
        // it out of the sequence.
        auto bases = [&](size_t length) {
            std::string text(length, 'A');
            for (auto& base : text)
                base = alphabet[random() % 10];
            return text;
        };
        // The four sequences differ in layout: 60 per line, one line of 30000, 80 per line, and
        // one short line. C++ leaves open the order in which the bases() calls run, so tests may
        // rely on the lengths and on chrD's fixed text, but not on particular random bases.
        content_ = ">chrA first\n" + Wrapped(bases(20000), 60) + ">chrB\n" + bases(30000) +
                   "\n>chrC\n" + Wrapped(bases(1234), 80) + ">chrD\nacgtACGT\n";
        fasta_ = dir_ / "g.fa";
        WriteFile(fasta_, content_);
        // The reader does not build a missing index, so this has to run before a test opens the
        // file.
        FaiIndex::Create(fasta_);
    }

    ScratchDir dir_;
    std::string content_;
    std::string fasta_;
};

}  // namespace

TEST_F(GeneratedFasta, RandomRegionsEqualSamtools)
{
    if (!HaveSamtools()) GTEST_SKIP() << "samtools not found";
    const IndexedFastaReader reader{fasta_};
    ExpectSameAsSamtools(reader, fasta_, RandomRegions(reader, 200, 3));
    // Whole sequences by bare name.
    for (const auto& name : reader.Names())
        EXPECT_EQ(reader.Subsequence(name),
                  SamtoolsFetch(fasta_, {{name, 0, reader.SequenceLength(name)}})[0]);
}

TEST_F(GeneratedFasta, BgzfCompressedFastaReadsAlike)
{
    const std::string zipped = dir_ / "g.fa.gz";
    WriteBgzf(zipped, content_);
    // A fatal assertion inside a helper leaves only that helper. This check ends the test too,
    // before it indexes a file that was not written.
    ASSERT_FALSE(HasFatalFailure());
    FaiIndex::Create(zipped);
    EXPECT_TRUE(fs::exists(zipped + ".gzi"));
    // The plain file serves as the reference here, so this test runs without samtools.
    const IndexedFastaReader plain{fasta_};
    const IndexedFastaReader compressed{zipped};
    for (const auto& region : RandomRegions(plain, 50, 5))
        EXPECT_EQ(compressed.Subsequence(region.name, region.begin, region.end),
                  plain.Subsequence(region.name, region.begin, region.end));
}

TEST_F(GeneratedFasta, NamesLengthsAndCase)
{
    const IndexedFastaReader reader{fasta_};
    EXPECT_EQ(reader.NumSequences(), 4);
    EXPECT_EQ(reader.Names(), (std::vector<std::string>{"chrA", "chrB", "chrC", "chrD"}));
    EXPECT_EQ(reader.Name(2), "chrC");
    EXPECT_TRUE(reader.HasSequence("chrB"));
    EXPECT_FALSE(reader.HasSequence("chrZ"));
    EXPECT_EQ(reader.SequenceLength("chrB"), 30000);
    // In acgtACGT, positions 2 to 5 are gtAC: the end is exclusive and lower case is kept. The
    // next check asks for 6 to 100 and gets the two bases that remain.
    EXPECT_EQ(reader.Subsequence("chrD", 2, 6), "gtAC");
    EXPECT_EQ(reader.Subsequence("chrD", 6, 100), "GT");
    // An empty range gives an empty string even for an unknown name; the same name with range 5 to
    // 10 is an error in the ErrorTexts test.
    EXPECT_EQ(reader.Subsequence("chrZ", 5, 5), "");
    // Reversed and negative ranges are clipped by htslib, never read out of bounds.
    EXPECT_EQ(reader.Subsequence("chrD", -5, 3), "acg");
    EXPECT_LE(reader.Subsequence("chrD", 5, 2).size(), 1u);
    // chrA wraps after 60 bases, so this range crosses a line end. Ten characters without a
    // newline show that the break is neither returned nor counted as a base.
    EXPECT_EQ(reader.Subsequence("chrA", 55, 65).size(), 10u);
    EXPECT_EQ(reader.Subsequence("chrA", 55, 65).find('\n'), std::string::npos);

    // A type of the test's own, unrelated to the library, shows that the interval overload needs
    // just Name, Start and End.
    struct Interval
    {
        std::string Name() const { return "chrD"; }
        int32_t Start() const { return 0; }
        int32_t End() const { return 3; }
    };
    EXPECT_EQ(reader.Subsequence(Interval{}), "acg");

    const IndexedFastaReader copy{reader};
    IndexedFastaReader assigned{fasta_};
    assigned = copy;
    // Self-assignment through a reference: written plainly, Clang refuses it.
    const IndexedFastaReader& self = assigned;
    assigned = self;
    EXPECT_EQ(assigned.Subsequence("chrD", 0, 8), "acgtACGT");
}

TEST_F(GeneratedFasta, ErrorTexts)
{
    const IndexedFastaReader reader{fasta_};
    const std::string file = "\n  FASTA file: " + fasta_;
    EXPECT_EQ(
        ErrorText([&] { reader.Subsequence("chrZ", 5, 10); }),
        "[hxbam] indexed FASTA reader ERROR: could not fetch subsequence from region: chrZ [5, "
        "10)" +
            file);
    EXPECT_EQ(ErrorText([&] { reader.Subsequence("chrZ:1-5"); }),
              "[hxbam] indexed FASTA reader ERROR: could not fetch subsequence from region: "
              "chrZ:1-5" +
                  file);
    // Index 4 is the first one past the four sequences. 2^40 cut to 32 bits would become 0, a
    // valid index, so it shows that the full value is compared and printed.
    for (const uint64_t index : {uint64_t{4}, uint64_t{1} << 40}) {
        EXPECT_EQ(ErrorText([&] { reader.Name(index); }),
                  "[hxbam] indexed FASTA reader ERROR: cannot fetch sequence name. Index (" +
                      std::to_string(index) + ") is larger than the number of sequences: (4)" +
                      file);
    }
    EXPECT_EQ(
        ErrorText([&] { reader.SequenceLength("chrZ"); }),
        "[hxbam] indexed FASTA reader ERROR: could not determine sequence length of chrZ" + file);
}

TEST(IndexedFastaReader, MissingIndexFailsAndCreatesNothing)
{
    ScratchDir dir;
    const std::string fasta = dir / "g.fa";
    WriteFile(fasta, ">a\nACGT\n");
    EXPECT_THAT(ErrorText([&] { IndexedFastaReader{fasta}; }),
                testing::StartsWith("[hxbam] FASTA reader ERROR: could not load FAI index data:\n"
                                    "  FASTA file: " +
                                    fasta + "\n  FAI file: " + fasta + ".fai"));
    // Some htslib load calls build an index that is missing, so the test also checks that no file
    // appeared beside the FASTA.
    EXPECT_FALSE(fs::exists(fasta + ".fai"));
}

TEST(IndexedFastaReader, IndexWithoutLineBasesFailsToLoad)
{
    ScratchDir dir;
    const std::string fasta = dir / "g.fa";
    WriteFile(fasta, ">a\nACGT\n>b\nACGT\n");
    WriteFile(fasta + ".fai", "a\t4\t3\t4\t5\nb\t4\t11\t0\t0\n");
    EXPECT_EQ(ErrorText([&] { IndexedFastaReader{fasta}; }),
              "[hxbam] FAI index ERROR: malformed index line 2: the bases per line are 0; delete "
              "the index and make it again with 'samtools faidx " +
                  fasta + "'\n  file: " + fasta + ".fai");
}

// htslib divides by the bases per line it read from the index, and reads an
// index its own way: it ends a name at the first blank, reads numbers past
// blanks, keeps the line figures in 32 bits (2^32 wraps to 0) and keeps the
// first of two lines of one name. Every line it could read differently from
// us, or without bases per line, is refused before it loads the index.
TEST(IndexedFastaReader, IndexLinesHtslibReadsOtherwiseAreRefused)
{
    ScratchDir dir;
    const std::string fasta = dir / "g.fa";
    const std::string fai = fasta + ".fai";
    const std::string fields =
        "[hxbam] FAI index ERROR: malformed index line, incorrect number of "
        "fields:\n  expected: 5 for FASTA, or 6 for FASTQ\n  observed: ";
    const std::string advice =
        "delete the index and make it again with 'samtools faidx " + fasta + "'";
    const auto line = [&](int number, const std::string& reason) {
        return "[hxbam] FAI index ERROR: malformed index line " + std::to_string(number) + ": " +
               reason + "; " + advice + "\n  file: " + fai;
    };
    const std::string at1 = "\n  line: 1 (" + advice + ")";
    struct Case
    {
        std::string fai;
        std::string error;  // empty when accepted
    };
    // Fields are split at tabs alone. "3 0" therefore counts as one field and the line has 4,
    // while a parser that passes over blanks would read a 0 for the bases per line. 4294967296 is
    // 2^32, and 000 is still zero. The first case is the sound index that shows the others fail
    // for their own reason.
    const std::vector<Case> cases{
        {"s\t10\t3\t3\t4\n", ""},
        {"s 10 3 3 4\n", fields + "1 in line:\ns 10 3 3 4\n  file: " + fai + at1},
        {"s\t10\t3\t0\t4\n", line(1, "the bases per line are 0")},
        {"s\t10\t3 0\t11\n", fields + "4 in line:\ns\t10\t3 0\t11\n  file: " + fai + at1},
        {"s\t10\t3\t4294967296\t4\n", line(1, "the bases per line is too large: 4294967296")},
        {"s 10\t3  4294967296 4\r\n",
         fields + "2 in line:\ns 10\t3  4294967296 4\\r\n  file: " + fai + at1},
        {"t\t1\t20\t1\t2\ns\t10\t3\t000\t4\n", line(2, "the bases per line are 0")},
        {"s\t10\t3\t3\t4\ns\t10\t3\t3\t4\n",
         line(2, "the sequence name s is indexed already, on line 1")},
    };
    WriteFile(fasta, ">s\nACG\nTAC\nGTA\nC\n>t\nA\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fai);
        WriteFile(fai, c.fai);
        if (c.error.empty()) {
            const IndexedFastaReader reader{fasta};
            // The lines ACG, TAC, GTA and C join to ACGTACGTAC, so 2 to 8 is GTACGT, read across
            // two line ends.
            EXPECT_EQ(reader.Subsequence("s", 2, 8), "GTACGT");
        } else {
            EXPECT_EQ(ErrorText([&] { IndexedFastaReader{fasta}; }), c.error);
        }
    }
}

TEST(IndexedFastaReader, RealGenomeEqualsSamtools)
{
    const std::string fasta = RealDataPath("mouse_chr9_1-4000000/src/chr9.4M.fa");
    // The index is a condition of its own, since opening the reader without one throws and would
    // fail the test instead of skipping it.
    if (!fs::exists(fasta) || !fs::exists(fasta + ".fai") || !HaveSamtools())
        GTEST_SKIP() << "no real genome";
    const IndexedFastaReader reader{fasta};
    ExpectSameAsSamtools(reader, fasta, RandomRegions(reader, 100, 9));
    const std::string name = reader.Name(0);
    EXPECT_EQ(reader.Subsequence(name),
              SamtoolsFetch(fasta, {{name, 0, reader.SequenceLength(name)}})[0]);
}
