#pragma once

// The bytes of the .hxi companion index, shared by the code that writes it
// from a BAM file and the code that loads, merges and saves it.
//
// The file is one BGZF stream; every offset here counts bytes of the
// uncompressed stream. It holds a 32-byte header, then the sections in a
// fixed order, each present only when its condition holds:
//   BasicData      always (when the read count is not 0)
//   MappedData     HxiSections::Mapped
//   ReferenceData  HxiSections::Reference
//   BarcodeData    HxiSections::Barcode
// A column section holds its columns one after another, each with exactly
// read-count values, row i belonging to the i-th record of the BAM file.
// Every multi-byte value is little-endian (LittleEndian.h); there is no
// padding anywhere, which is why the read count sits at byte 10 and a
// column may start at any byte.
//
// What it guards against: the layout is written down once, as tables the
// writer and the reader both walk, so the two cannot disagree on a column's
// place or width; the static_asserts below tie the tables to the row widths
// that older files were written with.

#include <hxcopper/utility/LittleEndian.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Helvix {
namespace BAM {

// "HXI" and the byte 1.
inline constexpr std::array<char, 4> HxiMagic{'H', 'X', 'I', '\x01'};

// The version every builder writes. Older files lack the two indel columns
// of MappedData; the version is compared with this value only.
inline constexpr std::uint32_t HxiCurrentVersion = 0x00040000;

// Whether a file of that version carries nInsOps and nDelOps.
constexpr bool HxiHasIndelOps(std::uint32_t version) noexcept
{
    return version >= HxiCurrentVersion;
}

// The section flags of the header; BasicData has none and is always there.
// Other bits are not used and are kept as read.
namespace HxiSections {
inline constexpr std::uint16_t Mapped = 1;
inline constexpr std::uint16_t Reference = 2;
inline constexpr std::uint16_t Barcode = 4;
}  // namespace HxiSections

// Header: offset and width of each field.
inline constexpr std::size_t HxiHeaderSize = 32;
inline constexpr std::size_t HxiMagicOffset = 0;
inline constexpr std::size_t HxiVersionOffset = 4;
inline constexpr std::size_t HxiSectionsOffset = 8;
inline constexpr std::size_t HxiReadCountOffset = 10;
inline constexpr std::size_t HxiReservedOffset = 14;
inline constexpr std::size_t HxiReservedSize = 18;
static_assert(HxiReservedOffset + HxiReservedSize == HxiHeaderSize);

// The header's values; the reserved bytes are written as zeros and skipped
// when read.
struct HxiHeader
{
    std::uint32_t version = HxiCurrentVersion;
    std::uint16_t sections = 0;
    std::uint32_t readCount = 0;
};

// The 32 header bytes of those values.
inline std::array<unsigned char, HxiHeaderSize> EncodeHxiHeader(const HxiHeader& header) noexcept
{
    std::array<unsigned char, HxiHeaderSize> bytes{};
    for (std::size_t i = 0; i < HxiMagic.size(); ++i)
        bytes[HxiMagicOffset + i] = static_cast<unsigned char>(HxiMagic[i]);
    Utility::StoreLittleEndian(bytes.data() + HxiVersionOffset, header.version);
    Utility::StoreLittleEndian(bytes.data() + HxiSectionsOffset, header.sections);
    Utility::StoreLittleEndian(bytes.data() + HxiReadCountOffset, header.readCount);
    return bytes;
}

// Whether the first 4 bytes are the magic.
inline bool HasHxiMagic(const unsigned char* bytes) noexcept
{
    for (std::size_t i = 0; i < HxiMagic.size(); ++i)
        if (bytes[HxiMagicOffset + i] != static_cast<unsigned char>(HxiMagic[i])) return false;
    return true;
}

// The values of 32 header bytes; the magic is not looked at (HasHxiMagic).
inline HxiHeader DecodeHxiHeader(const unsigned char* bytes) noexcept
{
    HxiHeader header;
    header.version = Utility::LoadLittleEndian<std::uint32_t>(bytes + HxiVersionOffset);
    header.sections = Utility::LoadLittleEndian<std::uint16_t>(bytes + HxiSectionsOffset);
    header.readCount = Utility::LoadLittleEndian<std::uint32_t>(bytes + HxiReadCountOffset);
    return header;
}

// The element type of a column as stored.
enum class HxiColumnType : std::uint8_t
{
    Int8,
    UInt8,
    Int16,
    Int32,
    UInt32,
    Float,
    Int64,
};

constexpr std::size_t HxiColumnWidth(HxiColumnType type) noexcept
{
    switch (type) {
        case HxiColumnType::Int8:
        case HxiColumnType::UInt8:
            return 1;
        case HxiColumnType::Int16:
            return 2;
        case HxiColumnType::Int32:
        case HxiColumnType::UInt32:
        case HxiColumnType::Float:
            return 4;
        case HxiColumnType::Int64:
            return 8;
    }
    return 0;
}

// One column of a section: its full name as error texts give it
// ("BasicData.rgId") and its stored type.
struct HxiColumnLayout
{
    std::string_view name;
    HxiColumnType type;
};

// The columns of each section in file order. The writer writes them in
// this order and the reader reads them in this order; with N rows a column
// starts N times the widths of the columns before it into its section.
inline constexpr std::array<HxiColumnLayout, 7> HxiBasicColumns{{
    {"BasicData.rgId", HxiColumnType::Int32},
    {"BasicData.qStart", HxiColumnType::Int32},
    {"BasicData.qEnd", HxiColumnType::Int32},
    {"BasicData.holeNumber", HxiColumnType::Int32},
    {"BasicData.readQual", HxiColumnType::Float},
    {"BasicData.ctxt_flag", HxiColumnType::UInt8},
    {"BasicData.fileOffset", HxiColumnType::Int64},
}};

// The last two (nInsOps, nDelOps) only when HxiHasIndelOps(version).
inline constexpr std::array<HxiColumnLayout, 11> HxiMappedColumns{{
    {"MappedData.tId", HxiColumnType::Int32},
    {"MappedData.tStart", HxiColumnType::UInt32},
    {"MappedData.tEnd", HxiColumnType::UInt32},
    {"MappedData.aStart", HxiColumnType::UInt32},
    {"MappedData.aEnd", HxiColumnType::UInt32},
    {"MappedData.revStrand", HxiColumnType::UInt8},
    {"MappedData.nM", HxiColumnType::UInt32},
    {"MappedData.nMM", HxiColumnType::UInt32},
    {"MappedData.mapQV", HxiColumnType::UInt8},
    {"MappedData.nInsOps", HxiColumnType::UInt32},
    {"MappedData.nDelOps", HxiColumnType::UInt32},
}};
inline constexpr std::size_t HxiMappedColumnsBeforeIndelOps = 9;

inline constexpr std::array<HxiColumnLayout, 3> HxiBarcodeColumns{{
    {"BarcodeData.bc_forward", HxiColumnType::Int16},
    {"BarcodeData.bc_reverse", HxiColumnType::Int16},
    {"BarcodeData.bc_qual", HxiColumnType::Int8},
}};

template <std::size_t N>
constexpr std::size_t HxiRowWidth(const std::array<HxiColumnLayout, N>& columns,
                                  std::size_t count = N) noexcept
{
    std::size_t width = 0;
    for (std::size_t i = 0; i < count && i < N; ++i)
        width += HxiColumnWidth(columns[i].type);
    return width;
}

// Bytes per row of each column section.
inline constexpr std::size_t HxiBasicRowWidth = 29;
inline constexpr std::size_t HxiMappedRowWidth = 38;
inline constexpr std::size_t HxiMappedRowWidthBeforeIndelOps = 30;
inline constexpr std::size_t HxiBarcodeRowWidth = 5;
static_assert(HxiRowWidth(HxiBasicColumns) == HxiBasicRowWidth);
static_assert(HxiRowWidth(HxiMappedColumns) == HxiMappedRowWidth);
static_assert(HxiRowWidth(HxiMappedColumns, HxiMappedColumnsBeforeIndelOps) ==
              HxiMappedRowWidthBeforeIndelOps);
static_assert(HxiRowWidth(HxiBarcodeColumns) == HxiBarcodeRowWidth);

constexpr std::size_t HxiMappedRowWidthOf(std::uint32_t version) noexcept
{
    return HxiHasIndelOps(version) ? HxiMappedRowWidth : HxiMappedRowWidthBeforeIndelOps;
}

// ReferenceData, not a column section: the entry count (uint32), then per
// entry refId (int32), rowBegin (uint32), rowEnd (uint32).
inline constexpr std::size_t HxiReferenceCountSize = 4;
inline constexpr std::size_t HxiReferenceEntrySize = 12;

// The rows of one reference: rowBegin is the first row holding one of its
// records, rowEnd one past the last; both -1 (0xFFFFFFFF) while it has
// none. The builder writes one entry per reference of the BAM header, by
// id from 0 up, then the entry of unmapped records (refId -1), last.
struct HxiReferenceEntry
{
    static constexpr std::uint32_t NoRow = 0xFFFFFFFFu;

    std::int32_t refId = -1;
    std::uint32_t rowBegin = NoRow;
    std::uint32_t rowEnd = NoRow;

    constexpr HxiReferenceEntry() noexcept = default;
    constexpr explicit HxiReferenceEntry(std::int32_t id) noexcept : refId{id} {}
    constexpr HxiReferenceEntry(std::int32_t id, std::uint32_t begin, std::uint32_t end) noexcept
        : refId{id}, rowBegin{begin}, rowEnd{end}
    {}

    friend constexpr bool operator==(const HxiReferenceEntry&,
                                     const HxiReferenceEntry&) noexcept = default;
};

// The length of the uncompressed stream of an index with these values and
// that many ReferenceData entries (used only when the Reference flag is
// set). With a read count of 0 no column section holds a byte; the builder
// then still writes ReferenceData when it tracked references, while saving
// an index from memory writes the header alone (pass 0 sections for that).
constexpr std::uint64_t HxiStreamSize(const HxiHeader& header,
                                      std::uint64_t referenceEntries) noexcept
{
    const std::uint64_t n = header.readCount;
    std::uint64_t size = HxiHeaderSize + n * HxiBasicRowWidth;
    if (header.sections & HxiSections::Mapped) size += n * HxiMappedRowWidthOf(header.version);
    if (header.sections & HxiSections::Reference)
        size += HxiReferenceCountSize + referenceEntries * HxiReferenceEntrySize;
    if (header.sections & HxiSections::Barcode) size += n * HxiBarcodeRowWidth;
    return size;
}

}  // namespace BAM
}  // namespace Helvix
