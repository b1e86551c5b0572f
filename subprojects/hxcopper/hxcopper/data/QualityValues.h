#pragma once

// Base qualities as Phred values 0..93, and their FASTQ text (value + 33,
// "!" to "~").
//
// A number above 93 is limited to 93: that is the highest value FASTQ text
// can hold. Text is strict instead: a character outside "!" to "~" is no
// quality at all (a space or a control byte would otherwise wrap round to
// a top quality), so reading one throws
// "[hxcopper] quality value ERROR: ...".

#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace Helvix {
namespace Data {

class QualityValue
{
public:
    static constexpr std::uint8_t MAX = 93;

    constexpr QualityValue(std::uint8_t value = 0) : value_{value > MAX ? MAX : value} {}

    constexpr operator std::uint8_t() const { return value_; }
    constexpr char Fastq() const { return static_cast<char>(value_ + 33); }

    // Throws for a character outside "!" to "~".
    static QualityValue FromFastq(char c);

private:
    std::uint8_t value_;
};

class QualityValues : public std::vector<QualityValue>
{
public:
    QualityValues() = default;
    QualityValues(std::initializer_list<std::uint8_t> values);
    QualityValues(const std::vector<std::uint8_t>& values);
    QualityValues(std::vector<QualityValue> values);
    template <typename Iterator>
    QualityValues(Iterator first, Iterator last) : std::vector<QualityValue>(first, last)
    {}

    QualityValues(const QualityValues&) = default;
    QualityValues& operator=(const QualityValues&) = default;
    QualityValues(QualityValues&& other) noexcept;
    QualityValues& operator=(QualityValues&& other) noexcept;

    // Blanks around the text are dropped; every other character must be
    // "!" to "~".
    static QualityValues FromFastq(std::string_view text);

    std::string Fastq() const;

    bool operator==(std::string_view fastq) const;
};

std::ostream& operator<<(std::ostream& out, const QualityValues& values);

}  // namespace Data
}  // namespace Helvix
