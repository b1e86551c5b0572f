/*
 * Turns tags into tab-separated SAM fields and back. When writing, the modifier and then the held
 * type choose the type letter, and the tag's own stream output supplies the text behind it. When
 * reading, the text is cut at tabs, the letter of each field picks a parser, and the result goes
 * into the map entry of that name. Integer widths do not survive the trip: an int32 holding 5 is
 * written as "i:5" and comes back as a uint8.
 */
#include "SamTagFormat.h"

#include <hxcopper/utility/StringUtils.h>

#include <boost/lexical_cast.hpp>

#include <charconv>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <type_traits>

namespace Helvix {
namespace BAM {
namespace {

// The default serves float arrays: Encode gets here after it has dealt with null, integer, float
// and text values, so just the seven array types remain.
char ArrayLetter(TagDataType type)
{
    switch (type) {
        case TagDataType::INT8_ARRAY:
            return 'c';
        case TagDataType::UINT8_ARRAY:
            return 'C';
        case TagDataType::INT16_ARRAY:
            return 's';
        case TagDataType::UINT16_ARRAY:
            return 'S';
        case TagDataType::INT32_ARRAY:
            return 'i';
        case TagDataType::UINT32_ARRAY:
            return 'I';
        default:
            return 'f';
    }
}

[[noreturn]] void BadElement(std::string_view name, std::string_view element)
{
    throw std::runtime_error{"[hxbam] SAM tag ERROR: malformed array element for tag '" +
                             std::string{name} + "': '" + std::string{element} + "'"};
}

// One array element: a decimal number of the element type, nothing else.
template <typename T>
T ParseElement(std::string_view name, std::string_view element)
{
    // Conversion failures of floats are rethrown as the array error, so that the message names the
    // tag and the element.
    if constexpr (std::is_same_v<T, float>) {
        try {
            return boost::lexical_cast<float>(element.data(), element.size());
        } catch (const boost::bad_lexical_cast&) {
            BadElement(name, element);
        }
    } else {
        std::string_view digits = element;
        // std::from_chars takes a minus sign but no plus, so a leading plus is removed first.
        if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
        if (digits.empty() || digits.front() == '+') BadElement(name, element);
        std::int64_t value = 0;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), value, 10);
        // The number is parsed in 64 bits and compared with the limits of T before the cast, since
        // the cast alone would wrap: "300" in a uint8 array throws instead of becoming 44.
        // Checking the end pointer refuses trailing text such as "12x".
        if (error != std::errc{} || end != digits.data() + digits.size() ||
            value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max()) {
            BadElement(name, element);
        }
        return static_cast<T>(value);
    }
}

// Reads what follows the element letter. Nothing at all is an empty array, which is how Encode
// writes one. Otherwise each element has a comma in front, so ",1,2" gives 1 and 2, while a lone
// "," or a trailing comma leaves an empty element and throws.
template <typename T>
Tag ParseArray(std::string_view name, std::string_view rest)
{
    std::vector<T> values;
    if (!rest.empty()) {
        if (rest.front() != ',') BadElement(name, rest);
        rest.remove_prefix(1);
        for (;;) {
            const auto comma = rest.find(',');
            values.push_back(ParseElement<T>(name, rest.substr(0, comma)));
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    return Tag{std::move(values)};
}

// Picks the narrowest type from the value, not from the field's letter. A leading minus selects
// the signed types and anything else the unsigned ones: -128 gives int8, -129 int16, -32769 int32,
// while 255 gives uint8, 256 uint16 and 65536 uint32. Values beyond int32 or uint32 on their side
// fail in lexical_cast.
Tag ParseInteger(std::string_view value)
{
    if (!value.empty() && value.front() == '-') {
        const auto v = boost::lexical_cast<std::int32_t>(value.data(), value.size());
        if (v >= -128) return Tag{static_cast<std::int8_t>(v)};
        if (v < -32768) return Tag{v};
        return Tag{static_cast<std::int16_t>(v)};
    }
    const auto v = boost::lexical_cast<std::uint32_t>(value.data(), value.size());
    if (v <= 255) return Tag{static_cast<std::uint8_t>(v)};
    if (v <= 65535) return Tag{static_cast<std::uint16_t>(v)};
    return Tag{v};
}

// A later field of a name replaces the value but, unless it is A or H, not
// the modifier an earlier field gave the entry.
void KeepModifier(Tag& entry, Tag value)
{
    // Assigning a whole Tag also copies its modifier, which is NONE for a freshly parsed value, so
    // the old one is saved first and put back afterwards.
    const auto modifier = entry.Modifier();
    entry = std::move(value);
    entry.Modifier(modifier);
}

}  // namespace

// The name is checked before the value, so a malformed name throws even for a tag without value.
std::string SamTagFormat::Encode(const std::string& name, const Tag& tag)
{
    if (name.size() != 2) {
        throw std::runtime_error{"[hxbam] SAM tag ERROR: malformed tag name: " + name};
    }
    if (tag.IsNull()) return {};

    std::ostringstream out;
    out << name << ':';
    // The ASCII modifier is tested first because it overrides the integer type: 65 becomes "A:A"
    // rather than "i:65". ToAscii throws when the value is not an integer or lies outside 33 to
    // 126.
    if (tag.HasModifier(TagModifier::ASCII_CHAR)) {
        out << "A:" << tag.ToAscii();
    } else if (tag.IsIntegral()) {
        out << "i:" << tag;
    } else if (tag.IsFloat()) {
        // Floats are written with six significant digits, so 0.1234567 becomes 0.123457 and
        // decoding does not restore the exact number.
        out << "f:" << tag;
    } else if (tag.IsString()) {
        out << (tag.IsHexString() ? 'H' : 'Z') << ':' << tag;
    } else {
        out << "B:" << ArrayLetter(tag.Type());
        // The tag's own output is the elements joined by commas.
        std::ostringstream elements;
        elements << tag;
        // An empty array gets no comma, giving for example "B:c"; ParseArray would take a comma
        // with nothing behind it as a malformed element.
        if (!elements.view().empty()) out << ',' << elements.view();
    }
    return out.str();
}

std::string SamTagFormat::Encode(const TagMap& tags)
{
    std::string text;
    for (const auto& [name, tag] : tags) {
        if (!text.empty()) text += '\t';
        text += Encode(name, tag);
    }
    return text;
}

TagMap SamTagFormat::Decode(std::string_view text)
{
    TagMap tags;
    for (const auto& piece : Utility::Split(text, '\t')) {
        // An empty Z or H value is five bytes long; everything shorter, and
        // any other field without a value, holds nothing to read.
        if (piece.size() < 5) continue;
        const char type = piece[3];
        // From here on a field that is not Z or H has at least one value byte, which the
        // value.front() calls below depend on.
        if (piece.size() == 5 && type != 'Z' && type != 'H') continue;

        const std::string name = piece.substr(0, 2);
        // The view points into piece and lasts for this pass of the loop, so text is copied into a
        // std::string before it is stored.
        const std::string_view value = std::string_view{piece}.substr(5);
        auto& entry = tags[name];
        switch (type) {
            case 'A':
            case 'a':
                entry = static_cast<std::int8_t>(value.front());
                // Assigning a plain value leaves the entry's modifier alone, so it has to be set
                // explicitly here.
                entry.Modifier(TagModifier::ASCII_CHAR);
                break;
            case 'i':
            case 'c':
            case 'C':
            case 's':
            case 'S':
            case 'I':
                // All integer letters share one parser, so "c:300" is accepted and stored as a
                // uint16.
                KeepModifier(entry, ParseInteger(value));
                break;
            case 'f':
                // The value assigned is a float, not a Tag, so the assignment itself keeps the
                // modifier and KeepModifier is not needed.
                entry = boost::lexical_cast<float>(value.data(), value.size());
                break;
            case 'Z':
                entry = std::string{value};
                break;
            case 'H':
                entry = std::string{value};
                entry.Modifier(TagModifier::HEX_STRING);
                break;
            case 'B': {
                // The first value byte is the element letter; the rest is empty or starts with the
                // comma before the first element.
                const auto rest = value.substr(1);
                switch (value.front()) {
                    case 'c':
                        KeepModifier(entry, ParseArray<std::int8_t>(name, rest));
                        break;
                    case 'C':
                        KeepModifier(entry, ParseArray<std::uint8_t>(name, rest));
                        break;
                    case 's':
                        KeepModifier(entry, ParseArray<std::int16_t>(name, rest));
                        break;
                    case 'S':
                        KeepModifier(entry, ParseArray<std::uint16_t>(name, rest));
                        break;
                    case 'i':
                        KeepModifier(entry, ParseArray<std::int32_t>(name, rest));
                        break;
                    case 'I':
                        KeepModifier(entry, ParseArray<std::uint32_t>(name, rest));
                        break;
                    case 'f':
                        KeepModifier(entry, ParseArray<float>(name, rest));
                        break;
                    default:
                        throw std::runtime_error{
                            "[hxbam] SAM tag ERROR: unsupported array-tag-type encountered for "
                            "tag '" +
                            name + "': " + std::string(1, value.front())};
                }
                break;
            }
            default:
                throw std::runtime_error{
                    "[hxbam] SAM tag ERROR: unsupported tag-type encountered for tag '" + name +
                    "': " + std::string(1, type)};
        }
    }
    return tags;
}

}  // namespace BAM
}  // namespace Helvix
