// Indexes built from whole BAM files (pysam-written test files and the
// public real BAM files), loaded by LoadHxiFile: the loaded values are the
// ones the independent decoder reads from the same file, the read count and
// each reference's rows are samtools' counts, the rows' file offsets lead
// to their records, and a loaded index saves back to the very same stream.

#include "Commands.h"
#include "RealData.h"
#include "ScratchDir.h"
#include "bam/companion/HxiTesting.h"

#include <hxbam/bam/companion/HxiRawData.h>
#include <hxbam/bam/file/BamFile.h>
#include <hxbam/bam/file/BamFileHxi.h>
#include <hxbam/text/HtslibHandles.h>

#include <gtest/gtest.h>
#include <htslib/bgzf.h>
#include <htslib/sam.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace Helvix::BAM;
using namespace Helvix::Testing;
namespace fs = std::filesystem;

namespace {

const std::string LoadScripts{TARSEL_TEST_DATA "/companion/"};

std::uint64_t Count(const std::string& command) { return std::stoull(RunCommand(command)); }

// Seeking to a row's file offset reads that row's record: its reference,
// position and length are the row's. htslib's own reader, not ours.
void ExpectOffsetsLeadToTheirRecords(const std::string& bam, const HxiRawData& data)
{
    const HtsFileHandle in{sam_open(bam.c_str(), "rb")};
    ASSERT_NE(in, nullptr);
    const SamHeaderHandle header{sam_hdr_read(in.get())};
    const BamRecordHandle record{bam_init1()};
    const std::uint32_t n = data.ReadCount();
    const std::uint32_t step = n > 500 ? n / 500 : 1;
    for (std::uint32_t row = 0; row < n; row += step) {
        ASSERT_EQ(bgzf_seek(in->fp.bgzf, data.BasicData().fileOffset[row], SEEK_SET), 0) << row;
        ASSERT_GE(sam_read1(in.get(), header.get(), record.get()), 0) << row;
        if (data.HasMappedData()) {
            EXPECT_EQ(record->core.tid, data.MappedData().tId[row]) << row;
            EXPECT_EQ(static_cast<std::uint32_t>(record->core.pos), data.MappedData().tStart[row])
                << row;
        }
    }
}

// Load, compare with the decoder and samtools, save and compare bytes.
void CheckBuiltIndex(const std::string& python, const std::string& bam)
{
    SCOPED_TRACE(bam);
    BamFile file{bam};
    file.CreateHxi();
    const HxiRawData data{file.HxiFilename()};
    ExpectSameAsDecoded(data, DecodeHxi(python, file.HxiFilename()));

    EXPECT_EQ(data.ReadCount(), Count("samtools view -c '" + bam + "'"));
    if (data.HasReferenceData() && data.ReadCount() != 0) {
        // One entry per @SQ line, by id, then the unmapped one.
        const auto& entries = data.ReferenceData().entries;
        ASSERT_EQ(entries.size(), file.Header().NumSequences() + 1);
        RunCommand("samtools index '" + bam + "'");
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const bool unmapped = i + 1 == entries.size();
            EXPECT_EQ(entries[i].refId, unmapped ? -1 : static_cast<std::int32_t>(i));
            const std::string region =
                unmapped ? "'*'" : "'" + file.ReferenceName(static_cast<std::int32_t>(i)) + "'";
            const std::uint64_t rows = entries[i].rowBegin == HxiReferenceEntry::NoRow
                                           ? 0
                                           : std::uint64_t{entries[i].rowEnd} - entries[i].rowBegin;
            EXPECT_EQ(rows, Count("samtools view -c '" + bam + "' " + region)) << region;
        }
    }
    ExpectOffsetsLeadToTheirRecords(bam, data);

    // Saved from memory: the builder's stream again, byte for byte (an index
    // without rows saves as its header alone, which the builder follows
    // with the reference entries).
    const std::string saved = bam + ".saved.hxi";
    SaveHxiFile(data, saved);
    const std::string built = RunCommand("gzip -dc '" + file.HxiFilename() + "'");
    const std::string again = RunCommand("gzip -dc '" + saved + "'");
    if (data.ReadCount() != 0) {
        EXPECT_EQ(again, built);
    } else {
        EXPECT_EQ(again, built.substr(0, HxiHeaderSize));
    }
}

}  // namespace

TEST(LoadBuiltHxi, TestBamFilesLoadAsDecodedAndCounted)
{
    const std::string python = PythonWithPysam();
    if (python.empty() || !HaveSamtools()) GTEST_SKIP() << "samtools or pysam not found";
    const ScratchDir dir;
    const std::vector<std::string> names{"sorted",     "unmapped_tail", "unsorted", "barcodes",
                                         "nobarcodes", "ccs",           "noref",    "empty",
                                         "exact16384", "many70000"};
    std::string list;
    for (const auto& name : names)
        list += " " + name;
    RunCommand(python + " '" + LoadScripts + "make_bams.py' '" + dir.Path().string() + "'" + list);
    for (const auto& name : names)
        CheckBuiltIndex(python, dir / (name + ".bam"));
}

TEST(LoadBuiltHxi, RealBamFilesLoadAsDecodedAndCounted)
{
    const std::string python = PythonWithPysam();
    if (python.empty() || !HaveSamtools()) GTEST_SKIP() << "samtools or pysam not found";
    int found = 0;
    for (const char* relative :
         {"human_GRCh38_chr9_1-1000000/src/SGNex_A549_directRNA_replicate5_run1_chr9_1_1000000.bam",
          "mouse_chr9_1-4000000/src/chr9.4M.ont.sim.polya.bam",
          "mouse_chr9_1-4000000/src/chr9.4M.Illumina.bam"}) {
        const std::string source = RealDataPath(relative);
        if (!fs::exists(source)) continue;
        ++found;
        const ScratchDir dir;
        // Their records carry no read group, which every row needs: all of
        // them go into one, in a copy beside which the index can be built.
        const std::string bam = dir / "grouped.bam";
        RunCommand(
            "samtools addreplacerg -r 'ID:1a2b3c4d' -r 'PU:movieR' -r 'SM:real' "
            "-r 'DS:READTYPE=CCS' -o '" +
            bam + "' '" + source + "'");
        CheckBuiltIndex(python, bam);
    }
    if (found == 0) GTEST_SKIP() << "real data not found under " << RealDataDir();
}

TEST(LoadBuiltHxi, DatasetOfBuiltIndexesMergesFileAfterFile)
{
    const std::string python = PythonWithPysam();
    if (python.empty() || !HaveSamtools()) GTEST_SKIP() << "samtools or pysam not found";
    const ScratchDir dir;
    RunCommand(python + " '" + LoadScripts + "make_bams.py' '" + dir.Path().string() +
               "' sorted barcodes unsorted");
    std::vector<BamFile> files;
    for (const char* name : {"sorted", "barcodes", "unsorted"}) {
        files.emplace_back(dir / (std::string{name} + ".bam"));
        files.back().CreateHxi();
    }
    const HxiRawDataList list = LoadHxiFiles(files);
    ASSERT_EQ(list->size(), 3u);
    HxiRawData merged;
    merged.SetSections(HxiSections::Mapped | HxiSections::Barcode);
    for (std::size_t i = 0; i < list->size(); ++i)
        AppendHxiRawData(merged, *(*list)[i], i);

    std::uint32_t row = 0;
    for (std::size_t i = 0; i < list->size(); ++i) {
        const HxiRawData& one = *(*list)[i];
        for (std::uint32_t r = 0; r < one.ReadCount(); ++r, ++row) {
            ASSERT_EQ(merged.BasicData().fileNumber[row], static_cast<std::int16_t>(i));
            ASSERT_EQ(merged.BasicData().fileOffset[row], one.BasicData().fileOffset[r]);
            ASSERT_EQ(merged.MappedData().tId[row],
                      one.HasMappedData() ? one.MappedData().tId[r] : -1);
            ASSERT_EQ(merged.BarcodeData().bc_qual[row],
                      one.HasBarcodeData() ? one.BarcodeData().bc_qual[r] : -1);
        }
    }
    EXPECT_EQ(merged.ReadCount(), row);
    EXPECT_EQ(row, 40u + 10u + 31u);
}
