#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <variant>

namespace Helvix {
namespace CLI_v2 {

// Every option value (typed defaults, JSON defaults and choices, parsed values)
// is one of these eleven alternatives. The alternative tells where a value
// came from, not the option's declared type: a typed default keeps the width it
// was built with, values from JSON or the command line are always 64-bit,
// double, bool or text.
using OptionValueVariant = std::variant<int8_t, int16_t, int32_t, int64_t, uint8_t, uint16_t,
                                        uint32_t, uint64_t, double, bool, std::string>;

// A distinct type (rather than a bare alias of std::variant) so that the
// stream operator below is found by argument-dependent lookup.
struct OptionValue : OptionValueVariant
{
    using OptionValueVariant::OptionValueVariant;
    using OptionValueVariant::operator=;

    OptionValue() = default;
    // A string literal would otherwise pick the bool alternative.
    OptionValue(const char* text) : OptionValueVariant{std::string{text}} {}

    const OptionValueVariant& Variant() const noexcept { return *this; }
};

// Strict conversions by kind: every width within a kind is accepted, another
// kind raises std::runtime_error. No conversion parses text or crosses kinds.
bool OptionValueToBool(const OptionValue& value);
double OptionValueToDouble(const OptionValue& value);
int64_t OptionValueToInt(const OptionValue& value);
uint64_t OptionValueToUInt(const OptionValue& value);
std::string OptionValueToString(const OptionValue& value);

// Same alternative and equal value; 32-bit 3 is not 64-bit 3.
bool operator==(const OptionValue& lhs, const OptionValue& rhs);

// Writes integers in decimal, doubles with the stream's formatting, bools as
// "true"/"false" and text unchanged.
std::ostream& operator<<(std::ostream& out, const OptionValue& value);

// Writes the held alternative with the stream's own insertion for its type:
// 8-bit integers as one character, bools as "1"/"0". Used where a value is
// quoted in a definition error.
std::string OptionValuePlainText(const OptionValue& value);

}  // namespace CLI_v2
}  // namespace Helvix
