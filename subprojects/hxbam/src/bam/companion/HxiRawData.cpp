/*
 * Collects the per-record values of a companion index column by column. One AddRecord call appends
 * one element to every column of its section, so the same position in each of them describes the
 * same record, and rows stand in the order of the calls. The values come from HxiRecordValues,
 * except the barcodes, which are picked here. HxiRawData holds the version, section flags and read
 * count, and can be filled from an index file on construction.
 */
#include "HxiRawData.h"

#include "HxiRecordValues.h"

#include <hxbam/bam/record/BamRecord.h>

#include <boost/numeric/conversion/cast.hpp>

namespace Helvix {
namespace BAM {
namespace Hxi {

// Only capacity is reserved, so the columns start empty and rows exist only once AddRecord appends
// them.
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
    // All values are worked out before the first append, so an exception from here leaves the
    // columns equally long.
    const HxiBasicValues values = HxiBasicValuesOf(record, offset);
    rgId.push_back(values.rgId);
    qStart.push_back(values.qStart);
    qEnd.push_back(values.qEnd);
    holeNumber.push_back(values.holeNumber);
    readQual.push_back(values.readQual);
    ctxt_flag.push_back(values.ctxtFlag);
    fileOffset.push_back(values.fileOffset);
    fileNumber.push_back(0);
}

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

// Derives the indel bases from the spans, since every aligned base takes one position on both
// sides. With nM 45, nMM 3, reference span 100 to 150 and read span 10 to 61, 48 bases are
// aligned, giving 2 deleted and 3 inserted. A row past the end throws std::out_of_range.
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

// Adds a row even for a record without barcodes, as -1 in all three columns, to keep the row
// numbers in step with the other sections. A quality of 127 still fits; 128 throws.
void BarcodeData::AddRecord(const BamRecord& record)
{
    std::int16_t forward = -1;
    std::int16_t reverse = -1;
    std::int8_t quality = -1;
    if (record.HasBarcodes() && record.HasBarcodeQuality()) {
        const auto [f, r] = record.Barcodes();
        // Checked before anything is appended: a quality that does not fit
        // the column throws and leaves the three columns alike.
        const auto q = boost::numeric_cast<std::int8_t>(record.BarcodeQuality());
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

HxiRawData& HxiRawData::SetReadCount(std::uint32_t count)
{
    readCount_ = count;
    return *this;
}

}  // namespace BAM
}  // namespace Helvix
