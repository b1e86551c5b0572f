/*
 * Grows the columns of a companion index in memory, either one BAM record at a time through the
 * AddRecord methods or a whole index at a time through AppendHxiRawData. Columns are tied together
 * by row position alone, so each path works out its values or makes its checks before it appends,
 * and fills in defaults where data is absent. The AddRecord methods leave the version, sections
 * and read count alone; the caller sets those through the setters. A merge starts with position 0,
 * which fixes the version that later files are compared with.
 */
#include "HxiRawData.h"

#include "HxiRecordValues.h"

#include <hxbam/bam/record/BamRecord.h>

#include <boost/numeric/conversion/cast.hpp>

#include <limits>
#include <stdexcept>
#include <string>

namespace Helvix {
namespace BAM {
namespace Hxi {

// Only capacity is set aside and the size stays 0, because AddRecord uses push_back; sizing the
// columns here would put zero rows in front of the real ones.
BasicData::BasicData(std::uint32_t rows)
{
    rgId.reserve(rows);
    qStart.reserve(rows);
    qEnd.reserve(rows);
    holeNumber.reserve(rows);
    readQual.reserve(rows);
    ctxt_flag.reserve(rows);
    fileOffset.reserve(rows);
    fileNumber.reserve(rows);
}

void BasicData::AddRecord(const BamRecord& record, std::int64_t offset)
{
    const HxiBasicValues values = HxiBasicValuesOf(record, offset);
    rgId.push_back(values.rgId);
    qStart.push_back(values.qStart);
    qEnd.push_back(values.qEnd);
    holeNumber.push_back(values.holeNumber);
    readQual.push_back(values.readQual);
    ctxt_flag.push_back(values.ctxtFlag);
    fileOffset.push_back(values.fileOffset);
    // A placeholder that keeps this column as long as the others; a merge does not copy it but
    // writes the file's position instead.
    fileNumber.push_back(0);
}

// The two indel columns get room whatever hasIndelOps says, since AddRecord fills them in either
// case.
MappedData::MappedData(std::uint32_t rows)
{
    tId.reserve(rows);
    tStart.reserve(rows);
    tEnd.reserve(rows);
    aStart.reserve(rows);
    aEnd.reserve(rows);
    revStrand.reserve(rows);
    nM.reserve(rows);
    nMM.reserve(rows);
    mapQV.reserve(rows);
    nInsOps.reserve(rows);
    nDelOps.reserve(rows);
}

void MappedData::AddRecord(const BamRecord& record)
{
    const HxiMappedValues values = HxiMappedValuesOf(record);
    tId.push_back(values.tId);
    tStart.push_back(values.tStart);
    tEnd.push_back(values.tEnd);
    aStart.push_back(values.aStart);
    aEnd.push_back(values.aEnd);
    revStrand.push_back(values.revStrand);
    nM.push_back(values.nM);
    nMM.push_back(values.nMM);
    mapQV.push_back(values.mapQV);
    nInsOps.push_back(values.nInsOps);
    nDelOps.push_back(values.nDelOps);
}

// Aligned bases lie on both the reference and the read, so what remains of each span is deleted or
// inserted. With tStart 100, tEnd 150, aStart 0, aEnd 48, nM 45 and nMM 1, aligned is 46, which
// gives 4 deleted and 2 inserted bases.
std::pair<std::uint32_t, std::uint32_t> MappedData::IndelBasesAt(std::uint64_t row) const
{
    const auto at = static_cast<std::size_t>(row);
    const std::uint32_t aligned = nM.at(at) + nMM.at(at);
    const std::uint32_t deleted = tEnd.at(at) - tStart.at(at) - aligned;
    const std::uint32_t inserted = aEnd.at(at) - aStart.at(at) - aligned;
    return {deleted, inserted};
}

BarcodeData::BarcodeData(std::uint32_t rows)
{
    bc_forward.reserve(rows);
    bc_reverse.reserve(rows);
    bc_qual.reserve(rows);
}

namespace {

// Boost's own overflow, so that callers catching it still do, with the value
// and what the column can hold added to its text.
class BarcodeOverflow : public boost::numeric::positive_overflow
{
public:
    // The text is built here because what() is noexcept and returns a pointer into text_, which
    // stays valid as long as the exception object does.
    explicit BarcodeOverflow(std::uint16_t value)
        : text_{std::string{boost::numeric::positive_overflow{}.what()} + ": bc value " +
                std::to_string(value) +
                " does not fit the barcode column (0 to 32767; 65535 means no barcode)"}
    {}
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

// 65535 is what writers give a read without a barcode, the column's -1. Any
// other number above 32767 is a real barcode the signed column cannot hold:
// taken as its two's complement it would read as "no barcode" and the
// record's barcodes would be lost without a word.
std::int16_t BarcodeColumnValue(std::uint16_t value)
{
    // This test has to come first: 65535 is also above 32767 and would otherwise throw. 32767 is
    // the last value that passes and 32768 the first that throws.
    if (value == std::numeric_limits<std::uint16_t>::max()) return -1;
    if (value > static_cast<std::uint16_t>(std::numeric_limits<std::int16_t>::max()))
        throw BarcodeOverflow{value};
    return static_cast<std::int16_t>(value);
}

}  // namespace

void BarcodeData::AddRecord(const BamRecord& record)
{
    // A record without barcodes still gets a row, so that row numbers keep matching those of the
    // other column sets.
    std::int16_t forward = -1;
    std::int16_t reverse = -1;
    std::int8_t quality = -1;
    if (record.HasBarcodes() && record.HasBarcodeQuality()) {
        // Checked before anything is appended: a value that does not fit
        // its column throws and leaves the three columns alike.
        const auto [forwardNumber, reverseNumber] = record.BarcodeNumbers();
        const std::int16_t f = BarcodeColumnValue(forwardNumber);
        const std::int16_t r = BarcodeColumnValue(reverseNumber);
        const auto q = boost::numeric_cast<std::int8_t>(record.BarcodeQuality());
        // One missing barcode voids the whole row: forward 12 with reverse 65535 gives f = 12 and
        // r = -1, and -1, -1, -1 is stored. The quality was converted before this test, so one
        // that does not fit throws even for such a record.
        if (f >= 0 && r >= 0) {
            forward = f;
            reverse = r;
            quality = q;
        }
    }
    bc_forward.push_back(forward);
    bc_reverse.push_back(reverse);
    bc_qual.push_back(quality);
}

ReferenceData::ReferenceData(std::uint32_t count) { entries.reserve(count); }

}  // namespace Hxi

HxiRawData::HxiRawData() = default;

// An exception from the load leaves the constructor too, so no half-loaded object comes into
// being.
HxiRawData::HxiRawData(std::string filename) { LoadHxiFile(filename, *this); }

HxiRawData& HxiRawData::SetVersion(std::uint32_t version)
{
    version_ = version;
    return *this;
}

HxiRawData& HxiRawData::SetSections(std::uint16_t sections)
{
    sections_ = sections;
    return *this;
}

// Changes the number only; no column is resized, so the caller keeps the two in step.
HxiRawData& HxiRawData::SetReadCount(std::uint32_t count)
{
    readCount_ = count;
    return *this;
}

namespace {

// The two vectors must be distinct, as insert does not allow a range taken from the vector it
// grows. An index therefore cannot be merged into itself.
template <typename T>
void Append(std::vector<T>& to, const std::vector<T>& from)
{
    to.insert(to.end(), from.begin(), from.end());
}

// T is deduced from both the column and the value, so callers must pass the column's exact type,
// as in std::int16_t{-1}; a plain -1 would be an int and not compile.
template <typename T>
void AppendCopies(std::vector<T>& to, std::size_t count, T value)
{
    to.insert(to.end(), count, value);
}

}  // namespace

// Checks come first, then reservations, then the copying. The columns of one must be as long as
// its read count: present columns are copied whole, while absent ones are filled with that many
// defaults. The section flags of merged are not touched.
void AppendHxiRawData(HxiRawData& merged, const HxiRawData& one, std::size_t position)
{
    const std::string prefix = "[hxbam] HXI index I/O ERROR: ";
    // Positions count from 0, so the largest allowed, 32767, belongs to the 32768th file.
    if (position > static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max())) {
        throw std::runtime_error(prefix +
                                 "dataset contains more BAM files than an index can number "
                                 "(32768):\n  file: " +
                                 one.Filename());
    }
    // Widened before adding: in 32 bits 4294967295 + 1 would wrap to 0 and pass the test below.
    const std::uint64_t total = std::uint64_t{merged.ReadCount()} + one.ReadCount();
    if (total > std::numeric_limits<std::uint32_t>::max()) {
        throw std::runtime_error(prefix +
                                 "dataset contains more records than an index can count "
                                 "(4294967295):\n  file: " +
                                 one.Filename());
    }
    // Later files need not have the same version, only agree on whether indel columns exist; the
    // merge keeps the version of the first file.
    if (position == 0) {
        merged.SetVersion(one.Version());
    } else if (HxiHasIndelOps(merged.Version()) != HxiHasIndelOps(one.Version())) {
        throw std::runtime_error(prefix +
                                 "dataset contains incompatible HXI index versions. Please rerun "
                                 "BAM files through 'hxindex' to ensure compatibility.");
    }
    const bool withIndelOps = HxiHasIndelOps(merged.Version());
    merged.MappedData().hasIndelOps = withIndelOps;
    const std::size_t n = one.ReadCount();

    // Reserved first, so that running out of memory throws before any
    // column has grown and the merge stays rectangular.
    const auto reserve = [&](auto& column) { column.reserve(column.size() + n); };
    Hxi::BasicData& basic = merged.BasicData();
    Hxi::MappedData& mapped = merged.MappedData();
    Hxi::BarcodeData& barcodes = merged.BarcodeData();
    reserve(basic.rgId), reserve(basic.qStart), reserve(basic.qEnd), reserve(basic.holeNumber);
    reserve(basic.readQual), reserve(basic.ctxt_flag), reserve(basic.fileOffset);
    reserve(basic.fileNumber);
    reserve(mapped.tId), reserve(mapped.tStart), reserve(mapped.tEnd), reserve(mapped.aStart);
    reserve(mapped.aEnd), reserve(mapped.revStrand), reserve(mapped.nM), reserve(mapped.nMM);
    reserve(mapped.mapQV);
    // Without indel support both columns stay empty throughout the merge, since the version check
    // turns away a later file that would bring them.
    if (withIndelOps) reserve(mapped.nInsOps), reserve(mapped.nDelOps);
    reserve(barcodes.bc_forward), reserve(barcodes.bc_reverse), reserve(barcodes.bc_qual);

    const Hxi::BasicData& b = one.BasicData();
    Append(basic.rgId, b.rgId);
    Append(basic.qStart, b.qStart);
    Append(basic.qEnd, b.qEnd);
    Append(basic.holeNumber, b.holeNumber);
    Append(basic.readQual, b.readQual);
    Append(basic.ctxt_flag, b.ctxt_flag);
    Append(basic.fileOffset, b.fileOffset);
    // The cast loses nothing because position was checked against the same 16-bit limit above.
    AppendCopies(basic.fileNumber, n, static_cast<std::int16_t>(position));

    if (one.HasBarcodeData()) {
        const Hxi::BarcodeData& c = one.BarcodeData();
        Append(barcodes.bc_forward, c.bc_forward);
        Append(barcodes.bc_reverse, c.bc_reverse);
        Append(barcodes.bc_qual, c.bc_qual);
    } else {
        // The same -1 values that BarcodeData::AddRecord stores for a record without barcodes, so
        // readers of the merge need no second rule.
        AppendCopies(barcodes.bc_forward, n, std::int16_t{-1});
        AppendCopies(barcodes.bc_reverse, n, std::int16_t{-1});
        AppendCopies(barcodes.bc_qual, n, std::int8_t{-1});
    }

    if (one.HasMappedData()) {
        const Hxi::MappedData& m = one.MappedData();
        Append(mapped.tId, m.tId);
        Append(mapped.tStart, m.tStart);
        Append(mapped.tEnd, m.tEnd);
        Append(mapped.aStart, m.aStart);
        Append(mapped.aEnd, m.aEnd);
        Append(mapped.revStrand, m.revStrand);
        Append(mapped.nM, m.nM);
        Append(mapped.nMM, m.nMM);
        Append(mapped.mapQV, m.mapQV);
        if (withIndelOps) {
            Append(mapped.nInsOps, m.nInsOps);
            Append(mapped.nDelOps, m.nDelOps);
        }
    } else {
        // Start and end get the same value, so with zero counts IndelBasesAt yields 0 deleted and
        // 0 inserted bases for these rows.
        constexpr std::uint32_t none = HxiReferenceEntry::NoRow;
        AppendCopies(mapped.tId, n, std::int32_t{-1});
        AppendCopies(mapped.tStart, n, none);
        AppendCopies(mapped.tEnd, n, none);
        AppendCopies(mapped.aStart, n, none);
        AppendCopies(mapped.aEnd, n, none);
        AppendCopies(mapped.revStrand, n, std::uint8_t{0});
        AppendCopies(mapped.nM, n, std::uint32_t{0});
        AppendCopies(mapped.nMM, n, std::uint32_t{0});
        // In SAM, 255 says that the mapping quality is not available, whereas 0 would be a real
        // quality.
        AppendCopies(mapped.mapQV, n, std::uint8_t{255});
        if (withIndelOps) {
            AppendCopies(mapped.nInsOps, n, std::uint32_t{0});
            AppendCopies(mapped.nDelOps, n, std::uint32_t{0});
        }
    }
    // Stored after the columns have grown; the next call adds its own rows to this count.
    merged.SetReadCount(static_cast<std::uint32_t>(total));
}

}  // namespace BAM
}  // namespace Helvix
