// The builder fed records made in memory: the bytes of the index it writes
// (read back through htslib's BGZF reader and taken apart here at the
// offsets of the layout), the reference tracker, the spill boundaries, the
// lifecycle and every way writing can fail. The whole-file checks against
// pysam and samtools are in the BAM file tests.

#include "ErrorText.h"
#include "FailingClose.h"
#include "FileSizeLimit.h"
#include "FileText.h"
#include "ScratchDir.h"

#include <hxbam/bam/companion/HxiBuilder.h>
#include <hxbam/bam/companion/HxiBuilderBase.h>
#include <hxbam/bam/header/BamHeader.h>
#include <hxbam/bam/record/BamRecord.h>
#include <hxcopper/utility/LittleEndian.h>

#include <gtest/gtest.h>
#include <htslib/bgzf.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

using namespace Helvix::BAM;
using namespace Helvix::Testing;
using Helvix::Utility::LoadLittleEndian;
namespace fs = std::filesystem;

namespace {

// Parsed once and shared by the records made below. The read group IDs are hex digits that the
// index holds as a 32-bit number, so ffffffff comes back as -1; 00c0ffee is the one CCS group,
// whose query range follows a different rule.
const BamHeader& TestHeader()
{
    static const BamHeader header = BamHeader::FromSamText(
        "@HD\tVN:1.6\tSO:coordinate\n"
        "@SQ\tSN:chr1\tLN:100000\n"
        "@SQ\tSN:chr2\tLN:100000\n"
        "@SQ\tSN:chr3\tLN:100000\n"
        "@RG\tID:0a1b2c3d\tPU:movieA\tDS:READTYPE=SUBREAD\n"
        "@RG\tID:ffffffff\tPU:movieC\tDS:READTYPE=SUBREAD\n"
        "@RG\tID:00c0ffee\tPU:movieE\tDS:READTYPE=CCS\n");
    return header;
}

// A record of the test header; an empty CIGAR with reference -1 makes an
// unmapped record.
BamRecord Record(const std::string& name, std::int32_t refId, std::int32_t position,
                 const std::string& cigar, std::uint16_t flag = 0,
                 const std::string& readGroup = "0a1b2c3d", int length = 10)
{
    BamRecord record{TestHeader()};
    RawBamRecord& raw = record.Raw();
    raw.SetName(name);
    // Where a CIGAR is given, the length must match the read bases it covers: 2S3=1X2I1D2= takes
    // 2+3+1+2+2 = 10, the default, and 12= is passed with a length of 12.
    raw.SetSequenceAndQualities(std::string(static_cast<std::size_t>(length), 'A'));
    raw.SetReferenceId(refId);
    raw.SetPosition(position);
    // Bit 4 is SAM's unmapped flag; a negative reference sets it here so that callers need not.
    raw.SetFlag(refId < 0 ? static_cast<std::uint16_t>(flag | 4) : flag);
    if (!cigar.empty()) raw.SetCigarData(cigar);
    // An empty read group leaves the RG tag out, which is how a test gets a record the builder
    // rejects.
    if (!readGroup.empty()) raw.AddTag("RG", Tag{readGroup});
    return record;
}

// The last part of the name is the query range, which the builder falls back on when a record has
// no qs and qe tags: 0_10 stands for 0 to 10.
BamRecord Unmapped(const std::string& name = "movieA/1/0_10") { return Record(name, -1, -1, ""); }

// The uncompressed stream of a BGZF file.
std::string Uncompressed(const std::string& path)
{
    BGZF* in = bgzf_open(path.c_str(), "r");
    if (!in) throw std::runtime_error{"cannot open " + path};
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = bgzf_read(in, buffer, sizeof buffer);
        if (got < 0) {
            // The handle is a bare pointer, so it is closed by hand on this path as well as at the
            // end of the loop.
            bgzf_close(in);
            throw std::runtime_error{"cannot read " + path};
        }
        if (got == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    bgzf_close(in);
    return bytes;
}

// Reads one little-endian value and throws when it would reach past the end, so that a short index
// fails its test with an exception. The last value may end exactly at the end: eight bytes at
// offset 111 fit a stream of 119.
template <typename T>
T At(const std::string& bytes, std::size_t offset)
{
    if (offset + sizeof(T) > bytes.size()) throw std::out_of_range{"past the stream"};
    return LoadLittleEndian<T>(bytes.data() + offset);
}

// An index taken apart by the layout: the column sections in order, each
// column N values wide.
struct Decoded
{
    std::uint32_t version = 0;
    std::uint16_t sections = 0;
    std::uint32_t readCount = 0;
    std::string bytes;
    // Byte offsets at which the sections start. An absent section has no width, so its offset
    // equals that of whatever follows it.
    std::size_t basic = 0, mapped = 0, reference = 0, barcode = 0, end = 0;

    // Uses EXPECT rather than ASSERT, because gtest's ASSERT macros return from the function and
    // cannot be used in a constructor. Decoding therefore goes on after a mismatch, and a read
    // past the stream ends it with an exception from At.
    explicit Decoded(const std::string& path) : bytes{Uncompressed(path)}
    {
        EXPECT_EQ(bytes.substr(0, 4), std::string("HXI\x01", 4));
        version = At<std::uint32_t>(bytes, 4);
        // A bit set of the optional sections: 1 for MappedData, 2 for ReferenceData, 4 for
        // BarcodeData. BasicData has no bit and is there for every read count.
        sections = At<std::uint16_t>(bytes, 8);
        readCount = At<std::uint32_t>(bytes, 10);
        // Bytes 14 to 31 fill the header up to its 32 bytes and must be zero.
        EXPECT_EQ(bytes.substr(14, 18), std::string(18, '\0'));
        const std::size_t n = readCount;
        basic = 32;
        // A row of basic data takes 29 bytes: five 4-byte columns, the one-byte ctxtFlag and the
        // 8-byte fileOffset.
        mapped = basic + 29 * n;
        // A mapped row takes 38 bytes: nine 4-byte columns plus one byte each for revStrand and
        // mapQV.
        reference = mapped + ((sections & 1) ? 38 * n : 0);
        barcode = reference;
        // ReferenceData does not grow with the reads: a 4-byte count, then 12 bytes for each
        // entry. Three references and the unmapped entry make 4 + 12 * 4 = 52 bytes.
        if (sections & 2) barcode += 4 + 12 * At<std::uint32_t>(bytes, reference);
        // Two 2-byte barcodes and a one-byte quality make 5 bytes a row.
        end = barcode + ((sections & 4) ? 5 * n : 0);
        // Ties the read count, the section bits and the column widths together: a column one value
        // short or long shows up here, even if the test never reads that column.
        EXPECT_EQ(bytes.size(), end);
    }

    // Column value at row i of a column starting widthBefore * N into the
    // section at sectionStart.
    template <typename T>
    T Value(std::size_t sectionStart, std::size_t widthBefore, std::size_t row) const
    {
        // With three reads, the second fileOffset is at 32 + 21 * 3 + 8 * 1 = 103.
        return At<T>(bytes, sectionStart + widthBefore * readCount + sizeof(T) * row);
    }

    // The number in each accessor is the sum of the widths of the columns before it in the same
    // section, so changing one column's width shifts all that come after it. The mapped and
    // barcode accessors mean something only when the matching section bit is set.
    std::int32_t rgId(std::size_t i) const { return Value<std::int32_t>(basic, 0, i); }
    std::int32_t qStart(std::size_t i) const { return Value<std::int32_t>(basic, 4, i); }
    std::int32_t qEnd(std::size_t i) const { return Value<std::int32_t>(basic, 8, i); }
    std::int32_t holeNumber(std::size_t i) const { return Value<std::int32_t>(basic, 12, i); }
    float readQual(std::size_t i) const { return Value<float>(basic, 16, i); }
    std::uint8_t ctxtFlag(std::size_t i) const { return Value<std::uint8_t>(basic, 20, i); }
    std::int64_t fileOffset(std::size_t i) const { return Value<std::int64_t>(basic, 21, i); }
    std::int32_t tId(std::size_t i) const { return Value<std::int32_t>(mapped, 0, i); }
    std::uint32_t tStart(std::size_t i) const { return Value<std::uint32_t>(mapped, 4, i); }
    std::uint32_t tEnd(std::size_t i) const { return Value<std::uint32_t>(mapped, 8, i); }
    std::uint32_t aStart(std::size_t i) const { return Value<std::uint32_t>(mapped, 12, i); }
    std::uint32_t aEnd(std::size_t i) const { return Value<std::uint32_t>(mapped, 16, i); }
    std::uint8_t revStrand(std::size_t i) const { return Value<std::uint8_t>(mapped, 20, i); }
    std::uint32_t nM(std::size_t i) const { return Value<std::uint32_t>(mapped, 21, i); }
    std::uint32_t nMM(std::size_t i) const { return Value<std::uint32_t>(mapped, 25, i); }
    std::uint8_t mapQV(std::size_t i) const { return Value<std::uint8_t>(mapped, 29, i); }
    std::uint32_t nInsOps(std::size_t i) const { return Value<std::uint32_t>(mapped, 30, i); }
    std::uint32_t nDelOps(std::size_t i) const { return Value<std::uint32_t>(mapped, 34, i); }
    std::int16_t bcForward(std::size_t i) const { return Value<std::int16_t>(barcode, 0, i); }
    std::int16_t bcReverse(std::size_t i) const { return Value<std::int16_t>(barcode, 2, i); }
    std::int8_t bcQual(std::size_t i) const { return Value<std::int8_t>(barcode, 4, i); }

    // Call this only when section bit 2 is set; otherwise the count would be read from whatever
    // bytes follow. Each entry is a reference id with its first row and the row after its last, so
    // {0, 0, 2} covers rows 0 and 1. The entry with id -1 holds the unmapped rows.
    std::vector<HxiReferenceEntry> References() const
    {
        std::vector<HxiReferenceEntry> entries;
        const std::uint32_t count = At<std::uint32_t>(bytes, reference);
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::size_t at = reference + 4 + 12 * k;
            entries.emplace_back(At<std::int32_t>(bytes, at), At<std::uint32_t>(bytes, at + 4),
                                 At<std::uint32_t>(bytes, at + 8));
        }
        return entries;
    }
};

// All bits set: the row bounds of a reference without rows, and the positions stored for an
// unmapped record.
constexpr std::uint32_t None = 0xFFFFFFFFu;

std::vector<std::string> FilesIn(const ScratchDir& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator{dir.Path()})
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so the names are sorted before tests compare the whole
    // listing. Comparing everything also catches temporary files left behind.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(HxiBuilder, WritesTheHeaderAloneForNoRecords)
{
    const ScratchDir dir;
    const std::string index = dir / "none.hxi";
    {
        HxiBuilder builder{index, -1, 1};
        builder.Close();
    }
    const std::string bytes = Uncompressed(index);
    // The length is given because the text holds NUL bytes that would otherwise end it. After the
    // four magic bytes comes the version 0x00040000, lowest byte first.
    std::string expected("HXI\x01\x00\x00\x04\x00", 8);
    // Two bytes of section bits, four of read count and 18 of filler are zero when there are no
    // records, which completes the 32-byte header.
    expected += std::string(24, '\0');
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"none.hxi"}));

    // With a tracker: the ReferenceData section, every entry without rows.
    HxiBuilder tracked{index, 3, -1, 1};
    tracked.Close();
    const Decoded decoded{index};
    // ReferenceData is written for a tracker even without a single record, as nothing has broken
    // the order.
    EXPECT_EQ(decoded.sections, 2);
    EXPECT_EQ(decoded.readCount, 0U);
    EXPECT_EQ(decoded.References(),
              (std::vector<HxiReferenceEntry>{
                  {0, None, None}, {1, None, None}, {2, None, None}, {-1, None, None}}));
}

TEST(HxiBuilder, LaysColumnsOutWithoutPadding)
{
    const ScratchDir dir;
    const std::string index = dir / "three.hxi";
    HxiBuilder builder{index, -1, 1};
    builder.AddRecord(Unmapped("movieA/1/0_10"), 100);
    builder.AddRecord(Unmapped("movieA/2/5_15"), 200);
    // A BGZF virtual offset: the block's address in the upper bits and the position inside the
    // block in the lower 16. This one is 19660805, so a column cut down to 16 bits would lose the
    // 300.
    builder.AddRecord(Unmapped("movieA/3/7_17"), (std::int64_t{300} << 16) | 5);
    builder.Close();
    const std::string bytes = Uncompressed(index);
    // 32 bytes of header and 3 * 29 of basic data; without mapped records or a tracker nothing
    // follows.
    ASSERT_EQ(bytes.size(), 119U);
    EXPECT_EQ(At<std::uint16_t>(bytes, 8), 0);
    EXPECT_EQ(At<std::uint32_t>(bytes, 10), 3U);
    // qStart right after three rgIds, fileOffset after 21 bytes a row.
    EXPECT_EQ(At<std::int32_t>(bytes, 44), 0);
    // 48 is 32 + 3 * 4 for the rgIds and 4 more for the second row. Natural alignment would not
    // notice a gap here, but the offsets at 95 = 32 + 3 * 21 are not a multiple of eight and would
    // move if padding were added.
    EXPECT_EQ(At<std::int32_t>(bytes, 48), 5);
    EXPECT_EQ(At<std::int32_t>(bytes, 52), 7);
    EXPECT_EQ(At<std::int64_t>(bytes, 95), 100);
    EXPECT_EQ(At<std::int64_t>(bytes, 103), 200);
    EXPECT_EQ(At<std::int64_t>(bytes, 111), (std::int64_t{300} << 16) | 5);
}

TEST(HxiBuilder, TakesEveryColumnFromTheRecord)
{
    const ScratchDir dir;
    const std::string index = dir / "values.hxi";
    HxiBuilder builder{index, 3, -1, 1};

    // Forward strand, query range from its tags, every optional tag.
    BamRecord tagged = Record("movieA/5/0_10", 0, 1000, "2S3=1X2I1D2=", 0);
    // The query range in the tags, 100 to 110, differs from the 0 to 10 in the name, so the
    // expected values show that the tags win.
    tagged.Raw().SetMapQuality(30);
    tagged.Raw().AddTag("qs", Tag{std::int32_t{100}});
    tagged.Raw().AddTag("qe", Tag{std::int32_t{110}});
    tagged.Raw().AddTag("zm", Tag{std::int32_t{5}});
    tagged.Raw().AddTag("rq", Tag{0.75F});
    tagged.Raw().AddTag("cx", Tag{std::uint8_t{3}});
    builder.AddRecord(tagged, 11);
    // Reverse strand, query range from its name: the leading clip belongs
    // to the end of the read.
    builder.AddRecord(Record("movieA/7/200_210", 0, 1000, "3S6=1I", 16), 22);
    // CCS: query range 0 to the length, whatever its tags say.
    BamRecord ccs = Record("movieE/9/ccs", 2, 50, "12=", 0, "00c0ffee", 12);
    // These tags would give 4 to 8, so the expected range of 0 to 12 can only come from the read
    // length.
    ccs.Raw().AddTag("qs", Tag{std::int32_t{4}});
    ccs.Raw().AddTag("qe", Tag{std::int32_t{8}});
    builder.AddRecord(ccs, 33);
    // No zm, rq, cx; read group ffffffff reads as -1.
    builder.AddRecord(Record("movieC/3/0_10", 2, 60, "10=", 0, "ffffffff"), 44);
    builder.AddRecord(Unmapped("movieA/8/0_10"), 55);
    builder.Close();

    const Decoded d{index};
    EXPECT_EQ(d.version, 0x00040000U);
    // Four mapped records and an unbroken order give both sections; no record has barcodes.
    EXPECT_EQ(d.sections, 1 | 2);
    ASSERT_EQ(d.readCount, 5U);

    EXPECT_EQ(d.rgId(0), 0x0a1b2c3d);
    EXPECT_EQ(d.qStart(0), 100);
    EXPECT_EQ(d.qEnd(0), 110);
    EXPECT_EQ(d.holeNumber(0), 5);
    EXPECT_EQ(d.readQual(0), 0.75F);
    EXPECT_EQ(d.ctxtFlag(0), 3);
    EXPECT_EQ(d.fileOffset(0), 11);
    EXPECT_EQ(d.tId(0), 0);
    EXPECT_EQ(d.tStart(0), 1000U);
    // The reference end counts the bases of =, X and D: 3 + 1 + 1 + 2 = 7 on top of 1000.
    // Insertions and clips do not move it.
    EXPECT_EQ(d.tEnd(0), 1007U);
    // The two clipped bases come off the front: 100 + 2 = 102. Nothing is clipped at the other
    // end, so aEnd stays at 110.
    EXPECT_EQ(d.aStart(0), 102U);
    EXPECT_EQ(d.aEnd(0), 110U);
    EXPECT_EQ(d.revStrand(0), 0);
    // Matches and mismatches are counted in bases: 3 + 2 matches and one mismatch.
    EXPECT_EQ(d.nM(0), 5U);
    EXPECT_EQ(d.nMM(0), 1U);
    EXPECT_EQ(d.mapQV(0), 30);
    // Insertions and deletions are counted as operations, not bases, so 2I is one.
    EXPECT_EQ(d.nInsOps(0), 1U);
    EXPECT_EQ(d.nDelOps(0), 1U);

    EXPECT_EQ(d.qStart(1), 200);
    EXPECT_EQ(d.qEnd(1), 210);
    EXPECT_EQ(d.aStart(1), 200U);
    // On the reverse strand the three bases clipped at the front of the CIGAR are the last of the
    // read: 210 - 3 = 207, and aStart stays at 200. The insertion at the other end is not a clip
    // and takes nothing away.
    EXPECT_EQ(d.aEnd(1), 207U);
    EXPECT_EQ(d.revStrand(1), 1);
    EXPECT_EQ(d.nInsOps(1), 1U);

    EXPECT_EQ(d.rgId(2), 0x00c0ffee);
    EXPECT_EQ(d.qStart(2), 0);
    EXPECT_EQ(d.qEnd(2), 12);

    EXPECT_EQ(d.rgId(3), -1);
    // The hole number comes from the zm tag alone: the name of this record says 3, and without the
    // tag the column holds 0.
    EXPECT_EQ(d.holeNumber(3), 0);
    EXPECT_EQ(d.readQual(3), 0.0F);
    EXPECT_EQ(d.ctxtFlag(3), 0);

    // The unmapped record still has a row in the mapped columns, filled with markers, since each
    // column has one value for every read.
    EXPECT_EQ(d.tId(4), -1);
    EXPECT_EQ(d.tStart(4), None);
    EXPECT_EQ(d.tEnd(4), None);
    EXPECT_EQ(d.aStart(4), None);
    EXPECT_EQ(d.aEnd(4), None);
    EXPECT_EQ(d.fileOffset(4), 55);

    // Rows 0 and 1 lie on the first reference, 2 and 3 on the third, and the unmapped row 4 goes
    // to the last entry.
    EXPECT_EQ(d.References(),
              (std::vector<HxiReferenceEntry>{{0, 0, 2}, {1, None, None}, {2, 2, 4}, {-1, 4, 5}}));
}

TEST(HxiBuilder, StoresBarcodesOnlyWithBothTags)
{
    // An absent optional leaves the tag off the record. The three numbers are what the index must
    // hold for that row, already in their signed types.
    struct Case
    {
        std::optional<std::vector<std::uint16_t>> bc;
        std::optional<std::uint8_t> bq;
        std::int16_t forward;
        std::int16_t reverse;
        std::int8_t quality;
    };
    // Where all three numbers are negative once signed, the expected row is -1, -1, -1: 40000,
    // 65535 and 200 turn into -25536, -1 and -56 and are replaced. One number that is not negative
    // keeps the row as it is, as the same barcodes with quality 30 show.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, -1, -1, -1},
        {std::vector<std::uint16_t>{3, 5}, std::nullopt, -1, -1, -1},
        {std::nullopt, std::uint8_t{9}, -1, -1, -1},
        {std::vector<std::uint16_t>{3, 5}, std::uint8_t{40}, 3, 5, 40},
        {std::vector<std::uint16_t>{0, 0}, std::uint8_t{0}, 0, 0, 0},
        {std::vector<std::uint16_t>{3, 32767}, std::uint8_t{255}, 3, 32767, -1},
        // Unsigned in the record, signed in the index: 65535 is -1, the
        // "no barcode" number, and other large numbers keep their bits.
        {std::vector<std::uint16_t>{65535, 65535}, std::uint8_t{255}, -1, -1, -1},
        {std::vector<std::uint16_t>{65535, 65535}, std::uint8_t{30}, -1, -1, 30},
        {std::vector<std::uint16_t>{40000, 65535}, std::uint8_t{30}, -25536, -1, 30},
        {std::vector<std::uint16_t>{40000, 65535}, std::uint8_t{200}, -1, -1, -1},
        {std::vector<std::uint16_t>{3, 65535}, std::uint8_t{255}, 3, -1, -1},
    };
    const ScratchDir dir;
    const std::string index = dir / "barcodes.hxi";
    HxiBuilder builder{index, -1, 1};
    for (const Case& c : cases) {
        BamRecord record = Unmapped();
        if (c.bc) record.Raw().AddTag("bc", Tag{*c.bc});
        if (c.bq) record.Raw().AddTag("bq", Tag{*c.bq});
        builder.AddRecord(record, 0);
    }
    builder.Close();
    const Decoded d{index};
    // Unmapped records and no tracker leave BarcodeData as the only section. Rows lacking a tag
    // still take their place in it as -1, so row i of the index is case i.
    EXPECT_EQ(d.sections, 4);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(d.bcForward(i), cases[i].forward) << i;
        EXPECT_EQ(d.bcReverse(i), cases[i].reverse) << i;
        EXPECT_EQ(d.bcQual(i), cases[i].quality) << i;
    }

    // Without a record that has both tags, or with only the "no barcode"
    // pattern, no BarcodeData.
    HxiBuilder none{index, -1, 1};
    // The first three cases lack at least one tag, and case 6 has both but its values come out as
    // the "no barcode" pattern.
    for (const std::size_t i : {0, 1, 2, 6}) {
        BamRecord record = Unmapped();
        if (cases[i].bc) record.Raw().AddTag("bc", Tag{*cases[i].bc});
        if (cases[i].bq) record.Raw().AddTag("bq", Tag{*cases[i].bq});
        none.AddRecord(record, 0);
    }
    none.Close();
    const Decoded withoutBarcodes{index};
    EXPECT_EQ(withoutBarcodes.readCount, 4U);
    // The four reads are counted, yet no row gives a reason to write the section.
    EXPECT_EQ(withoutBarcodes.sections, 0);
}

TEST(HxiBuilder, ARecordThatFailsAddsNothing)
{
    const ScratchDir dir;
    const std::string index = dir / "failed.hxi";
    HxiBuilder builder{index, 3, -1, 1};
    builder.AddRecord(Record("movieA/1/0_10", 0, 5, "10="), 1);
    // Fails while its basic values are read.
    EXPECT_EQ(ErrorText([&] { builder.AddRecord(Record("movieA/2/0_10", 0, 6, "10=", 0, ""), 2); }),
              "[hxbam] BAM record ERROR: tag RG was requested but is missing");
    // Fails at the reference tracker, after every value was read.
    EXPECT_EQ(ErrorText([&] { builder.AddRecord(Record("movieA/3/0_10", 7, 6, "10="), 3); }),
              "map::at");
    // A barcode tag of the wrong shape fails in the record layer.
    BamRecord malformed = Record("movieA/4/0_10", 0, 6, "10=");
    // Three numbers, where the tag must hold two.
    malformed.Raw().AddTag("bc", Tag{std::vector<std::uint16_t>{1, 2, 3}});
    malformed.Raw().AddTag("bq", Tag{std::uint8_t{1}});
    EXPECT_EQ(ErrorText([&] { builder.AddRecord(malformed, 4); }),
              "[hxbam] BAM record ERROR: barcode tag (bc) is malformed: should be a "
              "std::uint16_t array of size==2.");
    // A good record after three failures: it must get row 1, as if the failed ones had not been
    // offered.
    builder.AddRecord(Record("movieA/5/0_10", 1, 7, "10="), 5);
    builder.Close();

    // Two whole rows, every column as long as the read count (Decoded
    // checks the stream's length), the tracker untouched by the failures.
    const Decoded d{index};
    EXPECT_EQ(d.readCount, 2U);
    EXPECT_EQ(d.sections, 1 | 2);
    EXPECT_EQ(d.fileOffset(0), 1);
    EXPECT_EQ(d.fileOffset(1), 5);
    // The second reference starts at row 1, right where the first one ends, so the failed records
    // used up no row numbers.
    EXPECT_EQ(d.References(), (std::vector<HxiReferenceEntry>{
                                  {0, 0, 1}, {1, 1, 2}, {2, None, None}, {-1, None, None}}));
}

// Update takes a reference, a position and a row number, and returns false as soon as the records
// stop being grouped by reference with rising or equal positions. Only a broken order gives false;
// an unknown reference throws.
TEST(HxiReferenceTracker, FollowsCoordinateOrderOnly)
{
    struct Step
    {
        std::int32_t refId;
        std::int32_t position;
    };
    struct Case
    {
        std::string what;
        std::vector<Step> steps;
        // Whether the last step keeps the order; all before it do.
        bool lastInOrder;
    };
    const std::vector<Case> cases = {
        {"equal positions", {{0, 5}, {0, 5}, {0, 6}}, true},
        {"a skipped reference", {{0, 5}, {2, 1}}, true},
        {"unmapped after mapped", {{0, 5}, {-1, -1}, {-1, -1}}, true},
        {"only unmapped", {{-1, -1}, {-1, -1}}, true},
        {"position backwards", {{0, 9}, {0, 3}}, false},
        // Each reference one run: the order of the runs does not matter.
        {"an earlier reference not seen yet", {{1, 5}, {0, 1}}, true},
        {"a reference coming back", {{0, 1}, {1, 1}, {0, 5}}, false},
        {"mapped after unmapped", {{-1, -1}, {0, 1}}, false},
        {"mapped after unmapped, same reference before", {{0, 1}, {-1, -1}, {0, 2}}, false},
    };
    for (const Case& c : cases) {
        HxiReferenceTracker tracker{3};
        // Stops one short of the end, as the last step is the one under test; the earlier ones
        // must all be accepted or the case proves nothing.
        for (std::size_t i = 0; i + 1 < c.steps.size(); ++i)
            ASSERT_TRUE(tracker.Update(c.steps[i].refId, c.steps[i].position,
                                       static_cast<std::uint32_t>(i)))
                << c.what;
        const Step& last = c.steps.back();
        EXPECT_EQ(tracker.Update(last.refId, last.position,
                                 static_cast<std::uint32_t>(c.steps.size() - 1)),
                  c.lastInOrder)
            << c.what;
    }

    HxiReferenceTracker tracker{3};
    for (const auto& [row, refId, position] : std::vector<std::tuple<std::uint32_t, int, int>>{
             {0, 0, 5}, {1, 0, 5}, {2, 2, 1}, {3, 2, 9}, {4, -1, -1}, {5, -1, -1}})
        ASSERT_TRUE(tracker.Update(refId, position, row));
    // Rows 0 and 1 belong to the first reference, 2 and 3 to the third, 4 and 5 are unmapped. The
    // end of each range is the row after its last.
    EXPECT_EQ(tracker.Entries(),
              (std::vector<HxiReferenceEntry>{{0, 0, 2}, {1, None, None}, {2, 2, 4}, {-1, 4, 6}}));

    // An unknown reference changes nothing.
    HxiReferenceTracker unknown{2};
    ASSERT_TRUE(unknown.Update(0, 5, 0));
    EXPECT_EQ(ErrorText([&] { unknown.Update(2, 1, 1); }), "map::at");
    // The tracker holds references 0 and 1 only, so 2 threw above. Accepting row 1 on reference 0
    // shows that the failed call did not close the run that was open.
    EXPECT_TRUE(unknown.Update(0, 5, 1));
    EXPECT_EQ(unknown.Entries(),
              (std::vector<HxiReferenceEntry>{{0, 0, 2}, {1, None, None}, {-1, None, None}}));
}

TEST(HxiBuilder, DropsReferenceDataForRecordsOutOfOrder)
{
    const ScratchDir dir;
    const std::string index = dir / "unsorted.hxi";
    HxiBuilder builder{index, 3, -1, 1};
    builder.AddRecord(Record("movieA/1/0_10", 0, 5, "10="), 0);
    builder.AddRecord(Record("movieA/2/0_10", 1, 5, "10="), 0);
    // Reference 0 comes back after reference 1, so its rows no longer form one range and the
    // tracker's data cannot describe them.
    builder.AddRecord(Record("movieA/3/0_10", 0, 9, "10="), 0);
    builder.Close();
    // The broken order costs only ReferenceData: the builder does not throw, and MappedData is
    // still written.
    EXPECT_EQ(Decoded{index}.sections, 1);

    // Told the records are not sorted, it never tracks.
    HxiBuilder unsorted{index, 3, false, -1, 1};
    // A single mapped record is in order by itself, so the missing section below is due to the
    // false passed above.
    unsorted.AddRecord(Record("movieA/1/0_10", 0, 5, "10="), 0);
    unsorted.Close();
    EXPECT_EQ(Decoded{index}.sections, 1);

    // Only unmapped records: MappedData values kept for every row, but no
    // section.
    HxiBuilder unmapped{index, 3, -1, 1};
    unmapped.AddRecord(Unmapped(), 0);
    unmapped.Close();
    const Decoded d{index};
    EXPECT_EQ(d.sections, 2);
    // The one unmapped row is counted under id -1 although MappedData is absent.
    EXPECT_EQ(d.References().back(), (HxiReferenceEntry{-1, 0, 1}));
}

TEST(HxiBuilder, SpillsEachColumnWhenItsBufferIsFull)
{
    const ScratchDir dir;
    const std::string index = dir / "spill.hxi";
    // The last argument is the buffer size of each column in bytes. 65536 bytes hold 16384 values
    // of a 4-byte column, 8192 file offsets, 32768 barcodes or 65536 single bytes.
    HxiBuilderBase builder{index, -1, 1, 65536};
    builder.TrackReferences(3);
    BamRecord record = Record("movieA/1/0_10", 0, 0, "10=");
    // One record is reused with only its position changed, which keeps the records in coordinate
    // order. The row is widened to 64 bits before it is multiplied.
    const auto add = [&](std::uint32_t row) {
        record.Raw().SetPosition(static_cast<std::int32_t>(row));
        builder.AddRecord(record, std::int64_t{row} * 7);
    };
    for (std::uint32_t row = 0; row < 16383; ++row)
        add(row);
    // Columns in index order: rgId qStart qEnd holeNumber readQual ctxt_flag
    // fileOffset, tId tStart tEnd aStart aEnd revStrand nM nMM mapQV nInsOps
    // nDelOps, bc_forward bc_reverse bc_qual.
    using Counts = std::vector<std::size_t>;
    // One record short of filling the 4-byte columns: only fileOffset has spilled, at its 8192nd
    // value.
    EXPECT_EQ(builder.ChunkCounts(),
              (Counts{0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    add(16383);
    // The 16384th record fills the 4-byte columns for the first time and fileOffset for the
    // second. The spill happens as the buffer fills, not when the next value arrives; the narrower
    // columns are still in memory.
    EXPECT_EQ(builder.ChunkCounts(),
              (Counts{1, 1, 1, 1, 1, 0, 2, 1, 1, 1, 1, 1, 0, 1, 1, 0, 1, 1, 0, 0, 0}));
    EXPECT_EQ(builder.CurrentRow(), 16384U);
    // One more record, so that Close finds a partly filled buffer in every column.
    add(16384);
    builder.Close();
    // Close adds one chunk to each column for what was left in its buffer. The barcode columns
    // have one as well, although these records have no barcodes.
    EXPECT_EQ(builder.ChunkCounts(),
              (Counts{2, 2, 2, 2, 2, 1, 3, 2, 2, 2, 2, 2, 1, 2, 2, 1, 2, 2, 1, 1, 1}));
    EXPECT_FALSE(fs::exists(index + ".build"));

    const Decoded d{index};
    ASSERT_EQ(d.readCount, 16385U);
    // Rows on both sides of each spill: 8191 and 8192 for the file offsets, 16383 and 16384 for
    // the 4-byte columns as well, with the first and the last row.
    for (const std::uint32_t row : {0U, 8191U, 8192U, 16383U, 16384U}) {
        EXPECT_EQ(d.fileOffset(row), std::int64_t{row} * 7) << row;
        EXPECT_EQ(d.tStart(row), row) << row;
        EXPECT_EQ(d.tEnd(row), row + 10) << row;
    }
    EXPECT_EQ(d.References().front(), (HxiReferenceEntry{0, 0, 16385}));
}

TEST(HxiBuilder, ReassemblesColumnsFromManySmallChunks)
{
    // Buffers of 16 bytes: four values of a 4-byte column, two offsets,
    // sixteen flags, so chunks of all columns interleave in the temporary
    // file and every column is read back from many of them.
    const ScratchDir dir;
    const std::string index = dir / "small.hxi";
    HxiBuilderBase builder{index, -1, 1, 16};
    builder.TrackReferences(3);
    // 101 is one more than a multiple of four and of two, and five more than a multiple of eight
    // and of sixteen, so every column ends in a chunk that is not full.
    constexpr std::uint32_t rows = 101;
    for (std::uint32_t row = 0; row < rows; ++row) {
        // The position rises with the row, which keeps ReferenceData in the index; flag 16 puts
        // every other record on the reverse strand.
        BamRecord record = Record("movieA/" + std::to_string(row) + "/0_10", 0,
                                  static_cast<std::int32_t>(row), "10=", row % 2 ? 16 : 0);
        record.Raw().SetMapQuality(static_cast<std::uint8_t>(row));
        record.Raw().AddTag("zm", Tag{static_cast<std::int32_t>(row)});
        record.Raw().AddTag("bc",
                            Tag{std::vector<std::uint16_t>{static_cast<std::uint16_t>(row),
                                                           static_cast<std::uint16_t>(row + 1)}});
        // Rows stop at 100, which fits a signed byte, so the quality is read back unchanged.
        record.Raw().AddTag("bq", Tag{static_cast<std::uint8_t>(row)});
        builder.AddRecord(record, std::int64_t{row} << 16);
    }
    builder.Close();
    const Decoded d{index};
    ASSERT_EQ(d.readCount, rows);
    EXPECT_EQ(d.sections, 1 | 2 | 4);
    // Each value depends on its row, so chunks put together in the wrong order or taken from
    // another column would show.
    for (std::uint32_t row = 0; row < rows; ++row) {
        EXPECT_EQ(d.holeNumber(row), static_cast<std::int32_t>(row));
        EXPECT_EQ(d.fileOffset(row), std::int64_t{row} << 16);
        EXPECT_EQ(d.tStart(row), row);
        EXPECT_EQ(d.revStrand(row), row % 2);
        EXPECT_EQ(d.mapQV(row), row);
        EXPECT_EQ(d.bcForward(row), static_cast<std::int16_t>(row));
        EXPECT_EQ(d.bcReverse(row), static_cast<std::int16_t>(row + 1));
        EXPECT_EQ(d.bcQual(row), static_cast<std::int8_t>(row));
    }
}

TEST(HxiBuilder, ClosesOnceAndOnDestruction)
{
    const ScratchDir dir;
    const std::string closed = dir / "closed.hxi";
    const std::string destroyed = dir / "destroyed.hxi";
    // A stale temporary file is truncated at construction and removed.
    WriteFile(closed + ".build", std::string(100000, 'x'));
    {
        HxiBuilder builder{closed, 3, -1, 1};
        builder.AddRecord(Record("movieA/1/0_10", 0, 5, "10="), 1);
        builder.Close();
        // A second Close after a successful one does nothing and must not throw.
        builder.Close();
        EXPECT_FALSE(fs::exists(closed + ".build"));
        // Records after Close reach no index, even past a spill boundary.
        const BamRecord late = Record("movieA/2/0_10", 0, 6, "10=");
        // 20000 records are more than the 16384 that fill a 4-byte column, so a spill into the
        // removed temporary file would be attempted if the builder still took them.
        for (std::int32_t row = 0; row < 20000; ++row)
            builder.AddRecord(late, 2);
    }
    {
        HxiBuilder builder{destroyed, 3, -1, 1};
        builder.AddRecord(Record("movieA/1/0_10", 0, 5, "10="), 1);
        // Until the builder is closed, the data lives only in the .build file; the index appears
        // at the end, here when the destructor runs.
        EXPECT_TRUE(fs::exists(destroyed + ".build"));
        EXPECT_FALSE(fs::exists(destroyed));
    }
    // Equal bytes show two things at once: the destructor writes the same index as Close, and the
    // 20000 late records left no trace in the other one.
    EXPECT_EQ(ReadFile(destroyed), ReadFile(closed));
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"closed.hxi", "destroyed.hxi"}));
}

TEST(HxiBuilder, WritesNoIndexWhenTheCallerFails)
{
    const ScratchDir dir;
    const std::string index = dir / "abandoned.hxi";
    WriteFile(index, "an index from before");
    try {
        HxiBuilder builder{index, 3, -1, 1};
        builder.AddRecord(Record("movieA/1/0_10", 0, 5, "10="), 1);
        // Thrown while the builder is alive, so its destructor runs during stack unwinding. It
        // must then discard the records instead of writing an index that covers part of a file.
        throw std::runtime_error{"the BAM file could not be read"};
    } catch (const std::runtime_error&) {}
    EXPECT_EQ(ReadFile(index), "an index from before");
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"abandoned.hxi"}));
}

TEST(HxiBuilder, CompressesAtTheFirstDigitOfTheLevelWithAnyThreadCount)
{
    const ScratchDir dir;
    // Builds the same records at a given compression level and thread count and returns the path,
    // so that any difference between two files comes from these two arguments.
    const auto build = [&](const std::string& name, std::int32_t level, std::uint64_t threads) {
        const std::string index = dir / name;
        HxiBuilder builder{index, 3, level, threads};
        // About 200 kB uncompressed: four BGZF blocks.
        for (std::int32_t row = 0; row < 3000; ++row)
            builder.AddRecord(Record("movieA/1/0_10", 0, row, "10="), row);
        builder.Close();
        return index;
    };
    // Level -1 is expected to give the same bytes as htslib's mode w1 below.
    const std::string levelMinus1 = build("l-1.hxi", -1, 1);
    // The same stream written at BGZF level 1 by htslib alone.
    const std::string stream = Uncompressed(levelMinus1);
    const std::string reference = dir / "reference.gz";
    BGZF* out = bgzf_open(reference.c_str(), "w1");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(bgzf_write(out, stream.data(), stream.size()), static_cast<ssize_t>(stream.size()));
    ASSERT_EQ(bgzf_close(out), 0);
    // Compares the compressed files, not just their content, so block boundaries and compression
    // level must agree too.
    EXPECT_EQ(ReadFile(levelMinus1), ReadFile(reference));

    // The thread count may change the speed but not a single byte of the file; the file being
    // compared with was built with 1.
    for (const std::uint64_t threads : {0, 2, 4})
        EXPECT_EQ(ReadFile(build("t" + std::to_string(threads) + ".hxi", -1, threads)),
                  ReadFile(levelMinus1))
            << threads;
    const std::string level6 = build("l6.hxi", 6, 1);
    EXPECT_EQ(Uncompressed(level6), stream);
    // The same stream in different bytes, which shows that the level does reach the compressor.
    EXPECT_NE(ReadFile(level6), ReadFile(levelMinus1));
}

TEST(HxiBuilder, RefusesATemporaryFileItCannotOpen)
{
    const ScratchDir dir;
    // The folder is never made, so opening the temporary file fails in the constructor, before any
    // record is added.
    const std::string index = dir / "missing/x.hxi";
    EXPECT_EQ(ErrorText<HxiBuilderException>([&] {
                  HxiBuilder{index, -1, 1};
              }),
              "[hxbam] HXI index builder ERROR: could not open temp file:\n  file: " + index +
                  ".build\n  reason: No such file or directory");
}

TEST(HxiBuilder, RefusesAnIndexItCannotOpen)
{
    // The folder moves away between the records and the index: the spills
    // are written, the index's file cannot be made.
    const ScratchDir dir;
    fs::create_directory(dir / "gone");
    const std::string index = dir / "gone/x.hxi";
    HxiBuilder builder{index, -1, 1};
    builder.AddRecord(Record("movieA/1/0_10", 0, 5, "10="), 1);
    // Renaming the folder does not disturb the temporary file, which is already open, but the
    // index's path now leads nowhere.
    fs::rename(dir / "gone", dir / "moved");
    EXPECT_EQ(ErrorText([&] { builder.Close(); }),
              "[hxbam] HXI index builder ERROR: could not open file for writing:\n  file: " +
                  index + '\n');
    // The .build file moved along with the folder and is still there under its new path; nothing
    // else was created.
    EXPECT_EQ(std::distance(fs::directory_iterator{dir / "moved"}, fs::directory_iterator{}), 1);
    EXPECT_TRUE(fs::exists(dir / "moved/x.hxi.build"));
}

TEST(HxiBuilder, FailsOnAFullDiskAndLeavesNothing)
{
    const ScratchDir dir;
    // The index on a device that takes nothing: the failure surfaces when
    // the blocks are flushed, at the latest when the file is closed.
    const std::string full = dir / "full.hxi";
    // Writes to /dev/full fail with "No space left on device", so the test needs no disk that is
    // really full.
    fs::create_symlink("/dev/full", full);
    {
        HxiBuilder builder{full, 3, -1, 1};
        builder.AddRecord(Record("movieA/1/0_10", 0, 5, "10="), 1);
        const std::string message = ErrorText([&] { builder.Close(); });
        // A search from the end limited to position 0 is a test for a prefix. The rest of the
        // message is left open, as either the flush or the close may report the failure.
        EXPECT_EQ(message.rfind("[hxbam] HXI index builder ERROR: could not ", 0), 0U) << message;
        EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
        // The failure sticks: a later call is refused with its own message and does not try to
        // write again.
        EXPECT_EQ(ErrorText([&] { builder.Close(); }),
                  "[hxbam] HXI index builder ERROR: cannot go on after an earlier failure:\n"
                  "  file: " +
                      full);
    }
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"full.hxi"}));
    // The link itself must survive; neither the failed write nor the cleanup may remove or replace
    // it.
    EXPECT_TRUE(fs::is_symlink(full));

    // The temporary file may grow to 100 kB only: the spills at 16384
    // records cross it.
    const std::string limited = dir / "limited.hxi";
    {
        HxiBuilder builder{limited, 3, -1, 1};
        // Declared after the builder, so the limit is lifted before the builder is destroyed.
        const FileSizeLimit limit{100000};
        BamRecord record = Record("movieA/1/0_10", 0, 0, "10=");
        std::string message = "no error";
        // Ends at the first error. The file offsets spill 65536 bytes at the 8192nd record, which
        // fits the limit; any second chunk of that size would need 131072 bytes, so the 16384th
        // record fails.
        for (std::int32_t row = 0; row < 20000 && message == "no error"; ++row) {
            record.Raw().SetPosition(row);
            message = ErrorText([&] { builder.AddRecord(record, row); });
        }
        EXPECT_EQ(message,
                  "[hxbam] HXI index builder ERROR: could not write to temp file:\n"
                  "  file: " +
                      limited + ".build\n  reason: File too large");
        EXPECT_EQ(ErrorText([&] { builder.AddRecord(record, 0); }),
                  "[hxbam] HXI index builder ERROR: cannot go on after an earlier failure:\n"
                  "  file: " +
                      limited);
    }
    // Neither limited.hxi nor its .build file is left; the link from the first half is the only
    // entry.
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"full.hxi"}));
}

TEST(HxiBuilder, KeepsTheIndexFromBeforeWhenWritingItFails)
{
    // With every section present and level 0 (stored, not compressed) the
    // index is a little larger than the temporary file that holds the same
    // 72 bytes a row: a limit between the two lets the spills through and
    // stops the index.
    const ScratchDir dir;
    const std::string index = dir / "kept.hxi";
    WriteFile(index, "an index from before");
    constexpr std::int32_t rows = 5000;
    {
        HxiBuilder builder{index, 3, 0, 1};
        BamRecord record = Record("movieA/1/0_10", 0, 0, "10=");
        // Both barcode tags are needed for BarcodeData, which brings a row to 29 + 38 + 5 = 72
        // bytes.
        record.Raw().AddTag("bc", Tag{std::vector<std::uint16_t>{1, 2}});
        record.Raw().AddTag("bq", Tag{std::uint8_t{30}});
        for (std::int32_t row = 0; row < rows; ++row) {
            record.Raw().SetPosition(row);
            builder.AddRecord(record, row);
        }
        // 360020 bytes: the temporary file needs 360000, while the index also has a 32-byte
        // header, 52 bytes of ReferenceData and the BGZF framing. With 5000 records no column
        // buffer has filled yet, so all the spills come in Close, under this limit.
        const FileSizeLimit limit{72 * rows + 20};
        const std::string message = ErrorText([&] { builder.Close(); });
        EXPECT_EQ(message.rfind("[hxbam] HXI index builder ERROR: could not ", 0), 0U) << message;
        EXPECT_NE(message.find("File too large"), std::string::npos) << message;
    }
    // The old index is still whole, so the failed one was not written over it in place.
    EXPECT_EQ(ReadFile(index), "an index from before");
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"kept.hxi"}));
}

TEST(HxiBuilder, AFailedCloseLeavesNothingWithAnyThreadCount)
{
    // Every block reaches the file; then the descriptor's close(2) fails,
    // after htslib would have freed the file and the threads of its handle.
    const ScratchDir dir;
    const std::string index = dir / "closing.hxi";
    WriteFile(index, "an index from before");
    // Covers closing with and without worker threads. The old index is written once before the
    // loop, so each round also checks that the round before left it alone.
    for (const std::uint64_t threads : {0, 1, 4}) {
        // The descriptor's path as the kernel gives it.
        const FailingClose failing{fs::canonical(dir.Path()).string() + "/closing.hxi.tmp."};
        {
            HxiBuilder builder{index, 3, -1, threads};
            // About 200 kB uncompressed: several BGZF blocks.
            for (std::int32_t row = 0; row < 3000; ++row)
                builder.AddRecord(Record("movieA/1/0_10", 0, row, "10="), row);
            const std::string message = ErrorText([&] { builder.Close(); });
            EXPECT_EQ(message, "[hxbam] HXI index builder ERROR: could not write file:\n  file: " +
                                   index + "\n  reason: Input/output error")
                << threads;
            EXPECT_EQ(ErrorText([&] { builder.Close(); }),
                      "[hxbam] HXI index builder ERROR: cannot go on after an earlier failure:\n"
                      "  file: " +
                          index);
        }
        // Exactly one: the prefix ends in .tmp. and so leaves out the .build file, and the
        // descriptor that failed is not closed a second time.
        EXPECT_EQ(failing.Failures(), 1) << threads;
        EXPECT_EQ(ReadFile(index), "an index from before") << threads;
        EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"closing.hxi"})) << threads;
    }

    // The same build with closes that succeed.
    HxiBuilder builder{index, 3, -1, 4};
    for (std::int32_t row = 0; row < 3000; ++row)
        builder.AddRecord(Record("movieA/1/0_10", 0, row, "10="), row);
    // No FailingClose is alive any more, so this build goes through and replaces the old index,
    // which shows that the failures above came from close alone.
    builder.Close();
    EXPECT_EQ(Decoded{index}.readCount, 3000U);
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"closing.hxi"}));
}
