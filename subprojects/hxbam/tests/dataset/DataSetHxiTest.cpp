/*
 * Index data for the BAM files of a dataset is merged into one HxiRawData by HxiRawDataFromDataSet
 * and LoadHxiFromDataSet, or kept as one entry per file by LoadHxiFiles. The fixture writes BAM
 * files with the same SAM content and saves a made-up index beside each, so differences in the
 * results come from the indexes and not from the records. Row values are chosen to reveal which
 * file and row they came from.
 */
#include "BamFiles.h"
#include "Commands.h"
#include "ErrorText.h"
#include "ScratchDir.h"

#include <hxbam/bam/file/BamFileHxi.h>
#include <hxbam/dataset/DataSet.h>
#include <hxbam/dataset/DataSetHxi.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace Helvix::BAM;
using namespace Helvix::Testing;

namespace {

const std::string DataSetHxiPrefix{"[hxbam] HXI index I/O ERROR: "};

// An index of n rows whose rgId values start at first; sections as given.
HxiRawData Index(std::uint32_t n, std::int32_t first, std::uint16_t sections,
                 std::uint32_t version = HxiCurrentVersion)
{
    HxiRawData data;
    data.SetVersion(version).SetSections(sections).SetReadCount(n);
    // This flag has to agree with the version, and the insertion and deletion columns further down
    // are filled under the same condition.
    data.MappedData().hasIndelOps = HxiHasIndelOps(version);
    for (std::uint32_t i = 0; i < n; ++i) {
        auto& b = data.BasicData();
        // Read group ids count up from the given start, so Index(3, 10, 0) holds 10, 11 and 12,
        // and merged rows can be traced to their file.
        b.rgId.push_back(first + static_cast<std::int32_t>(i));
        b.qStart.push_back(0), b.qEnd.push_back(10), b.holeNumber.push_back(1);
        b.readQual.push_back(0.5f), b.ctxt_flag.push_back(0);
        // Offsets restart at 1000 in each index, so they repeat across files after a merge.
        b.fileOffset.push_back(1000 + i);
        // Mapped and barcode columns are filled whatever the sections argument says. Once saved
        // and loaded again, an index with sections 0 contributes only defaults for them.
        auto& m = data.MappedData();
        m.tId.push_back(0), m.tStart.push_back(i), m.tEnd.push_back(i + 10);
        m.aStart.push_back(0), m.aEnd.push_back(10), m.revStrand.push_back(1);
        m.nM.push_back(10), m.nMM.push_back(0), m.mapQV.push_back(60);
        if (HxiHasIndelOps(version)) m.nInsOps.push_back(1), m.nDelOps.push_back(2);
        auto& c = data.BarcodeData();
        c.bc_forward.push_back(5), c.bc_reverse.push_back(6), c.bc_qual.push_back(7);
    }
    data.ReferenceData().entries = {{0, 0, n}, HxiReferenceEntry{-1}};
    return data;
}

class DataSetHxi : public testing::Test
{
protected:
    void SetUp() override
    {
        // A skip raised in SetUp also keeps the test body from running.
        if (!HaveSamtools()) GTEST_SKIP() << "samtools not found";
    }

    // A BAM file with an index of its own beside it.
    std::string BamWithIndex(const std::string& name, const HxiRawData& index)
    {
        const std::string bam = WriteBam(dir_, name, SortedSam());
        // The loaders look for the index under the BAM file's full name plus ".hxi", so it must be
        // saved under exactly that name.
        SaveHxiFile(index, bam + ".hxi");
        return bam;
    }

    ScratchDir dir_;
};

}  // namespace

TEST_F(DataSetHxi, TwoFilesMergeWithDefaultsForWhatOneLacks)
{
    const std::string a = BamWithIndex("a", Index(3, 10, 0));
    const std::string b = BamWithIndex("b", Index(2, 20, 7));
    DataSet dataset{std::vector<std::string>{a, b}};

    HxiRawData merged = HxiRawDataFromDataSet(dataset);
    EXPECT_EQ(merged.Filename(), "");
    EXPECT_EQ(merged.Version(), HxiCurrentVersion);
    // The second file has sections 7, but the merge reports 5 and its reference entries are empty:
    // reference data of a single file is not carried into the merged index.
    EXPECT_EQ(merged.Sections(), 5);
    EXPECT_EQ(merged.ReadCount(), 5u);
    EXPECT_TRUE(merged.MappedData().hasIndelOps);
    // The number is the position of the BAM file in the dataset. Without it the equal offsets 1000
    // and 1001 of the two files could not be told apart.
    EXPECT_EQ(merged.BasicData().fileNumber, (std::vector<std::int16_t>{0, 0, 0, 1, 1}));
    EXPECT_EQ(merged.BasicData().rgId, (std::vector<std::int32_t>{10, 11, 12, 20, 21}));
    EXPECT_EQ(merged.BasicData().fileOffset,
              (std::vector<std::int64_t>{1000, 1001, 1002, 1000, 1001}));
    // The three rows of the first file get fill values, -1 for ids and barcodes, 255 for mapQV and
    // 0 for indel counts, so that each column keeps one value for each of the 5 reads.
    EXPECT_EQ(merged.MappedData().tId, (std::vector<std::int32_t>{-1, -1, -1, 0, 0}));
    EXPECT_EQ(merged.MappedData().mapQV, (std::vector<std::uint8_t>{255, 255, 255, 60, 60}));
    EXPECT_EQ(merged.MappedData().nDelOps, (std::vector<std::uint32_t>{0, 0, 0, 2, 2}));
    EXPECT_EQ(merged.BarcodeData().bc_forward, (std::vector<std::int16_t>{-1, -1, -1, 5, 5}));
    EXPECT_EQ(merged.BarcodeData().bc_qual, (std::vector<std::int8_t>{-1, -1, -1, 7, 7}));
    EXPECT_TRUE(merged.ReferenceData().entries.empty());

    // The merge saves as a valid index of its own (fileNumber is not
    // written) and loads back.
    const std::string saved = dir_ / "merged.hxi";
    SaveHxiFile(merged, saved);
    const HxiRawData back{saved};
    EXPECT_EQ(back.ReadCount(), 5u);
    EXPECT_TRUE(back.BasicData().fileNumber.empty());
    EXPECT_EQ(back.MappedData().tId, merged.MappedData().tId);

    // Side by side instead.
    const HxiRawDataList list = LoadHxiFiles(dataset);
    // Kept side by side, each index retains its own file name and its reference entries, which the
    // merge drops.
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0]->ReadCount(), 3u);
    EXPECT_EQ((*list)[1]->Filename(), b + ".hxi");
    EXPECT_EQ((*list)[1]->ReferenceData().entries.size(), 2u);
    const HxiRawDataList one = LoadHxiFiles(BamFile{b});
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ((*one)[0]->BasicData().rgId, (std::vector<std::int32_t>{20, 21}));
}

TEST_F(DataSetHxi, NoBamFilesGiveAnEmptyCurrentIndex)
{
    DataSet dataset;
    // The target starts with two rows and an older version so that the load has to replace its
    // content; merely adding nothing would leave those rows in place.
    HxiRawData data = Index(2, 0, 7, 0x00030000);
    LoadHxiFromDataSet(data, dataset);
    EXPECT_EQ(data.Version(), HxiCurrentVersion);
    EXPECT_EQ(data.Sections(), 5);
    EXPECT_EQ(data.ReadCount(), 0u);
    EXPECT_TRUE(data.BasicData().rgId.empty());
    EXPECT_TRUE(data.MappedData().tId.empty());
    EXPECT_TRUE(data.MappedData().hasIndelOps);
    EXPECT_TRUE(LoadHxiFiles(dataset)->empty());
}

TEST_F(DataSetHxi, OlderIndexesMergeWithoutIndelColumnsButNotWithNewerOnes)
{
    const std::string a = BamWithIndex("a", Index(2, 1, 1, 0x00030000));
    const std::string b = BamWithIndex("b", Index(1, 2, 1, 0x00030200));
    const std::string c = BamWithIndex("c", Index(1, 3, 1));
    // The two versions differ but both lack indel columns, and that is enough for them to merge: 2
    // and 1 rows give 3.
    DataSet old{std::vector<std::string>{a, b}};
    const HxiRawData merged = HxiRawDataFromDataSet(old);
    EXPECT_EQ(merged.Version(), 0x00030000u);
    EXPECT_FALSE(merged.MappedData().hasIndelOps);
    EXPECT_TRUE(merged.MappedData().nInsOps.empty());
    EXPECT_EQ(merged.MappedData().tId.size(), 3u);

    // A current index has indel columns and the older one has none, so the merge is refused
    // instead of filling the gap with defaults.
    DataSet mixed{std::vector<std::string>{c, a}};
    // The target holds one recognisable row, id 9, which must survive the failed merge. Its empty
    // fileNumber shows that not even the first file's rows were added.
    HxiRawData kept = Index(1, 9, 0);
    EXPECT_EQ(ErrorText([&] { LoadHxiFromDataSet(kept, mixed); }),
              DataSetHxiPrefix +
                  "dataset contains incompatible HXI index versions. Please rerun BAM files "
                  "through 'hxindex' to ensure compatibility.");
    // A failed merge leaves nothing of itself.
    EXPECT_EQ(kept.ReadCount(), 1u);
    EXPECT_EQ(kept.BasicData().rgId, (std::vector<std::int32_t>{9}));
    EXPECT_TRUE(kept.BasicData().fileNumber.empty());
}

TEST_F(DataSetHxi, BamFileWithoutIndexFailsTheMerge)
{
    const std::string a = BamWithIndex("a", Index(2, 1, 0));
    const std::string bare = WriteBam(dir_, "bare", SortedSam());
    // The file without an index comes second, so the failure strikes after a valid first entry.
    // Both ways of loading must report it, naming the .hxi path and not the BAM file.
    DataSet dataset{std::vector<std::string>{a, bare}};
    EXPECT_EQ(ErrorText([&] { HxiRawDataFromDataSet(dataset); }),
              DataSetHxiPrefix + "could not open file for reading:\n  file: " + bare +
                  ".hxi\n  reason: No such file or directory");
    EXPECT_EQ(ErrorText([&] { LoadHxiFiles(dataset); }),
              DataSetHxiPrefix + "could not open file for reading:\n  file: " + bare +
                  ".hxi\n  reason: No such file or directory");
}
