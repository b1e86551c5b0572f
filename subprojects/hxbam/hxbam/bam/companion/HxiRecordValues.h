#pragma once

// What one BAM record contributes to the BasicData and MappedData columns of
// the companion index, computed in one place for the index builder and for
// the in-memory column sets filled record by record, so both give a record
// the same row. (Their barcode rules differ: the builder reads the barcode
// values here; the in-memory column set reads the bc numbers itself, since
// it refuses those its column cannot hold.)
//
// Every value is computed before anything is stored: a record whose
// accessor throws (a missing read group, a name without a query range, a
// read-group id that is no hexadecimal number) contributes nothing, and no
// column ends up longer than the others.

#include <hxbam/bam/record/BamRecord.h>

#include <cstdint>

namespace Helvix {
namespace BAM {

struct HxiBasicValues
{
    std::int32_t rgId = 0;
    std::int32_t qStart = 0;
    std::int32_t qEnd = 0;
    std::int32_t holeNumber = 0;
    float readQual = 0.0f;
    std::uint8_t ctxtFlag = 0;
    std::int64_t fileOffset = 0;
};

struct HxiMappedValues
{
    std::int32_t tId = -1;
    std::uint32_t tStart = 0;
    std::uint32_t tEnd = 0;
    std::uint32_t aStart = 0;
    std::uint32_t aEnd = 0;
    std::uint8_t revStrand = 0;
    std::uint32_t nM = 0;
    std::uint32_t nMM = 0;
    std::uint8_t mapQV = 0;
    std::uint32_t nInsOps = 0;
    std::uint32_t nDelOps = 0;
};

// A record's bc and bq tags as the barcode columns hold them. The bc numbers
// are unsigned 16-bit in the record and signed in the index, so they are
// kept as their 16-bit two's complement: 65535, which writers give a read
// without a barcode, is the column's -1 ("none"); the quality likewise, so
// 255 is -1. `present` is false, and the values are -1, without both tags.
struct HxiBarcodeValues
{
    bool present = false;
    std::int16_t forward = -1;
    std::int16_t reverse = -1;
    std::int8_t quality = -1;
};

HxiBarcodeValues HxiBarcodeValuesOf(const BamRecord& record);

// The read-group number: the record's read-group id without its barcode
// suffix, or, when that is empty, the id hashed from its movie name and
// record type; read as hexadecimal (std::stoul's "stoul" errors when it is
// none) and cut to its low 32 bits, so "ffffffff" gives -1.
std::int32_t HxiReadGroupNumber(const BamRecord& record);

// rgId, the query range (0 and the sequence length for CCS and transcript
// records, else the record's query start and end), hole number, read
// accuracy and local-context flags (0 when the record lacks them), and the
// given BGZF virtual offset.
HxiBasicValues HxiBasicValuesOf(const BamRecord& record, std::int64_t fileOffset);

// Reference id, start and end, aligned query range, strand, "=" and "X"
// bases, mapping quality, I and D operations; for every record, mapped or
// not. Negative positions are kept as their 32-bit two's complement, counts
// beyond 32 bits as their low bits.
HxiMappedValues HxiMappedValuesOf(const BamRecord& record);

}  // namespace BAM
}  // namespace Helvix
