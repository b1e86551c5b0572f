/*
 * Converts between FASTQ quality text and Phred values, one character to one value. Text goes
 * through QualityValue::FromFastq, which refuses bad characters, while plain numbers go through
 * the QualityValue constructor, which caps them. Comparison with text and stream output reuse
 * these conversions.
 */
#include "QualityValues.h"

#include <hxcopper/utility/TextParsing.h>

#include <ostream>
#include <stdexcept>

namespace Helvix {
namespace Data {

QualityValue QualityValue::FromFastq(char c)
{
    // As unsigned char, a byte such as 0xC8 is reported as code 200 even where char is signed.
    const auto code = static_cast<unsigned char>(c);
    if (code < 33 || code > 126) {
        throw std::runtime_error{
            "[hxcopper] quality value ERROR: FASTQ quality character outside '!' to '~', code " +
            std::to_string(code)};
    }
    // '!' (33) gives 0, 'I' (73) gives 40 and '~' (126) gives 93, so the cap in the constructor
    // never acts here.
    return QualityValue{static_cast<std::uint8_t>(code - 33)};
}

QualityValues::QualityValues(std::initializer_list<std::uint8_t> values)
    : std::vector<QualityValue>(values.begin(), values.end())
{}

QualityValues::QualityValues(const std::vector<std::uint8_t>& values)
    : std::vector<QualityValue>(values.begin(), values.end())
{}

QualityValues::QualityValues(std::vector<QualityValue> values)
    : std::vector<QualityValue>{std::move(values)}
{}

QualityValues::QualityValues(QualityValues&& other) noexcept
    : std::vector<QualityValue>{std::move(other)}
{
    other.clear();
}

QualityValues& QualityValues::operator=(QualityValues&& other) noexcept
{
    // Without this test a self-move would clear the object's own values.
    if (this != &other) {
        std::vector<QualityValue>::operator=(std::move(other));
        other.clear();
    }
    return *this;
}

QualityValues QualityValues::FromFastq(std::string_view text)
{
    const auto trimmed = Utility::Trim(text);
    QualityValues values;
    values.reserve(trimmed.size());
    for (const char c : trimmed) {
        values.push_back(QualityValue::FromFastq(c));
    }
    return values;
}

std::string QualityValues::Fastq() const
{
    std::string text(size(), '!');
    for (std::size_t i = 0; i < size(); ++i) {
        text[i] = (*this)[i].Fastq();
    }
    return text;
}

bool QualityValues::operator==(std::string_view fastq) const
{
    // Parsing comes first, so text with a refused character throws instead of comparing unequal.
    const auto other = FromFastq(fastq);
    return static_cast<const std::vector<QualityValue>&>(*this) ==
           static_cast<const std::vector<QualityValue>&>(other);
}

std::ostream& operator<<(std::ostream& out, const QualityValues& values)
{
    return out << "QualityValues(Fastq=" << values.Fastq() << ')';
}

}  // namespace Data
}  // namespace Helvix
