// Conversions compared with pysam's view of the same mapped records: a
// MappedRead made from a record holds the record's stored bases and
// qualities, its strand, reference start and end, CIGAR and mapping quality;
// and mapping the read as sequenced (its forward bases and qualities) to the
// record's place stores exactly what the record stores. Records written by
// pysam for the purpose, then every record of the real BAM files when they
// are there. Aligners write M, so these conversions accept it.

#include "Commands.h"
#include "RealData.h"
#include "RecordFiles.h"
#include "ScratchDir.h"

#include <hxbam/bam/record/BamRecord.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace Helvix::BAM;
using namespace Helvix::Testing;
using namespace Helvix::BAM::Testing;
using Helvix::Data::Cigar;
using Helvix::Data::Orientation;
using Helvix::Data::Strand;

namespace {

const std::string ConvertScripts{TARSEL_TEST_DATA "/records/"};

constexpr auto ConvertAcceptsM = Helvix::Data::CigarCheck::AcceptM;

std::string Fastq(const Helvix::Data::QualityValues& values)
{
    return values.empty() ? "*" : values.Fastq();
}

std::string SamLine(Strand strand, const std::string& bases, const std::string& qualities,
                    std::int32_t start, std::int32_t end, const std::string& cigar, int mapQuality)
{
    return std::string{strand == Strand::REVERSE ? "-" : "+"} + '\t' + bases + '\t' + qualities +
           '\t' + std::to_string(start) + '\t' + std::to_string(end) + '\t' + cigar + '\t' +
           std::to_string(mapQuality) + '\n';
}

struct Views
{
    std::string mappedReads;
    std::string remapped;
};

// Our two views of each mapped record with bases, in the layout of
// convert_views.py.
Views OurViews(const std::string& path)
{
    Views views;
    std::int32_t next = 0;
    ForEachRecord(path, [&views, &next](RawBamRecord&& raw) {
        const std::int32_t index = next++;
        BamRecord record{std::move(raw)};
        const auto stored = record.Raw().Sequence();
        if (!record.IsMapped() || stored.empty()) return;

        // The read-level tags a conversion needs, and a name it can parse.
        const auto length = static_cast<std::int32_t>(stored.size());
        record.Raw().SetName("movie/" + std::to_string(index) + "/0_" + std::to_string(length));
        record.SetSignalToNoise({1, 2, 3, 4}).SetReadAccuracy(0.5F).SetLocalContextFlags(3);
        record.Raw().AddTag("qs", Tag{std::int32_t{0}});
        record.Raw().AddTag("qe", Tag{length});

        const auto mapped = record.ToMappedRead("m", 0, false, false, ConvertAcceptsM);
        views.mappedReads +=
            SamLine(mapped.Strand, mapped.Seq, Fastq(mapped.Qualities), mapped.TemplateStart,
                    mapped.TemplateEnd, mapped.Cigar.ToString(), mapped.MapQuality);

        BamRecord sequenced;
        sequenced.Raw().SetName("r").SetSequenceAndQualities(
            record.Sequence(Orientation::NATIVE), record.Qualities(Orientation::NATIVE).Fastq());
        const auto strand = record.IsReverseStrand() ? Strand::REVERSE : Strand::FORWARD;
        sequenced.Map(record.ReferenceId(), record.ReferenceStart(), strand,
                      record.CigarData(false, ConvertAcceptsM), record.MapQuality());
        views.remapped +=
            SamLine(strand, sequenced.Raw().Sequence(), Fastq(sequenced.Raw().Qualities()),
                    sequenced.ReferenceStart(), sequenced.ReferenceEnd(),
                    sequenced.CigarData(false, ConvertAcceptsM).ToString(), sequenced.MapQuality());
    });
    return views;
}

std::string PysamViews(const std::string& path)
{
    return RunCommand("/usr/bin/python3 " + ConvertScripts + "convert_views.py " + path);
}

}  // namespace

TEST(ConvertOracle, RecordsWrittenByPysam)
{
    if (!HavePysam()) GTEST_SKIP() << "no pysam for /usr/bin/python3";
    ScratchDir dir;
    const auto bam = dir / "convert.bam";
    RunCommand("/usr/bin/python3 " + ConvertScripts + "write_fetch_records.py " + bam);
    const auto expected = PysamViews(bam);
    EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), 6);
    const auto ours = OurViews(bam);
    EXPECT_EQ(ours.mappedReads, expected);
    EXPECT_EQ(ours.remapped, expected);
}

TEST(ConvertOracle, EveryRecordOfTheRealBams)
{
    if (!HavePysam()) GTEST_SKIP() << "no pysam for /usr/bin/python3";
    const std::vector<std::string> files{
        "human_GRCh38_chr9_1-1000000/src/SGNex_A549_directRNA_replicate5_run1_chr9_1_1000000.bam",
        "mouse_Mapt_toy/derived/minimap2/MAPT.Mouse.ONT.simulated.minimap2.bam",
        "mouse_chr9_1-4000000/src/chr9.4M.Illumina.bam",
        "mouse_chr9_1-4000000/src/chr9.4M.ont.sim.polya.bam",
    };
    int compared = 0;
    for (const auto& file : files) {
        const auto path = RealDataPath(file);
        if (!std::filesystem::exists(path)) continue;
        const auto expected = PysamViews(path);
        const auto ours = OurViews(path);
        EXPECT_EQ(ours.mappedReads, expected) << file;
        EXPECT_EQ(ours.remapped, expected) << file;
        ++compared;
    }
    if (compared == 0) GTEST_SKIP() << "no real BAM files";
}
