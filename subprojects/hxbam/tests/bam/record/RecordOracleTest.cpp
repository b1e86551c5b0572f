// Records compared with independent readers and writers: pysam writes a
// record with a tag of every type and we read the same typed values; records
// built with our setters and written by htslib read back the same through
// samtools and pysam; SamTagFormat writes the tag columns samtools writes.

#include "Commands.h"
#include "RecordFiles.h"
#include "ScratchDir.h"

#include <hxbam/bam/record/BamRecord.h>
#include <hxbam/bam/record/SamTagFormat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Helvix::BAM;
using namespace Helvix::Testing;
using namespace Helvix::BAM::Testing;

namespace {

// TARSEL_TEST_DATA must expand to a string literal, as it is joined to the text after it at
// compile time.
const std::string RecordScripts{TARSEL_TEST_DATA "/records/"};

// Every record of a BAM file, read straight into our records the way the
// BAM reader fills them.
std::vector<RawBamRecord> ReadRawRecords(const std::string& path)
{
    std::vector<RawBamRecord> records;
    ForEachRecord(path,
                  [&records](RawBamRecord&& record) { records.push_back(std::move(record)); });
    return records;
}

// Records with names of every length mod 4, odd and even base counts,
// stored and missing qualities, =/X CIGARs and tags of every type, built
// with our setters.
std::vector<BamRecord> BuiltRecords()
{
    std::vector<BamRecord> records;
    const std::vector<std::string> names{"r", "r2", "r3x", "read", "movie/1/0_9"};
    // Names of 1, 2, 3, 4 and 11 characters go with 5 to 9 bases. The base string has nine
    // letters, so a sixth name would get nine bases too, not ten.
    for (std::size_t i = 0; i < names.size(); ++i) {
        BamRecord record;
        auto& raw = record.Raw();
        const std::string bases = std::string("ACGTACGTA").substr(0, 5 + i);
        // Reference 0 is the one chr1 that WriteRecords puts in the header. The CIGAR has to cover
        // exactly the bases: five bases give 1S3=1X, and 1 + 3 + 1 is 5. Record 2 gets no
        // qualities, which both readers must show as "*".
        raw.SetName(names[i])
            .SetReferenceId(0)
            .SetPosition(static_cast<std::int32_t>(100 * i + 1))
            .SetMapped(true)
            .SetReverseStrand(i % 2 == 1)
            .SetMapQuality(static_cast<std::uint8_t>(10 + i))
            .SetSequenceAndQualities(bases, i == 2 ? "" : std::string(bases.size(), 'I'))
            .SetCigarData("1S" + std::to_string(bases.size() - 2) + "=1X");
        // The start frame 4000000000 does not fit a signed 32-bit integer, so it shows that the
        // unsigned type survives. PysamReadsOurRecords expects the tags in the order of these
        // calls and the AddTag calls below.
        record.SetHoleNumber(static_cast<std::int32_t>(i))
            .SetReadAccuracy(Helvix::Data::ReadAccuracy{0.5F})
            .SetBarcodes({1, 2})
            .SetScrapRegionType('L')
            .SetSignalToNoise({1.5F, 2.0F, -3.25F, 4.0F})
            .StartFrame({4000000000U})
            .DeletionTag("NN");
        raw.AddTag("xc", Tag(std::int8_t{'Z'}, TagModifier::ASCII_CHAR));
        raw.AddTag("xh", Tag("BEEF", TagModifier::HEX_STRING));
        raw.AddTag("x1", (Tag{std::vector<std::int8_t>{-1, 1}}));
        raw.AddTag("x2", (Tag{std::vector<std::int16_t>{-300}}));
        raw.AddTag("x3", (Tag{std::vector<std::int32_t>{-70000}}));
        // This empty array and the empty string in xz must stay present as tags, not vanish.
        raw.AddTag("x4", (Tag{std::vector<std::uint8_t>{}}));
        raw.AddTag("x5", Tag{std::int16_t{-2}});
        raw.AddTag("xz", Tag{""});
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace

TEST(RecordOracle, PysamRecordWithEveryTagType)
{
    if (!HavePysam()) GTEST_SKIP() << "no pysam for /usr/bin/python3";
    ScratchDir dir;
    const auto bam = dir / "every.bam";
    RunCommand("/usr/bin/python3 " + RecordScripts + "write_every_tag.py " + bam);
    const auto records = ReadRawRecords(bam);
    // ASSERT ends the test here, since records[0] would be out of range on an empty vector.
    ASSERT_EQ(records.size(), 1U);
    const auto& record = records[0];
    EXPECT_EQ(record.Name(), "every/tag");
    EXPECT_EQ(record.Sequence(), "ACGTN");
    // Fastq text adds 33 to each quality, so these characters stand for 0, 20, 40, 93 and 2.
    EXPECT_EQ(record.Qualities().Fastq(), "!5I~#");

    // Tag equality includes the stored type and the modifier, so 200, 60000 and 4000000000 must
    // come back unsigned in their own width. An A tag read from BAM holds an unsigned byte,
    // whereas SamTagFormat::Decode gives a signed one.
    const TagMap expected{
        {"ac", Tag{std::uint8_t{'q'}}.Modifier(TagModifier::ASCII_CHAR)},
        {"ci", Tag{std::int8_t{-100}}},
        {"cu", Tag{std::uint8_t{200}}},
        {"si", Tag{std::int16_t{-30000}}},
        {"su", Tag{std::uint16_t{60000}}},
        {"ii", Tag{std::int32_t{-2000000000}}},
        {"iu", Tag{std::uint32_t{4000000000U}}},
        {"fl", Tag{0.25F}},
        {"zt", Tag{"free text"}},
        {"ze", Tag{""}},
        {"hx", Tag("1AE301", TagModifier::HEX_STRING)},
        {"b1", (Tag{std::vector<std::int8_t>{-128, 0, 127}})},
        {"b2", (Tag{std::vector<std::uint8_t>{0, 255}})},
        {"b3", (Tag{std::vector<std::int16_t>{-32768, 32767}})},
        {"b4", (Tag{std::vector<std::uint16_t>{0, 65535}})},
        {"b5", (Tag{std::vector<std::int32_t>{-2147483647 - 1, 2147483647}})},
        {"b6", (Tag{std::vector<std::uint32_t>{0, 4294967295U}})},
        {"b7", (Tag{std::vector<float>{-1.5F, 0.125F}})},
        {"b8", (Tag{std::vector<std::uint16_t>{}})},
    };
    EXPECT_EQ(record.Tags(), expected);
    for (const auto& [name, tag] : expected) {
        EXPECT_EQ(record.TagValue(name), tag) << name;
    }
    // For text the length counts characters without the closing NUL, so "free text" is 9; for
    // arrays it counts elements, not bytes.
    EXPECT_EQ(record.TagLength("zt"), 9);
    EXPECT_EQ(record.TagLength("ze"), 0);
    EXPECT_EQ(record.TagLength("b1"), 3);
    EXPECT_EQ(record.TagLength("b8"), 0);
}

TEST(RecordOracle, SamtoolsReadsOurRecordsAndTagText)
{
    if (!HaveSamtools()) GTEST_SKIP() << "no samtools";
    ScratchDir dir;
    const auto bam = dir / "built.bam";
    auto records = BuiltRecords();
    // Tag columns in name order, as SamTagFormat writes a TagMap.
    for (auto& record : records) {
        // BuiltRecords stores zm before bc, and samtools prints tags in stored order, so without
        // this step the tag columns would differ.
        record.Raw().SetTags(record.Raw().Tags());
    }
    WriteRecords(bam, records);

    std::string expected;
    for (const auto& record : records) {
        const auto& raw = record.Raw();
        const auto quals = raw.Qualities();
        // SAM text counts positions from 1 and our records from 0, hence the + 1: record 0 at
        // position 1 prints as 2. BuiltRecords sets no mate, which gives the columns * 0 0.
        expected += raw.Name() + '\t' + std::to_string(raw.Flag()) + "\tchr1\t" +
                    std::to_string(raw.Position() + 1) + '\t' + std::to_string(raw.MapQuality()) +
                    '\t' + raw.CigarData().ToString() + "\t*\t0\t0\t" + raw.Sequence() + '\t' +
                    (quals.empty() ? "*" : quals.Fastq()) + '\t' +
                    SamTagFormat::Encode(raw.Tags()) + '\n';
    }
    EXPECT_EQ(RunCommand("samtools view " + bam), expected);
}

TEST(RecordOracle, PysamReadsOurRecords)
{
    if (!HavePysam()) GTEST_SKIP() << "no pysam for /usr/bin/python3";
    ScratchDir dir;
    const auto bam = dir / "built.bam";
    const auto records = BuiltRecords();
    WriteRecords(bam, records);

    // Written out again instead of read through our getters, so a setter and getter that share a
    // mistake still fail the test. Keep both lists in step with BuiltRecords.
    const std::vector<std::string> names{"r", "r2", "r3x", "read", "movie/1/0_9"};
    const std::vector<std::string> bases{"ACGTA", "ACGTAC", "ACGTACG", "ACGTACGT", "ACGTACGTA"};
    std::string expected;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto flag = i % 2 == 1 ? 16 : 0;
        // The position is expected 0-based here, so nothing is added to it. The sc tag shows 76,
        // the character code of 'L'.
        expected += names[i] + '\t' + std::to_string(flag) + "\t0\t" + std::to_string(100 * i + 1) +
                    '\t' + std::to_string(10 + i) + "\t1S" + std::to_string(bases[i].size() - 2) +
                    "=1X\t" + bases[i] + '\t' + (i == 2 ? "*" : std::string(bases[i].size(), 'I')) +
                    '\t' + "zm:i:" + std::to_string(i) +
                    " rq:f:0.5 bc:B:1,2 sc:i:76 sn:B:1.5,2.0,-3.25,4.0 sf:B:4000000000 dt:Z:NN"
                    " xc:A:Z xh:H:BEEF x1:B:-1,1 x2:B:-300 x3:B:-70000 x4:B: x5:s:-2 xz:Z:\n";
    }
    EXPECT_EQ(RunCommand("/usr/bin/python3 " + RecordScripts + "read_records.py " + bam), expected);
}
