/*
 * Converts between Tag values and the bytes of a BAM tag block. Reading takes two steps:
 * MeasureTag finds how far a tag reaches without throwing, then ReadChecked turns a bad status
 * into an exception or hands the measured bytes to ReadMeasured, which does no bounds checks of
 * its own. Decode repeats this along the block, moving on by the measured size. Writing pairs a
 * type character from TypeCode with the value bytes from AppendValue, and the two must agree on
 * the width of the value. Single characters are handled before AppendValue, because it looks only
 * at the held type and not at modifiers.
 */
#include "BamTagFormat.h"

#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace Helvix {
namespace BAM {
namespace {

// Read, Append and the array copies move raw bytes with memcpy and never swap them, so a
// big-endian build would produce wrong numbers; it is refused at compile time instead.
static_assert(std::endian::native == std::endian::little,
              "BAM values are little-endian and are copied as they are");

const std::string TagFormatPrefix{"[hxbam] BAM tag format ERROR: "};

// Width in bytes of one array element. 0 means the subtype is unknown, and MeasureTag relies on
// that to report UNKNOWN_ARRAY_TYPE, so a new subtype needs a nonzero width here and a case in
// ReadMeasured.
std::size_t ElementSize(std::uint8_t subtype)
{
    switch (subtype) {
        case 'c':
        case 'C':
            return 1;
        case 's':
        case 'S':
            return 2;
        case 'i':
        case 'I':
        case 'f':
            return 4;
        default:
            return 0;
    }
}

// An element type that matches none of the tests is labelled 'f', so a further array type must get
// its own test before the last return.
template <typename Element>
constexpr std::uint8_t ArraySubtype()
{
    if constexpr (std::is_same_v<Element, std::int8_t>) return 'c';
    if constexpr (std::is_same_v<Element, std::uint8_t>) return 'C';
    if constexpr (std::is_same_v<Element, std::int16_t>) return 's';
    if constexpr (std::is_same_v<Element, std::uint16_t>) return 'S';
    if constexpr (std::is_same_v<Element, std::int32_t>) return 'i';
    if constexpr (std::is_same_v<Element, std::uint32_t>) return 'I';
    return 'f';
}

// The numeric value of the tag's TagDataType, for error messages.
std::string TypeNumber(const Tag& tag) { return std::to_string(static_cast<int>(tag.Type())); }

// Copies through memcpy because p can sit at any offset in the block and need not be aligned for
// T. The caller must already know that sizeof(T) bytes are there.
template <typename T>
T Read(const std::uint8_t* p)
{
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

template <typename T>
void Append(std::vector<std::uint8_t>& out, T value)
{
    // The old size is kept as an offset, not a pointer, since resize may move the buffer.
    const auto at = out.size();
    out.resize(at + sizeof value);
    std::memcpy(out.data() + at, &value, sizeof value);
}

template <typename T>
Tag ReadArray(const std::uint8_t* p, std::uint32_t count)
{
    std::vector<T> values(count);
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (count > 0) std::memcpy(values.data(), p, count * sizeof(T));
    return Tag{std::move(values)};
}

// The tag at fromType, whose extent has been measured and found whole.
Tag ReadMeasured(std::span<const std::uint8_t> fromType, const TagExtent& extent)
{
    const auto* p = fromType.data();
    switch (p[0]) {
        case 'A':
        case 'a':
            // Both 'A' and 'a' become an unsigned byte marked as a character, so a tag read as 'a'
            // is written back as 'A'.
            return Tag{p[1]}.Modifier(TagModifier::ASCII_CHAR);
        case 'c':
            return Tag{Read<std::int8_t>(p + 1)};
        case 'C':
            return Tag{Read<std::uint8_t>(p + 1)};
        case 's':
            return Tag{Read<std::int16_t>(p + 1)};
        case 'S':
            return Tag{Read<std::uint16_t>(p + 1)};
        case 'i':
            return Tag{Read<std::int32_t>(p + 1)};
        case 'I':
            return Tag{Read<std::uint32_t>(p + 1)};
        case 'f':
            return Tag{Read<float>(p + 1)};
        case 'Z':
        case 'H': {
            // extent.size includes the type character and the closing NUL, neither of which
            // belongs to the text: "Zab" plus NUL measures 4 and gives the 2 characters "ab".
            Tag tag{std::string{reinterpret_cast<const char*>(p + 1), extent.size - 2}};
            if (p[0] == 'H') tag.Modifier(TagModifier::HEX_STRING);
            return tag;
        }
        // Only 'B' can arrive here, as MeasureTag has turned down every other character. The
        // layout is 'B', the subtype at 1, a 32-bit count at 2 and the elements from 6. By the
        // same reasoning the inner default can only be 'f'.
        default: {
            const auto count = Read<std::uint32_t>(p + 2);
            switch (p[1]) {
                case 'c':
                    return ReadArray<std::int8_t>(p + 6, count);
                case 'C':
                    return ReadArray<std::uint8_t>(p + 6, count);
                case 's':
                    return ReadArray<std::int16_t>(p + 6, count);
                case 'S':
                    return ReadArray<std::uint16_t>(p + 6, count);
                case 'i':
                    return ReadArray<std::int32_t>(p + 6, count);
                case 'I':
                    return ReadArray<std::uint32_t>(p + 6, count);
                default:
                    return ReadArray<float>(p + 6, count);
            }
        }
    }
}

// The tag at fromType and how many bytes it takes.
Tag ReadChecked(std::span<const std::uint8_t> fromType, std::size_t& size)
{
    const auto extent = MeasureTag(fromType);
    switch (extent.status) {
        case TagExtent::Status::OK:
            break;
        case TagExtent::Status::UNKNOWN_TYPE:
            throw std::runtime_error{TagFormatPrefix + "unsupported tag-type encountered: " +
                                     std::string(1, extent.offending)};
        case TagExtent::Status::UNKNOWN_ARRAY_TYPE:
            throw std::runtime_error{TagFormatPrefix + "unsupported array-tag-type encountered: " +
                                     std::string(1, extent.offending)};
        case TagExtent::Status::TRUNCATED:
            throw std::runtime_error{TagFormatPrefix + "truncated tag block"};
    }
    // Set only on success; after a throw the caller's size is unchanged.
    size = extent.size;
    return ReadMeasured(fromType, extent);
}

// Appends the value without its type character; for an array that means subtype, count and
// elements. The string test must come before the size() test, because a string has size() too and
// would otherwise be written as an array.
void AppendValue(std::vector<std::uint8_t>& out, const Tag& tag)
{
    std::visit(
        [&](const auto& held) {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<Held, std::monostate>) {
                throw std::runtime_error{TagFormatPrefix +
                                         "unsupported tag-type encountered: " + TypeNumber(tag)};
            } else if constexpr (std::is_same_v<Held, std::string>) {
                // No length is stored for text; MeasureTag finds its end by the NUL added here.
                out.insert(out.end(), held.begin(), held.end());
                out.push_back(0);
            } else if constexpr (requires { held.size(); }) {
                using Element = typename Held::value_type;
                // The count field has 32 bits, so a longer array would be written with a wrapped
                // count.
                if (held.size() > std::numeric_limits<std::uint32_t>::max()) {
                    throw std::runtime_error{TagFormatPrefix + "array too long for a BAM tag: " +
                                             std::to_string(held.size())};
                }
                // An int16 array {1, 2} gives 's', 02 00 00 00, 01 00 02 00: 9 bytes, or 10 with
                // the leading 'B', which is what MeasureTag computes as 6 + 2 * 2.
                out.push_back(ArraySubtype<Element>());
                Append(out, static_cast<std::uint32_t>(held.size()));
                const auto at = out.size();
                out.resize(at + held.size() * sizeof(Element));
                if (!held.empty()) {
                    std::memcpy(out.data() + at, held.data(), held.size() * sizeof(Element));
                }
            } else {
                Append(out, held);
            }
        },
        tag.Data());
}

}  // namespace

TagExtent MeasureTag(std::span<const std::uint8_t> fromType)
{
    using Status = TagExtent::Status;
    // Sizes are compared in 64 bits so that a huge count cannot wrap where size_t is 32 bits:
    // 4294967295 four-byte elements need 17179869186 bytes. The cast back to size_t happens only
    // once the size is known to fit.
    const std::uint64_t available = fromType.size();
    const auto fits = [&](std::uint64_t size) {
        return size <= available ? TagExtent{Status::OK, static_cast<std::size_t>(size), 0}
                                 : TagExtent{Status::TRUNCATED, 0, 0};
    };
    if (available == 0) return {Status::TRUNCATED, 0, 0};
    const auto type = fromType[0];
    switch (type) {
        case 'A':
        case 'a':
        case 'c':
        case 'C':
            // One byte for the type character plus the width of the value; the cases below count
            // the same way.
            return fits(2);
        case 's':
        case 'S':
            return fits(3);
        case 'i':
        case 'I':
        case 'f':
            return fits(5);
        case 'Z':
        case 'H': {
            const auto* begin = fromType.data() + 1;
            // When the type character is the last byte the search length is 0, nothing is found
            // and the tag counts as truncated.
            const auto* nul =
                static_cast<const std::uint8_t*>(std::memchr(begin, 0, fromType.size() - 1));
            if (nul == nullptr) return {Status::TRUNCATED, 0, 0};
            // The 2 covers the type character and the NUL, so an empty text measures 2.
            return {Status::OK, static_cast<std::size_t>(nul - begin) + 2, 0};
        }
        case 'B': {
            if (available < 2) return {Status::TRUNCATED, 0, 0};
            const auto width = ElementSize(fromType[1]);
            // Tested before the count is known to be present, so a bad subtype is reported as such
            // even if the block ends right after it.
            if (width == 0) return {Status::UNKNOWN_ARRAY_TYPE, 0, static_cast<char>(fromType[1])};
            if (available < 6) return {Status::TRUNCATED, 0, 0};
            const std::uint64_t count = Read<std::uint32_t>(fromType.data() + 2);
            return fits(6 + count * width);
        }
        default:
            return {Status::UNKNOWN_TYPE, 0, static_cast<char>(type)};
    }
}

std::uint8_t BamTagFormat::TypeCode(const Tag& tag, TagModifier additional)
{
    // A character request outranks the stored integer type, whichever of the two modifiers makes
    // it.
    if (tag.HasModifier(TagModifier::ASCII_CHAR) || additional == TagModifier::ASCII_CHAR) {
        if (!tag.IsIntegral()) {
            throw std::runtime_error{
                TagFormatPrefix +
                "tag-type not convertible to ASCII, tag-type: " + TypeNumber(tag)};
        }
        // Widened to 64 bits so that a large unsigned value stays positive: 4294967295 is rejected
        // under that number, not as -1.
        const std::int64_t value =
            tag.IsSignedInt() ? static_cast<std::int64_t>(tag.ToInt32()) : tag.ToUInt32();
        if (value < 33 || value > 126) {
            throw std::runtime_error{
                TagFormatPrefix +
                "invalid integer value for ASCII char, value: " + std::to_string(value)};
        }
        return 'A';
    }
    switch (tag.Type()) {
        case TagDataType::INT8:
            return 'c';
        case TagDataType::UINT8:
            return 'C';
        case TagDataType::INT16:
            return 's';
        case TagDataType::UINT16:
            return 'S';
        case TagDataType::INT32:
            return 'i';
        case TagDataType::UINT32:
            return 'I';
        case TagDataType::FLOAT:
            return 'f';
        case TagDataType::STRING:
            // The hex modifier matters only for text; other types ignore it.
            return tag.HasModifier(TagModifier::HEX_STRING) || additional == TagModifier::HEX_STRING
                       ? 'H'
                       : 'Z';
        case TagDataType::NONE:
            throw std::runtime_error{TagFormatPrefix +
                                     "unsupported tag-type encountered: " + TypeNumber(tag)};
        // Whatever is not listed above counts as an array, so a new scalar type needs its own
        // case.
        default:
            return 'B';
    }
}

std::vector<std::uint8_t> BamTagFormat::ToRawData(const Tag& tag, TagModifier additional)
{
    std::vector<std::uint8_t> out;
    // AppendValue would write the full integer, four bytes for an INT32 holding 65, where a
    // character takes exactly one.
    if (tag.HasModifier(TagModifier::ASCII_CHAR) || additional == TagModifier::ASCII_CHAR) {
        out.push_back(static_cast<std::uint8_t>(tag.ToAscii()));
        return out;
    }
    AppendValue(out, tag);
    return out;
}

Tag BamTagFormat::FromRawData(std::span<const std::uint8_t> fromType)
{
    // The size is not needed here; bytes after the first tag are ignored.
    std::size_t size = 0;
    return ReadChecked(fromType, size);
}

std::vector<std::uint8_t> BamTagFormat::Encode(const TagMap& tags)
{
    std::vector<std::uint8_t> out;
    for (const auto& [name, tag] : tags) {
        // Checked before the null test, so a bad name throws even when its entry has no value.
        if (name.size() != 2) {
            throw std::runtime_error{TagFormatPrefix + "tag name (" + name +
                                     ") must have 2 characters only"};
        }
        // A null tag has no type character, and TypeCode would throw for it.
        if (tag.IsNull()) continue;
        out.push_back(static_cast<std::uint8_t>(name[0]));
        out.push_back(static_cast<std::uint8_t>(name[1]));
        if (tag.HasModifier(TagModifier::ASCII_CHAR)) {
            out.push_back('A');
            out.push_back(static_cast<std::uint8_t>(tag.ToAscii()));
        } else {
            out.push_back(TypeCode(tag));
            AppendValue(out, tag);
        }
    }
    return out;
}

TagMap BamTagFormat::Decode(std::span<const std::uint8_t> block)
{
    TagMap tags;
    std::size_t i = 0;
    while (i < block.size()) {
        // Two name bytes and a type character are the least a tag can start with; this also keeps
        // fromType[0] below within the block.
        if (block.size() - i < 3) throw std::runtime_error{TagFormatPrefix + "truncated tag block"};
        const std::string name{reinterpret_cast<const char*>(block.data() + i), 2};
        const auto fromType = block.subspan(i + 2);
        std::size_t size = 0;
        auto tag = ReadChecked(fromType, size);
        auto& entry = tags[name];
        // A later tag of the same name replaces the value; its modifier
        // only where the type says one (A, H).
        const auto type = fromType[0];
        // Must be taken before the move, which overwrites the old entry along with its modifier.
        const auto modifier =
            (type == 'A' || type == 'a' || type == 'H') ? tag.Modifier() : entry.Modifier();
        entry = std::move(tag);
        entry.Modifier(modifier);
        // size includes the type character, so only the two name bytes are added: "NM", 'C' and
        // one value byte advance i by 4. A measured size is at least 2, so the loop always moves
        // forward.
        i += 2 + size;
    }
    return tags;
}

}  // namespace BAM
}  // namespace Helvix
