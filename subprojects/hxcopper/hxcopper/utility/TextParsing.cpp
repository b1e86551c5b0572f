#include <hxcopper/utility/TextParsing.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>
#include <type_traits>

namespace Helvix {
namespace Utility {
namespace {

enum class Failure
{
    NONE,
    INVALID,
    RANGE
};

template <typename T>
struct Parsed
{
    T value{};
    Failure failure = Failure::NONE;
    // The characters the number took, once read.
    std::size_t length = 0;
};

// std::from_chars reads the digits as strtol does in base 10, but takes no
// leading white space and no "+"; both are skipped here. A "+" followed by a
// second sign is no number for strtol either.
template <typename Int>
Parsed<Int> ParseInteger(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) {
        ++i;
    }
    if (i < text.size() && text[i] == '+') {
        ++i;
        if (i < text.size() && text[i] == '-') {
            return {Int{}, Failure::INVALID, 0};
        }
    }
    Parsed<Int> parsed;
    const auto result = std::from_chars(text.data() + i, text.data() + text.size(), parsed.value);
    if (result.ec == std::errc::invalid_argument) {
        parsed.failure = Failure::INVALID;
    } else if (result.ec == std::errc::result_out_of_range) {
        parsed.failure = Failure::RANGE;
    }
    parsed.length = static_cast<std::size_t>(result.ptr - text.data());
    return parsed;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A number written with an exponent: sign, digits, an optional fraction and
// "e" or "E" with an optional sign and digits. Nothing where the text is no
// such number (no exponent, or no digit before the point), so that the
// plain reading holds there. The whole part is the run of digits before
// the point once it has moved by the exponent, worked out digit by digit.
std::optional<Parsed<int32_t>> ParseScaledInt32(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::size_t wholeBegin = i;
    while (i < text.size() && IsDigit(text[i]))
        ++i;
    const std::size_t wholeEnd = i;
    if (wholeEnd == wholeBegin) return std::nullopt;
    std::size_t fractionBegin = i;
    std::size_t fractionEnd = i;
    if (i < text.size() && text[i] == '.') {
        fractionBegin = ++i;
        while (i < text.size() && IsDigit(text[i]))
            ++i;
        fractionEnd = i;
    }
    if (i >= text.size() || (text[i] != 'e' && text[i] != 'E')) return std::nullopt;
    ++i;
    bool negativeExponent = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
    if (i >= text.size() || !IsDigit(text[i])) return std::nullopt;
    // Exponents beyond any digit count saturate: the value is then 0 or
    // out of range whatever the digits are.
    int64_t exponent = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i)
        exponent = std::min<int64_t>(exponent * 10 + (text[i] - '0'), 1'000'000'000);
    if (negativeExponent) exponent = -exponent;

    const auto digit = [&](int64_t at) -> int64_t {
        const auto whole = static_cast<int64_t>(wholeEnd - wholeBegin);
        if (at < whole) return text[wholeBegin + static_cast<std::size_t>(at)] - '0';
        at -= whole;
        if (at < static_cast<int64_t>(fractionEnd - fractionBegin))
            return text[fractionBegin + static_cast<std::size_t>(at)] - '0';
        return 0;
    };
    const int64_t wholeDigits = static_cast<int64_t>(wholeEnd - wholeBegin) + exponent;
    const int64_t limit = negative ? int64_t{1} << 31 : (int64_t{1} << 31) - 1;
    Parsed<int32_t> parsed;
    parsed.length = i;
    int64_t value = 0;
    for (int64_t at = 0; at < wholeDigits; ++at) {
        value = value * 10 + digit(at);
        if (value > limit) {
            parsed.failure = Failure::RANGE;
            return parsed;
        }
        // Zeros past the written digits keep a zero a zero.
        if (value == 0 &&
            at >= static_cast<int64_t>(wholeEnd - wholeBegin + fractionEnd - fractionBegin))
            break;
    }
    parsed.value = static_cast<int32_t>(negative ? -value : value);
    return parsed;
}

// strtof/strtod themselves, on a terminated copy of the text: their grammar
// (hexadecimal, "inf", "nan(...)", white space, signs) and their range rule
// (ERANGE on overflow and on underflow) are what std::stof and std::stod
// report, and the copy of a number is small.
template <typename Real>
Parsed<Real> ParseReal(std::string_view text)
{
    char small[64];
    std::string large;
    const char* begin = small;
    if (text.size() < sizeof small) {
        text.copy(small, text.size());
        small[text.size()] = '\0';
    } else {
        large.assign(text);
        begin = large.c_str();
    }
    char* end = nullptr;
    const int savedErrno = errno;
    errno = 0;
    Parsed<Real> parsed;
    if constexpr (std::is_same_v<Real, float>) {
        parsed.value = std::strtof(begin, &end);
    } else {
        parsed.value = std::strtod(begin, &end);
    }
    if (end == begin) {
        parsed.failure = Failure::INVALID;
    } else if (errno == ERANGE) {
        parsed.failure = Failure::RANGE;
    }
    errno = savedErrno;
    return parsed;
}

template <typename T>
T ValueOrThrow(const Parsed<T>& parsed, const char* name)
{
    if (parsed.failure == Failure::INVALID) {
        throw std::invalid_argument{name};
    }
    if (parsed.failure == Failure::RANGE) {
        throw std::out_of_range{name};
    }
    return parsed.value;
}

template <typename T>
std::optional<T> ValueOrNothing(const Parsed<T>& parsed)
{
    if (parsed.failure != Failure::NONE) {
        return std::nullopt;
    }
    return parsed.value;
}

template <typename Delimiters>
void SplitInto(std::string_view text, Delimiters delimiters, std::vector<std::string_view>& pieces)
{
    pieces.clear();
    std::size_t start = 0;
    while (true) {
        std::size_t found = std::string_view::npos;
        if constexpr (std::is_same_v<Delimiters, char>) {
            found = text.find(delimiters, start);
        } else {
            found = text.find_first_of(delimiters, start);
        }
        if (found == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return;
        }
        pieces.push_back(text.substr(start, found - start));
        start = found + 1;
    }
}

}  // namespace

void SplitViews(std::string_view text, char delimiter, std::vector<std::string_view>& pieces)
{
    SplitInto(text, delimiter, pieces);
}

void SplitViews(std::string_view text, std::string_view delimiters,
                std::vector<std::string_view>& pieces)
{
    SplitInto(text, delimiters, pieces);
}

std::vector<std::string_view> SplitViews(std::string_view text, char delimiter)
{
    std::vector<std::string_view> pieces;
    SplitInto(text, delimiter, pieces);
    return pieces;
}

std::vector<std::string_view> SplitViews(std::string_view text, std::string_view delimiters)
{
    std::vector<std::string_view> pieces;
    SplitInto(text, delimiters, pieces);
    return pieces;
}

int32_t ToInt32(std::string_view text) { return ValueOrThrow(ParseInteger<int32_t>(text), "stoi"); }
bool RunsIntoAnotherLine(const std::vector<std::string_view>& fields, std::size_t field,
                         std::size_t read, std::size_t width,
                         std::initializer_list<std::size_t> numbered)
{
    if (field < 2 || field >= fields.size() || read >= fields[field].size()) return false;
    const std::string_view rest = fields[field].substr(read);
    // A reference name begins the next line; a point begins a fraction.
    if (rest.front() == '.' || fields.size() - field < width) return false;
    for (const std::size_t place : numbered) {
        if (place < 2 || place > width) continue;
        const std::string_view text = fields[field + place - 1];
        if (text.empty() || text.front() < '0' || text.front() > '9') return false;
    }
    return true;
}

int32_t ToInt32Prefix(std::string_view text, std::size_t& read)
{
    const Parsed<int32_t> parsed = ParseInteger<int32_t>(text);
    const int32_t value = ValueOrThrow(parsed, "stoi");
    read = parsed.length;
    return value;
}
int32_t ToInt32Scaled(std::string_view text, std::size_t& read)
{
    const std::optional<Parsed<int32_t>> scaled = ParseScaledInt32(text);
    if (!scaled) return ToInt32Prefix(text, read);
    const int32_t value = ValueOrThrow(*scaled, "stoi");
    read = scaled->length;
    return value;
}

std::optional<LineJoin> FindLineJoin(const std::vector<std::string_view>& fields, std::size_t width,
                                     std::initializer_list<std::size_t> numbered)
{
    // The reference and the start stand before any join: a number in the
    // first two fields is this line's own.
    for (std::size_t at = 2; at < fields.size(); ++at) {
        const std::string_view text = fields[at];
        const std::size_t number = NumberTextLength(text);
        if (number == 0 || number == text.size()) continue;
        if (RunsIntoAnotherLine(fields, at, number, width, numbered)) return LineJoin{at, number};
    }
    return std::nullopt;
}

std::size_t NumberTextLength(std::string_view text)
{
    std::size_t i = 0;
    bool digit = false;
    while (i < text.size()) {
        const char c = text[i];
        if (IsDigit(c)) {
            digit = true;
        } else if (c == 'e' || c == 'E') {
            // An exponent only where digits follow it: "12exon" ends at "e".
            std::size_t next = i + 1;
            if (next < text.size() && (text[next] == '+' || text[next] == '-')) ++next;
            if (!digit || next >= text.size() || !IsDigit(text[next])) break;
            i = next;
            continue;
        } else if (c != '+' && c != '-' && c != '.' && c != ',') {
            break;
        }
        ++i;
    }
    return digit ? i : 0;
}

int64_t ToInt64(std::string_view text)
{
    return ValueOrThrow(ParseInteger<int64_t>(text), "stoll");
}
float ToFloat(std::string_view text) { return ValueOrThrow(ParseReal<float>(text), "stof"); }
double ToDouble(std::string_view text) { return ValueOrThrow(ParseReal<double>(text), "stod"); }

std::optional<int32_t> TryInt32(std::string_view text)
{
    return ValueOrNothing(ParseInteger<int32_t>(text));
}
std::optional<int32_t> TryInt32Scaled(std::string_view text)
{
    const std::optional<Parsed<int32_t>> scaled = ParseScaledInt32(text);
    return ValueOrNothing(scaled ? *scaled : ParseInteger<int32_t>(text));
}
std::optional<int64_t> TryInt64(std::string_view text)
{
    return ValueOrNothing(ParseInteger<int64_t>(text));
}
std::optional<float> TryFloat(std::string_view text)
{
    return ValueOrNothing(ParseReal<float>(text));
}
std::optional<double> TryDouble(std::string_view text)
{
    return ValueOrNothing(ParseReal<double>(text));
}

}  // namespace Utility
}  // namespace Helvix
