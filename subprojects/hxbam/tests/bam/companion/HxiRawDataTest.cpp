/*
 * Exercises the in-memory form of an HXI index, where each section is a set of parallel vectors
 * and row i of each vector belongs to the same record. Records built on a shared header go through
 * AddRecord, and the resulting columns are compared with values worked out by hand. The merge
 * tests fill columns directly and join them with AppendHxiRawData, which numbers the files and
 * fills in sections a file lacks. Throughout, a refused record or file must leave the columns at
 * their old length, since a single extra value would shift later rows against each other.
 */
#include "ErrorText.h"

#include <hxbam/bam/companion/HxiRawData.h>
#include <hxbam/bam/companion/HxiRecordValues.h>
#include <hxbam/bam/header/ReadGroupId.h>
#include <hxbam/bam/record/BamRecord.h>

#include <boost/numeric/conversion/cast.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace Helvix::BAM;
using Helvix::Testing::ErrorText;

namespace {

// Two sequences make reference id 1 valid for the mapped record below. The read groups cover a
// subread, a consensus read and an id given directly as eight hexadecimal digits.
BamHeader RawDataHeader()
{
    BamHeader header;
    header.AddSequence(SequenceInfo{"chr1", "1000"}).AddSequence(SequenceInfo{"chr2", "500"});
    header.AddReadGroup(ReadGroupInfo{"m1", "SUBREAD"});
    header.AddReadGroup(ReadGroupInfo{"m1", "CCS"});
    header.AddReadGroup(ReadGroupInfo{"ffffffff"});
    return header;
}

// Builds the base record that the tests then alter: unmapped, 30 bases long, with the query range
// 100 to 130 stated both in the name and in the qs and qe tags. A test that wants the range to be
// missing has to remove it from both places.
BamRecord Subread(const BamHeader& header)
{
    BamRecord record{header};
    record.Raw().SetName("m1/7/100_130");
    record.Raw().SetSequenceAndQualities(std::string(30, 'A'));
    record.Raw().AddTag(KnownTag::RG, ReadGroupInfo{"m1", "SUBREAD"}.Id());
    record.Raw().AddTag(KnownTag::qs, std::int32_t{100});
    record.Raw().AddTag(KnownTag::qe, std::int32_t{130});
    return record;
}

// Whether every column of a set holds the same number of values.
bool Rectangular(const Hxi::BasicData& b, std::size_t n)
{
    // fileNumber counts as well, although its value means something only after a merge: a record
    // has to add a value to each of the eight columns.
    return b.rgId.size() == n && b.qStart.size() == n && b.qEnd.size() == n &&
           b.holeNumber.size() == n && b.readQual.size() == n && b.ctxt_flag.size() == n &&
           b.fileOffset.size() == n && b.fileNumber.size() == n;
}

}  // namespace

TEST(HxiRawDataSets, ConstructorsReserveRoomAndAddNothing)
{
    const Hxi::BasicData basic{100};
    EXPECT_TRUE(Rectangular(basic, 0));
    // Capacity is compared with "at least" because reserve may allocate more than was asked for.
    EXPECT_GE(basic.fileNumber.capacity(), 100u);
    const Hxi::MappedData mapped{50};
    EXPECT_TRUE(mapped.hasIndelOps);
    EXPECT_GE(mapped.nDelOps.capacity(), 50u);
    EXPECT_GE(Hxi::BarcodeData{7}.bc_qual.capacity(), 7u);
    EXPECT_GE(Hxi::ReferenceData{3}.entries.capacity(), 3u);
    EXPECT_TRUE(Hxi::ReferenceData{3}.entries.empty());

    const HxiRawData empty;
    EXPECT_EQ(empty.Version(), HxiCurrentVersion);
    EXPECT_EQ(empty.Sections(), 0);
    EXPECT_EQ(empty.ReadCount(), 0u);
    EXPECT_EQ(empty.Filename(), "");
    HxiRawData data;
    // Sections 5 is mapped (1) plus barcode (4), leaving out reference (2). The read count is a
    // stored number of its own: it becomes 9 here without any rows being added.
    data.SetSections(5).SetReadCount(9).SetVersion(3);
    EXPECT_TRUE(data.HasMappedData());
    EXPECT_FALSE(data.HasReferenceData());
    EXPECT_TRUE(data.HasBarcodeData());
    EXPECT_TRUE(data.HasSection(4));
    EXPECT_EQ(data.ReadCount(), 9u);
}

TEST(HxiRawDataSets, BasicDataOfSubreadsAndConsensusReads)
{
    const BamHeader header = RawDataHeader();
    Hxi::BasicData basic{4};

    BamRecord subread = Subread(header);
    // 0.875 has an exact binary form, so the float column can be compared for equality below.
    subread.SetHoleNumber(7).SetReadAccuracy(0.875f).SetLocalContextFlags(3);
    // The offset has the shape of a BGZF virtual offset: the block's file position in the upper 48
    // bits and the position within the block in the lower 16. It must come through the 64-bit
    // column unchanged.
    basic.AddRecord(subread, (std::int64_t{42} << 16) | 17);

    // Neither hole number nor accuracy nor flags: zeros.
    basic.AddRecord(Subread(header), 5);

    // Consensus reads span their sequence, whatever their qs and qe say.
    BamRecord ccs = Subread(header);
    // The record still carries qs 100 and qe 130, yet the expected row is 0 to 30, which is the
    // length of its sequence.
    ccs.Raw().SetName("m1/8/ccs");
    ccs.Raw().EditTag(KnownTag::RG, ReadGroupInfo{"m1", "CCS"}.Id());
    basic.AddRecord(ccs, 6);

    // A read-group id of eight hexadecimal digits above 7fffffff.
    BamRecord high = Subread(header);
    // As an unsigned number ffffffff is 4294967295; kept in the signed 32-bit rgId column, the
    // same bits read as -1.
    high.Raw().EditTag(KnownTag::RG, std::string{"ffffffff"});
    basic.AddRecord(high, 7);

    ASSERT_TRUE(Rectangular(basic, 4));
    const std::int32_t subreadId = ReadGroupIdToInt(ReadGroupInfo{"m1", "SUBREAD"}.Id());
    EXPECT_EQ(basic.rgId,
              (std::vector<std::int32_t>{subreadId, subreadId,
                                         ReadGroupIdToInt(ReadGroupInfo{"m1", "CCS"}.Id()), -1}));
    EXPECT_EQ(basic.qStart, (std::vector<std::int32_t>{100, 100, 0, 100}));
    EXPECT_EQ(basic.qEnd, (std::vector<std::int32_t>{130, 130, 30, 130}));
    EXPECT_EQ(basic.holeNumber, (std::vector<std::int32_t>{7, 0, 0, 0}));
    EXPECT_EQ(basic.readQual, (std::vector<float>{0.875f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(basic.ctxt_flag, (std::vector<std::uint8_t>{3, 0, 0, 0}));
    EXPECT_EQ(basic.fileOffset,
              (std::vector<std::int64_t>{(std::int64_t{42} << 16) | 17, 5, 6, 7}));
    // AddRecord knows nothing of a file's place in a dataset and writes 0; the real number is
    // given when files are merged.
    EXPECT_EQ(basic.fileNumber, (std::vector<std::int16_t>{0, 0, 0, 0}));
}

TEST(HxiRawDataSets, FailingRecordAppendsNothing)
{
    const BamHeader header = RawDataHeader();
    Hxi::BasicData basic;
    Hxi::MappedData mapped;

    BamRecord noGroup{header};
    noGroup.Raw().SetName("m1/7/0_10");
    EXPECT_EQ(ErrorText([&] { basic.AddRecord(noGroup, 0); }),
              "[hxbam] BAM record ERROR: tag RG was requested but is missing");
    // No column may have grown, so a record's values have to be obtained before the first of them
    // is appended.
    EXPECT_TRUE(Rectangular(basic, 0));

    // A subread without qs, qe or a range in its name.
    BamRecord noRange = Subread(header);
    // The range has to go from the tags and from the name, because either could otherwise supply
    // it.
    noRange.Raw().RemoveTag(KnownTag::qs);
    noRange.Raw().RemoveTag(KnownTag::qe);
    noRange.Raw().SetName("m1/7/x");
    EXPECT_THROW(basic.AddRecord(noRange, 0), std::exception);
    EXPECT_TRUE(Rectangular(basic, 0));

    // After two refused records the same set still takes a good one, and the row count is 1, not
    // 3.
    basic.AddRecord(Subread(header), 1);
    mapped.AddRecord(Subread(header));
    EXPECT_TRUE(Rectangular(basic, 1));
    EXPECT_EQ(mapped.tId.size(), 1u);
    EXPECT_EQ(mapped.nDelOps.size(), 1u);
}

TEST(HxiRawDataSets, MappedDataOfMappedAndUnmappedRecords)
{
    const BamHeader header = RawDataHeader();
    Hxi::MappedData mapped{2};

    BamRecord record = Subread(header);
    // 30 query bases, 2 soft-clipped at each end; 26 reference bases; 18
    // "=", 3 "X", three insertions of 5 bases, two deletions of 5.
    record.Raw().SetCigarData("2S5=1X2I3=4D2=1X2I3=1D3=1I2=1X2S");
    // Both ends are clipped by the same 2 bases, so the aligned query range is 100 + 2 = 102 to
    // 130 - 2 = 128 whichever strand the record is on.
    record.Raw().SetReferenceId(1).SetPosition(40).SetMapped(true).SetReverseStrand(true);
    record.Raw().SetMapQuality(33);
    mapped.AddRecord(record);

    mapped.AddRecord(Subread(header));  // unmapped

    // An unmapped record still gets a row, filled with markers, so that row numbers stay in step
    // with the basic data. Ids are -1, positions 0xFFFFFFFF and the mapping quality 255, while
    // strand and counts are 0.
    EXPECT_EQ(mapped.tId, (std::vector<std::int32_t>{1, -1}));
    EXPECT_EQ(mapped.tStart, (std::vector<std::uint32_t>{40, 0xFFFFFFFF}));
    // 5+1+3+4+2+1+3+1+3+2+1 = 26 reference bases.
    EXPECT_EQ(mapped.tEnd, (std::vector<std::uint32_t>{66, 0xFFFFFFFF}));
    EXPECT_EQ(mapped.aStart, (std::vector<std::uint32_t>{102, 0xFFFFFFFF}));
    EXPECT_EQ(mapped.aEnd, (std::vector<std::uint32_t>{128, 0xFFFFFFFF}));
    EXPECT_EQ(mapped.revStrand, (std::vector<std::uint8_t>{1, 0}));
    EXPECT_EQ(mapped.nM, (std::vector<std::uint32_t>{18, 0}));
    EXPECT_EQ(mapped.nMM, (std::vector<std::uint32_t>{3, 0}));
    EXPECT_EQ(mapped.mapQV, (std::vector<std::uint8_t>{33, 255}));
    EXPECT_EQ(mapped.nInsOps, (std::vector<std::uint32_t>{3, 0}));
    EXPECT_EQ(mapped.nDelOps, (std::vector<std::uint32_t>{2, 0}));
    // Both spans are 26 bases long, 66 - 40 on the reference and 128 - 102 on the query. Taking
    // off 18 matches and 3 mismatches leaves 5 deleted and 5 inserted bases.
    EXPECT_EQ(mapped.IndelBasesAt(0), (std::pair<std::uint32_t, std::uint32_t>{5, 5}));

    // The same values the builder gets for the record.
    const HxiMappedValues values = HxiMappedValuesOf(record);
    EXPECT_EQ(values.tEnd, 66u);
    EXPECT_EQ(values.nInsOps, 3u);
}

TEST(HxiRawDataSets, IndelBasesInUnsignedArithmetic)
{
    Hxi::MappedData mapped;
    // Fills just the six columns from which the indel bases are computed. The others, such as tId
    // and nInsOps, stay empty, which shows that the calculation does not touch them.
    const auto add = [&](std::uint32_t tStart, std::uint32_t tEnd, std::uint32_t aStart,
                         std::uint32_t aEnd, std::uint32_t nM, std::uint32_t nMM) {
        mapped.tStart.push_back(tStart);
        mapped.tEnd.push_back(tEnd);
        mapped.aStart.push_back(aStart);
        mapped.aEnd.push_back(aEnd);
        mapped.nM.push_back(nM);
        mapped.nMM.push_back(nMM);
    };
    // Deleted bases are the reference span less matches and mismatches, 10 - 8 = 2; inserted bases
    // are the query span less the same, 9 - 8 = 1. The pair holds deleted first, then inserted.
    add(100, 110, 5, 14, 8, 0);
    // The markers of an unmapped row cancel out: start and end are equal, so both results are 0
    // without a special case.
    add(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0);
    // More matches than the span has bases: 10 - 12 wraps round to 0xFFFFFFFE instead of raising
    // an error.
    add(0, 10, 0, 10, 12, 0);
    add(0, 10, 0, 12, 6, 2);
    EXPECT_EQ(mapped.IndelBasesAt(0), (std::pair<std::uint32_t, std::uint32_t>{2, 1}));
    EXPECT_EQ(mapped.DeletedBasesAt(0), 2u);
    EXPECT_EQ(mapped.InsertedBasesAt(0), 1u);
    EXPECT_EQ(mapped.IndelBasesAt(1), (std::pair<std::uint32_t, std::uint32_t>{0, 0}));
    EXPECT_EQ(mapped.IndelBasesAt(2),
              (std::pair<std::uint32_t, std::uint32_t>{0xFFFFFFFE, 0xFFFFFFFE}));
    EXPECT_EQ(mapped.IndelBasesAt(3), (std::pair<std::uint32_t, std::uint32_t>{2, 4}));
    EXPECT_THROW(mapped.IndelBasesAt(4), std::out_of_range);
    // Row 3 still exists in the other five columns, but one column that is too short is enough for
    // the access to be refused.
    mapped.nMM.pop_back();
    EXPECT_THROW(mapped.IndelBasesAt(3), std::out_of_range);
}

TEST(HxiRawDataSets, BarcodesOnlyWhenBothAreThereAndNotNegative)
{
    const BamHeader header = RawDataHeader();
    struct Case
    {
        bool withBc;
        std::pair<std::int16_t, std::int16_t> bc;
        bool withBq;
        std::uint8_t bq;
        std::int16_t forward, reverse;
        std::int8_t quality;
    };
    // Barcode 0 and quality 0 are real values and are kept, as are the largest the columns can
    // hold, 32767 and 127. If either the bc or the bq tag is absent, all three columns get -1,
    // even when the other tag is there.
    const std::vector<Case> cases{
        {true, {3, 5}, true, 30, 3, 5, 30},           {true, {0, 0}, true, 0, 0, 0, 0},
        {true, {32767, 1}, true, 127, 32767, 1, 127}, {true, {3, 5}, false, 0, -1, -1, -1},
        {false, {0, 0}, true, 30, -1, -1, -1},        {false, {0, 0}, false, 0, -1, -1, -1},
    };
    Hxi::BarcodeData barcodes;
    for (const auto& c : cases) {
        BamRecord record = Subread(header);
        // As the tag holds them: two unsigned 16-bit values, read back as
        // signed, so 65535 is barcode -1.
        if (c.withBc) {
            record.Raw().AddTag(
                KnownTag::bc, std::vector<std::uint16_t>{static_cast<std::uint16_t>(c.bc.first),
                                                         static_cast<std::uint16_t>(c.bc.second)});
        }
        if (c.withBq) record.SetBarcodeQuality(c.bq);
        barcodes.AddRecord(record);
        EXPECT_EQ(barcodes.bc_forward.back(), c.forward) << c.bc.first << "," << c.bc.second;
        EXPECT_EQ(barcodes.bc_reverse.back(), c.reverse);
        EXPECT_EQ(barcodes.bc_qual.back(), c.quality);
    }
    // Records without barcodes count too: each case added one row.
    EXPECT_EQ(barcodes.bc_qual.size(), cases.size());

    // 65535, which writers give a read without a barcode, is the column's
    // -1: the record has no barcodes.
    std::size_t added = cases.size();
    // One missing side is enough. The loop tries 65535 with 3 and then 3 with 65535, and in both
    // cases the valid 3 and the quality 20 are dropped as well.
    for (const std::uint16_t forward : {std::uint16_t{65535}, std::uint16_t{3}}) {
        BamRecord record = Subread(header);
        record.Raw().AddTag(KnownTag::bc,
                            std::vector<std::uint16_t>{
                                forward, static_cast<std::uint16_t>(forward == 3 ? 65535 : 3)});
        record.SetBarcodeQuality(20);
        barcodes.AddRecord(record);
        ++added;
        EXPECT_EQ(barcodes.bc_forward.back(), -1) << forward;
        EXPECT_EQ(barcodes.bc_reverse.back(), -1) << forward;
        EXPECT_EQ(barcodes.bc_qual.back(), -1) << forward;
    }

    // Any other number above 32767 is a real barcode the column cannot
    // hold: refused, naming it, and nothing is appended.
    for (const auto& [bc, value] : std::vector<std::pair<std::vector<std::uint16_t>, int>>{
             {{32768, 3}, 32768}, {{3, 65534}, 65534}, {{40000, 65535}, 40000}}) {
        // The pair 40000 and 65535 shows which rule comes first: the value that does not fit is
        // refused, although the other side alone would have made the record one without barcodes.
        BamRecord record = Subread(header);
        record.Raw().AddTag(KnownTag::bc, bc);
        record.SetBarcodeQuality(20);
        EXPECT_EQ(ErrorText<boost::numeric::positive_overflow>([&] { barcodes.AddRecord(record); }),
                  "bad numeric conversion: positive overflow: bc value " + std::to_string(value) +
                      " does not fit the barcode column (0 to 32767; 65535 means no barcode)");
        // The length must still be that of the last accepted record in all three columns.
        EXPECT_EQ(barcodes.bc_forward.size(), added);
        EXPECT_EQ(barcodes.bc_reverse.size(), added);
        EXPECT_EQ(barcodes.bc_qual.size(), added);
    }

    // A quality that does not fit the column appends nothing.
    for (const std::uint8_t bq : {128, 200, 255}) {
        BamRecord record = Subread(header);
        // The barcodes 3 and 5 would fit, so the quality alone causes the failure. 128 is the
        // first value beyond the signed 8-bit column, and the two barcode columns must not have
        // grown before it is converted.
        record.SetBarcodes({3, 5}).SetBarcodeQuality(bq);
        EXPECT_EQ(ErrorText([&] { barcodes.AddRecord(record); }),
                  "bad numeric conversion: positive overflow");
        EXPECT_EQ(barcodes.bc_forward.size(), added);
        EXPECT_EQ(barcodes.bc_reverse.size(), added);
        EXPECT_EQ(barcodes.bc_qual.size(), added);
    }
}

TEST(HxiRawDataMerge, FilesFollowEachOtherWithTheirNumbers)
{
    // The first file has neither mapped nor barcode data. Neither file sets fileNumber, because
    // the merge writes that column from its third argument.
    HxiRawData first;
    first.SetSections(0).SetReadCount(3);
    first.BasicData().rgId = {1, 2, 3};
    first.BasicData().qStart = {0, 0, 0};
    first.BasicData().qEnd = {9, 9, 9};
    first.BasicData().holeNumber = {4, 5, 6};
    first.BasicData().readQual = {0.5f, 0.5f, 0.5f};
    first.BasicData().ctxt_flag = {0, 1, 2};
    first.BasicData().fileOffset = {100, 200, 300};

    HxiRawData second;
    second.SetSections(HxiSections::Mapped | HxiSections::Barcode | HxiSections::Reference)
        .SetReadCount(2);
    second.BasicData().rgId = {7, 8};
    second.BasicData().qStart = {1, 1};
    second.BasicData().qEnd = {5, 5};
    second.BasicData().holeNumber = {0, 0};
    second.BasicData().readQual = {0.25f, 1.0f};
    second.BasicData().ctxt_flag = {3, 3};
    second.BasicData().fileOffset = {10, 20};
    auto& m = second.MappedData();
    m.tId = {0, 1};
    m.tStart = {5, 6};
    m.tEnd = {15, 16};
    m.aStart = {1, 1};
    m.aEnd = {5, 5};
    m.revStrand = {1, 0};
    m.nM = {4, 4};
    m.nMM = {0, 1};
    m.mapQV = {60, 50};
    m.nInsOps = {1, 2};
    m.nDelOps = {3, 4};
    second.BarcodeData().bc_forward = {2, 3};
    second.BarcodeData().bc_reverse = {4, 5};
    second.BarcodeData().bc_qual = {6, 7};
    // These entries give rows counted within this file, 0 and 1. After the merge the same records
    // sit in rows 3 and 4, so the ranges could not be carried over as they are.
    second.ReferenceData().entries = {{0, 0, 1}, {1, 1, 2}, HxiReferenceEntry{-1}};

    HxiRawData merged;
    // The target's sections decide what is gathered. With 5, mapped and barcode columns are kept
    // for both files, and the reference data of the second file is left out.
    merged.SetSections(5);
    AppendHxiRawData(merged, first, 0);
    AppendHxiRawData(merged, second, 1);
    EXPECT_EQ(merged.ReadCount(), 5u);
    EXPECT_EQ(merged.Version(), HxiCurrentVersion);
    EXPECT_EQ(merged.BasicData().fileNumber, (std::vector<std::int16_t>{0, 0, 0, 1, 1}));
    EXPECT_EQ(merged.BasicData().rgId, (std::vector<std::int32_t>{1, 2, 3, 7, 8}));
    EXPECT_EQ(merged.BasicData().fileOffset, (std::vector<std::int64_t>{100, 200, 300, 10, 20}));
    const auto& mm = merged.MappedData();
    // The first file has no mapped data, so its three rows get the values of unmapped records.
    // Without them the second file's mapped rows would start at 0 instead of 3.
    EXPECT_EQ(mm.tId, (std::vector<std::int32_t>{-1, -1, -1, 0, 1}));
    EXPECT_EQ(mm.tStart, (std::vector<std::uint32_t>{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 5, 6}));
    EXPECT_EQ(mm.aEnd, (std::vector<std::uint32_t>{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 5, 5}));
    EXPECT_EQ(mm.revStrand, (std::vector<std::uint8_t>{0, 0, 0, 1, 0}));
    EXPECT_EQ(mm.nM, (std::vector<std::uint32_t>{0, 0, 0, 4, 4}));
    EXPECT_EQ(mm.mapQV, (std::vector<std::uint8_t>{255, 255, 255, 60, 50}));
    EXPECT_EQ(mm.nInsOps, (std::vector<std::uint32_t>{0, 0, 0, 1, 2}));
    EXPECT_EQ(mm.nDelOps, (std::vector<std::uint32_t>{0, 0, 0, 3, 4}));
    EXPECT_EQ(merged.BarcodeData().bc_forward, (std::vector<std::int16_t>{-1, -1, -1, 2, 3}));
    EXPECT_EQ(merged.BarcodeData().bc_qual, (std::vector<std::int8_t>{-1, -1, -1, 6, 7}));
    EXPECT_TRUE(merged.ReferenceData().entries.empty());
}

// The files here have no rows, so the refusal rests on the versions alone. Columns with and
// without the indel counts cannot be joined, as some rows would lack values the others have.
TEST(HxiRawDataMerge, VersionsOnBothSidesOfTheIndelColumnsDoNotMix)
{
    HxiRawData current;
    HxiRawData old;
    old.SetVersion(0x00030000);
    old.MappedData().hasIndelOps = false;
    HxiRawData older;
    older.SetVersion(0x00010000);

    HxiRawData merged;
    AppendHxiRawData(merged, current, 0);
    EXPECT_EQ(ErrorText([&] { AppendHxiRawData(merged, old, 1); }),
              "[hxbam] HXI index I/O ERROR: dataset contains incompatible HXI index versions. "
              "Please rerun BAM files through 'hxindex' to ensure compatibility.");

    // A new object starts with the current version, yet it accepts an old file as its first. It
    // then takes on that file's version and lack of indel columns, and appending the still older
    // file does not lower the version.
    HxiRawData twoOld;
    AppendHxiRawData(twoOld, old, 0);
    AppendHxiRawData(twoOld, older, 1);
    EXPECT_EQ(twoOld.Version(), 0x00030000u);
    EXPECT_FALSE(twoOld.MappedData().hasIndelOps);
}

TEST(HxiRawDataMerge, FileNumbersAndRowCountsDoNotWrap)
{
    HxiRawData one;
    one.SetReadCount(2);
    one.BasicData() = Hxi::BasicData{};
    for (int i = 0; i < 2; ++i) {
        one.BasicData().rgId.push_back(i), one.BasicData().qStart.push_back(0);
        one.BasicData().qEnd.push_back(0), one.BasicData().holeNumber.push_back(0);
        one.BasicData().readQual.push_back(0), one.BasicData().ctxt_flag.push_back(0);
        one.BasicData().fileOffset.push_back(0);
    }
    HxiRawData merged;
    AppendHxiRawData(merged, one, 0);
    // 32767 is the largest number the signed 16-bit fileNumber column can hold. Numbers need not
    // follow each other: this call comes straight after file 0.
    AppendHxiRawData(merged, one, 32767);
    EXPECT_EQ(merged.BasicData().fileNumber.back(), 32767);
    EXPECT_EQ(ErrorText([&] { AppendHxiRawData(merged, one, 32768); }),
              "[hxbam] HXI index I/O ERROR: dataset contains more BAM files than an index can "
              "number (32768):\n  file: ");
    EXPECT_EQ(merged.ReadCount(), 4u);

    // Sets the stored count near its limit without adding billions of rows. Two more would make
    // 4294967296, one past what 32 bits can hold, and the count would wrap to 0.
    merged.SetReadCount(0xFFFFFFFE);
    EXPECT_EQ(ErrorText([&] { AppendHxiRawData(merged, one, 2); }),
              "[hxbam] HXI index I/O ERROR: dataset contains more records than an index can count "
              "(4294967295):\n  file: ");
    EXPECT_EQ(merged.ReadCount(), 0xFFFFFFFEu);
    // The four rows come from the two accepted calls, so the limit has to be checked before any
    // column is extended.
    EXPECT_EQ(merged.BasicData().rgId.size(), 4u);
}
