/*
 * Converts and prints option values by the index of the alternative they hold. Each public
 * conversion passes the indices it accepts as template arguments; from these a table of function
 * pointers is built at compile time, and the entry at the value's index either reads the value or
 * throws the given message. The indices here and in the printing follow the order of
 * OptionValueVariant, so reordering that list means changing them too.
 */
#include <hxcopper/cli2/OptionValue.h>

#include <array>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace Helvix {
namespace CLI_v2 {
namespace {

constexpr size_t NumAlternatives = std::variant_size_v<OptionValueVariant>;

// One table per conversion, indexed by the alternative: each entry either
// reads the value with the conversion's widening or raises its error.
template <typename Result>
using Reader = Result (*)(const OptionValue&, const char*);

// Declared to return Result although it only throws, so that its address fits the same table as
// Read.
template <typename Result>
[[noreturn]] Result Refuse(const OptionValue&, const char* error)
{
    throw std::runtime_error{error};
}

template <typename Result, size_t Index>
Result Read(const OptionValue& value, const char*)
{
    return static_cast<Result>(std::get<Index>(value.Variant()));
}

template <typename Result, size_t... Accepted>
constexpr std::array<Reader<Result>, NumAlternatives> MakeTable()
{
    std::array<Reader<Result>, NumAlternatives> table{};
    // Refusal is filled in first and the accepted entries overwrite it, so an alternative that a
    // conversion does not list is refused.
    table.fill(&Refuse<Result>);
    ((table[Accepted] = &Read<Result, Accepted>), ...);
    return table;
}

template <typename Result, size_t... Accepted>
Result Convert(const OptionValue& value, const char* error)
{
    static constexpr auto table = MakeTable<Result, Accepted...>();
    return table[value.index()](value, error);
}

}  // namespace

bool OptionValueToBool(const OptionValue& value)
{
    return Convert<bool, 9>(value,
                            "[hxcopper] command line option ERROR: cannot convert value to bool");
}

double OptionValueToDouble(const OptionValue& value)
{
    return Convert<double, 8>(
        value, "[hxcopper] command line option ERROR: cannot convert value to double");
}

int64_t OptionValueToInt(const OptionValue& value)
{
    // Indices 0 to 3 are int8_t to int64_t. An unsigned 5 is refused here although it would fit,
    // because the kind decides and not the number.
    return Convert<int64_t, 0, 1, 2, 3>(
        value, "[hxcopper] command line option ERROR: cannot convert value to integer");
}

uint64_t OptionValueToUInt(const OptionValue& value)
{
    return Convert<uint64_t, 4, 5, 6, 7>(
        value, "[hxcopper] command line option ERROR: cannot convert value to unsigned integer");
}

std::string OptionValueToString(const OptionValue& value)
{
    return Convert<std::string, 10>(
        value, "[hxcopper] command line option ERROR: cannot convert value to string");
}

bool operator==(const OptionValue& lhs, const OptionValue& rhs)
{
    // Compares the base variants; writing lhs == rhs on the OptionValues themselves would call
    // this same operator without end.
    return lhs.Variant() == rhs.Variant();
}

std::ostream& operator<<(std::ostream& out, const OptionValue& value)
{
    const size_t index = value.index();
    // Widening to 64 bits first makes an int8_t of 65 print as 65; inserted directly it would come
    // out as the character A.
    if (index <= 3) return out << OptionValueToInt(value);
    if (index <= 7) return out << OptionValueToUInt(value);
    if (index == 8) return out << OptionValueToDouble(value);
    if (index == 9) return out << (OptionValueToBool(value) ? "true" : "false");
    return out << std::get<std::string>(value.Variant());
}

std::string OptionValuePlainText(const OptionValue& value)
{
    std::ostringstream out;
    std::visit([&out](const auto& v) { out << v; }, value.Variant());
    return out.str();
}

}  // namespace CLI_v2
}  // namespace Helvix
