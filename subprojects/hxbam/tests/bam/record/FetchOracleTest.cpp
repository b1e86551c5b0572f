// Fetched series compared with pysam's views of the same records: the
// forward sequence and qualities are NATIVE fetches, the aligned query
// sequence is a GENOMIC fetch with soft clips excised, and the query laid
// along the reference is the aligned, excised GENOMIC fetch (pysam's pairs
// have no pads, so ours are left out, and pysam places a deletion after a
// pad oddly, so the written records hold none). Records written by pysam for
// the purpose, then every record of the real BAM files when they are there.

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
using Helvix::Data::Orientation;

namespace {

const std::string FetchScripts{TARSEL_TEST_DATA "/records/"};

// Our view of each record, in the layout of fetch_views.py.
std::string OurFetchViews(const std::string& path)
{
    std::string views;
    ForEachRecord(path, [&views](RawBamRecord&& raw) {
        const BamRecord record{std::move(raw)};
        const auto sequence = record.Sequence(Orientation::NATIVE);
        const auto qualities = record.Qualities(Orientation::NATIVE);
        views += record.FullName() + '\t' + (sequence.empty() ? "*" : sequence) + '\t' +
                 (qualities.empty() ? "*" : qualities.Fastq());
        if (record.IsMapped() && !sequence.empty()) {
            auto gapped = record.Sequence(Orientation::GENOMIC, true, true);
            std::erase(gapped, '*');
            views += '\t' + record.Sequence(Orientation::GENOMIC, false, true) + '\t' +
                     std::to_string(record.ReferenceEnd()) + '\t' + gapped;
        }
        views += '\n';
    });
    return views;
}

std::string PysamFetchViews(const std::string& path)
{
    return RunCommand("/usr/bin/python3 " + FetchScripts + "fetch_views.py " + path);
}

}  // namespace

TEST(FetchOracle, RecordsWrittenByPysam)
{
    if (!HavePysam()) GTEST_SKIP() << "no pysam for /usr/bin/python3";
    ScratchDir dir;
    const auto bam = dir / "fetch.bam";
    RunCommand("/usr/bin/python3 " + FetchScripts + "write_fetch_records.py " + bam);
    const auto expected = PysamFetchViews(bam);
    EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), 6);
    EXPECT_EQ(OurFetchViews(bam), expected);
}

TEST(FetchOracle, EveryRecordOfTheRealBams)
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
        EXPECT_EQ(OurFetchViews(path), PysamFetchViews(path)) << file;
        ++compared;
    }
    if (compared == 0) GTEST_SKIP() << "no real BAM files";
}
