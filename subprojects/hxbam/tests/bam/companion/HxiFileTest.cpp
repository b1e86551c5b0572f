/*
 * Tests loading, checking and saving of the columnar HXI index kept beside a BAM file. Streams are
 * built by hand byte for byte, BGZF-compressed into a scratch folder and loaded, or random columns
 * are saved, unpacked with gzip and compared with an independently built stream. Damaged input
 * goes the same way, and the exact error text is compared. Several tests also count the files in
 * the folder, so a test that leaves extra files there changes their result. The numbers expected
 * after a load repeat those of the hand-built stream, so the two must be changed together.
 */
#include "BgzfFile.h"
#include "Commands.h"
#include "ErrorText.h"
#include "FileSizeLimit.h"
#include "FileText.h"
#include "HxiTesting.h"
#include "QuietHtslib.h"
#include "ScratchDir.h"

#include <hxbam/bam/companion/HxiRawData.h>
#include <hxcopper/publication/Publication.h>

#include <gtest/gtest.h>
#include <htslib/bgzf.h>
#include <nlohmann/json.hpp>

#include <bit>
#include <filesystem>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Helvix::BAM;
using namespace Helvix::Testing;
namespace fs = std::filesystem;

namespace {

// Load and save errors share this prefix, so the tests spell out only what follows it.
const std::string HxiPrefix{"[hxbam] HXI index I/O ERROR: "};

// Three rows of every section, two references and the unmapped entry: each
// column holds values no other column holds, so a column read from the
// wrong place shows.
HxiStream FullStream(std::uint32_t version = HxiCurrentVersion)
{
    // The calls below append in file order, so their order is the layout itself. Swapping two of
    // them gives a different format, not a different spelling of the same one.
    HxiStream s;
    // 7 sets all three section bits, and 3 is the row count that each column below must match.
    s.Header(version, 7, 3);
    s.Column<std::int32_t>({10, 11, -12})
        .Column<std::int32_t>({20, 21, 22})
        .Column<std::int32_t>({30, 31, 32})
        .Column<std::int32_t>({40, 41, 42})
        .Column<float>({0.5f, 0.99f, 0.0f})
        .Column<std::uint8_t>({1, 2, 3})
        .Column<std::int64_t>(
            {(std::int64_t{7} << 16) | 5, (std::int64_t{7} << 16) | 90, std::int64_t{1} << 40});
    // The third row is the unmapped one: tId -1, and 0xFFFFFFFF in the four position columns,
    // which is the same 32 bits as -1 read unsigned.
    s.Column<std::int32_t>({0, 1, -1})
        .Column<std::uint32_t>({100, 200, 0xFFFFFFFF})
        .Column<std::uint32_t>({150, 260, 0xFFFFFFFF})
        .Column<std::uint32_t>({2, 3, 0xFFFFFFFF})
        .Column<std::uint32_t>({52, 63, 0xFFFFFFFF})
        .Column<std::uint8_t>({0, 1, 0})
        .Column<std::uint32_t>({45, 55, 0})
        .Column<std::uint32_t>({1, 2, 0})
        .Column<std::uint8_t>({60, 20, 255});
    // These two columns add 8 bytes per row, so MappedData takes 38 bytes a row with them and 30
    // without. For three rows, whatever follows starts 24 bytes earlier in an older stream.
    if (HxiHasIndelOps(version))
        s.Column<std::uint32_t>({4, 5, 0}).Column<std::uint32_t>({6, 7, 0});
    // The entry count comes first, then 12 bytes per entry: refId, first row, and the row after
    // the last. Row 1 has tId 1, so its entry is 1, 1, 2; the unmapped row 2 is covered by -1, 2,
    // 3.
    s.Value<std::uint32_t>(3);
    s.Value<std::int32_t>(0).Value<std::uint32_t>(0).Value<std::uint32_t>(1);
    s.Value<std::int32_t>(1).Value<std::uint32_t>(1).Value<std::uint32_t>(2);
    s.Value<std::int32_t>(-1).Value<std::uint32_t>(2).Value<std::uint32_t>(3);
    // The -1 and -128 values show whether the barcode columns are read back as signed.
    s.Column<std::int16_t>({1, -1, 3})
        .Column<std::int16_t>({4, -1, 6})
        .Column<std::int8_t>({7, -1, -128});
    return s;
}

// Compresses the bytes as they are, with no check that they form a valid stream, which is what
// lets the tests store cut and foreign content. A name used before is written over.
std::string WriteIndex(const ScratchDir& dir, const std::string& name, const std::string& bytes)
{
    const std::string path = dir / name;
    WriteBgzf(path, bytes);
    return path;
}

// Unpacks with gzip instead of the library under test; this works because BGZF is a series of gzip
// members. Comparing unpacked bytes keeps the tests independent of how well the compressor packed
// them. The path goes into the shell between single quotes, so it must not hold one itself.
std::string UncompressedHxi(const std::string& path)
{
    return RunCommand("gzip -dc '" + path + "'");
}

// Fits only a stream of the current version with all sections, since it requires the indel
// columns. It is also used after failed loads, to show that the target still holds its earlier
// content.
void ExpectFullContent(const HxiRawData& data)
{
    EXPECT_EQ(data.Version(), HxiCurrentVersion);
    EXPECT_EQ(data.Sections(), 7);
    EXPECT_EQ(data.ReadCount(), 3u);
    const auto& b = data.BasicData();
    EXPECT_EQ(b.rgId, (std::vector<std::int32_t>{10, 11, -12}));
    EXPECT_EQ(b.qStart, (std::vector<std::int32_t>{20, 21, 22}));
    EXPECT_EQ(b.qEnd, (std::vector<std::int32_t>{30, 31, 32}));
    EXPECT_EQ(b.holeNumber, (std::vector<std::int32_t>{40, 41, 42}));
    EXPECT_EQ(b.readQual, (std::vector<float>{0.5f, 0.99f, 0.0f}));
    EXPECT_EQ(b.ctxt_flag, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(b.fileOffset,
              (std::vector<std::int64_t>{(std::int64_t{7} << 16) | 5, (std::int64_t{7} << 16) | 90,
                                         std::int64_t{1} << 40}));
    // fileNumber has no column in the stream, so a load leaves it empty.
    EXPECT_TRUE(b.fileNumber.empty());
    const auto& m = data.MappedData();
    EXPECT_TRUE(m.hasIndelOps);
    EXPECT_EQ(m.tId, (std::vector<std::int32_t>{0, 1, -1}));
    EXPECT_EQ(m.tStart, (std::vector<std::uint32_t>{100, 200, 0xFFFFFFFF}));
    EXPECT_EQ(m.tEnd, (std::vector<std::uint32_t>{150, 260, 0xFFFFFFFF}));
    EXPECT_EQ(m.aStart, (std::vector<std::uint32_t>{2, 3, 0xFFFFFFFF}));
    EXPECT_EQ(m.aEnd, (std::vector<std::uint32_t>{52, 63, 0xFFFFFFFF}));
    EXPECT_EQ(m.revStrand, (std::vector<std::uint8_t>{0, 1, 0}));
    EXPECT_EQ(m.nM, (std::vector<std::uint32_t>{45, 55, 0}));
    EXPECT_EQ(m.nMM, (std::vector<std::uint32_t>{1, 2, 0}));
    EXPECT_EQ(m.mapQV, (std::vector<std::uint8_t>{60, 20, 255}));
    EXPECT_EQ(m.nInsOps, (std::vector<std::uint32_t>{4, 5, 0}));
    EXPECT_EQ(m.nDelOps, (std::vector<std::uint32_t>{6, 7, 0}));
    EXPECT_EQ(data.ReferenceData().entries,
              (std::vector<HxiReferenceEntry>{{0, 0, 1}, {1, 1, 2}, {-1, 2, 3}}));
    const auto& c = data.BarcodeData();
    EXPECT_EQ(c.bc_forward, (std::vector<std::int16_t>{1, -1, 3}));
    EXPECT_EQ(c.bc_reverse, (std::vector<std::int16_t>{4, -1, 6}));
    EXPECT_EQ(c.bc_qual, (std::vector<std::int8_t>{7, -1, -128}));
}

// An index of random values in every column, n rows.
HxiRawData RandomIndex(std::uint32_t n, std::uint32_t seed, std::uint16_t sections = 7)
{
    // A fixed seed repeats the same index on each run of a build, so a failure can be reproduced.
    // n must not be 0, because the reference rows below are taken modulo n.
    std::mt19937 random{seed};
    HxiRawData data;
    // The version is not set here: the tests rely on a new object having the current version and
    // expecting indel columns. All columns are filled whatever the sections say, so saving has to
    // leave out those of absent sections.
    data.SetReadCount(n).SetSections(sections);
    auto& b = data.BasicData();
    auto& m = data.MappedData();
    auto& c = data.BarcodeData();
    for (std::uint32_t i = 0; i < n; ++i) {
        b.rgId.push_back(static_cast<std::int32_t>(random()));
        b.qStart.push_back(static_cast<std::int32_t>(random() % 1000));
        b.qEnd.push_back(static_cast<std::int32_t>(1000 + random() % 1000));
        b.holeNumber.push_back(static_cast<std::int32_t>(i));
        b.readQual.push_back(static_cast<float>(random() % 1000) / 1000.0f);
        b.ctxt_flag.push_back(static_cast<std::uint8_t>(random()));
        // Built like a BAM virtual offset: the block position above bit 16, the position within
        // the block in the low 16 bits. With i in the upper part the offsets rise from row to row.
        b.fileOffset.push_back(
            static_cast<std::int64_t>((std::uint64_t{i} << 16) | (random() & 0xFFFF)));
        // Gives -1 to 3, matching the four references and the unmapped entry added after the loop.
        m.tId.push_back(static_cast<std::int32_t>(random() % 5) - 1);
        m.tStart.push_back(random());
        m.tEnd.push_back(random());
        m.aStart.push_back(random());
        m.aEnd.push_back(random());
        m.revStrand.push_back(static_cast<std::uint8_t>(random() % 2));
        m.nM.push_back(random() % 5000);
        m.nMM.push_back(random() % 50);
        m.mapQV.push_back(static_cast<std::uint8_t>(random()));
        m.nInsOps.push_back(random() % 20);
        m.nDelOps.push_back(random() % 20);
        c.bc_forward.push_back(static_cast<std::int16_t>(random() % 100) - 1);
        c.bc_reverse.push_back(static_cast<std::int16_t>(random() % 100) - 1);
        c.bc_qual.push_back(static_cast<std::int8_t>(random()));
    }
    // The two row numbers are drawn independently, so an entry may begin after it ends, and the
    // ranges do not agree with tId. That is enough for tests that compare stored values, but not
    // for looking up rows by reference.
    for (std::int32_t r = 0; r < 4; ++r)
        data.ReferenceData().entries.emplace_back(r, random() % n, random() % n);
    data.ReferenceData().entries.emplace_back(-1);
    return data;
}

// GoogleTest builds a new fixture for each test, so each starts with its own folder and the file
// counts do not depend on which tests ran before.
class HxiFile : public testing::Test
{
protected:
    ScratchDir dir_;

private:
    // htslib would log every damaged block it refuses.
    QuietHtslib quiet_;
};

}  // namespace

TEST_F(HxiFile, LoadsEverySectionFromHandBuiltBytes)
{
    const std::string path = WriteIndex(dir_, "x.hxi", FullStream().Bytes());
    // The constructor loads the file and remembers its path; LoadHxiFile below fills an object
    // that exists already. Both must give the same content.
    const HxiRawData data{path};
    EXPECT_EQ(data.Filename(), path);
    ExpectFullContent(data);

    HxiRawData other;
    EXPECT_EQ(LoadHxiFile(path, other), 0);
    ExpectFullContent(other);
}

TEST_F(HxiFile, BasicDataAloneOfThreeRows)
{
    HxiStream s;
    s.Header(HxiCurrentVersion, 0, 3);
    s.Column<std::int32_t>({1, 2, 3}).Column<std::int32_t>({0, 0, 0});
    s.Column<std::int32_t>({5, 6, 7}).Column<std::int32_t>({8, 9, 10});
    s.Column<float>({0.25f, 0.5f, 0.75f}).Column<std::uint8_t>({0, 3, 0});
    s.Column<std::int64_t>({100, 200, 300});
    // 32 bytes of header and 3 rows of 29 bytes: 32 + 87 = 119. This checks the hand-built stream
    // before the loader sees it.
    ASSERT_EQ(s.Bytes().size(), 119u);
    const HxiRawData data{WriteIndex(dir_, "b.hxi", s.Bytes())};
    EXPECT_EQ(data.Sections(), 0);
    EXPECT_EQ(data.BasicData().qEnd, (std::vector<std::int32_t>{5, 6, 7}));
    EXPECT_EQ(data.BasicData().fileOffset, (std::vector<std::int64_t>{100, 200, 300}));
    EXPECT_TRUE(data.MappedData().tId.empty());
    EXPECT_TRUE(data.BarcodeData().bc_qual.empty());
    EXPECT_TRUE(data.ReferenceData().entries.empty());
}

TEST_F(HxiFile, OlderVersionHasNoIndelColumns)
{
    // Any version for which HxiHasIndelOps is false would do; FullStream then leaves the two
    // columns out by the same function.
    const HxiRawData data{WriteIndex(dir_, "old.hxi", FullStream(0x00030100).Bytes())};
    EXPECT_EQ(data.Version(), 0x00030100u);
    EXPECT_FALSE(data.MappedData().hasIndelOps);
    EXPECT_TRUE(data.MappedData().nInsOps.empty());
    EXPECT_EQ(data.MappedData().mapQV, (std::vector<std::uint8_t>{60, 20, 255}));
    // The sections after MappedData are found 30 bytes per row on.
    EXPECT_EQ(data.ReferenceData().entries.size(), 3u);
    EXPECT_EQ(data.BarcodeData().bc_qual, (std::vector<std::int8_t>{7, -1, -128}));

    // Saved again, it is the same stream.
    const std::string saved = dir_ / "again.hxi";
    // The version must survive loading and saving: were it raised to the current one, the saved
    // stream would need indel columns that the data does not have.
    SaveHxiFile(data, saved);
    EXPECT_EQ(UncompressedHxi(saved), FullStream(0x00030100).Bytes());
}

TEST_F(HxiFile, ZeroRowsReadsNothingAfterTheHeader)
{
    HxiStream s;
    // The header announces all three sections but no rows. The 16 bytes that follow, a count of
    // one and one entry, must be ignored and not loaded as a reference.
    s.Header(HxiCurrentVersion, 7, 0);
    s.Value<std::uint32_t>(1)
        .Value<std::int32_t>(-1)
        .Value<std::uint32_t>(0xFFFFFFFF)
        .Value<std::uint32_t>(0xFFFFFFFF);
    const HxiRawData data{WriteIndex(dir_, "empty.hxi", s.Bytes())};
    EXPECT_EQ(data.Sections(), 7);
    EXPECT_EQ(data.ReadCount(), 0u);
    EXPECT_TRUE(data.BasicData().rgId.empty());
    EXPECT_TRUE(data.ReferenceData().entries.empty());

    // Saving writes the header alone.
    const std::string saved = dir_ / "saved.hxi";
    SaveHxiFile(data, saved);
    // The first 32 bytes include the section bits, so these are saved as 7 although no section
    // follows.
    EXPECT_EQ(UncompressedHxi(saved), s.Bytes().substr(0, 32));
}

TEST_F(HxiFile, ExtensionInAnyCaseAndNothingElse)
{
    const std::string bytes = FullStream().Bytes();
    for (const char* name : {"a.hxi", "b.HXI", "c.Hxi", "d.bam.hxi"})
        EXPECT_EQ(HxiRawData{WriteIndex(dir_, name, bytes)}.ReadCount(), 3u) << name;
    // The content is a valid index each time, so the name alone causes the refusal. The last name
    // ends in a space, and the third has no dot.
    for (const char* name : {"e.hxi.gz", "f.hx", "hxi", "g.hxi "}) {
        const std::string path = WriteIndex(dir_, name, bytes);
        // The braces matter: HxiRawData(path); with parentheses would declare a new empty variable
        // called path, and nothing would be loaded.
        EXPECT_EQ(ErrorText([&] { HxiRawData{path}; }),
                  HxiPrefix + "unsupported file extension:\n  file: " + path);
    }
    // The error speaks of the extension and not of a missing file, so the name is checked before
    // the file is opened.
    EXPECT_EQ(ErrorText([] { HxiRawData{"hxi"}; }),
              HxiPrefix + "unsupported file extension:\n  file: hxi");
}

TEST_F(HxiFile, MissingFileAndForeignFormats)
{
    // The extension is right, so this gets past the name check and fails on opening, with the
    // system's reason in the message.
    const std::string missing = dir_ / "missing.hxi";
    EXPECT_EQ(ErrorText([&] { HxiRawData{missing}; }),
              HxiPrefix + "could not open file for reading:\n  file: " + missing +
                  "\n  reason: No such file or directory");

    const std::string unknown = HxiPrefix + "expected HXI file, found unknown format instead";
    // In turn: nothing at all, fewer bytes than the four of the magic, a full-length header whose
    // fourth byte is wrong, the magic of a BAM file, and the right letters in lower case.
    for (const std::string& bytes :
         {std::string{}, std::string{"HX"}, std::string{"HXI\x02", 4} + std::string(28, '\0'),
          std::string{"BAM\x01"} + std::string(40, '\0'), std::string{"hxi\x01", 4}}) {
        const std::string path = WriteIndex(dir_, "foreign.hxi", bytes);
        EXPECT_EQ(ErrorText([&] { HxiRawData{path}; }), unknown) << bytes.size();
        // Plain (uncompressed) bytes are refused by their content alike.
        dir_.Write("plain.hxi", bytes);
        EXPECT_EQ(ErrorText([&] { HxiRawData{dir_ / "plain.hxi"}; }), unknown);
    }
}

TEST_F(HxiFile, EveryTruncationIsRefusedWithWhatIsMissing)
{
    const std::string whole = FullStream().Bytes();
    // Offsets of the full stream: header 32, BasicData 3 x 29 = 87 (qStart
    // at 44), MappedData 3 x 38 = 114 from 119, ReferenceData 4 + 36 from
    // 233, BarcodeData 15 from 273; 288 in all.
    ASSERT_EQ(whole.size(), 288u);
    struct Case
    {
        // How many bytes of the uncompressed stream are kept; the cut is made before compression,
        // so the BGZF file itself is intact.
        std::size_t length;
        std::string message;
    };
    // Only whole values count as found. Cut at 49, qStart has 5 bytes from offset 44, which is one
    // 4-byte value and a rest. Cut at 272, the entries have 35 bytes from offset 237, which is two
    // entries of 12 and a rest.
    const std::vector<Case> cases{
        {0, "expected HXI file, found unknown format instead"},
        {3, "expected HXI file, found unknown format instead"},
        {4, "truncated file, the header ends after 4 of 32 bytes"},
        {13, "truncated file, the header ends after 13 of 32 bytes"},
        {31, "truncated file, the header ends after 31 of 32 bytes"},
        {32, "truncated file, expected 3 records in BasicData.rgId field, but found 0 instead"},
        {49, "truncated file, expected 3 records in BasicData.qStart field, but found 1 instead"},
        {118,
         "truncated file, expected 3 records in BasicData.fileOffset field, but found 2 instead"},
        {119, "truncated file, expected 3 records in MappedData.tId field, but found 0 instead"},
        {230,
         "truncated file, expected 3 records in MappedData.nDelOps field, but found 2 instead"},
        {233, "truncated file, the ReferenceData entry count is incomplete"},
        {236, "truncated file, the ReferenceData entry count is incomplete"},
        {237, "truncated file, expected 3 entries in ReferenceData, but found 0 instead"},
        {272, "truncated file, expected 3 entries in ReferenceData, but found 2 instead"},
        {273,
         "truncated file, expected 3 records in BarcodeData.bc_forward field, but found 0 instead"},
        {287,
         "truncated file, expected 3 records in BarcodeData.bc_qual field, but found 2 instead"},
    };
    // Loaded once and then used as the target of each failing load, so a loader that fills its
    // target as it reads would be caught at the end.
    HxiRawData kept{WriteIndex(dir_, "good.hxi", whole)};
    for (const auto& c : cases) {
        const std::string path = WriteIndex(dir_, "cut.hxi", whole.substr(0, c.length));
        // The unknown format message is the one without a file path, so the suffix is added only
        // for the others.
        const bool beforeHeader = c.message.starts_with("expected HXI");
        EXPECT_EQ(ErrorText([&] { LoadHxiFile(path, kept); }),
                  HxiPrefix + c.message + (beforeHeader ? "" : ":\n  file: " + path))
            << c.length;
    }
    // Every other cut is refused too, and a refused load leaves the data
    // it was loading into as it was.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        const std::string path = WriteIndex(dir_, "cut.hxi", whole.substr(0, length));
        EXPECT_THROW(LoadHxiFile(path, kept), std::runtime_error) << length;
    }
    ExpectFullContent(kept);
    // The path belongs to the kept state too: it must still name the good file after the failed
    // loads.
    EXPECT_EQ(kept.Filename(), dir_ / "good.hxi");
}

TEST_F(HxiFile, HugeCountsFailAtTheFirstShortReadWithoutReservingThem)
{
    // A read count of 2^32 - 1 would be 125 GB of columns; the file holds
    // two rows' worth of rgId.
    HxiStream s;
    s.Header(HxiCurrentVersion, 7, 0xFFFFFFFF);
    // Eight bytes are two whole rgId values, the number the message must report. To get that far
    // the loader has to read in pieces and not demand the announced size up front.
    s.Column<std::int32_t>({1, 2});
    const std::string path = WriteIndex(dir_, "huge.hxi", s.Bytes());
    EXPECT_EQ(ErrorText([&] { HxiRawData{path}; }),
              HxiPrefix +
                  "truncated file, expected 4294967295 records in BasicData.rgId field, but found "
                  "2 instead:\n  file: " +
                  path);

    // The same for a reference count.
    HxiStream r;
    // Section bits of 2 select ReferenceData alone, so it follows directly after the single
    // 29-byte row: four integers, a float, a byte and a 64-bit offset.
    r.Header(HxiCurrentVersion, 2, 1);
    r.Column<std::int32_t>({1, 2, 3, 4}).Column<float>({0.5f}).Column<std::uint8_t>({0});
    r.Column<std::int64_t>({9});
    // After the count come only 8 of the 12 bytes of an entry, so no entry is complete and 0 are
    // found.
    r.Value<std::uint32_t>(0xFFFFFFFF).Value<std::int32_t>(0).Value<std::uint32_t>(0);
    const std::string refs = WriteIndex(dir_, "refs.hxi", r.Bytes());
    EXPECT_EQ(ErrorText([&] { HxiRawData{refs}; }),
              HxiPrefix +
                  "truncated file, expected 4294967295 entries in ReferenceData, but found 0 "
                  "instead:\n  file: " +
                  refs);
}

TEST_F(HxiFile, DamagedBlockIsRefused)
{
    const std::string path = WriteIndex(dir_, "x.hxi", FullStream().Bytes());
    std::string bytes = ReadFile(path);
    // Inside the deflate data of the first block (its header is 18 bytes).
    for (std::size_t at : {std::size_t{20}, std::size_t{40}, bytes.size() - 40}) {
        std::string damaged = bytes;
        // XOR with a value other than 0 is certain to change the byte, so each round really stores
        // a damaged file.
        damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
        dir_.Write("damaged.hxi", damaged);
        const std::string text = ErrorText([&] { HxiRawData{dir_ / "damaged.hxi"}; });
        EXPECT_TRUE(text.starts_with(HxiPrefix)) << text;
        EXPECT_NE(text.find("damaged.hxi"), std::string::npos) << text;
    }
}

TEST_F(HxiFile, SavedBytesAreTheLayoutAndLoadBackTheSame)
{
    // All eight combinations of the three section bits; the value also serves as the seed, so each
    // round has different data.
    for (const std::uint16_t sections : {0, 1, 2, 3, 4, 5, 6, 7}) {
        SCOPED_TRACE(sections);
        const HxiRawData data = RandomIndex(50, sections, sections);
        const std::string path = dir_ / "r.hxi";
        EXPECT_EQ(SaveHxiFile(data, path), 0);
        const std::string stream = UncompressedHxi(path);
        // ExpectedStream lays out the bytes without the saver, so an error made alike in saving
        // and loading would still show here.
        EXPECT_EQ(stream, ExpectedStream(data));
        EXPECT_EQ(stream.size(), HxiStreamSize({data.Version(), sections, 50},
                                               data.ReferenceData().entries.size()));

        // Load and save again: the same bytes.
        const HxiRawData back{path};
        const std::string again = dir_ / "again.hxi";
        SaveHxiFile(back, again);
        EXPECT_EQ(UncompressedHxi(again), stream);
    }
}

TEST_F(HxiFile, DecoderReadsWhatWeSave)
{
    const std::string python = Python();
    // Without an interpreter the test counts as skipped, not as passed or failed.
    if (python.empty()) GTEST_SKIP() << "python3 not found";
    const HxiRawData data = RandomIndex(70, 5);
    const std::string path = dir_ / "d.hxi";
    SaveHxiFile(data, path);
    const auto json =
        nlohmann::json::parse(RunCommand(python + " '" + HxiDecoderScript() + "' '" + path + "'"));
    EXPECT_EQ(json["version"], HxiCurrentVersion);
    EXPECT_EQ(json["sections"], 7);
    EXPECT_EQ(json["readCount"], 70);
    // The reserved bytes fill the header up: 4 magic, 4 version, 2 sections, 4 read count and 18
    // reserved make 32.
    EXPECT_EQ(json["reserved"], std::vector<int>(18, 0));
    const auto& b = data.BasicData();
    EXPECT_EQ(json["BasicData"]["rgId"].get<std::vector<std::int32_t>>(), b.rgId);
    EXPECT_EQ(json["BasicData"]["qEnd"].get<std::vector<std::int32_t>>(), b.qEnd);
    std::vector<std::uint32_t> bits;
    // Floats are compared by their bits, so no rounding through decimal text in the JSON can hide
    // or cause a difference.
    for (float q : b.readQual)
        bits.push_back(std::bit_cast<std::uint32_t>(q));
    EXPECT_EQ(json["BasicData"]["readQualBits"].get<std::vector<std::uint32_t>>(), bits);
    EXPECT_EQ(json["BasicData"]["ctxt_flag"].get<std::vector<std::uint8_t>>(), b.ctxt_flag);
    EXPECT_EQ(json["BasicData"]["fileOffset"].get<std::vector<std::int64_t>>(), b.fileOffset);
    const auto& m = data.MappedData();
    EXPECT_EQ(json["MappedData"]["tId"].get<std::vector<std::int32_t>>(), m.tId);
    EXPECT_EQ(json["MappedData"]["aEnd"].get<std::vector<std::uint32_t>>(), m.aEnd);
    EXPECT_EQ(json["MappedData"]["mapQV"].get<std::vector<std::uint8_t>>(), m.mapQV);
    EXPECT_EQ(json["MappedData"]["nDelOps"].get<std::vector<std::uint32_t>>(), m.nDelOps);
    // 64-bit values hold both the signed refId, such as -1, and the unsigned row numbers without
    // wrapping.
    std::vector<std::vector<std::int64_t>> entries;
    for (const auto& e : data.ReferenceData().entries)
        entries.push_back({e.refId, e.rowBegin, e.rowEnd});
    EXPECT_EQ(json["ReferenceData"].get<std::vector<std::vector<std::int64_t>>>(), entries);
    EXPECT_EQ(json["BarcodeData"]["bc_reverse"].get<std::vector<std::int16_t>>(),
              data.BarcodeData().bc_reverse);
    EXPECT_EQ(json["BarcodeData"]["bc_qual"].get<std::vector<std::int8_t>>(),
              data.BarcodeData().bc_qual);

    // And the decoder agrees with the hand-built stream, which the loader
    // read above.
    const std::string hand = WriteIndex(dir_, "hand.hxi", FullStream().Bytes());
    const auto decoded =
        nlohmann::json::parse(RunCommand(python + " '" + HxiDecoderScript() + "' '" + hand + "'"));
    EXPECT_EQ(decoded["size"], 288);
    EXPECT_EQ(decoded["MappedData"]["nInsOps"], (std::vector<int>{4, 5, 0}));
}

TEST_F(HxiFile, SeventyThousandRowsSpanManyBlocks)
{
    // A row takes 29 + 38 + 5 = 72 bytes, so the stream is about 5 MB. A BGZF block holds at most
    // 64 KiB, which makes at least 77 blocks, and even a column of one byte per row is longer than
    // a block.
    const HxiRawData data = RandomIndex(70000, 3);
    const std::string path = dir_ / "big.hxi";
    SaveHxiFile(data, path);
    const HxiRawData back{path};
    EXPECT_EQ(back.ReadCount(), 70000u);
    EXPECT_EQ(back.BasicData().fileOffset, data.BasicData().fileOffset);
    EXPECT_EQ(back.MappedData().nDelOps, data.MappedData().nDelOps);
    EXPECT_EQ(back.BarcodeData().bc_qual, data.BarcodeData().bc_qual);
    EXPECT_EQ(UncompressedHxi(path), ExpectedStream(data));
}

TEST_F(HxiFile, ColumnOfWrongLengthIsRefusedAndNothingIsLeft)
{
    const std::string path = dir_ / "short.hxi";
    struct Case
    {
        // Applied to a fresh valid index of 20 rows, so each case has exactly one thing wrong.
        std::function<void(HxiRawData&)> damage;
        std::string message;
    };
    // With the read count set to 21 every column is one short, and the message names rgId, the
    // first one checked. SetVersion leaves hasIndelOps alone, which is why the version cases can
    // set the two against each other.
    const std::vector<Case> cases{
        {[](HxiRawData& d) { d.BarcodeData().bc_qual.pop_back(); },
         "expected 20 records in BarcodeData.bc_qual field, but found 19 instead"},
        {[](HxiRawData& d) { d.BasicData().rgId.push_back(1); },
         "expected 20 records in BasicData.rgId field, but found 21 instead"},
        {[](HxiRawData& d) { d.BasicData().fileOffset.clear(); },
         "expected 20 records in BasicData.fileOffset field, but found 0 instead"},
        {[](HxiRawData& d) { d.MappedData().nDelOps.pop_back(); },
         "expected 20 records in MappedData.nDelOps field, but found 19 instead"},
        {[](HxiRawData& d) { d.SetReadCount(21); },
         "expected 21 records in BasicData.rgId field, but found 20 instead"},
        {[](HxiRawData& d) { d.SetVersion(0x00030000); },
         "index version 0x00030000 has no MappedData.nInsOps and MappedData.nDelOps fields, but "
         "the data holds them"},
        {[](HxiRawData& d) { d.MappedData().hasIndelOps = false; },
         "index version 0x00040000 requires MappedData.nInsOps and MappedData.nDelOps fields, "
         "but the data lacks them"},
    };
    for (const auto& c : cases) {
        HxiRawData data = RandomIndex(20, 8);
        c.damage(data);
        EXPECT_EQ(ErrorText([&] { SaveHxiFile(data, path); }), HxiPrefix + c.message);
        // The columns must be checked before anything appears under the final name.
        EXPECT_FALSE(fs::exists(path));
    }
    // No file, finished or temporary, was left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator{dir_.Path()}, fs::directory_iterator{}), 0);

    // A column of an absent section, or fileNumber, is not looked at; an
    // old index without indel columns saves without them.
    HxiRawData data = RandomIndex(20, 8, 0);
    // Section bits are 0 here, so an empty tId is no error although the other MappedData columns
    // still hold 20 values.
    data.MappedData().tId.clear();
    data.BasicData().fileNumber.assign(3, 0);
    EXPECT_EQ(SaveHxiFile(data, path), 0);
    HxiRawData old = RandomIndex(20, 8, 1);
    old.SetVersion(0x00030000);
    // The flag has to change along with the version, or the save is refused as in the cases above.
    old.MappedData().hasIndelOps = false;
    // nDelOps keeps its 20 values on purpose or not, they are not written: the size below is 32 +
    // 580 + 600 = 1212 bytes, with 30 and not 38 per mapped row.
    old.MappedData().nInsOps.clear();
    EXPECT_EQ(SaveHxiFile(old, path), 0);
    EXPECT_EQ(UncompressedHxi(path).size(), 32u + 20 * 29 + 20 * 30);
}

TEST_F(HxiFile, FailedSaveKeepsTheIndexFromBefore)
{
    const std::string path = dir_ / "keep.hxi";
    const HxiRawData good = RandomIndex(10, 1);
    SaveHxiFile(good, path);
    const std::string before = UncompressedHxi(path);
    // A different seed from the good index, so any part of it that reached the file would show in
    // the comparison.
    HxiRawData bad = RandomIndex(10, 2);
    bad.BarcodeData().bc_forward.pop_back();
    EXPECT_THROW(SaveHxiFile(bad, path), std::runtime_error);
    EXPECT_EQ(UncompressedHxi(path), before);
    // One entry is the kept index itself; a second would be a temporary file left by the failed
    // save.
    EXPECT_EQ(std::distance(fs::directory_iterator{dir_.Path()}, fs::directory_iterator{}), 1);
}

TEST_F(HxiFile, FullDiskAndUnwritablePlacesAreRefused)
{
    // /dev/full is a Linux device on which each write fails for lack of space. The 7,296 bytes of
    // 100 rows fit into one BGZF block, so the error may show only when the last block is flushed,
    // and must still be reported.
    EXPECT_EQ(
        ErrorText([] { SaveHxiFile(RandomIndex(100, 4), "/dev/full"); }),
        HxiPrefix + "could not write file:\n  file: /dev/full\n  reason: No space left on device");

    // A file that may not grow past 4 KiB, mid-way through the columns and
    // at the final flush: the index from before stays, nothing else is left.
    const std::string path = dir_ / "limited.hxi";
    SaveHxiFile(RandomIndex(5, 1), path);
    const std::string before = UncompressedHxi(path);
    // Random values hardly compress, and rgId alone takes 12,000 bytes at 3,000 rows, so both
    // sizes pass the limit.
    for (const std::uint32_t rows : {3000u, 200000u}) {
        const HxiRawData big = RandomIndex(rows, 9);
        std::string text;
        {
            // The limit ends with this block, so it covers the save alone and not the checks
            // below.
            const FileSizeLimit limit{4096};
            text = ErrorText([&] { SaveHxiFile(big, path); });
        }
        EXPECT_EQ(text, HxiPrefix + "could not write file:\n  file: " + path +
                            "\n  reason: File too large");
        EXPECT_EQ(UncompressedHxi(path), before);
        EXPECT_EQ(std::distance(fs::directory_iterator{dir_.Path()}, fs::directory_iterator{}), 1);
    }

    // Missing parent folders are not created; the save reports them as a failure to open.
    const std::string nowhere = dir_ / "no/such/folder/x.hxi";
    EXPECT_EQ(ErrorText([&] { SaveHxiFile(RandomIndex(3, 4), nowhere); }),
              HxiPrefix + "could not open file for writing:\n  file: " + nowhere +
                  "\n  reason: No such file or directory");
}

TEST_F(HxiFile, SavingHandsTheIndexToThePublicationThatListsIt)
{
    const std::string path = dir_ / "held.hxi";
    const HxiRawData data = RandomIndex(50, 3);
    // Counts anew at each call, and includes temporary files.
    const auto files = [&] {
        return std::distance(fs::directory_iterator{dir_.Path()}, fs::directory_iterator{});
    };
    {
        // The run fails after the save: nothing of the index is left.
        Helvix::Utility::Publication publication{{path}, {}};
        // With a publication the save succeeds but the index does not appear under its name yet.
        // Leaving the block without Publish() discards it.
        EXPECT_EQ(SaveHxiFile(data, path, &publication), 0);
        EXPECT_FALSE(fs::exists(path));
    }
    EXPECT_EQ(files(), 0);
    {
        Helvix::Utility::Publication publication{{path}, {}};
        SaveHxiFile(data, path, &publication);
        EXPECT_FALSE(fs::exists(path));
        // Only this call puts the index in place; the save before it has just handed it over.
        publication.Publish();
    }
    EXPECT_EQ(files(), 1);
    SaveHxiFile(data, dir_ / "free.hxi");
    // Compares the compressed files: the way through a publication must give the same bytes as a
    // direct save.
    EXPECT_EQ(ReadFile(path), ReadFile(dir_ / "free.hxi"));
}
