#pragma once

// Tags as the optional fields of a SAM alignment line: NAME:TYPE:VALUE,
// fields joined by tabs. Encode writes what samtools view writes for the
// same values; Decode reads such text back into a TagMap.
//
// Decode is strict about numbers, since a field that does not read as what
// its type says is damaged data, not a zero: integers and floats that do
// not convert pass boost::bad_lexical_cast on, and an array element that is
// not a decimal number of the element type throws
// "[hxbam] SAM tag ERROR: ...". A Z or H field with an empty value is a
// valid empty text and is kept.

#include <hxbam/bam/record/Tag.h>

#include <string>
#include <string_view>

namespace Helvix {
namespace BAM {

struct SamTagFormat
{
    // One field; the empty text for a Tag without value. The name must be
    // two bytes long.
    static std::string Encode(const std::string& name, const Tag& tag);

    // The fields of every entry in name order, tab-separated. An entry
    // without value leaves an empty field.
    static std::string Encode(const TagMap& tags);

    // A repeated name keeps the last value; A and H fields set the entry's
    // modifier, the others leave it as it was.
    static TagMap Decode(std::string_view text);
};

}  // namespace BAM
}  // namespace Helvix
