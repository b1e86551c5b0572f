// Clipped records checked against pysam's reading of the records they were
// cut from (check_clips.py): records pysam writes with clips on both
// strands, =/X CIGARs, kinetics, pulse tags, MM/ML and subread pileup, cut
// to query and reference windows of every kind; then every record of the
// real BAM files, cut to windows of their alignments. The clipped files
// also pass samtools quickcheck.

#include "Commands.h"
#include "RealData.h"
#include "RecordFiles.h"
#include "ScratchDir.h"

#include <hxbam/bam/record/BamRecord.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

using namespace Helvix::BAM;
using namespace Helvix::Testing;
using namespace Helvix::BAM::Testing;

namespace {

const std::string ClipScripts{TARSEL_TEST_DATA "/records/"};

struct Records
{
    SamHeader header;
    std::vector<BamRecord> records;
};

Records ReadClipRecords(const std::string& path)
{
    Records out;
    out.header = ForEachRecord(
        path, [&out](RawBamRecord&& raw) { out.records.emplace_back(std::move(raw)); });
    return out;
}

struct Window
{
    char kind;  // q or r
    std::int32_t start, end;
    bool removeFlankingInsertions = false;
};

// Query windows inside [qs, qe) and reference windows over the alignment,
// its ends and beyond them; `few` takes one query and two reference windows
// of them, for files of many records.
std::vector<Window> WindowsOf(const BamRecord& record, std::int32_t qs, std::int32_t qe, bool few,
                              std::size_t index)
{
    const std::int32_t n = qe - qs;
    std::vector<Window> windows{{'q', qs + n / 3, qs + 2 * n / 3}};
    if (!few) {
        windows.insert(
            windows.end(),
            {{'q', qs + 1, qe - 1}, {'q', qs, qs + 1}, {'q', qe - 1, qe}, {'q', qs + 2, qs + 2}});
    }
    if (record.IsMapped()) {
        const auto rs = record.ReferenceStart();
        const auto re = record.ReferenceEnd();
        const std::int32_t span = re - rs;
        for (const bool flank : {false, true}) {
            if (few && flank != (index % 2 == 1)) continue;
            windows.push_back({'r', rs + span / 3, rs + 2 * span / 3 + 1, flank});
            windows.push_back({'r', rs - 5, rs + 3, flank});
            if (few) continue;
            windows.push_back({'r', rs + 1, re - 1, flank});
            windows.push_back({'r', re - 3, re + 10, flank});
        }
    }
    return windows;
}

// Cuts every record to each of its windows; a window the alignment does not
// reach is left out. The clipped records are named for check_clips.py.
// The real files say M, so their cuts accept it; records written for the
// purpose say = or X and are cut with the default check.
std::vector<BamRecord> ClipAll(const std::vector<BamRecord>& records, bool few,
                               Helvix::Data::CigarCheck check = Helvix::Data::CigarCheck::RefuseM)
{
    std::vector<BamRecord> clipped;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& record = records[i];
        const auto qs = record.QueryStart();
        const auto qe = record.QueryEnd();
        for (const auto& w : WindowsOf(record, qs, qe, few, i)) {
            if (w.start < qs && w.kind == 'q') continue;
            if (w.kind == 'r' && std::max(w.start, record.ReferenceStart()) >=
                                     std::min(w.end, record.ReferenceEnd())) {
                continue;
            }
            auto copy = BamRecord::Clipped(
                record, w.kind == 'q' ? ClipType::CLIP_TO_QUERY : ClipType::CLIP_TO_REFERENCE,
                w.start, w.end, w.removeFlankingInsertions, check);
            copy.Raw().SetName(std::to_string(i) + "#" + w.kind + "#" + std::to_string(w.start) +
                               "#" + std::to_string(w.end));
            clipped.push_back(std::move(copy));
        }
    }
    return clipped;
}

std::string Check(const std::string& original, const std::string& clipped)
{
    return RunCommand("/usr/bin/python3 " + ClipScripts + "check_clips.py " + original + " " +
                      clipped);
}

}  // namespace

TEST(ClipOracle, RecordsWrittenByPysam)
{
    if (!HavePysam() || !HaveSamtools()) GTEST_SKIP() << "no pysam or samtools";
    ScratchDir dir;
    const auto original = dir / "original.bam";
    RunCommand("/usr/bin/python3 " + ClipScripts + "write_clip_records.py " + original);
    const auto in = ReadClipRecords(original);
    ASSERT_EQ(in.records.size(), 40U);
    const auto clipped = ClipAll(in.records, false);
    const auto path = dir / "clipped.bam";
    WriteRecords(path, in.header.get(), clipped);
    RunCommand("samtools quickcheck " + path);
    EXPECT_EQ(Check(original, path), std::to_string(clipped.size()) + " clipped records agree\n");
}

TEST(ClipOracle, HardClippedRecordsReadBackWithTheirBases)
{
    // Query ranges that hold the hard-clipped positions ("m/i/0_100" over
    // 30H70=) and ranges over the stored bases alone, on both strands: each
    // clip keeps the stored bases of its window, and htslib and pysam read
    // every clipped record back.
    if (!HavePysam() || !HaveSamtools()) GTEST_SKIP() << "no pysam or samtools";
    struct Shape
    {
        std::string cigar;
        std::int32_t qs, qe;
        // The hard clips inside [qs, qe) on the CIGAR's left and right.
        std::int32_t leadHard, tailHard;
    };
    const std::vector<Shape> shapes{
        {"30H70=", 0, 100, 30, 0},
        {"5H10S50=5S5H", 0, 75, 5, 5},
        {"30H40=10I20=7H", 100, 207, 30, 7},
        {"5H10S50=5S5H", 10, 75, 0, 0},  // the hard clips outside the range
    };
    std::vector<BamRecord> clipped;
    int index = 0;
    for (const auto& shape : shapes) {
        for (const bool reverse : {false, true}) {
            const auto stored = Helvix::Data::Cigar::FromString(shape.cigar);
            std::int32_t bases = 0;
            for (const auto& op : stored) {
                if (Helvix::Data::ConsumesQuery(op.Type())) bases += op.Length();
            }
            std::string sequence;
            for (std::int32_t i = 0; i < bases; ++i)
                sequence += "ACGTTGCA"[(i * 7 + index) % 8];
            BamRecord record;
            record.Raw()
                .SetName("m/" + std::to_string(index) + "/" + std::to_string(shape.qs) + "_" +
                         std::to_string(shape.qe))
                .SetSequenceAndQualities(sequence);
            record.Map(0, 1000,
                       reverse ? Helvix::Data::Strand::REVERSE : Helvix::Data::Strand::FORWARD,
                       stored, 60);
            // As sequenced, the stored bases cover [qs + lead, qe - tail) of
            // the query range; hard clips on the CIGAR's left lead a forward
            // read and trail a reverse one.
            const auto lead = reverse ? shape.tailHard : shape.leadHard;
            const auto tail = reverse ? shape.leadHard : shape.tailHard;
            const auto native = record.Sequence(Helvix::Data::Orientation::NATIVE);
            const auto storedStart = shape.qs + lead;
            const auto storedEnd = shape.qe - tail;
            const std::vector<std::pair<std::int32_t, std::int32_t>> windows{
                {shape.qs + 10, shape.qs + 60},
                {shape.qs + 40, shape.qs + 60},
                {shape.qs + 1, shape.qe - 1},
                {shape.qs + 2, shape.qs + 8}};
            for (const auto& [start, end] : windows) {
                auto copy = BamRecord::Clipped(record, ClipType::CLIP_TO_QUERY, start, end, false);
                const auto from = std::max(start, storedStart);
                const auto to = std::max(from, std::min(end, storedEnd));
                EXPECT_EQ(copy.Sequence(Helvix::Data::Orientation::NATIVE),
                          native.substr(static_cast<std::size_t>(from - storedStart),
                                        static_cast<std::size_t>(to - from)))
                    << shape.cigar << (reverse ? " reverse " : " forward ") << start << "-" << end;
                EXPECT_EQ(copy.QueryStart(), start);
                EXPECT_EQ(copy.QueryEnd(), end);
                clipped.push_back(std::move(copy));
            }
            for (const auto& [start, end] : std::vector<std::pair<std::int32_t, std::int32_t>>{
                     {1000, 1040}, {1010, 1030}, {990, 1005}}) {
                clipped.push_back(
                    BamRecord::Clipped(record, ClipType::CLIP_TO_REFERENCE, start, end, false));
            }
            ++index;
        }
    }
    ScratchDir dir;
    const auto path = dir / "clipped.bam";
    WriteRecords(path, clipped);
    EXPECT_EQ(RunCommand("samtools view -c " + path), std::to_string(clipped.size()) + "\n");
    std::size_t readBack = 0;
    ForEachRecord(path, [&readBack](RawBamRecord&&) { ++readBack; });
    EXPECT_EQ(readBack, clipped.size());
    EXPECT_EQ(RunCommand("/usr/bin/python3 " + ClipScripts + "check_query_lengths.py " + path),
              std::to_string(clipped.size()) + " records agree\n");
}

TEST(ClipOracle, EveryRecordOfTheRealBams)
{
    if (!HavePysam() || !HaveSamtools()) GTEST_SKIP() << "no pysam or samtools";
    const std::vector<std::string> files{
        "human_GRCh38_chr9_1-1000000/src/SGNex_A549_directRNA_replicate5_run1_chr9_1_1000000.bam",
        "mouse_Mapt_toy/derived/minimap2/MAPT.Mouse.ONT.simulated.minimap2.bam",
        "mouse_chr9_1-4000000/src/chr9.4M.Illumina.bam",
        "mouse_chr9_1-4000000/src/chr9.4M.ont.sim.polya.bam",
    };
    int compared = 0;
    for (const auto& file : files) {
        const auto source = RealDataPath(file);
        if (!std::filesystem::exists(source)) continue;
        auto in = ReadClipRecords(source);
        // Their reads carry no query range: it is the stored bases.
        std::vector<BamRecord> records;
        for (auto& record : in.records) {
            if (record.Raw().SequenceLength() == 0) continue;
            record.Raw().AddTag("qs", Tag{std::int32_t{0}});
            record.Raw().AddTag("qe",
                                Tag{static_cast<std::int32_t>(record.Raw().SequenceLength())});
            records.push_back(std::move(record));
        }
        ScratchDir dir;
        const auto original = dir / "original.bam";
        WriteRecords(original, in.header.get(), records);
        const auto clipped = ClipAll(records, true, Helvix::Data::CigarCheck::AcceptM);
        const auto path = dir / "clipped.bam";
        WriteRecords(path, in.header.get(), clipped);
        RunCommand("samtools quickcheck " + path);
        EXPECT_EQ(Check(original, path),
                  std::to_string(clipped.size()) + " clipped records agree\n")
            << file;
        ++compared;
    }
    if (compared == 0) GTEST_SKIP() << "no real BAM files";
}
