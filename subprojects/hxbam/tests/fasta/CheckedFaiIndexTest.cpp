#include "BgzfFile.h"
#include "ErrorText.h"
#include "ScratchDir.h"

#include <hxbam/fasta/FaiIndex.h>
#include <hxbam/fasta/IndexedFastaReader.h>
#include <hxbam/fasta/WholeSequenceFetcher.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace Helvix::BAM;
using namespace Helvix::Testing;
namespace fs = std::filesystem;

namespace {

// 22 bytes: s from byte 3 in lines of three bases, t at byte 20.
const std::string Fasta = ">s\nACG\nTAC\nGTA\nC\n>t\nA\n";
const std::string GoodIndex = "s\t10\t3\t3\t4\nt\t1\t20\t1\t2\n";

// The same refusal from the check and from every reader built on it.
void ExpectRefusedByEveryReader(const std::string& fasta, const std::string& error)
{
    EXPECT_EQ(ErrorText([&] { LoadCheckedFaiIndex(fasta); }), error);
    EXPECT_EQ(ErrorText([&] { IndexedFastaReader{fasta}; }), error);
    EXPECT_EQ(ErrorText([&] { WholeSequenceFetcher{fasta}; }), error);
}

void ExpectGoodReads(const std::string& fasta)
{
    const WholeSequenceFetcher fetcher{fasta};
    EXPECT_EQ(fetcher.Names(), (std::vector<std::string>{"s", "t"}));
    EXPECT_EQ(fetcher.Sequence("s"), "ACGTACGTAC");
    EXPECT_EQ(fetcher.Sequence("t"), "A");
    const IndexedFastaReader reader{fasta};
    EXPECT_EQ(reader.Subsequence("s", 2, 8), "GTACGT");
    EXPECT_EQ(reader.Names(), fetcher.Names());
}

}  // namespace

// Damaged indexes seen in the field, each refused before htslib reads it,
// naming the index and the line, the same way for plain and BGZF FASTA:
// NUL bytes and overlong lines (which htslib reads differently and then
// divides by zero), blanks and signs inside fields (which htslib reads past,
// fetching other bases), and figures that point past the FASTA's text (on
// which htslib aborts for BGZF, or allocates without bound).
TEST(CheckedFaiIndex, DamagedIndexesAreRefusedNamingTheLine)
{
    ScratchDir dir;
    const std::string plain = dir.Write("g.fa", Fasta);
    const std::string zipped = dir / "g.fa.gz";
    WriteBgzf(zipped, Fasta);
    ASSERT_FALSE(HasFatalFailure());
    FaiIndex::Create(zipped);
    ASSERT_TRUE(fs::exists(zipped + ".gzi"));

    struct Case
    {
        std::string fai;
        std::string error;  // {fai} stands for the index's name
    };
    const std::string malformed = "[hxbam] FAI index ERROR: malformed index line ";
    const std::vector<Case> cases{
        {std::string{"s\0x\t10\t3\t3\t4\n", 13} + "t\t1\t20\t1\t2\n",
         malformed + "1: it holds a NUL byte"},
        {GoodIndex + std::string(65530, 'n') + "\t1\t20\t1\t2\n",
         malformed + "3: longer than 65534 bytes, which htslib reads as more than one line"},
        {"s\t10 6\t3\t3\t4\nt\t1\t20\t1\t2\n",
         malformed + "1: the length is not a decimal number: '10 6'"},
        {"s\t10\t3\t3\t4\nt\t1\t+20\t1\t2\n",
         malformed + "2: the offset is not a decimal number: '+20'"},
        {"s\t-10\t3\t3\t4\n", malformed + "1: the length is not a decimal number: '-10'"},
        {"s\t10\t3\t3\t4\nt\t1\t20\t0\t2\n", malformed + "2: the bases per line are 0"},
        {"s\t10\t3\t3\t4\t0\n", malformed +
                                    "1: a sixth field, the quality offset of a FASTQ index, in "
                                    "the index of a FASTA file"},
        {"s\t10\t3\t3\t4\nt\t1\t22\t1\t2\n",
         "[hxbam] FAI index ERROR: index line 2 points past the end of its FASTA file: the bases "
         "of t would end at byte 23, but the FASTA text has 22 bytes{kind}"},
        {"s\t4000000000\t3\t3\t4\n",
         "[hxbam] FAI index ERROR: index line 1 points past the end of its FASTA file: the bases "
         "of s would end at byte 5333333336, but the FASTA text has 22 bytes{kind}"},
        {"s\t18446744073709551615\t3\t3\t4\n",
         "[hxbam] FAI index ERROR: index line 1 points past the end of its FASTA file: the bases "
         "of s would end at byte 2^64 or more, but the FASTA text has 22 bytes{kind}"},
        {"s\t10\t18446744073709551615\t3\t4\n",
         "[hxbam] FAI index ERROR: index line 1 points past the end of its FASTA file: the bases "
         "of s would end at byte 2^64 or more, but the FASTA text has 22 bytes{kind}"},
    };
    for (const std::string& fasta : {plain, zipped}) {
        const bool bgzf = fasta == zipped;
        for (const auto& c : cases) {
            SCOPED_TRACE(fasta + ": " + c.fai.substr(0, 60));
            WriteFile(fasta + ".fai", c.fai);
            std::string error = c.error;
            if (const auto kind = error.find("{kind}"); kind != std::string::npos) {
                error.replace(kind, 6, bgzf ? " uncompressed" : "");
                error += "\n  file: " + fasta + ".fai\n  FASTA file: " + fasta;
            } else {
                error += "; delete the index and make it again with 'samtools faidx " + fasta +
                         "'\n  file: " + fasta + ".fai";
            }
            ExpectRefusedByEveryReader(fasta, error);
        }
        SCOPED_TRACE(fasta);
        WriteFile(fasta + ".fai", GoodIndex);
        ExpectGoodReads(fasta);
    }
}

// A BGZF FASTA's size comes from its .gzi; a FASTA gzip-compressed the
// ordinary way cannot be fetched from at all.
TEST(CheckedFaiIndex, CompressedFastaNeedsBgzfAndItsGzi)
{
    ScratchDir dir;
    const std::string zipped = dir / "g.fa.gz";
    // More than one BGZF block, so that the .gzi has entries.
    std::string big = ">s\n";
    for (int i = 0; i < 4000; ++i)
        big += "ACGTACGTACGTACGTACGTACGTACGTACGTACGTACGTACGTACGTACGTACGTACGT\n";
    WriteBgzf(zipped, big);
    ASSERT_FALSE(HasFatalFailure());
    FaiIndex::Create(zipped);
    ASSERT_GT(fs::file_size(zipped + ".gzi"), 8u);
    const CheckedFastaIndex checked = LoadCheckedFaiIndex(zipped);
    EXPECT_EQ(checked.storage, FastaStorage::BGZF);
    EXPECT_EQ(checked.textSize, big.size());
    EXPECT_EQ(WholeSequenceFetcher{zipped}.Sequence("s").size(), 240000u);

    const std::string head =
        "[hxbam] FASTA reader ERROR: could not load FAI index data:\n"
        "  FASTA file: " +
        zipped + "\n  FAI file: " + zipped + ".fai\n  reason: ";
    const std::string gzi = ReadFile(zipped + ".gzi");
    WriteFile(zipped + ".gzi", gzi.substr(0, gzi.size() - 1));
    ExpectRefusedByEveryReader(zipped, head + "could not read the BGZF index " + zipped +
                                           ".gzi: its size does not match its " +
                                           std::to_string((gzi.size() - 8) / 16) + " entries");
    // The last entry moved off its block start.
    std::string moved = gzi;
    moved[moved.size() - 16] = static_cast<char>(moved[moved.size() - 16] + 1);
    WriteFile(zipped + ".gzi", moved);
    ExpectRefusedByEveryReader(zipped, head + "could not read the BGZF index " + zipped +
                                           ".gzi: the FASTA file cannot be read from its last "
                                           "entry on");
    fs::remove(zipped + ".gzi");
    ExpectRefusedByEveryReader(zipped, head + "could not read the BGZF index " + zipped +
                                           ".gzi: No such file or directory");

    const std::string gzipped = dir / "plain.fa.gz";
    gzFile out = gzopen(gzipped.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    gzwrite(out, Fasta.data(), static_cast<unsigned>(Fasta.size()));
    gzclose(out);
    WriteFile(gzipped + ".fai", GoodIndex);
    ExpectRefusedByEveryReader(
        gzipped, "[hxbam] FASTA reader ERROR: could not load FAI index data:\n  FASTA file: " +
                     gzipped + "\n  FAI file: " + gzipped +
                     ".fai\n  reason: the FASTA file is gzip-compressed but not BGZF, so its "
                     "sequences cannot be reached without reading all before them; recompress "
                     "it with bgzip");
}
