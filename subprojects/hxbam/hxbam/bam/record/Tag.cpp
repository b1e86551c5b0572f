/*
 * Implements the parts of Tag that depend on which alternative it holds: checked conversions, type
 * names, comparison, a size estimate and text output. Most of them visit the variant and choose a
 * branch by the held type at compile time. The name tables are indexed by the variant's position
 * instead, so their order is tied to that of Tag::Value and TagDataType. The stream output is also
 * what the SAM encoder writes as a field's value.
 */
#include "Tag.h"

#include <boost/numeric/conversion/cast.hpp>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <stdexcept>
#include <type_traits>

namespace Helvix {
namespace BAM {
namespace {

// How conversion errors name an alternative: the names users of earlier
// releases have matched on, so they stay as they were.
constexpr const char* ConversionNames[] = {
    "std::monostate",
    "signed char",
    "unsigned char",
    "short",
    "unsigned short",
    "int",
    "unsigned int",
    "float",
    "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >",
    "std::vector<signed char, std::allocator<signed char> >",
    "std::vector<unsigned char, std::allocator<unsigned char> >",
    "std::vector<short, std::allocator<short> >",
    "std::vector<unsigned short, std::allocator<unsigned short> >",
    "std::vector<int, std::allocator<int> >",
    "std::vector<unsigned int, std::allocator<unsigned int> >",
    "std::vector<float, std::allocator<float> >",
};

// Indexed by the variant's position: an int16 value has index 3 and yields "std::int16_t". A new
// alternative needs an entry at the same place here, in ConversionNames and in TagDataType.
constexpr const char* TypeNames[] = {
    "none",
    "std::int8_t",
    "std::uint8_t",
    "std::int16_t",
    "std::uint16_t",
    "std::int32_t",
    "std::uint32_t",
    "float",
    "string",
    "vector<std::int8_t>",
    "vector<std::uint8_t>",
    "vector<std::int16_t>",
    "vector<std::uint16_t>",
    "vector<std::int32_t>",
    "vector<std::uint32_t>",
    "vector<float>",
};

template <typename T>
constexpr bool IsInteger = std::is_integral_v<T> && !std::is_same_v<T, bool>;

// Converts from whichever integer width is held. TargetIndex must be the position of Target in
// Tag::Value; it serves just to name the target in the error. A held 300 converts to int16 but
// makes numeric_cast throw for uint8, as does -1 for any unsigned target. A float, text, array or
// missing value gives the runtime_error.
template <typename Target, std::size_t TargetIndex>
Target ConvertInteger(const Tag::Value& value)
{
    return std::visit(
        [&](const auto& held) -> Target {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (IsInteger<Held>) {
                return boost::numeric_cast<Target>(held);
            } else {
                throw std::runtime_error{std::string{"[hxbam] tag ERROR: cannot convert type "} +
                                         ConversionNames[value.index()] + " to " +
                                         ConversionNames[TargetIndex]};
            }
        },
        value);
}

// Formatting through snprintf keeps the result independent of the precision and flags set on the
// stream. With %g there are at most six significant digits and a short exponent, so 32 bytes are
// ample.
void WriteFloat(std::ostream& out, float value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(value));
    out << buffer;
}

template <typename T>
void WriteNumber(std::ostream& out, T value)
{
    if constexpr (std::is_same_v<T, float>) {
        WriteFloat(out, value);
    } else {
        // Without widening, the 8-bit types would be streamed as characters, and 65 would appear
        // as "A".
        out << static_cast<std::int64_t>(value);
    }
}

// Counts reserved storage, not just the elements in use: a uint16 array with capacity 10 gives 44
// + 20 = 64.
template <typename T>
std::uint32_t ArrayBytes(const std::vector<T>& array)
{
    return static_cast<std::uint32_t>(44 + array.capacity() * sizeof(T));
}

}  // namespace

// ASCII_CHAR is accepted for any value here; whether it is printable is checked when ToAscii reads
// it.
Tag::Tag(std::int8_t value, TagModifier modifier) : value_{value}, modifier_{modifier}
{
    if (modifier == TagModifier::HEX_STRING) {
        throw std::runtime_error{
            "[hxbam] tag ERROR: HEX_STRING is not a valid tag modifier for std::int8_t data. It "
            "is intended for string-type data only."};
    }
}

Tag::Tag(std::string value, TagModifier modifier) : modifier_{modifier}
{
    if (modifier == TagModifier::ASCII_CHAR) {
        throw std::runtime_error{
            "[hxbam] tag ERROR: ASCII_CHAR is not a valid tag modifier for string-type data. To "
            "construct an ASCII char tag, use a single-quoted value (e.g. 'X' instead of \"X\")"};
    }
    value_ = std::move(value);
}

std::string Tag::Typename() const { return TypeNames[value_.index()]; }

// The second template argument is the position of the target type in Tag::Value and has to change
// if the alternatives are reordered.
std::int8_t Tag::ToInt8() const { return ConvertInteger<std::int8_t, 1>(value_); }
std::uint8_t Tag::ToUInt8() const { return ConvertInteger<std::uint8_t, 2>(value_); }
std::int16_t Tag::ToInt16() const { return ConvertInteger<std::int16_t, 3>(value_); }
std::uint16_t Tag::ToUInt16() const { return ConvertInteger<std::uint16_t, 4>(value_); }
std::int32_t Tag::ToInt32() const { return ConvertInteger<std::int32_t, 5>(value_); }
std::uint32_t Tag::ToUInt32() const { return ConvertInteger<std::uint32_t, 6>(value_); }

// Works for an integer of any width, whether or not the ASCII modifier is set.
char Tag::ToAscii() const
{
    return std::visit(
        [&](const auto& held) -> char {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (IsInteger<Held>) {
                // Widening to a signed 64-bit value lets one range check serve signed and unsigned
                // types alike, so negative and large values both fail it.
                const auto code = static_cast<std::int64_t>(held);
                if (code < 33 || code > 126) {
                    throw std::runtime_error{
                        "[hxbam] tag ERROR: char is outside valid ASCII range"};
                }
                return static_cast<char>(code);
            } else {
                throw std::runtime_error{std::string{"[hxbam] tag ERROR: cannot convert "} +
                                         ConversionNames[value_.index()] + " to ASCII"};
            }
        },
        value_);
}

bool Tag::operator==(const Tag& other) const
{
    // The variant's own comparison is element-wise with the element type's
    // ==, so floats compare as IEEE numbers (NaN unequal, 0.0 == -0.0).
    return modifier_ == other.modifier_ && value_ == other.value_;
}

// Depends on capacity, so two equal tags can give different estimates.
std::uint32_t Tag::EstimatedBytesUsed() const
{
    return std::visit(
        [](const auto& held) -> std::uint32_t {
            using Held = std::decay_t<decltype(held)>;
            // Strings must be tested before the capacity branch, which they would satisfy too.
            if constexpr (std::is_same_v<Held, std::string>) {
                // Texts up to 15 bytes live in the string's own buffer.
                return held.size() <= 15 ? 44U : static_cast<std::uint32_t>(44 + held.capacity());
            } else if constexpr (requires { held.capacity(); }) {
                return ArrayBytes(held);
            } else {
                return 44U;
            }
        },
        value_);
}

std::ostream& operator<<(std::ostream& out, const Tag& tag)
{
    std::visit(
        [&](const auto& held) {
            using Held = std::decay_t<decltype(held)>;
            // A tag without value writes nothing. The string test has to precede the size() test,
            // since a string also has a size and would otherwise come out as comma-separated
            // character codes.
            if constexpr (std::is_same_v<Held, std::monostate>) {
            } else if constexpr (std::is_same_v<Held, std::string>) {
                out << held;
            } else if constexpr (requires { held.size(); }) {
                // The comma goes before every element but the first, so an empty array writes
                // nothing; SamTagFormat::Encode uses that to recognise one.
                bool first = true;
                for (const auto element : held) {
                    if (!first) out << ',';
                    first = false;
                    WriteNumber(out, element);
                }
            } else {
                WriteNumber(out, held);
            }
        },
        tag.Data());
    return out;
}

}  // namespace BAM
}  // namespace Helvix
