#pragma once

// The value of one optional field (aux tag) of a BAM or SAM record: no
// value, one of six integer widths, a float, a text or an array of one of
// seven element types, plus a modifier saying whether an integer is to be
// written as one printable character (type A) or a text as a hex string
// (type H). TagMap is a record's whole tag block, by name in byte order.
//
// Conversions between integer widths check their range and pass Boost's
// numeric-conversion errors on; a float is never truncated to an integer
// and no other alternative converts at all. Other errors read
// "[hxbam] tag ERROR: ...".

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace Helvix {
namespace BAM {

enum class TagDataType
{
    NONE = 0,
    INT8,
    UINT8,
    INT16,
    UINT16,
    INT32,
    UINT32,
    FLOAT,
    STRING,
    INT8_ARRAY,
    UINT8_ARRAY,
    INT16_ARRAY,
    UINT16_ARRAY,
    INT32_ARRAY,
    UINT32_ARRAY,
    FLOAT_ARRAY,
};

enum class TagModifier : std::int32_t
{
    NONE = 0,
    ASCII_CHAR = 1,
    HEX_STRING = 2,
};

class Tag
{
public:
    using Value =
        std::variant<std::monostate, std::int8_t, std::uint8_t, std::int16_t, std::uint16_t,
                     std::int32_t, std::uint32_t, float, std::string, std::vector<std::int8_t>,
                     std::vector<std::uint8_t>, std::vector<std::int16_t>,
                     std::vector<std::uint16_t>, std::vector<std::int32_t>,
                     std::vector<std::uint32_t>, std::vector<float>>;

    Tag() = default;
    Tag(std::int8_t value) : value_{value} {}
    Tag(std::uint8_t value) : value_{value} {}
    Tag(std::int16_t value) : value_{value} {}
    Tag(std::uint16_t value) : value_{value} {}
    Tag(std::int32_t value) : value_{value} {}
    Tag(std::uint32_t value) : value_{value} {}
    Tag(float value) : value_{value} {}
    Tag(std::string value) : value_{std::move(value)} {}
    Tag(const char* value) : value_{std::string{value}} {}
    Tag(std::vector<std::int8_t> value) : value_{std::move(value)} {}
    Tag(std::vector<std::uint8_t> value) : value_{std::move(value)} {}
    Tag(std::vector<std::int16_t> value) : value_{std::move(value)} {}
    Tag(std::vector<std::uint16_t> value) : value_{std::move(value)} {}
    Tag(std::vector<std::int32_t> value) : value_{std::move(value)} {}
    Tag(std::vector<std::uint32_t> value) : value_{std::move(value)} {}
    Tag(std::vector<float> value) : value_{std::move(value)} {}

    // HEX_STRING is refused for an 8-bit value, ASCII_CHAR for a text.
    Tag(std::int8_t value, TagModifier modifier);
    Tag(std::string value, TagModifier modifier);

    // A new value keeps the modifier.
    template <typename T>
    requires(!std::is_same_v<std::decay_t<T>, Tag>) Tag& operator=(T&& value)
    {
        value_ = Tag{std::forward<T>(value)}.value_;
        return *this;
    }
    Tag& operator=(std::monostate)
    {
        value_ = std::monostate{};
        return *this;
    }
    Tag(const Tag&) = default;
    Tag(Tag&&) noexcept = default;
    Tag& operator=(const Tag&) = default;
    Tag& operator=(Tag&&) noexcept = default;

    TagModifier Modifier() const { return modifier_; }
    Tag& Modifier(TagModifier modifier)
    {
        modifier_ = modifier;
        return *this;
    }
    bool HasModifier(TagModifier modifier) const { return modifier_ == modifier; }

    TagDataType Type() const { return static_cast<TagDataType>(value_.index()); }
    const Value& Data() const { return value_; }
    std::string Typename() const;

    bool IsNull() const { return Type() == TagDataType::NONE; }
    bool IsInt8() const { return Type() == TagDataType::INT8; }
    bool IsUInt8() const { return Type() == TagDataType::UINT8; }
    bool IsInt16() const { return Type() == TagDataType::INT16; }
    bool IsUInt16() const { return Type() == TagDataType::UINT16; }
    bool IsInt32() const { return Type() == TagDataType::INT32; }
    bool IsUInt32() const { return Type() == TagDataType::UINT32; }
    bool IsFloat() const { return Type() == TagDataType::FLOAT; }
    bool IsString() const { return Type() == TagDataType::STRING; }
    bool IsHexString() const { return IsString() && modifier_ == TagModifier::HEX_STRING; }
    bool IsInt8Array() const { return Type() == TagDataType::INT8_ARRAY; }
    bool IsUInt8Array() const { return Type() == TagDataType::UINT8_ARRAY; }
    bool IsInt16Array() const { return Type() == TagDataType::INT16_ARRAY; }
    bool IsUInt16Array() const { return Type() == TagDataType::UINT16_ARRAY; }
    bool IsInt32Array() const { return Type() == TagDataType::INT32_ARRAY; }
    bool IsUInt32Array() const { return Type() == TagDataType::UINT32_ARRAY; }
    bool IsFloatArray() const { return Type() == TagDataType::FLOAT_ARRAY; }
    bool IsSignedInt() const { return IsInt8() || IsInt16() || IsInt32(); }
    bool IsUnsignedInt() const { return IsUInt8() || IsUInt16() || IsUInt32(); }
    bool IsIntegral() const { return IsSignedInt() || IsUnsignedInt(); }
    bool IsNumeric() const { return IsIntegral() || IsFloat(); }
    bool IsSignedArray() const { return IsInt8Array() || IsInt16Array() || IsInt32Array(); }
    bool IsUnsignedArray() const { return IsUInt8Array() || IsUInt16Array() || IsUInt32Array(); }
    bool IsIntegralArray() const { return IsSignedArray() || IsUnsignedArray(); }
    bool IsArray() const { return IsIntegralArray() || IsFloatArray(); }

    std::int8_t ToInt8() const;
    std::uint8_t ToUInt8() const;
    std::int16_t ToInt16() const;
    std::uint16_t ToUInt16() const;
    std::int32_t ToInt32() const;
    std::uint32_t ToUInt32() const;

    // The value as one printable character, 33 ("!") to 126 ("~"); the
    // space and DEL are no characters a tag of type A may hold.
    char ToAscii() const;

    // Copies of the value when the Tag holds exactly that alternative;
    // otherwise std::bad_variant_access.
    float ToFloat() const { return std::get<float>(value_); }
    std::string ToString() const { return std::get<std::string>(value_); }
    std::vector<std::int8_t> ToInt8Array() const { return std::get<9>(value_); }
    std::vector<std::uint8_t> ToUInt8Array() const { return std::get<10>(value_); }
    std::vector<std::int16_t> ToInt16Array() const { return std::get<11>(value_); }
    std::vector<std::uint16_t> ToUInt16Array() const { return std::get<12>(value_); }
    std::vector<std::int32_t> ToInt32Array() const { return std::get<13>(value_); }
    std::vector<std::uint32_t> ToUInt32Array() const { return std::get<14>(value_); }
    std::vector<float> ToFloatArray() const { return std::get<15>(value_); }

    // Same alternative, equal values (IEEE comparison for floats) and the
    // same modifier.
    bool operator==(const Tag& other) const;
    bool operator!=(const Tag& other) const { return !(*this == other); }

    std::uint32_t EstimatedBytesUsed() const;

private:
    Value value_;
    TagModifier modifier_ = TagModifier::NONE;
};

// The value alone: integers in decimal (an 8-bit one as a number too),
// floats as printf's %g, texts as they are, arrays comma-separated.
std::ostream& operator<<(std::ostream& out, const Tag& tag);

using TagMap = std::map<std::string, Tag>;

}  // namespace BAM
}  // namespace Helvix
