// Loading and saving HxiRawData as .hxi files (layout in HxiFormat.h).

#include "HxiRawData.h"

#include <hxbam/text/BgzfBlockWriter.h>
#include <hxbam/text/HtslibHandles.h>
#include <hxcopper/publication/FileTargets.h>
#include <hxcopper/publication/OutputFile.h>
#include <hxcopper/publication/Publication.h>
#include <hxcopper/utility/FileError.h>
#include <hxcopper/utility/LittleEndian.h>
#include <hxcopper/utility/StringUtils.h>

#include <htslib/bgzf.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace Helvix {
namespace BAM {
namespace {

// Loads an .hxi stream into an HxiRawData and writes one back, both strictly front to back, so the
// order of the read and write calls is itself the file format and must follow the tables in
// HxiFormat.h. Loading takes the header first, because its version, section flags and read count
// decide which columns follow and how long each one is. Columns and reference entries then arrive
// in bounded pieces that are turned to host byte order before they are stored. Saving checks the
// column lengths of a section before writing any of it, and sends the bytes through a BGZF
// compressor into an output file that is committed last. Failures are reported by exception, not
// by the int results.
constexpr std::string_view HxiPrefix = "[hxbam] HXI index I/O ERROR: ";

// A column is reserved for its read count up to this many bytes (address
// space only: nothing is touched before data arrives) and grows beyond it
// only as data actually arrives, so a damaged count costs at most this much
// before the read that finds the file too short.
constexpr std::size_t TrustedColumnBytes = std::size_t{64} << 20;
// The most one read asks for. A piece is read into a small buffer that
// stays in cache and appended from there: sizing the column first would
// have it zeroed and then written again, which cost more than the inflating.
constexpr std::size_t ReadPieceBytes = std::size_t{256} << 10;

// Adds the prefix only; a caller that wants the file named puts it into the text.
[[noreturn]] void Fail(const std::string& text)
{
    throw std::runtime_error(std::string{HxiPrefix} + text);
}

// For a stream that ends too early. A read that htslib itself reports as failed is thrown by
// ReadBytes instead.
[[noreturn]] void FailTruncated(const std::string& what, const std::string& file)
{
    Fail("truncated file, " + what + ":\n  file: " + Utility::VisibleText(file));
}

// Reads up to length bytes; the number read, which is less than length only
// at the end of the stream. A damaged BGZF block throws.
std::size_t ReadBytes(BGZF* in, void* into, std::size_t length, const std::string& what,
                      const std::string& file)
{
    // Cleared first, so a failure that sets no errno is not reported with the reason of some
    // earlier call.
    errno = 0;
    const ssize_t got = bgzf_read(in, into, length);
    if (got < 0) Utility::ThrowFileError(HxiPrefix, "read " + what, file, errno);
    return static_cast<std::size_t>(got);
}

// Fills the column with exactly rows values or throws. T comes from the vector, so its element
// type must have the width and kind the layout table gives for this column. With 4-byte values a
// piece holds 262144 / 4 = 65536 of them, so 100000 rows take two reads, of 65536 and 34464
// values.
template <typename T>
void ReadHxiColumn(BGZF* in, std::vector<T>& column, std::uint32_t rows, std::string_view name,
                   const std::string& file)
{
    const std::size_t n = rows;
    column.clear();
    column.reserve(std::min(n, TrustedColumnBytes / sizeof(T)));
    // Empty only when n is 0, and then the loop does not run; otherwise each turn takes at least
    // one value, so the loop ends.
    std::vector<T> piece(std::min(n, ReadPieceBytes / sizeof(T)));
    while (column.size() < n) {
        const std::size_t done = column.size();
        const std::size_t take = std::min(n - done, piece.size());
        const std::size_t bytes = take * sizeof(T);
        const std::size_t got =
            ReadBytes(in, piece.data(), bytes, std::string{name} + " field", file);
        if (got != bytes) {
            // The division drops a value that was cut in half: 10 bytes of a 4-byte column count
            // as 2 values found.
            FailTruncated("expected " + std::to_string(n) + " records in " + std::string{name} +
                              " field, but found " + std::to_string(done + got / sizeof(T)) +
                              " instead",
                          file);
        }
        // Only the first take values are fresh. The last piece is usually shorter than the buffer,
        // and what lies behind it is left over from the turn before.
        Utility::ToFromLittleEndianInPlace(std::span<T>{piece.data(), take});
        // Doubles the capacity but caps it at n, which insert's own growth would not do. For
        // 20000000 rows of 4 bytes the first reservation holds 16777216; when that is full, the
        // next one asks for 20000000 and not 33554432.
        if (done + take > column.capacity())
            column.reserve(std::min(n, std::max(2 * column.capacity(), done + take)));
        column.insert(column.end(), piece.begin(),
                      piece.begin() + static_cast<std::ptrdiff_t>(take));
    }
}

// Unlike a column, this section brings its own length: the entry count in front is independent of
// the read count. The count is not used to reserve memory; the entries grow as their bytes arrive,
// at most 262144 / 12 = 21845 per read.
void ReadHxiReferenceData(BGZF* in, Hxi::ReferenceData& data, const std::string& file)
{
    std::array<unsigned char, HxiReferenceCountSize> countBytes{};
    if (ReadBytes(in, countBytes.data(), countBytes.size(), "ReferenceData", file) !=
        countBytes.size())
        FailTruncated("the ReferenceData entry count is incomplete", file);
    const std::size_t count = Utility::LoadLittleEndian<std::uint32_t>(countBytes.data());
    data.entries.clear();
    constexpr std::size_t perPiece = ReadPieceBytes / HxiReferenceEntrySize;
    std::vector<unsigned char> buffer;
    while (data.entries.size() < count) {
        const std::size_t take = std::min(count - data.entries.size(), perPiece);
        buffer.resize(take * HxiReferenceEntrySize);
        const std::size_t got = ReadBytes(in, buffer.data(), buffer.size(), "ReferenceData", file);
        if (got != buffer.size()) {
            // As for columns, only whole entries are counted: 30 bytes read are reported as 2
            // entries.
            FailTruncated(
                "expected " + std::to_string(count) + " entries in ReferenceData, but found " +
                    std::to_string(data.entries.size() + got / HxiReferenceEntrySize) + " instead",
                file);
        }
        for (std::size_t i = 0; i < take; ++i) {
            const unsigned char* entry = buffer.data() + i * HxiReferenceEntrySize;
            // Decoded field by field at offsets 0, 4 and 8, so the result depends neither on the
            // host's byte order nor on how the struct is laid out in memory.
            data.entries.emplace_back(Utility::LoadLittleEndian<std::int32_t>(entry),
                                      Utility::LoadLittleEndian<std::uint32_t>(entry + 4),
                                      Utility::LoadLittleEndian<std::uint32_t>(entry + 8));
        }
    }
}

// The size is compared as 64 bits; narrowed to 32, a column of 4294967301 values would pass for
// one of 5.
template <typename T>
void CheckLength(std::string_view name, std::uint32_t rows, const std::vector<T>& column)
{
    CheckHxiColumnLength(std::string{name}, rows, column.size());
}

// The table indexes pair each name with its vector by hand, so a change to the column order in
// HxiFormat.h has to be repeated here, in LoadHxiFile and in SaveHxiFile.
void CheckBasicLengths(const Hxi::BasicData& d, std::uint32_t n)
{
    CheckLength(HxiBasicColumns[0].name, n, d.rgId);
    CheckLength(HxiBasicColumns[1].name, n, d.qStart);
    CheckLength(HxiBasicColumns[2].name, n, d.qEnd);
    CheckLength(HxiBasicColumns[3].name, n, d.holeNumber);
    CheckLength(HxiBasicColumns[4].name, n, d.readQual);
    CheckLength(HxiBasicColumns[5].name, n, d.ctxt_flag);
    CheckLength(HxiBasicColumns[6].name, n, d.fileOffset);
}

// The two indel columns count only when hasIndelOps is set; without it their vectors may have any
// length, because they are neither read nor written.
void CheckMappedLengths(const Hxi::MappedData& d, std::uint32_t n)
{
    CheckLength(HxiMappedColumns[0].name, n, d.tId);
    CheckLength(HxiMappedColumns[1].name, n, d.tStart);
    CheckLength(HxiMappedColumns[2].name, n, d.tEnd);
    CheckLength(HxiMappedColumns[3].name, n, d.aStart);
    CheckLength(HxiMappedColumns[4].name, n, d.aEnd);
    CheckLength(HxiMappedColumns[5].name, n, d.revStrand);
    CheckLength(HxiMappedColumns[6].name, n, d.nM);
    CheckLength(HxiMappedColumns[7].name, n, d.nMM);
    CheckLength(HxiMappedColumns[8].name, n, d.mapQV);
    if (d.hasIndelOps) {
        CheckLength(HxiMappedColumns[9].name, n, d.nInsOps);
        CheckLength(HxiMappedColumns[10].name, n, d.nDelOps);
    }
}

void CheckBarcodeLengths(const Hxi::BarcodeData& d, std::uint32_t n)
{
    CheckLength(HxiBarcodeColumns[0].name, n, d.bc_forward);
    CheckLength(HxiBarcodeColumns[1].name, n, d.bc_reverse);
    CheckLength(HxiBarcodeColumns[2].name, n, d.bc_qual);
}

// The 11 characters are "0x", eight hex digits and the terminating zero, as in 0x00040000.
std::string VersionText(std::uint32_t version)
{
    std::array<char, 11> text{};
    std::snprintf(text.data(), text.size(), "0x%08x", version);
    return text.data();
}

// The stream being saved into its output file (a temporary file beside
// the target, or a special file written in place), which Commit finishes
// and hands to the run's publication or moves onto the target; any other
// end removes it.
class HxiOutput
{
public:
    // The callback holds this and writes into file_, so file_ has to be constructed before
    // stream_. It reports success whenever file_.Write returns.
    HxiOutput(std::string target, Utility::Publication* publication)
        : file_{std::move(target), publication, std::string{HxiPrefix}}
        // zlib's default level, as htslib's "wb" gives.
        , stream_{[this](std::string_view bytes) {
                      file_.Write(bytes);
                      return true;
                  },
                  -1}
    {}

    // A copied stream_ would still write through the this of the object it came from. Declaring
    // these also rules out moving.
    HxiOutput(const HxiOutput&) = delete;
    HxiOutput& operator=(const HxiOutput&) = delete;

    // Empty input returns early, since the data pointer of an empty column may be null.
    void Write(const void* bytes, std::size_t length)
    {
        if (length == 0) return;
        if (!stream_.Write(bytes, length))
            Utility::ThrowFileError(HxiPrefix, "write file", file_.Target(), errno);
    }

    // When the host is little-endian, or the values are single bytes, the vector's memory already
    // is the stored form and goes out in one call.
    template <typename T>
    void WriteColumn(const std::vector<T>& column)
    {
        if constexpr (std::endian::native == std::endian::little || sizeof(T) == 1) {
            Write(column.data(), column.size() * sizeof(T));
        } else {
            // Swapped in pieces, so a big-endian host needs no second copy
            // of a whole column.
            constexpr std::size_t perPiece = ReadPieceBytes / sizeof(T);
            std::vector<T> piece;
            for (std::size_t at = 0; at < column.size(); at += perPiece) {
                const std::size_t take = std::min(perPiece, column.size() - at);
                piece.assign(column.begin() + static_cast<std::ptrdiff_t>(at),
                             column.begin() + static_cast<std::ptrdiff_t>(at + take));
                // Swaps the copy; the column belongs to the caller's const data and must keep its
                // host byte order.
                Utility::ToFromLittleEndianInPlace(std::span<T>{piece});
                Write(piece.data(), piece.size() * sizeof(T));
            }
        }
    }

    // Writes the last blocks (a full disk shows here), then closes and
    // places the file.
    void Commit()
    {
        // Has to come before file_.Commit: the compressor may still hold data, and a failure here
        // throws while the file is not yet in place.
        if (!stream_.Finish())
            Utility::ThrowFileError(HxiPrefix, "write file", file_.Target(), errno);
        file_.Commit();
    }

private:
    // Declared before stream_ and so destroyed after it, which keeps the callback's target alive
    // for as long as the stream exists.
    Utility::OutputFile file_;
    BgzfBlockWriter stream_;
};

}  // namespace

// Lies outside the unnamed namespace, so other code can make the same check. The message names the
// column but no file.
void CheckHxiColumnLength(const std::string& name, std::uint64_t expected, std::uint64_t observed)
{
    if (expected != observed) {
        Fail("expected " + std::to_string(expected) + " records in " + name + " field, but found " +
             std::to_string(observed) + " instead");
    }
}

// Expects the stream at its start and leaves it at the first byte after the header, where the
// first column begins. Error texts take the file name from data, so it must be set before the
// call. Nothing in data changes until all 32 bytes have been read.
void ReadHxiHeader(HxiRawData& data, BGZF* stream)
{
    const std::string file = data.Filename();
    std::array<unsigned char, HxiHeaderSize> bytes{};
    // The magic is read on its own so that a foreign file is told apart from a cut one: a stream
    // of 3 bytes gives "unknown format", while one of 20 bytes with the right magic gives "20 of
    // 32 bytes".
    if (ReadBytes(stream, bytes.data(), HxiMagic.size(), "header", file) != HxiMagic.size() ||
        !HasHxiMagic(bytes.data()))
        Fail("expected HXI file, found unknown format instead");
    const std::size_t rest = HxiHeaderSize - HxiMagic.size();
    const std::size_t got = ReadBytes(stream, bytes.data() + HxiMagic.size(), rest, "header", file);
    if (got != rest) {
        FailTruncated("the header ends after " + std::to_string(HxiMagic.size() + got) + " of " +
                          std::to_string(HxiHeaderSize) + " bytes",
                      file);
    }
    const HxiHeader header = DecodeHxiHeader(bytes.data());
    data.SetVersion(header.version).SetSections(header.sections).SetReadCount(header.readCount);
    // The header has no flag for the indel columns, so their presence follows from the version:
    // 0x00030000 gives false, 0x00040000 true. LoadHxiFile relies on this when it decides whether
    // to read them.
    data.MappedData().hasIndelOps = HxiHasIndelOps(header.version);
}

// Returns 0 whenever it returns; a close status other than 0 is thrown.
int LoadHxiFile(const std::string& filename, HxiRawData& data)
{
    if (!Utility::EndsWithIgnoringCase(filename, ".hxi"))
        Fail("unsupported file extension:\n  file: " + Utility::VisibleText(filename));
    errno = 0;
    BgzfHandle stream{bgzf_open(filename.c_str(), "rb")};
    if (!stream) Utility::ThrowFileError(HxiPrefix, "open file for reading", filename, errno);

    // Loaded aside and moved in at the end, so a failure leaves data as it
    // was.
    HxiRawData loaded;
    // Needed before ReadHxiHeader, which names the file in its errors from here.
    loaded.filename_ = filename;
    BGZF* in = stream.get();
    ReadHxiHeader(loaded, in);
    const std::uint32_t n = loaded.ReadCount();
    // With no reads, loading stops after the header. ReferenceData that a builder may have written
    // for an empty BAM file is then not loaded, though the section flags are kept.
    if (n != 0) {
        Hxi::BasicData& basic = loaded.BasicData();
        // Each call continues where the one before stopped. Swapping two columns of equal width
        // would raise no error and simply exchange their values.
        ReadHxiColumn(in, basic.rgId, n, HxiBasicColumns[0].name, filename);
        ReadHxiColumn(in, basic.qStart, n, HxiBasicColumns[1].name, filename);
        ReadHxiColumn(in, basic.qEnd, n, HxiBasicColumns[2].name, filename);
        ReadHxiColumn(in, basic.holeNumber, n, HxiBasicColumns[3].name, filename);
        ReadHxiColumn(in, basic.readQual, n, HxiBasicColumns[4].name, filename);
        ReadHxiColumn(in, basic.ctxt_flag, n, HxiBasicColumns[5].name, filename);
        ReadHxiColumn(in, basic.fileOffset, n, HxiBasicColumns[6].name, filename);
        CheckBasicLengths(basic, n);
        if (loaded.HasMappedData()) {
            Hxi::MappedData& mapped = loaded.MappedData();
            ReadHxiColumn(in, mapped.tId, n, HxiMappedColumns[0].name, filename);
            ReadHxiColumn(in, mapped.tStart, n, HxiMappedColumns[1].name, filename);
            ReadHxiColumn(in, mapped.tEnd, n, HxiMappedColumns[2].name, filename);
            ReadHxiColumn(in, mapped.aStart, n, HxiMappedColumns[3].name, filename);
            ReadHxiColumn(in, mapped.aEnd, n, HxiMappedColumns[4].name, filename);
            ReadHxiColumn(in, mapped.revStrand, n, HxiMappedColumns[5].name, filename);
            ReadHxiColumn(in, mapped.nM, n, HxiMappedColumns[6].name, filename);
            ReadHxiColumn(in, mapped.nMM, n, HxiMappedColumns[7].name, filename);
            ReadHxiColumn(in, mapped.mapQV, n, HxiMappedColumns[8].name, filename);
            // In an index without these columns the next bytes belong to the following section;
            // reading them here would shift everything after.
            if (mapped.hasIndelOps) {
                ReadHxiColumn(in, mapped.nInsOps, n, HxiMappedColumns[9].name, filename);
                ReadHxiColumn(in, mapped.nDelOps, n, HxiMappedColumns[10].name, filename);
            }
            CheckMappedLengths(mapped, n);
        }
        // Stands between the mapped and the barcode columns, so it must be consumed before the
        // barcodes can be read.
        if (loaded.HasReferenceData()) ReadHxiReferenceData(in, loaded.ReferenceData(), filename);
        if (loaded.HasBarcodeData()) {
            Hxi::BarcodeData& barcodes = loaded.BarcodeData();
            ReadHxiColumn(in, barcodes.bc_forward, n, HxiBarcodeColumns[0].name, filename);
            ReadHxiColumn(in, barcodes.bc_reverse, n, HxiBarcodeColumns[1].name, filename);
            ReadHxiColumn(in, barcodes.bc_qual, n, HxiBarcodeColumns[2].name, filename);
            CheckBarcodeLengths(barcodes, n);
        }
    }

    errno = 0;
    // release() gives up the handle's ownership first, so the stream is closed once and the status
    // of that close can be checked.
    const int status = bgzf_close(stream.release());
    if (status != 0) Utility::ThrowFileError(HxiPrefix, "close file", filename, errno);
    data = std::move(loaded);
    return status;
}

// A throw anywhere before Commit destroys out uncommitted, so a data set that fails a check
// halfway does not replace the target.
int SaveHxiFile(const HxiRawData& data, const std::string& filename,
                Utility::Publication* publication)
{
    HxiOutput out{filename, publication};
    const std::uint32_t n = data.ReadCount();
    // Version and sections go out as the data holds them, so an index loaded from an older version
    // is saved in that version. With n at 0 the stream ends after these bytes whatever the flags
    // say, which is also where LoadHxiFile stops.
    const auto header = EncodeHxiHeader({data.Version(), data.Sections(), n});
    out.Write(header.data(), header.size());

    if (n != 0) {
        const Hxi::BasicData& basic = data.BasicData();
        // A column one value short would still compress and write without complaint, but a reader
        // would take the first value of the next column as its last.
        CheckBasicLengths(basic, n);
        out.WriteColumn(basic.rgId);
        out.WriteColumn(basic.qStart);
        out.WriteColumn(basic.qEnd);
        out.WriteColumn(basic.holeNumber);
        out.WriteColumn(basic.readQual);
        out.WriteColumn(basic.ctxt_flag);
        out.WriteColumn(basic.fileOffset);

        if (data.HasMappedData()) {
            const Hxi::MappedData& mapped = data.MappedData();
            // The version alone tells a reader whether the indel columns are
            // there; writing them against it would shift every later byte.
            if (mapped.hasIndelOps != HxiHasIndelOps(data.Version())) {
                Fail("index version " + VersionText(data.Version()) +
                     (mapped.hasIndelOps ? " has no" : " requires") +
                     " MappedData.nInsOps and MappedData.nDelOps fields, but the data " +
                     (mapped.hasIndelOps ? "holds" : "lacks") + " them");
            }
            CheckMappedLengths(mapped, n);
            out.WriteColumn(mapped.tId);
            out.WriteColumn(mapped.tStart);
            out.WriteColumn(mapped.tEnd);
            out.WriteColumn(mapped.aStart);
            out.WriteColumn(mapped.aEnd);
            out.WriteColumn(mapped.revStrand);
            out.WriteColumn(mapped.nM);
            out.WriteColumn(mapped.nMM);
            out.WriteColumn(mapped.mapQV);
            if (mapped.hasIndelOps) {
                out.WriteColumn(mapped.nInsOps);
                out.WriteColumn(mapped.nDelOps);
            }
        }

        if (data.HasReferenceData()) {
            const auto& entries = data.ReferenceData().entries;
            // The count is stored in 32 bits, and the cast below would otherwise cut it off
            // silently.
            if (entries.size() > std::numeric_limits<std::uint32_t>::max())
                Fail("too many ReferenceData entries: " + std::to_string(entries.size()));
            // The section is encoded whole before it is written: 3 entries make 4 + 3 * 12 = 40
            // bytes.
            std::vector<unsigned char> bytes(HxiReferenceCountSize +
                                             entries.size() * HxiReferenceEntrySize);
            Utility::StoreLittleEndian(bytes.data(), static_cast<std::uint32_t>(entries.size()));
            unsigned char* at = bytes.data() + HxiReferenceCountSize;
            for (const HxiReferenceEntry& entry : entries) {
                Utility::StoreLittleEndian(at, entry.refId);
                Utility::StoreLittleEndian(at + 4, entry.rowBegin);
                Utility::StoreLittleEndian(at + 8, entry.rowEnd);
                at += HxiReferenceEntrySize;
            }
            out.Write(bytes.data(), bytes.size());
        }

        if (data.HasBarcodeData()) {
            const Hxi::BarcodeData& barcodes = data.BarcodeData();
            CheckBarcodeLengths(barcodes, n);
            out.WriteColumn(barcodes.bc_forward);
            out.WriteColumn(barcodes.bc_reverse);
            out.WriteColumn(barcodes.bc_qual);
        }
    }
    // Reached only when every check and write above has succeeded.
    out.Commit();
    return 0;
}

}  // namespace BAM
}  // namespace Helvix
