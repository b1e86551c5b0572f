#pragma once

// Tags in the binary form of a BAM record's tag block: two name bytes, a
// type character, then the value, numbers little-endian.
//
// A tag block comes from a file, so nothing in it is trusted: every read
// is checked against the end of the bytes handed in, counts and lengths in
// 64-bit arithmetic, and a text or array that runs past the end throws
// "[hxbam] BAM tag format ERROR: truncated tag block". Other errors read
// "[hxbam] BAM tag format ERROR: ..." too.

#include <hxbam/bam/record/Tag.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace Helvix {
namespace BAM {

// How far one tag reaches, measured from its type character: shared by the
// codec and the raw record's tag index, which word their errors apart.
struct TagExtent
{
    enum class Status
    {
        OK,
        UNKNOWN_TYPE,
        UNKNOWN_ARRAY_TYPE,
        TRUNCATED,
    };
    Status status = Status::OK;
    // Bytes from the type character to the next tag's name (type included).
    std::size_t size = 0;
    // The type or array subtype character an UNKNOWN status names.
    char offending = 0;
};

// fromType starts at a type character and ends where the block ends.
TagExtent MeasureTag(std::span<const std::uint8_t> fromType);

struct BamTagFormat
{
    // The type character of a tag written with the modifier given (or its
    // own): A for a character (the value must be 33 to 126), H for a hex
    // text, B for an array.
    static std::uint8_t TypeCode(const Tag& tag, TagModifier additional = TagModifier::NONE);

    // The bytes that follow the type character.
    static std::vector<std::uint8_t> ToRawData(const Tag& tag,
                                               TagModifier additional = TagModifier::NONE);

    // The tag whose type character starts fromType; fromType ends where the
    // block ends.
    static Tag FromRawData(std::span<const std::uint8_t> fromType);

    // The whole block, names in byte order; entries without value are left
    // out.
    static std::vector<std::uint8_t> Encode(const TagMap& tags);

    // A repeated name keeps the last value.
    static TagMap Decode(std::span<const std::uint8_t> block);
};

}  // namespace BAM
}  // namespace Helvix
