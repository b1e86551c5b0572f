/*
 * Checks the running totals behind a saturation curve, the shuffle that puts reads in random
 * order, and the step chosen between rows. A counter takes reads one at a time through Add, AddRow
 * then records the totals reached so far under the read number it is given, and Write prints the
 * recorded rows. Expected rows are worked out by hand or by a slow recount, so the incremental
 * bookkeeping is tested against an independent result. The shuffle is compared with a hand-written
 * version of its rule, which fixes the exact order for a given seed.
 */
#include "ErrorText.h"
#include "ScratchDir.h"
#include "report/ReportWorkflow.h"
#include "report/SaturationCounter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Helvix {
namespace Transcript {
namespace {

// Reads, unique genes, known genes, unique isoforms, known isoforms.
SaturationRow RowAfter(const std::vector<ReadRecord>& reads, int32_t threshold)
{
    // Counts all reads before adding a single row, so the row shows the final totals for this
    // threshold.
    SaturationCounter counter{threshold};
    for (const auto& read : reads) {
        counter.Add(read);
    }
    counter.AddRow(static_cast<int64_t>(reads.size()));
    return counter.Rows().back();
}

// These make three isoforms: T1 of gene A with two reads, and the novel i3 and i4 with one read
// each. With threshold 0 that is 2 genes, 1 of them known, and 3 isoforms, 1 of them known.
const std::vector<ReadRecord> FourReads{
    {"A", "T1", "i1"}, {"A", "T1", "i2"}, {"A", "novel", "i3"}, {"novelGene_1", "novel", "i4"}};

TEST(SaturationCounter, KnownIsoformsAreTheirTranscriptNovelOnesTheirId)
{
    EXPECT_EQ(RowAfter(FourReads, 0), (SaturationRow{4, 2, 1, 3, 1}));
    // Only T1 has more than one read.
    EXPECT_EQ(RowAfter(FourReads, 1), (SaturationRow{4, 1, 1, 1, 1}));
}

TEST(SaturationCounter, NamesAreTestedCaseSensitively)
{
    struct Case
    {
        std::vector<ReadRecord> reads;
        SaturationRow row;
    };
    // A gene is novel if its name contains "novelGene", a transcript if it contains "novel". An
    // isoform is known only if both names are: "T" under "xnovelGenex" counts as an isoform but
    // not as a known one. "NA" is a name like any other.
    const std::vector<Case> cases{
        {{{"myNovelGene", "T", "i"}}, {1, 1, 1, 1, 1}},
        {{{"xnovelGenex", "T", "i"}}, {1, 1, 0, 1, 0}},
        {{{"G", "Novel", "i"}}, {1, 1, 1, 1, 1}},
        {{{"G", "novel_12", "i"}}, {1, 1, 1, 1, 0}},
        // Reads without a transcript are one known isoform of their gene.
        {{{"G", "", "i1"}, {"G", "", "i2"}}, {2, 1, 1, 1, 1}},
        {{{"NA", "NA", "i"}}, {1, 1, 1, 1, 1}},
        {{}, {0, 0, 0, 0, 0}},
    };
    // The label must not touch reads[0] for the case without reads.
    for (const auto& [reads, row] : cases) {
        EXPECT_EQ(RowAfter(reads, 0), row) << (reads.empty() ? "none" : reads[0].Gene);
    }
}

// A counter made ready for a row before its first read does not count the
// row's isoform, even with a threshold below zero.
TEST(SaturationCounter, UnreadCountersNeverCount)
{
    // With threshold -1 a count of 0 would pass a plain "greater than" test, so CountOf alone must
    // leave the totals unchanged.
    SaturationCounter counter{-1};
    counter.CountOf({"A", "T1", "i1"});
    counter.CountOf({"novelGene_2", "novel", "i2"});
    counter.AddRow(0);
    EXPECT_EQ(counter.Rows().back(), (SaturationRow{0, 0, 0, 0, 0}));
    // CountOf finds the counter made above and Add puts the first read on it. The one for
    // novelGene_2 stays unread and out of the row.
    counter.Add(counter.CountOf({"A", "T1", "i1"}));
    counter.AddRow(1);
    EXPECT_EQ(counter.Rows().back(), (SaturationRow{1, 1, 1, 1, 1}));
}

// The counts kept read by read against a full walk over every gene and
// isoform seen so far, after every read, for random reads and thresholds.
TEST(SaturationCounter, RunningCountsEqualAFullWalk)
{
    std::mt19937 random{5};
    // Six genes, each with four known transcripts and nine ids for novel ones, make at most 78
    // isoforms for 600 reads, so counts can climb past even the highest threshold.
    const std::vector<std::string> genes{"A", "B", "novelGene_1", "novelGene_2", "NA", ""};
    const std::vector<std::string> transcripts{"T1", "T2", "novel", "T3_novel", "", "NA"};
    for (const int32_t threshold : {-2, -1, 0, 1, 2, 5}) {
        SaturationCounter counter{threshold};
        // gene -> (novel isoform?, key) -> reads
        std::map<std::string, std::map<std::pair<bool, std::string>, int64_t>> seen;
        for (int i = 1; i <= 600; ++i) {
            // Braced initialisers are evaluated left to right, which keeps the order of the random
            // draws fixed.
            const ReadRecord read{genes[random() % genes.size()],
                                  transcripts[random() % transcripts.size()],
                                  "i" + std::to_string(random() % 9)};
            counter.Add(read);
            const bool novel = read.Transcript.find("novel") != std::string::npos;
            // The flag in the key keeps a novel isoform's id apart from an equal transcript name.
            // "novel" and "T3_novel" with the same id are one isoform.
            ++seen[read.Gene][{novel, novel ? read.IsoformId : read.Transcript}];

            SaturationRow walk{i, 0, 0, 0, 0};
            for (const auto& [gene, isoforms] : seen) {
                const bool knownGene = gene.find("novelGene") == std::string::npos;
                int64_t above = 0;
                for (const auto& [key, reads] : isoforms) {
                    // The threshold itself is not enough: with threshold 2, an isoform counts from
                    // its third read on.
                    if (reads <= threshold) continue;
                    ++above;
                    if (knownGene && !key.first) ++walk.UniqueIsoformsKnown;
                }
                walk.UniqueIsoforms += above;
                // A gene counts once, however many of its isoforms are above the threshold.
                walk.UniqueGenes += above > 0 ? 1 : 0;
                walk.UniqueGenesKnown += above > 0 && knownGene ? 1 : 0;
            }
            counter.AddRow(i);
            ASSERT_EQ(counter.Rows().back(), walk) << "threshold " << threshold << ", read " << i;
        }
    }
}

TEST(SaturationCounter, WritesHeaderAndRowsInHeaderOrder)
{
    Testing::ScratchDir dir;
    SaturationCounter counter{0};
    for (const auto& read : FourReads) {
        counter.Add(read);
    }
    // The file's columns do not follow the order of SaturationRow: the row {4, 2, 1, 3, 1} is
    // written as 4, 2, 3, 1, 1, with both known counts last.
    counter.AddRow(4);
    const std::string file = dir / "saturation.txt";
    counter.Write(file);
    EXPECT_EQ(Testing::ReadFile(file),
              "reads\tunique_genes\tunique_isoforms\tunique_genes_known\tunique_isoforms_known\n"
              "4\t2\t3\t1\t1\n");

    const std::string missing = dir / "missing/saturation.txt";
    EXPECT_NE(Testing::ErrorText<std::runtime_error>([&] {
                  counter.Write(missing);
              }).find("missing/saturation.txt"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(missing));
}

// Reads held as row indices are shuffled exactly as the records themselves
// would be: the same draws, the same swaps.
TEST(ShuffleReads, IndicesMoveLikeTheRecords)
{
    std::vector<ReadRecord> records;
    std::vector<uint32_t> indices;
    // Each transcript name is unique, so it identifies the record that ended up at a position.
    for (uint32_t i = 0; i < 997; ++i) {
        records.push_back({"G" + std::to_string(i % 13), "T" + std::to_string(i), "i"});
        indices.push_back(i);
    }
    const std::vector<ReadRecord> original = records;
    std::mt19937_64 generator;
    ShuffleReads(records, 1, 997, generator);
    ShuffleReads(indices, 1, 997, generator);
    for (std::size_t i = 0; i < records.size(); ++i) {
        ASSERT_EQ(records[i].Transcript, original[indices[i]].Transcript) << i;
    }
    // Without this check, a shuffle that moved nothing would pass the comparison above.
    EXPECT_FALSE(std::is_sorted(indices.begin(), indices.end()));
}

TEST(ShuffleReads, SwapsWithPartnersFromTheWholeList)
{
    // The rule by hand: position i swaps with draw % n, one draw each.
    std::vector<int> expected(10);
    std::iota(expected.begin(), expected.end(), 0);
    std::mt19937_64 reference{1};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        std::swap(expected[i], expected[reference() % expected.size()]);
    }
    std::vector<int> shuffled(10);
    std::iota(shuffled.begin(), shuffled.end(), 0);
    // The generator starts from another seed than the reference, so equal results show that
    // ShuffleReads reseeds it with its seed argument.
    std::mt19937_64 generator{12345};
    ShuffleReads(shuffled, 1, 10, generator);
    EXPECT_EQ(shuffled, expected);

    // A negative seed is the generator's standard one; no count, no change.
    std::vector<int> negative(10);
    std::iota(negative.begin(), negative.end(), 0);
    ShuffleReads(negative, -4, 10, generator);
    std::vector<int> standard(10);
    std::iota(standard.begin(), standard.end(), 0);
    // 5489 is the default seed of std::mt19937_64.
    ShuffleReads(standard, 5489, 10, generator);
    EXPECT_EQ(negative, standard);
    std::vector<int> untouched{3, 1, 2};
    ShuffleReads(untouched, 1, 0, generator);
    EXPECT_EQ(untouched, (std::vector<int>{3, 1, 2}));
}

TEST(AutomaticStep, CoarserForMoreReads)
{
    // Upper bounds are inclusive: 10'000 reads still get a step of 1'000, and 10'001 get 5'000.
    // The last case does not fit a signed 32-bit integer.
    const std::vector<std::pair<int64_t, int64_t>> cases{
        {0, 1'000},           {2'500, 1'000},       {10'000, 1'000},
        {10'001, 5'000},      {100'000, 5'000},     {100'001, 10'000},
        {10'000'000, 10'000}, {10'000'001, 50'000}, {3'000'000'000, 50'000}};
    for (const auto& [reads, step] : cases) {
        EXPECT_EQ(AutomaticStep(reads), step) << reads;
    }
}

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
