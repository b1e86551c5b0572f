// The reference under a BAM record: tables of gapped, excised and turned
// stretches, and the plain stretch of every record on both strands against
// samtools faidx (-i for the reverse complement), on records made here and
// on the real BAM files with their genomes.

#include "Commands.h"
#include "ErrorText.h"
#include "RealData.h"
#include "RecordFiles.h"
#include "ScratchDir.h"

#include <hxbam/bam/record/BamRecord.h>
#include <hxbam/fasta/IndexedFastaReader.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace Helvix::BAM;
using namespace Helvix::Testing;
using namespace Helvix::BAM::Testing;
using Helvix::Data::Cigar;
using Helvix::Data::Orientation;
using Helvix::Data::Strand;

namespace {

// 40 bases on one line, then 25 wrapped, lower case and N among them; chr3
// holds IUPAC codes and a byte that is no base.
const std::string Chr1{"ACGTTGCAAGGCTTACCGATnnacgtAACCGGTTAAGCTA"};
// Its 25 bases are wrapped at 10 in the file, giving lines of 10, 10 and 5, so stretches of it can
// cross line ends.
const std::string Chr2{"TTTTTCCCCCGGGGGAAAAAGTacg"};

// samtools builds the index here, so tests call this only after HaveSamtools() has said yes.
std::string WriteFasta(const ScratchDir& dir)
{
    const auto path = dir.Write("ref.fa", ">chr1\n" + Chr1 + "\n>chr2 second\n" +
                                              Chr2.substr(0, 10) + "\n" + Chr2.substr(10, 10) +
                                              "\n" + Chr2.substr(20) + "\n>chr3\nACRYGTkbX\n");
    RunCommand("samtools faidx '" + path + "'");
    return path;
}

// The order of the @SQ lines gives the reference numbers 0, 1 and 2 that the tests use. Names and
// lengths have to match what WriteFasta writes.
BamHeader Header()
{
    return BamHeader::FromSamText(
        "@HD\tVN:1.6\n@SQ\tSN:chr1\tLN:40\n@SQ\tSN:chr2\tLN:25\n@SQ\tSN:chr3\tLN:9\n");
}

// Builds a mapped record from a position and a CIGAR alone. The read is all A whatever the CIGAR
// claims, so = and X do not reflect real matches, and the expected strings come from the
// reference, not the read.
BamRecord Record(std::int32_t reference, std::int32_t position, bool reverse,
                 const std::string& cigar)
{
    BamRecord record{Header()};
    std::size_t bases = 0;
    for (const auto& op : Cigar::FromString(cigar)) {
        // The sequence must be as long as the operations that consume the query: 2S5=1I3= needs
        // 2+5+1+3 = 11 bases, while D, N, H and P add none.
        if (Helvix::Data::ConsumesQuery(op.Type())) bases += op.Length();
    }
    record.Raw().SetName("r").SetSequenceAndQualities(std::string(bases, 'A'));
    record.Map(reference, position, reverse ? Strand::REVERSE : Strand::FORWARD,
               Cigar::FromString(cigar), 60);
    return record;
}

// One region of samtools faidx's output, its lines joined.
std::string Samtools(const std::string& fasta, const std::string& region, bool reverse)
{
    std::istringstream output{RunCommand("samtools faidx " + std::string{reverse ? "-i " : ""} +
                                         "'" + fasta + "' '" + region + "'")};
    std::string line;
    std::string bases;
    while (std::getline(output, line)) {
        // Headers are dropped and not used as separators, so a call may ask for one region only;
        // two would run together.
        if (!line.starts_with(">")) bases += line;
    }
    return bases;
}

}  // namespace

TEST(ReferenceSubsequence, GapsClipsAndOrientation)
{
    if (!HaveSamtools()) GTEST_SKIP() << "no samtools";
    ScratchDir dir;
    const IndexedFastaReader reader{WriteFasta(dir)};
    struct Case
    {
        std::int32_t reference, position;
        bool reverse;
        std::string cigar;
        Orientation orientation;
        // gapped puts a '-' where the read has an inserted or soft-clipped base and the reference
        // has none. excise then leaves out the columns of the soft clip but keeps those of the
        // insertion.
        bool gapped, excise;
        std::string expected;
    };
    const auto N = Orientation::NATIVE;
    const auto G = Orientation::GENOMIC;
    // From position 2, chr1 reads GTTGCAAGGCTTAC. For 2S5=1I3= that gives two dashes, GTTGC, a
    // dash and AAG. In 2H5=2D1=1P1=3N2= the hard clip leaves no trace, the deletion shows AA, the
    // padding shows '*' and the skip shows CTT, so deleted and skipped bases appear as reference
    // text.
    const std::vector<Case> cases{
        {0, 2, false, "2S5=1I3=", N, true, false, "--GTTGC-AAG"},
        {0, 2, false, "2S5=1I3=", N, true, true, "GTTGC-AAG"},
        {0, 2, false, "2S5=1I3=", N, false, false, "GTTGCAAG"},
        {0, 2, false, "2H5=2D1=1P1=3N2=", G, true, false, "GTTGCAAG*GCTTAC"},
        {0, 2, false, "5=2D2X", G, true, false, "GTTGCAAGG"},
        // Reverse strand: NATIVE turns the stretch, gaps included.
        {0, 2, true, "2S5=1I3=", G, true, false, "--GTTGC-AAG"},
        {0, 2, true, "2S5=1I3=", N, true, false, "CTT-GCAAC--"},
        {0, 2, true, "2S5=1I3=", N, true, true, "CTT-GCAAC"},
        {0, 2, true, "8=", N, false, false, "CTTGCAAC"},
        {0, 2, true, "8=", G, false, false, "GTTGCAAG"},
        // Case is kept; n stays n.
        {0, 18, true, "8=", N, false, false, "acgtnnAT"},
        {0, 18, false, "8=", N, false, false, "ATnnacgt"},
        // IUPAC codes pair up, keeping case; a byte that is no base stays.
        {2, 0, true, "9=", N, false, false, "XvmACRYGT"},
        {2, 0, true, "9=", G, false, false, "ACRYGTkbX"},
        // The stretch ends where the sequence ends.
        {1, 20, false, "10=", G, false, false, "GTacg"},
    };
    for (const auto& c : cases) {
        const auto record = Record(c.reference, c.position, c.reverse, c.cigar);
        EXPECT_EQ(reader.ReferenceSubsequence(record, c.orientation, c.gapped, c.excise),
                  c.expected)
            << c.cigar << (c.reverse ? " reverse" : " forward");
    }
}

TEST(ReferenceSubsequence, RecordErrorsPassThrough)
{
    if (!HaveSamtools()) GTEST_SKIP() << "no samtools";
    ScratchDir dir;
    const IndexedFastaReader reader{WriteFasta(dir)};
    // Without a call to Map the record has no reference. The expected text carries the record's
    // own prefix, so the reader passes the error on without wrapping it.
    BamRecord unmapped{Header()};
    unmapped.Raw().SetName("u").SetSequenceAndQualities("ACGT");
    EXPECT_EQ(ErrorText([&] {
                  (void)reader.ReferenceSubsequence(unmapped, Orientation::NATIVE, false, false);
              }),
              "[hxbam] BAM record ERROR: unmapped record has no associated reference name");

    auto record = Record(0, 2, false, "4=");
    // The CIGAR is replaced through the raw record, with a flag that lets M be parsed. 4M covers
    // the same four bases as 4=, so the plain stretch still works, as it needs only start and end;
    // the gapped one looks at each operation and refuses M.
    record.Raw().SetCigarData(Cigar::FromString("4M", Helvix::Data::CigarCheck::AcceptM));
    EXPECT_EQ(reader.ReferenceSubsequence(record, Orientation::GENOMIC, false, false), "GTTG");
    EXPECT_EQ(ErrorText([&] {
                  (void)reader.ReferenceSubsequence(record, Orientation::GENOMIC, true, false);
              }),
              "[hxcopper] CIGAR operation ERROR: 'M' is not allowed in Helvix BAM files. Use "
              "'X/=' instead.");

    // An insertion after the end of what the reference holds.
    const auto past = Record(1, 20, false, "10=1I1=");
    // chr2 has 5 bases left from position 20, but the gap belongs after 10. A plain stretch is
    // just cut short there, as the table above shows, while a gap has no place to go and throws.
    EXPECT_THROW((void)reader.ReferenceSubsequence(past, Orientation::GENOMIC, true, false),
                 std::out_of_range);
}

TEST(ReferenceSubsequence, AgreesWithSamtoolsOnBothStrands)
{
    if (!HaveSamtools()) GTEST_SKIP() << "no samtools";
    ScratchDir dir;
    const auto fasta = WriteFasta(dir);
    const IndexedFastaReader reader{fasta};
    std::mt19937 random{7};
    for (int i = 0; i < 30; ++i) {
        // Only chr1 and chr2 are drawn; chr3 gets its own check after the loop.
        const std::int32_t reference = static_cast<std::int32_t>(random() % 2);
        const std::int32_t length = reference == 0 ? 40 : 25;
        const std::int32_t position = static_cast<std::int32_t>(random() % 20);
        const std::int32_t matches = 1 + static_cast<std::int32_t>(random() % 4);
        const std::int32_t skip = static_cast<std::int32_t>(random() % 4);
        // matches is 1 to 4 and skip 0 to 3, so a 0D operation can occur as well. The gap for 1I
        // falls at position 23 at the latest, inside both sequences, so the gapped call below has
        // room for it even when the stretch runs past the end.
        const std::string cigar = "1S" + std::to_string(matches) + "=1I" + std::to_string(skip) +
                                  "D" + std::to_string(matches) + "X";
        const bool reverse = random() % 2 == 1;
        const auto record = Record(reference, position, reverse, cigar);
        // The clip and the insertion take no reference bases, so the span is both match blocks
        // plus the deletion. On chr2, position 19 with matches 4 and skip 3 would end at 30 and is
        // cut to 25.
        const auto end = std::min(position + 2 * matches + skip, length);
        const auto region = std::string{reference == 0 ? "chr1" : "chr2"} + ":" +
                            std::to_string(position + 1) + "-" + std::to_string(end);
        // NATIVE follows the read's strand, so it is compared with -i output for reverse records;
        // GENOMIC must equal the forward output whichever strand was drawn.
        const auto native = reader.ReferenceSubsequence(record, Orientation::NATIVE, false, false);
        EXPECT_EQ(native, Samtools(fasta, region, reverse)) << region << ' ' << reverse;
        EXPECT_EQ(reader.ReferenceSubsequence(record, Orientation::GENOMIC, false, false),
                  Samtools(fasta, region, false))
            << region;
        auto gapped = reader.ReferenceSubsequence(record, Orientation::NATIVE, true, false);
        // One dash comes from 1S and one from 1I. The reference holds no '-', so taking them out
        // must leave exactly the plain stretch.
        EXPECT_EQ(std::count(gapped.begin(), gapped.end(), '-'), 2) << region;
        std::erase(gapped, '-');
        EXPECT_EQ(gapped, native) << region;
    }
    // IUPAC codes and a byte that is no base complement as samtools has them.
    EXPECT_EQ(
        reader.ReferenceSubsequence(Record(2, 0, true, "9="), Orientation::NATIVE, false, false),
        Samtools(fasta, "chr3:1-9", true));
}

TEST(ReferenceSubsequence, RealBamsAgreeWithSamtools)
{
    if (!HaveSamtools()) GTEST_SKIP() << "no samtools";
    struct Pair
    {
        std::string bam, fasta;
    };
    const std::vector<Pair> pairs{
        {"human_GRCh38_chr9_1-1000000/src/SGNex_A549_directRNA_replicate5_run1_chr9_1_1000000.bam",
         "human_GRCh38_chr9_1-1000000/src/"
         "Homo_sapiens.GRCh38.dna_sm.primary_assembly_chr9_1_1000000.fa"},
        {"mouse_Mapt_toy/derived/minimap2/MAPT.Mouse.ONT.simulated.minimap2.bam",
         "mouse_Mapt_toy/src/MAPT.Mouse.reference.fasta"},
        {"mouse_chr9_1-4000000/src/chr9.4M.ont.sim.polya.bam",
         "mouse_chr9_1-4000000/src/chr9.4M.fa"},
    };
    int compared = 0;
    for (const auto& pair : pairs) {
        const auto bam = RealDataPath(pair.bam);
        const auto fasta = RealDataPath(pair.fasta);
        // A pair that is absent is passed over, so the test still checks those that are present.
        if (!std::filesystem::exists(bam) || !std::filesystem::exists(fasta)) continue;
        const IndexedFastaReader reader{fasta};
        // One samtools call per strand for every record: regions in a file.
        std::string regions[2];
        // Slot 0 holds forward and slot 1 reverse records, because -i applies to a whole samtools
        // call. Regions and results are appended together, so line n of one belongs to line n of
        // the other.
        std::string ours[2];
        const auto bamHeader = BamHeader::FromSamText(RunCommand("samtools view -H '" + bam + "'"));
        ForEachRecord(bam, [&](RawBamRecord&& raw) {
            // An unmapped record has no reference name, and asking for its stretch would throw.
            if (!raw.IsMapped()) return;
            BamRecord record{bamHeader};
            // The raw record carries only a reference number; moving it into a record that has the
            // header lets ReferenceName() give the name for the region.
            record.Raw() = std::move(raw);
            const bool reverse = record.IsReverseStrand();
            // The start is 0-based and gains 1 for samtools; the end is exclusive and so already
            // equals the last 1-based position.
            regions[reverse ? 1 : 0] += record.ReferenceName() + ":" +
                                        std::to_string(record.ReferenceStart() + 1) + "-" +
                                        std::to_string(record.ReferenceEnd()) + "\n";
            ours[reverse ? 1 : 0] +=
                reader.ReferenceSubsequence(record, Orientation::NATIVE, false, false) + "\n";
        });
        ScratchDir dir;
        for (const int strand : {0, 1}) {
            const auto list = dir.Write("regions" + std::to_string(strand), regions[strand]);
            // The very large -n keeps each sequence on one line, to match the one line per record
            // in ours. With the usual wrapping, long stretches would differ by their line breaks
            // alone.
            std::istringstream output{RunCommand("samtools faidx -n 1000000000 " +
                                                 std::string{strand == 1 ? "-i " : ""} + "'" +
                                                 fasta + "' -r '" + list + "'")};
            std::string theirs;
            std::string line;
            while (std::getline(output, line)) {
                if (!line.starts_with(">")) theirs += line + "\n";
            }
            EXPECT_EQ(ours[strand], theirs) << pair.bam << (strand == 1 ? " reverse" : " forward");
            // Two empty strings would be equal as well, so this makes sure that records on this
            // strand were really compared.
            EXPECT_GT(ours[strand].size(), 1000U) << pair.bam;
        }
        // Counts the pairs that were present, so that a run without data is reported as skipped
        // and not as passed.
        ++compared;
    }
    if (compared == 0) GTEST_SKIP() << "no real BAM files";
}
