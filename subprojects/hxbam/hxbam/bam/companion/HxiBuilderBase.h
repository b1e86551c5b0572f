#pragma once

// The engine behind HxiBuilder: the 21 columns of the .hxi companion index
// (HxiFormat.h) filled record by record, memory kept flat by spilling each
// column's buffer to a temporary file ("<index>.build") whenever it is full,
// the row range of every reference followed while the records come in
// coordinate order, and, on Close, the BGZF index assembled from the spilled
// chunks: header, then the sections column by column.
//
// Memory: 21 buffers of bufferSize bytes, 16 bytes per spilled chunk and one
// entry per reference, however many records arrive. No value reaches the
// index before Close; the temporary file is only appended to, and Close
// reads each chunk back through its column's own buffer.
//
// What it guards against:
// - A half-written index under the final name. The index is written as
//   every output is (OutputFile): into a temporary file beside it, moved
//   onto the final name only after its close succeeded; any failure removes
//   it, and "<index>.build" with it. So an existing .hxi is always a whole
//   one, and a failed build leaves the one from before untouched. (A special
//   file such as /dev/stdout is written in place.)
// - A close that fails: the index is compressed by BgzfBlockWriter onto the
//   output file's descriptor, which only the output file closes, once, so a
//   failed write or close(2) leaves nothing half freed to close again.
// - Columns of unequal length. AddRecord reads every value of a record,
//   and checks it against the reference tracker, before it changes
//   anything; a record whose accessor throws adds nothing, and the builder
//   stays usable.
// - Spill writes that fall short, an ftell that fails, a chunk that reads
//   back short: each throws. After such an I/O failure the builder gives
//   up: it removes its files, and every later AddRecord or Close throws
//   instead of assembling from what may be missing.
// - A builder destroyed while an exception raised after its construction
//   is in flight (the caller's read of the BAM failed) writes no index: the
//   records it holds are not all of the file's. One destroyed otherwise
//   without Close closes itself; failures there cannot be thrown and are
//   dropped, and no index is left behind by them.
// - A row count beyond what the header's 32 bits hold throws.
//
// Used by one thread; with numThreads other than 1, the index's blocks are
// compressed on that many threads of the writer's own while Close writes
// it.

#include <hxbam/bam/companion/HxiFormat.h>
#include <hxbam/text/BgzfBlockWriter.h>
#include <hxcopper/publication/OutputFile.h>
#include <hxcopper/system/ProcessMonitor.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Helvix {
namespace BAM {

class BamRecord;

// "[hxbam] HXI index builder ERROR: <message>:\n  file: <file>" and the
// errno reason.
class HxiBuilderException : public std::exception
{
public:
    HxiBuilderException(const std::string& filename, const std::string& message);
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// Where one spilled chunk of a column lies in the temporary file.
struct HxiTempChunk
{
    std::int64_t offset = 0;
    std::uint64_t count = 0;
};

// One column while records arrive: values not yet spilled, and the chunks
// already in the temporary file, in row order.
template <typename T>
struct HxiColumnBuffer
{
    explicit HxiColumnBuffer(std::uint64_t bufferSize) : capacity{bufferSize / sizeof(T)}
    {
        values.reserve(capacity);
    }

    std::uint64_t capacity;
    std::vector<T> values;
    std::vector<HxiTempChunk> chunks;
};

// The row range of every reference, for as long as the records come in
// coordinate order: each reference one contiguous run of rows whose start
// never decreases, unmapped records after all mapped ones.
class HxiReferenceTracker
{
public:
    explicit HxiReferenceTracker(std::uint64_t numReferences);

    // Records the row of the record; false, with nothing changed, when the
    // record breaks coordinate order. A reference id other than -1 and 0 to
    // n-1 throws std::out_of_range ("map::at"), again with nothing changed.
    bool Update(const BamRecord& record, std::uint32_t row);
    bool Update(std::int32_t refId, std::int32_t position, std::uint32_t row);

    // References 0 to n-1 in order, then the unmapped entry (refId -1).
    std::vector<HxiReferenceEntry> Entries() const;

private:
    std::int32_t lastRefId_ = -1;
    std::int32_t lastPosition_ = -1;
    // Keyed by the id read as uint32, so the unmapped entry comes last.
    std::map<std::uint32_t, HxiReferenceEntry> entries_;
};

class HxiBuilderBase
{
public:
    // Opens (or truncates) "<indexFilename>.build"; throws
    // HxiBuilderException "could not open temp file" when it cannot.
    HxiBuilderBase(std::string indexFilename, std::int32_t compressionLevel,
                   std::uint64_t numThreads, std::uint64_t bufferSize);
    virtual ~HxiBuilderBase();

    HxiBuilderBase(const HxiBuilderBase&) = delete;
    HxiBuilderBase& operator=(const HxiBuilderBase&) = delete;

    // One row for the record, which starts at the virtual offset vOffset of
    // its BAM file. All or nothing: a record that throws adds nothing. After
    // Close it does nothing.
    void AddRecord(const BamRecord& record, std::int64_t vOffset);

    // Writes the index and puts it under its name; throws on any failure,
    // leaving no index behind. A second Close does nothing.
    void Close();

    // Tracks references 0 to numReferences-1 from now on.
    void TrackReferences(std::uint64_t numReferences);

    const std::string& IndexFilename() const { return indexFilename_; }
    const std::string& TempFilename() const { return tempFilename_; }
    std::uint32_t CurrentRow() const { return currentRow_; }
    bool IsClosed() const { return isClosed_; }
    bool HasMappedData() const { return hasMappedData_; }
    bool HasBarcodeData() const { return hasBarcodeData_; }
    bool TracksReferences() const { return referenceTracker_ != nullptr; }
    // How many chunks each column has spilled so far, columns in the order
    // of the index (BasicData, MappedData, BarcodeData).
    std::vector<std::size_t> ChunkCounts() const;

protected:
    // Writes the fileOffset column; a derived builder may store offsets
    // another way.
    virtual void WriteFileOffsets();

    // Spills every non-empty column (onlyFull false) or only the full ones.
    void FlushBuffers(bool onlyFull);

    // Every chunk of the column read back into its own buffer, turned
    // little-endian and written to the index.
    template <typename T>
    void WriteColumn(HxiColumnBuffer<T>& column);
    // Reads one chunk back into the column's buffer; a failed seek or a
    // short read throws.
    template <typename T>
    void LoadChunk(HxiColumnBuffer<T>& column, const HxiTempChunk& chunk);
    // Every write to the index; a failed or short bgzf_write throws.
    void WriteToBgzf(const void* bytes, std::size_t length);

    HxiColumnBuffer<std::int64_t> fileOffset_;

private:
    struct Row;

    Row ReadRow(const BamRecord& record, std::int64_t vOffset) const;
    void AppendRow(const Row& row);
    template <typename T>
    void Spill(HxiColumnBuffer<T>& column, bool onlyFull);
    template <typename Self, typename Visit>
    static void ForEachColumn(Self& self, Visit&& visit);

    void CheckUsable() const;
    void OpenOutput();
    void WriteHxiHeader();
    void WriteHxiSections();
    void WriteReferenceData();
    void FinishOutput();
    // Drops the index writer and its file, writing nothing more to it and
    // removing a temporary file.
    void DiscardOutput() noexcept;
    // Gives up: removes the temporary files and refuses further use.
    void Fail() noexcept;
    bool ExceptionSinceConstruction() const noexcept;

    std::string indexFilename_;
    std::string tempFilename_;
    std::unique_ptr<std::FILE, System::FileDeleter> tempFile_;
    // The index while it is written: a temporary file beside it, or the
    // index itself when that is a special file. Its writer goes first.
    std::optional<Utility::OutputFile> outputFile_;
    std::unique_ptr<BgzfBlockWriter> output_;
    std::int32_t compressionLevel_;
    std::uint64_t numThreads_;

    HxiColumnBuffer<std::int32_t> rgId_;
    HxiColumnBuffer<std::int32_t> qStart_;
    HxiColumnBuffer<std::int32_t> qEnd_;
    HxiColumnBuffer<std::int32_t> holeNumber_;
    HxiColumnBuffer<float> readQual_;
    HxiColumnBuffer<std::uint8_t> ctxtFlag_;
    HxiColumnBuffer<std::int32_t> tId_;
    HxiColumnBuffer<std::uint32_t> tStart_;
    HxiColumnBuffer<std::uint32_t> tEnd_;
    HxiColumnBuffer<std::uint32_t> aStart_;
    HxiColumnBuffer<std::uint32_t> aEnd_;
    HxiColumnBuffer<std::uint8_t> revStrand_;
    HxiColumnBuffer<std::uint32_t> nM_;
    HxiColumnBuffer<std::uint32_t> nMM_;
    HxiColumnBuffer<std::uint8_t> mapQV_;
    HxiColumnBuffer<std::uint32_t> nInsOps_;
    HxiColumnBuffer<std::uint32_t> nDelOps_;
    HxiColumnBuffer<std::int16_t> bcForward_;
    HxiColumnBuffer<std::int16_t> bcReverse_;
    HxiColumnBuffer<std::int8_t> bcQual_;

    std::unique_ptr<HxiReferenceTracker> referenceTracker_;
    std::uint32_t currentRow_ = 0;
    bool isClosed_ = false;
    bool failed_ = false;
    bool hasBarcodeData_ = false;
    bool hasMappedData_ = false;
    int uncaughtAtConstruction_;
    std::exception_ptr handledAtConstruction_;
};

}  // namespace BAM
}  // namespace Helvix
