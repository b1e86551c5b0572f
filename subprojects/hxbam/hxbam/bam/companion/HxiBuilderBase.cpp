#include <hxbam/bam/companion/HxiBuilderBase.h>
#include <hxbam/bam/companion/HxiRecordValues.h>
#include <hxbam/bam/record/BamRecord.h>
#include <hxbam/text/FileUtils.h>
#include <hxcopper/utility/LittleEndian.h>
#include <hxcopper/utility/StringUtils.h>

#include <sys/sysinfo.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <limits>
#include <span>
#include <sstream>
#include <utility>

namespace Helvix {
namespace BAM {

namespace {

const std::string Prefix = "[hxbam] HXI index builder ERROR: ";

// "<what>:\n  file: <file>" with the errno reason, the wording of every
// failed file operation of the builder.
std::string FileFailure(const std::string& what, const std::string& filename)
{
    std::ostringstream text;
    text << Prefix << what << ":\n  file: " << Utility::VisibleText(filename);
    MaybePrintErrnoReason(text);
    return text.str();
}

// A write of the index's BGZF stream failed, errno saying why.
[[noreturn]] void ThrowBgzfWriteFailure()
{
    std::ostringstream text;
    text << Prefix << "could not write to BGZF file";
    MaybePrintErrnoReason(text);
    throw std::runtime_error{text.str()};
}

}  // namespace

HxiBuilderException::HxiBuilderException(const std::string& filename, const std::string& message)
{
    std::ostringstream text;
    text << Prefix << message << ":\n  file: " << Utility::VisibleText(filename);
    MaybePrintErrnoReason(text);
    message_ = text.str();
}

// --- Reference tracker

HxiReferenceTracker::HxiReferenceTracker(std::uint64_t numReferences)
{
    for (std::uint64_t r = 0; r < numReferences; ++r) {
        const auto id = static_cast<std::int32_t>(r);
        entries_.emplace(static_cast<std::uint32_t>(id), HxiReferenceEntry{id});
    }
    entries_.emplace(static_cast<std::uint32_t>(-1), HxiReferenceEntry{-1});
}

bool HxiReferenceTracker::Update(const BamRecord& record, std::uint32_t row)
{
    return Update(record.ReferenceId(), record.ReferenceStart(), row);
}

bool HxiReferenceTracker::Update(std::int32_t refId, std::int32_t position, std::uint32_t row)
{
    // Every look-up that can fail comes before the first change, so a
    // record with an unknown reference leaves the tracker as it was.
    HxiReferenceEntry& entry = entries_.at(static_cast<std::uint32_t>(refId));
    if (refId == lastRefId_) {
        if (refId >= 0 && position < lastPosition_) return false;
    } else if (refId >= 0) {
        const HxiReferenceEntry& unmapped = entries_.at(static_cast<std::uint32_t>(-1));
        if (unmapped.rowBegin != HxiReferenceEntry::NoRow) return false;
        if (entry.rowBegin != HxiReferenceEntry::NoRow) return false;
    }
    lastRefId_ = refId;
    if (entry.rowBegin == HxiReferenceEntry::NoRow) entry.rowBegin = row;
    entry.rowEnd = row + 1;
    lastPosition_ = position;
    return true;
}

std::vector<HxiReferenceEntry> HxiReferenceTracker::Entries() const
{
    std::vector<HxiReferenceEntry> entries;
    entries.reserve(entries_.size());
    for (const auto& [key, entry] : entries_)
        entries.push_back(entry);
    return entries;
}

// --- Builder

// Every value one record contributes, read before any column changes.
struct HxiBuilderBase::Row
{
    HxiBasicValues basic;
    HxiMappedValues mapped;
    std::int32_t referenceStart = -1;
    std::int16_t bcForward = -1;
    std::int16_t bcReverse = -1;
    std::int8_t bcQual = -1;
    bool realBarcodes = false;
};

HxiBuilderBase::HxiBuilderBase(std::string indexFilename, std::int32_t compressionLevel,
                               std::uint64_t numThreads, std::uint64_t bufferSize)
    : fileOffset_{bufferSize}
    , indexFilename_{std::move(indexFilename)}
    , tempFilename_{indexFilename_ + ".build"}
    , compressionLevel_{compressionLevel}
    , numThreads_{numThreads}
    , rgId_{bufferSize}
    , qStart_{bufferSize}
    , qEnd_{bufferSize}
    , holeNumber_{bufferSize}
    , readQual_{bufferSize}
    , ctxtFlag_{bufferSize}
    , tId_{bufferSize}
    , tStart_{bufferSize}
    , tEnd_{bufferSize}
    , aStart_{bufferSize}
    , aEnd_{bufferSize}
    , revStrand_{bufferSize}
    , nM_{bufferSize}
    , nMM_{bufferSize}
    , mapQV_{bufferSize}
    , nInsOps_{bufferSize}
    , nDelOps_{bufferSize}
    , bcForward_{bufferSize}
    , bcReverse_{bufferSize}
    , bcQual_{bufferSize}
    , uncaughtAtConstruction_{std::uncaught_exceptions()}
    , handledAtConstruction_{std::current_exception()}
{
    // A buffer must hold at least one value of the widest column, or a
    // full buffer would never be told from an empty one.
    if (fileOffset_.capacity == 0)
        throw std::invalid_argument{Prefix + "buffer size below 8 bytes"};
    errno = 0;
    tempFile_.reset(std::fopen(tempFilename_.c_str(), "w+b"));
    if (!tempFile_) throw HxiBuilderException{tempFilename_, "could not open temp file"};
}

HxiBuilderBase::~HxiBuilderBase()
{
    if (isClosed_ || failed_) return;
    if (ExceptionSinceConstruction()) {
        // The caller is failing: what this builder holds is not the whole
        // file, so it must not become an index.
        Fail();
        return;
    }
    try {
        Close();
    } catch (...) {
        // Close has given the output up already; nothing may leave here.
    }
}

void HxiBuilderBase::TrackReferences(std::uint64_t numReferences)
{
    referenceTracker_ = std::make_unique<HxiReferenceTracker>(numReferences);
}

void HxiBuilderBase::CheckUsable() const
{
    if (failed_)
        throw std::runtime_error{Prefix + "cannot go on after an earlier failure:\n  file: " +
                                 Utility::VisibleText(indexFilename_)};
}

HxiBuilderBase::Row HxiBuilderBase::ReadRow(const BamRecord& record, std::int64_t vOffset) const
{
    // Every value below comes from the record's current contents, not from
    // cached positions of an earlier fill. The tag index needs no refresh:
    // it follows every change made through the record, and one made to the
    // htslib record in place drops it.
    record.ResetCachedPositions();

    // The basic and mapped values are those the in-memory column sets give
    // a record; only the barcode rule is the builder's own.
    Row row;
    row.basic = HxiBasicValuesOf(record, vOffset);
    row.mapped = HxiMappedValuesOf(record);
    row.referenceStart = record.ReferenceStart();
    const HxiBarcodeValues barcodes = HxiBarcodeValuesOf(record);
    // Both barcodes negative with a quality whose top bit is set is the "no
    // barcode" pattern itself (65535, 65535, 255 in the record); anything
    // else is a real value.
    if (barcodes.present &&
        !(barcodes.forward < 0 && barcodes.reverse < 0 && barcodes.quality < 0)) {
        row.bcForward = barcodes.forward;
        row.bcReverse = barcodes.reverse;
        row.bcQual = barcodes.quality;
        row.realBarcodes = true;
    }
    return row;
}

void HxiBuilderBase::AppendRow(const Row& row)
{
    // Within capacity: full buffers were spilled after the previous record,
    // so these appends neither allocate nor throw.
    rgId_.values.push_back(row.basic.rgId);
    qStart_.values.push_back(row.basic.qStart);
    qEnd_.values.push_back(row.basic.qEnd);
    holeNumber_.values.push_back(row.basic.holeNumber);
    readQual_.values.push_back(row.basic.readQual);
    ctxtFlag_.values.push_back(row.basic.ctxtFlag);
    fileOffset_.values.push_back(row.basic.fileOffset);
    tId_.values.push_back(row.mapped.tId);
    tStart_.values.push_back(row.mapped.tStart);
    tEnd_.values.push_back(row.mapped.tEnd);
    aStart_.values.push_back(row.mapped.aStart);
    aEnd_.values.push_back(row.mapped.aEnd);
    revStrand_.values.push_back(row.mapped.revStrand);
    nM_.values.push_back(row.mapped.nM);
    nMM_.values.push_back(row.mapped.nMM);
    mapQV_.values.push_back(row.mapped.mapQV);
    nInsOps_.values.push_back(row.mapped.nInsOps);
    nDelOps_.values.push_back(row.mapped.nDelOps);
    bcForward_.values.push_back(row.bcForward);
    bcReverse_.values.push_back(row.bcReverse);
    bcQual_.values.push_back(row.bcQual);
    if (row.mapped.tId >= 0) hasMappedData_ = true;
    if (row.realBarcodes) hasBarcodeData_ = true;
}

void HxiBuilderBase::AddRecord(const BamRecord& record, std::int64_t vOffset)
{
    // The index is written: later records cannot reach it, and the
    // temporary file they would spill to is gone.
    if (isClosed_) return;
    CheckUsable();
    if (currentRow_ == std::numeric_limits<std::uint32_t>::max())
        throw std::runtime_error{Prefix + "more records than one index can count (" +
                                 std::to_string(currentRow_) +
                                 "):\n  file: " + Utility::VisibleText(indexFilename_)};
    const Row row = ReadRow(record, vOffset);
    if (referenceTracker_ &&
        !referenceTracker_->Update(row.mapped.tId, row.referenceStart, currentRow_)) {
        // Out of coordinate order: the index gets no ReferenceData.
        referenceTracker_.reset();
    }
    AppendRow(row);
    try {
        FlushBuffers(true);
    } catch (...) {
        Fail();
        throw;
    }
    ++currentRow_;
}

// Every column in the order of the index, which is also the order spills
// take.
template <typename Self, typename Visit>
void HxiBuilderBase::ForEachColumn(Self& self, Visit&& visit)
{
    visit(self.rgId_);
    visit(self.qStart_);
    visit(self.qEnd_);
    visit(self.holeNumber_);
    visit(self.readQual_);
    visit(self.ctxtFlag_);
    visit(self.fileOffset_);
    visit(self.tId_);
    visit(self.tStart_);
    visit(self.tEnd_);
    visit(self.aStart_);
    visit(self.aEnd_);
    visit(self.revStrand_);
    visit(self.nM_);
    visit(self.nMM_);
    visit(self.mapQV_);
    visit(self.nInsOps_);
    visit(self.nDelOps_);
    visit(self.bcForward_);
    visit(self.bcReverse_);
    visit(self.bcQual_);
}

std::vector<std::size_t> HxiBuilderBase::ChunkCounts() const
{
    std::vector<std::size_t> counts;
    ForEachColumn(*this, [&](const auto& column) { counts.push_back(column.chunks.size()); });
    return counts;
}

template <typename T>
void HxiBuilderBase::Spill(HxiColumnBuffer<T>& column, bool onlyFull)
{
    const std::size_t count = column.values.size();
    if (count == 0 || (onlyFull && count != column.capacity)) return;
    errno = 0;
    const long offset = std::ftell(tempFile_.get());
    if (offset < 0)
        throw std::runtime_error{
            FileFailure("could not tell position in temp file", tempFilename_)};
    // A short count is a full disk or a write error: the column would end
    // shorter than the read count, so it is not let pass.
    if (std::fwrite(column.values.data(), sizeof(T), count, tempFile_.get()) != count)
        throw std::runtime_error{FileFailure("could not write to temp file", tempFilename_)};
    column.chunks.push_back(HxiTempChunk{offset, count});
    column.values.clear();
}

void HxiBuilderBase::FlushBuffers(bool onlyFull)
{
    ForEachColumn(*this, [&](auto& column) { Spill(column, onlyFull); });
}

void HxiBuilderBase::Close()
{
    if (isClosed_) return;
    CheckUsable();
    try {
        FlushBuffers(false);
        // Buffered spills meet a full disk only when stdio writes them out.
        errno = 0;
        if (std::fflush(tempFile_.get()) != 0)
            throw std::runtime_error{FileFailure("could not write to temp file", tempFilename_)};
        OpenOutput();
        WriteHxiHeader();
        WriteHxiSections();
        FinishOutput();
    } catch (...) {
        Fail();
        throw;
    }
    tempFile_.reset();
    std::remove(tempFilename_.c_str());
    isClosed_ = true;
}

void HxiBuilderBase::OpenOutput()
{
    DiscardOutput();
    std::optional<Utility::OutputFile> opened =
        Utility::OutputFile::TryOpen(indexFilename_, nullptr, Prefix);
    if (!opened)
        throw std::runtime_error{Prefix + "could not open file for writing:\n  file: " +
                                 Utility::VisibleText(indexFilename_) + '\n'};
    outputFile_.emplace(std::move(*opened));

    std::uint64_t threads = numThreads_;
    if (threads == 0) threads = static_cast<std::uint64_t>(std::max(get_nprocs(), 0));
    // The level as htslib reads it from the mode "wb<level>": its first
    // digit, so the default of -1 is level 1.
    const int level = BgzfBlockWriter::LevelOfMode(std::to_string(compressionLevel_));
    output_ = std::make_unique<BgzfBlockWriter>(
        BgzfBlockWriter::DescriptorSink(outputFile_->Descriptor()), level,
        static_cast<std::size_t>(std::min<std::uint64_t>(threads, 1024)));
}

void HxiBuilderBase::WriteToBgzf(const void* bytes, std::size_t length)
{
    if (length != 0 && !output_->Write(bytes, length)) ThrowBgzfWriteFailure();
}

void HxiBuilderBase::WriteHxiHeader()
{
    HxiHeader header;
    header.version = HxiCurrentVersion;
    header.sections = 0;
    if (hasMappedData_) header.sections |= HxiSections::Mapped;
    if (referenceTracker_) header.sections |= HxiSections::Reference;
    if (hasBarcodeData_) header.sections |= HxiSections::Barcode;
    header.readCount = currentRow_;
    const auto bytes = EncodeHxiHeader(header);
    WriteToBgzf(bytes.data(), bytes.size());
}

template <typename T>
void HxiBuilderBase::LoadChunk(HxiColumnBuffer<T>& column, const HxiTempChunk& chunk)
{
    errno = 0;
    if (std::fseek(tempFile_.get(), static_cast<long>(chunk.offset), SEEK_SET) != 0) {
        std::ostringstream text;
        text << Prefix << "could not seek in temp file:\n  file: " << tempFilename_
             << "\n  offset: " << chunk.offset;
        MaybePrintErrnoReason(text);
        throw std::runtime_error{text.str()};
    }
    column.values.assign(chunk.count, T{});
    const std::size_t got =
        std::fread(column.values.data(), sizeof(T), chunk.count, tempFile_.get());
    if (got != chunk.count) {
        std::ostringstream text;
        text << "[hxbam] HXI builder ERROR: could not read element count from temp file\n"
             << "  expected: " << chunk.count << "\n  observed: " << got
             << "\n  file: " << Utility::VisibleText(tempFilename_) << '\n';
        MaybePrintErrnoReason(text);
        throw std::runtime_error{text.str()};
    }
}

template <typename T>
void HxiBuilderBase::WriteColumn(HxiColumnBuffer<T>& column)
{
    for (const HxiTempChunk& chunk : column.chunks) {
        LoadChunk(column, chunk);
        Utility::ToFromLittleEndianInPlace(std::span<T>{column.values});
        WriteToBgzf(column.values.data(), column.values.size() * sizeof(T));
    }
    column.values.clear();
}

void HxiBuilderBase::WriteFileOffsets() { WriteColumn(fileOffset_); }

void HxiBuilderBase::WriteHxiSections()
{
    WriteColumn(rgId_);
    WriteColumn(qStart_);
    WriteColumn(qEnd_);
    WriteColumn(holeNumber_);
    WriteColumn(readQual_);
    WriteColumn(ctxtFlag_);
    WriteFileOffsets();
    if (hasMappedData_) {
        WriteColumn(tId_);
        WriteColumn(tStart_);
        WriteColumn(tEnd_);
        WriteColumn(aStart_);
        WriteColumn(aEnd_);
        WriteColumn(revStrand_);
        WriteColumn(nM_);
        WriteColumn(nMM_);
        WriteColumn(mapQV_);
        WriteColumn(nInsOps_);
        WriteColumn(nDelOps_);
    }
    if (referenceTracker_) WriteReferenceData();
    if (hasBarcodeData_) {
        WriteColumn(bcForward_);
        WriteColumn(bcReverse_);
        WriteColumn(bcQual_);
    }
}

void HxiBuilderBase::WriteReferenceData()
{
    const std::vector<HxiReferenceEntry> entries = referenceTracker_->Entries();
    std::vector<unsigned char> bytes(HxiReferenceCountSize +
                                     entries.size() * HxiReferenceEntrySize);
    unsigned char* out = bytes.data();
    Utility::StoreLittleEndian(out, static_cast<std::uint32_t>(entries.size()));
    out += HxiReferenceCountSize;
    for (const HxiReferenceEntry& entry : entries) {
        Utility::StoreLittleEndian(out, entry.refId);
        Utility::StoreLittleEndian(out + 4, entry.rowBegin);
        Utility::StoreLittleEndian(out + 8, entry.rowEnd);
        out += HxiReferenceEntrySize;
    }
    WriteToBgzf(bytes.data(), bytes.size());
}

void HxiBuilderBase::FinishOutput()
{
    // The last blocks and the end-of-file block (a full disk shows here),
    // then the checked close and the move onto the index.
    if (!output_->Finish()) ThrowBgzfWriteFailure();
    output_.reset();
    outputFile_->Commit();
    outputFile_.reset();
}

void HxiBuilderBase::DiscardOutput() noexcept
{
    output_.reset();
    outputFile_.reset();
}

void HxiBuilderBase::Fail() noexcept
{
    failed_ = true;
    const int error = errno;
    DiscardOutput();
    tempFile_.reset();
    std::remove(tempFilename_.c_str());
    errno = error;
}

bool HxiBuilderBase::ExceptionSinceConstruction() const noexcept
{
    if (std::uncaught_exceptions() > uncaughtAtConstruction_) return true;
    const std::exception_ptr handled = std::current_exception();
    return handled && handled != handledAtConstruction_;
}

}  // namespace BAM
}  // namespace Helvix
