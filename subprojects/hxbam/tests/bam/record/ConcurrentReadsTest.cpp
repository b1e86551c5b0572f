// Const reads of one record from several threads at once. Each thread reads
// every value many times and counts the answers that differ from those one
// thread alone gave; the ThreadSanitizer build (scripts/test --tsan) reports
// any memory a read writes unguarded.

#include <hxbam/bam/record/BamRecord.h>

#include <gtest/gtest.h>
#include <htslib/sam.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

using namespace Helvix::BAM;

namespace {

constexpr int Threads = 4;
constexpr int Rounds = 2000;

// A mapped subread with pulses, whose caches (aligned positions, pulse
// cache) are still empty.
BamRecord PulseRecord()
{
    BamRecord record;
    record.Raw()
        .SetName("m/7/10_15")
        .SetSequenceAndQualities("ACGTA", "!!!!!")
        .SetCigarData("2S3=")
        .SetMapped(true)
        .SetReferenceId(0)
        .SetPosition(100);
    record.SetHoleNumber(7).SetPulseCall("AcCGgTA").Pkmean(
        std::vector<std::uint16_t>{10, 20, 30, 40, 50, 60, 70});
    record.Raw().AddTag("xy", Tag{std::string{"last"}});
    record.ResetCachedPositions();
    return record;
}

struct Answers
{
    bool hasZm = false;
    bool hasXy = false;
    bool hasAb = false;
    std::string xy;
    std::int32_t alignedStart = 0;
    std::int32_t alignedEnd = 0;
    std::string calls;
    std::vector<float> photons;

    bool operator==(const Answers&) const = default;
};

Answers Read(const BamRecord& record)
{
    constexpr auto native = Helvix::Data::Orientation::NATIVE;
    constexpr auto calledOnly = PulseBehavior::BASECALLS_ONLY;
    return {record.Raw().HasTag("zm"),
            record.Raw().HasTag("xy"),
            record.Raw().HasTag("ab"),
            record.Raw().TagValue("xy").ToString(),
            record.AlignedStart(),
            record.AlignedEnd(),
            record.PulseCall(native, false, false, calledOnly),
            record.PkMean(native, false, false, calledOnly)};
}

// How many of the answers the threads gave differ from `expected`.
int WrongAnswers(const BamRecord& record, const Answers& expected)
{
    std::atomic<int> wrong{0};
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < Threads; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < Rounds; ++i) {
                    if (!(Read(record) == expected)) ++wrong;
                }
            });
        }
    }
    return wrong.load();
}

}  // namespace

TEST(ConcurrentReads, ConstReadsOfOneRecordAgreeAcrossThreads)
{
    const Answers expected{true, true, false, "last", 12, 15, "ACGTA", {1, 3, 4, 6, 7}};
    EXPECT_EQ(Read(PulseRecord()), expected);

    // Caches empty, as after a reader filled the record.
    const BamRecord fresh = PulseRecord();
    EXPECT_EQ(WrongAnswers(fresh, expected), 0);

    // The htslib record handed out for writing: the tag index is gone and
    // every look-up searches the tag block.
    BamRecord handedOut = PulseRecord();
    ASSERT_NE(handedOut.Raw().HtslibRecord(), nullptr);
    EXPECT_EQ(WrongAnswers(handedOut, expected), 0);

    // A copy made from the bare htslib record.
    const BamRecord copied{RawBamRecord{*fresh.Raw().HtslibRecord()}};
    EXPECT_EQ(WrongAnswers(copied, expected), 0);
}

TEST(ConcurrentReads, AHandedOutRecordStillReadsWhatWasWrittenInPlace)
{
    // A tag appended by htslib behind the record's back is found, since
    // handing out the htslib record dropped the index.
    BamRecord record = PulseRecord();
    bam1_t* b = record.Raw().HtslibRecord();
    const std::int32_t value = 42;
    ASSERT_EQ(
        bam_aux_append(b, "zz", 'i', sizeof value, reinterpret_cast<const std::uint8_t*>(&value)),
        0);
    EXPECT_TRUE(record.Raw().HasTag("zz"));
    EXPECT_EQ(record.Raw().TagValue("zz").ToInt32(), 42);
    EXPECT_TRUE(record.Raw().HasTag("xy"));
    record.Raw().UpdateTagOffsets();
    EXPECT_EQ(record.Raw().TagValue("zz").ToInt32(), 42);
}
