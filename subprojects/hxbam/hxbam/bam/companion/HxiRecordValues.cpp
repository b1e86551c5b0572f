/*
 * Turns one BAM record into the plain numbers of its index row, as basic, mapped and barcode
 * values. The functions share no state; each returns a struct, and optional data that the record
 * lacks stays at that struct's defaults.
 */
#include "HxiRecordValues.h"

#include <hxbam/bam/header/ReadGroupId.h>
#include <hxbam/bam/record/RecordType.h>

#include <optional>
#include <string>

namespace Helvix {
namespace BAM {

std::int32_t HxiReadGroupNumber(const BamRecord& record)
{
    // Without the barcode suffix, reads of one group share a number whatever their barcodes.
    std::string id = record.ReadGroupBaseId();
    if (id.empty())
        id = MakeStrandedReadGroupId(record.MovieName(), RecordTypeName(record.Type()),
                                     std::nullopt);
    return ReadGroupIdToInt(id);
}

HxiBasicValues HxiBasicValuesOf(const BamRecord& record, std::int64_t fileOffset)
{
    HxiBasicValues values;
    values.rgId = HxiReadGroupNumber(record);
    // Chosen before the query accessors are called, as they throw for a name without a range. A
    // CCS read of 1200 bases gets 0 and 1200.
    if (IsCcsOrTranscript(record.Type())) {
        values.qStart = 0;
        values.qEnd = static_cast<std::int32_t>(record.Raw().SequenceLength());
    } else {
        values.qStart = record.QueryStart();
        values.qEnd = record.QueryEnd();
    }
    // Asking first leaves 0 for absent data, so a stored 0 does not tell a missing value from a
    // real zero.
    if (record.HasHoleNumber()) values.holeNumber = record.HoleNumber();
    if (record.HasReadAccuracy()) values.readQual = record.ReadAccuracy().Value();
    if (record.HasLocalContextFlags())
        values.ctxtFlag = static_cast<std::uint8_t>(record.LocalContextFlags());
    values.fileOffset = fileOffset;
    return values;
}

HxiMappedValues HxiMappedValuesOf(const BamRecord& record)
{
    HxiMappedValues values;
    values.tId = record.ReferenceId();
    values.tStart = static_cast<std::uint32_t>(record.ReferenceStart());
    values.tEnd = static_cast<std::uint32_t>(record.ReferenceEnd());
    values.aStart = static_cast<std::uint32_t>(record.AlignedStart());
    values.aEnd = static_cast<std::uint32_t>(record.AlignedEnd());
    values.revStrand = record.IsReverseStrand() ? 1 : 0;
    const auto [matches, mismatches] = record.MatchMismatchCounts();
    values.nM = static_cast<std::uint32_t>(matches);
    values.nMM = static_cast<std::uint32_t>(mismatches);
    values.mapQV = record.MapQuality();
    // Counts operations, not bases: a single 5I adds 1 here but 5 to the inserted bases of
    // IndelBasesAt, which also returns deletions first.
    const auto [insertions, deletions] = record.IndelOperationCounts();
    values.nInsOps = static_cast<std::uint32_t>(insertions);
    values.nDelOps = static_cast<std::uint32_t>(deletions);
    return values;
}

HxiBarcodeValues HxiBarcodeValuesOf(const BamRecord& record)
{
    HxiBarcodeValues values;
    if (!record.HasBarcodes() || !record.HasBarcodeQuality()) return values;
    const auto [forward, reverse] = record.BarcodeNumbers();
    values.present = true;
    // 40000 becomes -25536 here, where BarcodeData::AddRecord would throw; 65535 becomes -1 while
    // present stays true.
    values.forward = static_cast<std::int16_t>(forward);
    values.reverse = static_cast<std::int16_t>(reverse);
    values.quality = static_cast<std::int8_t>(record.BarcodeQuality());
    return values;
}

}  // namespace BAM
}  // namespace Helvix
