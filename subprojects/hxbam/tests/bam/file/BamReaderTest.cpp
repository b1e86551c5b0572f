/*
 * Exercises BamReader: reading in file order, seeking, reading with a thread pool, standard input,
 * records cut short, and moves. Several tests note VirtualTell before each GetNext, so that entry
 * i is where record i starts and can later go to VirtualSeek. The thread count comes from an
 * environment variable that is read while a reader is constructed, so ThreadsVariable must be in
 * place before the reader. ManyRecordsSam gives files long enough for seeks and threads to cross
 * block borders.
 */
#include "BamFiles.h"
#include "BgzfFile.h"
#include "Commands.h"
#include "ErrorText.h"
#include "ScratchDir.h"
#include "StdinFrom.h"

#include <hxbam/bam/file/BamFile.h>
#include <hxbam/bam/file/BamReader.h>

#include <gtest/gtest.h>
#include <htslib/bgzf.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace Helvix::BAM;
using namespace Helvix::Testing;
namespace fs = std::filesystem;

namespace {

// HX_BAMREADER_THREADS set (or unset) for the life of the object.
class ThreadsVariable
{
public:
    // No value means the variable is removed, while an empty string sets it to nothing; the reader
    // treats these two differently.
    explicit ThreadsVariable(const std::optional<std::string>& value)
    {
        // The old value is copied into a string before the change, since the pointer from getenv
        // may not outlast a setenv or unsetenv.
        if (const char* old = std::getenv(Name)) previous_ = old;
        if (value)
            ::setenv(Name, value->c_str(), 1);
        else
            ::unsetenv(Name);
    }
    ~ThreadsVariable()
    {
        // A variable that was unset before is unset again, not left empty, because an empty value
        // makes the reader's constructor throw. This runs also when a test leaves early through an
        // ASSERT.
        if (previous_)
            ::setenv(Name, previous_->c_str(), 1);
        else
            ::unsetenv(Name);
    }
    // A copy would put the old value back a second time, perhaps while another object still holds
    // the variable.
    ThreadsVariable(const ThreadsVariable&) = delete;
    ThreadsVariable& operator=(const ThreadsVariable&) = delete;

private:
    static constexpr const char* Name = "HX_BAMREADER_THREADS";
    // Empty when the variable was not set at construction, which is not the same as holding an
    // empty string.
    std::optional<std::string> previous_;
};

// Reads from the reader's present position to the end, so the reader is used up afterwards. Each
// name is copied out, as the loop reads every record into the same object.
std::vector<std::string> Names(BamReader& reader)
{
    std::vector<std::string> names;
    for (const BamRecord& record : reader)
        names.push_back(record.FullName());
    return names;
}

// Many records, so that the file spans several BGZF blocks.
std::string ManyRecordsSam(int count)
{
    std::ostringstream sam;
    sam << "@HD\tVN:1.6\tSO:coordinate\n@SQ\tSN:chr1\tLN:10000000\n";
    // Positions rise by 3 (3, 6, 9 and so on), so the coordinate order claimed in the header is
    // true. With 20000 records the last starts at 60000, far within the reference length of
    // 10000000.
    for (int i = 0; i < count; ++i)
        sam << "read" << i << "\t0\tchr1\t" << (i + 1) * 3
            << "\t60\t40M\t*\t0\t0\tACGTACGTACGTACGTACGTACGTACGTACGTACGTACGT\t*\n";
    return sam.str();
}

}  // namespace

TEST(BamReader, ReadsEveryRecordInFileOrderWithTheHeader)
{
    if (!HaveSamtools()) GTEST_SKIP() << "samtools not found";
    const ScratchDir dir;
    const std::string bam = WriteBam(dir, "sorted", SortedSam());
    BamReader reader{bam};
    EXPECT_EQ(reader.Filename(), bam);
    EXPECT_EQ(reader.Header().SequenceNames(), (std::vector<std::string>{"chr1", "chr2"}));

    BamRecord record;
    ASSERT_TRUE(reader.GetNext(record));
    EXPECT_EQ(record.FullName(), "r1");
    EXPECT_EQ(record.ReferenceName(), "chr1");
    EXPECT_EQ(record.ReadGroupId(), "rg1");
    ASSERT_TRUE(reader.GetNext(record));
    EXPECT_EQ(record.FullName(), "r2");
    EXPECT_TRUE(record.IsReverseStrand());
    ASSERT_TRUE(reader.GetNext(record));
    EXPECT_EQ(record.FullName(), "r3");
    EXPECT_EQ(record.ReferenceName(), "chr2");
    // The clean end stays the end.
    EXPECT_FALSE(reader.GetNext(record));
    EXPECT_FALSE(reader.GetNext(record));

    // The temporary handle is gone after this line, so the reader must not depend on it while
    // reading.
    BamReader again{BamFile{bam}};
    EXPECT_EQ(Names(again), (std::vector<std::string>{"r1", "r2", "r3"}));
}

TEST(BamReader, ARecordReadIntoKeepsNothingOfTheRecordBefore)
{
    // The range loop reads every record into one object; what the object
    // worked out from one record (here the base calls among the pulses, and
    // the aligned positions) must not answer for the next.
    if (!HaveSamtools()) GTEST_SKIP() << "samtools not found";
    const ScratchDir dir;
    const std::string bam =
        WriteBam(dir, "pulses",
                 "@HD\tVN:1.6\tSO:unknown\n@SQ\tSN:chr1\tLN:1000\n"
                 "@RG\tID:rg\tPL:HELVIX\tDS:READTYPE=SUBREAD\n"
                 "m/1/0_2\t0\tchr1\t11\t60\t1S1=\t*\t0\t0\tAG\t*\tRG:Z:rg\tpc:Z:AcG\t"
                 "pa:B:S,10,20,30\n"
                 "m/2/0_2\t0\tchr1\t21\t60\t2=\t*\t0\t0\tCG\t*\tRG:Z:rg\tpc:Z:aCG\t"
                 "pa:B:S,40,50,60\n"
                 "m/3/5_8\t0\tchr1\t31\t60\t3=\t*\t0\t0\tACT\t*\tRG:Z:rg\tpc:Z:ACgT\t"
                 "pa:B:S,70,80,90,100\n"
                 "m/4/0_1\t0\tchr1\t41\t60\t1=\t*\t0\t0\tG\t*\tRG:Z:rg\tpc:Z:G\t"
                 "pa:B:S,110\n");
    // Capitals in pc are base calls and small letters are other pulses; pa holds one value per
    // pulse, in tenths. For the first record AcG with 10, 20, 30 gives the calls AG and the means
    // 1 and 3. The third, ACgT with 70, 80, 90, 100, gives ACT and 7, 8, 10.
    const std::vector<std::string> calls{"AG", "CG", "ACT", "G"};
    const std::vector<std::vector<float>> photons{{1, 3}, {5, 6}, {7, 8, 10}, {11}};
    // The query start from the name plus the soft clip in front: 0 + 1 for the first record with
    // 1S1=, and 5 + 0 for the third, named 5_8.
    const std::vector<std::int32_t> alignedStarts{1, 0, 5, 0};
    BamReader reader{bam};
    std::size_t i = 0;
    for (const BamRecord& record : reader) {
        // Stops before the tables are read past their end if too many records come; the check
        // after the loop catches too few.
        ASSERT_LT(i, calls.size());
        // Copied before this round asks the record for anything, so the copy shows whether
        // something left from the previous record was carried along with it.
        const BamRecord fresh{record};
        constexpr auto native = Helvix::Data::Orientation::NATIVE;
        constexpr auto calledOnly = PulseBehavior::BASECALLS_ONLY;
        EXPECT_EQ(record.PulseCall(native, false, false, calledOnly), calls[i]) << i;
        EXPECT_EQ(record.PkMean(native, false, false, calledOnly), photons[i]) << i;
        EXPECT_EQ(record.AlignedStart(), alignedStarts[i]) << i;
        EXPECT_EQ(fresh.PulseCall(native, false, false, calledOnly), calls[i]) << i;
        EXPECT_EQ(fresh.PkMean(native, false, false, calledOnly), photons[i]) << i;
        EXPECT_EQ(fresh.AlignedStart(), alignedStarts[i]) << i;
        ++i;
    }
    EXPECT_EQ(i, calls.size());
}

TEST(BamReader, RecordsShareTheReadersHeader)
{
    if (!HaveSamtools()) GTEST_SKIP() << "samtools not found";
    const ScratchDir dir;
    BamReader reader{WriteBam(dir, "sorted", SortedSam())};
    BamRecord first;
    BamRecord second;
    ASSERT_TRUE(reader.GetNext(first));
    ASSERT_TRUE(reader.GetNext(second));
    // The comment is added through one record after both were read; the others see it only if they
    // hold the same header and not copies.
    first.Header().AddComment("seen by all");
    EXPECT_EQ(second.Header().Comments(), (std::vector<std::string>{"seen by all"}));
    EXPECT_EQ(reader.Header().Comments(), (std::vector<std::string>{"seen by all"}));
}

TEST(BamReader, SeeksBackToARememberedRecord)
{
    if (!HaveSamtools()) GTEST_SKIP() << "samtools not found";
    const ScratchDir dir;
    const std::string bam = WriteBam(dir, "many", ManyRecordsSam(5000));
    BamReader reader{bam};
    // Right after opening, the offset is where the header ends: the first
    // record's.
    const std::int64_t first = reader.VirtualTell();
    EXPECT_GT(first, 0);
    std::vector<std::int64_t> offsets;
    BamRecord record;
    for (;;) {
        // Noted before the read, so entry i is the start of record i. The read that finds the end
        // has its entry too, which makes 5001 for 5000 records.
        offsets.push_back(reader.VirtualTell());
        if (!reader.GetNext(record)) break;
    }
    ASSERT_EQ(offsets.size(), 5001U);
    EXPECT_EQ(offsets.front(), first);
    // The records span several BGZF blocks: some offsets have a block
    // address beyond the first block's.
    EXPECT_NE(offsets[4000] >> 16, offsets[0] >> 16);

    // Jumps back, forward, to the first record and to the last, so that no seek merely goes on
    // from where the reader stood.
    for (const int i : {4321, 0, 4999, 17}) {
        reader.VirtualSeek(offsets[i]);
        ASSERT_TRUE(reader.GetNext(record));
        EXPECT_EQ(record.FullName(), "read" + std::to_string(i));
        // After record i the reader stands at the start of the next. For 4999 this is entry 5000,
        // the offset noted at the end of the file.
        EXPECT_EQ(reader.VirtualTell(), offsets[i + 1]);
    }
    // htslib finds a block only when it next reads; the seek itself fails
    // where the file cannot be positioned, as before its start.
    EXPECT_EQ(ErrorText([&] { reader.VirtualSeek(-65536); }),
              "[hxbam] BAM reader ERROR: failed to seek:\n  file: " + bam + "\n  vOffset: -65536");
    // The reader stays usable, and is released whole when it is destroyed.
    reader.VirtualSeek(offsets[3]);
    ASSERT_TRUE(reader.GetNext(record));
    EXPECT_EQ(record.FullName(), "read3");
}

TEST(BamReader, ReadsTheSameWithAThreadPool)
{
    if (!HaveSamtools()) GTEST_SKIP() << "samtools not found";
    const ScratchDir dir;
    const std::string bam = WriteBam(dir, "many", ManyRecordsSam(20000));
    std::vector<std::string> expected;
    std::vector<std::int64_t> expectedOffsets;
    {
        // The variable is removed for the baseline, so that a value from the surrounding
        // environment cannot give it a pool as well.
        const ThreadsVariable unset{std::nullopt};
        BamReader reader{bam};
        BamRecord record;
        for (;;) {
            expectedOffsets.push_back(reader.VirtualTell());
            if (!reader.GetNext(record)) break;
            expected.push_back(record.FullName());
        }
    }
    ASSERT_EQ(expected.size(), 20000U);
    // A number followed by letters makes a pool of that many threads.
    for (const std::string threads : {"1", "2", "3abc", " +2"}) {
        // Declared before the reader, so it is set when the reader is constructed and restored
        // only after the reader is destroyed.
        const ThreadsVariable set{threads};
        BamReader reader{bam};
        std::vector<std::string> names;
        std::vector<std::int64_t> offsets;
        BamRecord record;
        for (;;) {
            offsets.push_back(reader.VirtualTell());
            if (!reader.GetNext(record)) break;
            names.push_back(record.FullName());
        }
        EXPECT_EQ(names, expected) << threads;
        // Worker threads may decompress blocks ahead of the reader. The offsets must still be
        // those of the records handed out, or a remembered one would lead elsewhere.
        EXPECT_EQ(offsets, expectedOffsets) << threads;
        // Seeking after a full read to the end also checks that the pool takes up work again from
        // an earlier block.
        reader.VirtualSeek(expectedOffsets[12345]);
        ASSERT_TRUE(reader.GetNext(record));
        EXPECT_EQ(record.FullName(), "read12345");
    }
}

TEST(BamReader, RefusesAThreadCountThatIsNoPositiveNumber)
{
    if (!HaveSamtools()) GTEST_SKIP() << "samtools not found";
    const ScratchDir dir;
    const std::string bam = WriteBam(dir, "sorted", SortedSam());
    const std::string notANumber =
        "[hxbam] BAM reader ERROR: environment variable HX_BAMREADER_THREADS is not a number:";
    const std::string notPositive =
        "[hxbam] BAM reader ERROR: environment variable HX_BAMREADER_THREADS is not a positive, "
        "non-negative number:";
    // The refused value follows the colon with no space, so the empty one leaves the bare message.
    // 99999999999 has digits only but is beyond a 32-bit int, and is reported as not a number
    // rather than as too large.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"abc", notANumber + "abc"},
        {"", notANumber},
        {"99999999999", notANumber + "99999999999"},
        {"0", notPositive + "0"},
        {"-3", notPositive + "-3"},
    };
    for (const auto& [value, message] : cases) {
        const ThreadsVariable set{value};
        // The BAM itself is good, so an error here can come only from the variable. The
        // constructor throws, and the variable is put back at the end of the round.
        EXPECT_EQ(ErrorText([&] { BamReader{bam}; }), message) << value;
    }
}

TEST(BamReader, ReadsStandardInput)
{
    if (!HaveSamtools()) GTEST_SKIP() << "samtools not found";
    const ScratchDir dir;
    const std::string bam = WriteBam(dir, "sorted", SortedSam());
    const StdinFrom input{bam};
    // A reader made without a filename reads standard input, so the redirection above must already
    // be in place.
    BamReader reader;
    EXPECT_EQ(reader.Filename(), "-");
    EXPECT_EQ(Names(reader), (std::vector<std::string>{"r1", "r2", "r3"}));
}

TEST(BamReader, TellsWhereARecordIsCutOff)
{
    if (!HaveSamtools()) GTEST_SKIP() << "samtools not found";
    const ScratchDir dir;
    const std::string bam = WriteBam(dir, "sorted", SortedSam());
    // The uncompressed BAM, cut inside the last record and compressed again
    // as whole BGZF blocks, so that the record layer, not BGZF, meets the cut.
    const std::string stream = RunCommand("gzip -dc '" + bam + "'");
    // Where the last record starts in the uncompressed stream.
    std::size_t lastRecord = 0;
    {
        BamReader reader{bam};
        BamRecord record;
        for (int i = 0; i < 3; ++i) {
            // This offset counts uncompressed bytes, unlike VirtualTell, so it can index the
            // decompressed stream. It is taken before each read, and after three rounds holds the
            // start of the third record.
            lastRecord = static_cast<std::size_t>(bgzf_utell(reader.Bgzf()));
            ASSERT_TRUE(reader.GetNext(record));
        }
    }
    const std::string prefix =
        "[hxbam] BAM reader ERROR: cannot read from corrupted file:\n  file: ";
    // Inside the length field, inside the 32 core bytes, inside the rest.
    const std::vector<std::pair<std::size_t, std::string>> cases = {
        {2, "probably truncated"},
        {4 + 10, "could not read BAM record's' core data"},
        {4 + 32 + 3, "could not read BAM record's' variable-length data"},
    };
    for (const auto& [keep, reason] : cases) {
        const std::string cut = dir / ("cut" + std::to_string(keep) + ".bam");
        // Keeping 14 bytes, for example, leaves the whole 4-byte length field and 10 of the 32
        // core bytes of the last record; the two records before it stay whole.
        WriteBgzf(cut, stream.substr(0, lastRecord + keep));
        BamReader reader{cut};
        BamRecord record;
        ASSERT_TRUE(reader.GetNext(record));
        ASSERT_TRUE(reader.GetNext(record));
        // A cut inside a record must throw. Returning false would make the damaged file look as if
        // it ended cleanly after two records.
        EXPECT_EQ(ErrorText([&] { reader.GetNext(record); }),
                  prefix + cut + "\n  reason: " + reason);
    }
}

TEST(BamReader, AReaderOfAHandleReadsTheFileAsItIsNow)
{
    if (!HaveSamtools()) GTEST_SKIP() << "samtools not found";
    const ScratchDir dir;
    const std::string bam = WriteBam(dir, "a", SortedSam());
    const BamFile file{bam};
    const std::string other = WriteBam(dir, "b", UnsortedSam());
    // The content changes under the same name while the handle, opened before, still has the old
    // header.
    fs::copy_file(other, bam, fs::copy_options::overwrite_existing);
    BamReader reader{file};
    // The old file was sorted by coordinate, so "unknown" shows that the reader took the header
    // from its own opening and not from the handle.
    EXPECT_EQ(reader.Header().SortOrder(), "unknown");
    EXPECT_EQ(Names(reader), (std::vector<std::string>{"u1"}));
}

TEST(BamReader, MovesKeepTheOpenFile)
{
    if (!HaveSamtools()) GTEST_SKIP() << "samtools not found";
    const ScratchDir dir;
    const std::string bam = WriteBam(dir, "sorted", SortedSam());
    BamReader reader{bam};
    BamRecord record;
    // One record is read before the first move, so r2 and then r3 show that the position in the
    // file moves along with the reader.
    ASSERT_TRUE(reader.GetNext(record));
    BamReader moved{std::move(reader)};
    ASSERT_TRUE(moved.GetNext(record));
    EXPECT_EQ(record.FullName(), "r2");
    BamReader target{WriteBam(dir, "other", UnsortedSam())};
    // The target already has another file open, and after the assignment it must name and read
    // only the one it was given.
    target = std::move(moved);
    ASSERT_TRUE(target.GetNext(record));
    EXPECT_EQ(record.FullName(), "r3");
    EXPECT_EQ(target.Filename(), bam);
}
