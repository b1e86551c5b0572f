/*
 * Turns option and file texts into numbers, splits, joins and wraps text, and makes text of
 * unknown kind fit to show in a message. The suffixed conversions share ConvertSuffixed, which
 * takes the final letter off and multiplies; the truncated ones go through StringToDouble and
 * check the range before they cast. Quoted, ListedWithMore and ShellCommand build on VisibleText,
 * which like RecordText is a thin call of ShownText. That scan asks Utf8Length whether a whole
 * character starts at a byte and DecodeUtf8 which one it is. Conversion errors quote their text
 * through Quoted, so they follow the same rules.
 */
#include <hxcopper/utility/StringUtils.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <type_traits>

namespace Helvix {
namespace Utility {
namespace {

const std::string ErrorPrefix{"[hxcopper] string utility ERROR: "};

[[noreturn]] void ThrowEmpty()
{
    throw std::runtime_error{ErrorPrefix + "cannot convert empty string to number."};
}

// The text is shown as VisibleText does: it comes from a command line or a
// file, and the message reaches a terminal.
[[noreturn]] void ThrowCannotConvert(const std::string& text, std::string_view reason)
{
    std::string message{ErrorPrefix + "cannot convert string " + Quoted(text) + " to number"};
    if (!reason.empty()) {
        message += ", ";
        message += reason;
    }
    throw std::runtime_error{message};
}

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The multiplier of a suffix letter, or 0 for a letter that names none.
std::uint64_t Multiplier(char suffix)
{
    switch (suffix) {
        case 'K':
        case 'k':
            return 1'000;
        case 'M':
        case 'm':
            return 1'000'000;
        case 'G':
        case 'g':
            return 1'000'000'000;
        default:
            // No real multiplier is 0, so ConvertSuffixed can take it as the sign of an unknown
            // letter.
            return 0;
    }
}

// stoull quietly negates "-5" into 18446744073709551611; an option value
// like that is a typo, never a request for a huge count.
bool HasMinusSign(std::string_view text)
{
    for (const char c : text) {
        // stoull skips leading blanks too, so " -5" has to be found as well; the first character
        // that is no blank decides.
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        return c == '-';
    }
    return false;
}

// Splits "10k" into the number part and its multiplier (1 without suffix).
template <typename T, typename Convert>
T ConvertSuffixed(const std::string& text, Convert convert)
{
    // This has to come first: back() of an empty string is undefined.
    if (text.empty()) ThrowEmpty();
    const char last = text.back();
    if (!IsAsciiLetter(last)) return convert(text);

    // The number is converted before the suffix is looked at, so "abc" fails on "ab" with the
    // conversion's std::invalid_argument, while "10x" gets as far as the message about the suffix.
    // A lone "k" hands over an empty text, which the standard conversions refuse.
    const T value = convert(text.substr(0, text.size() - 1));
    const std::uint64_t multiplier = Multiplier(last);
    if (multiplier == 0) {
        throw std::runtime_error{ErrorPrefix + "cannot convert string " + Quoted(text) +
                                 " to number, suffix '" + std::string(1, last) +
                                 "' is not a recognized multipler."};
    }
    if constexpr (std::is_floating_point_v<T>) {
        return value * static_cast<T>(multiplier);
    } else {
        // The builtin reports a product that does not fit where a plain multiplication would
        // overflow or wrap. "10000000000G" is 10^19: too large for the signed form, whose limit is
        // about 9.2 * 10^18, but within the unsigned one.
        T product{};
        if (__builtin_mul_overflow(value, static_cast<T>(multiplier), &product)) {
            ThrowCannotConvert(text, "value out of range.");
        }
        return product;
    }
}

}  // namespace

std::int64_t SuffixedStringToInt(const std::string& text)
{
    return ConvertSuffixed<std::int64_t>(text, [](const std::string& number) {
        return static_cast<std::int64_t>(std::stoll(number));
    });
}

std::uint64_t SuffixedStringToUInt(const std::string& text)
{
    // The lambda keeps the whole text for its message, so that "-5k" is quoted as typed and not as
    // the "-5" it is handed.
    return ConvertSuffixed<std::uint64_t>(text, [&text](const std::string& number) {
        const auto value = static_cast<std::uint64_t>(std::stoull(number));
        // "-0" passes, since negating zero changes nothing.
        if (value != 0 && HasMinusSign(number)) {
            ThrowCannotConvert(text, "a negative value is not an unsigned number.");
        }
        return value;
    });
}

double SuffixedStringToDouble(const std::string& text)
{
    return ConvertSuffixed<double>(text,
                                   [](const std::string& number) { return std::stod(number); });
}

double StringToDouble(const std::string& text)
{
    if (text.empty()) ThrowEmpty();
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod returns 0 both for "0" and for a text without a number; only the end pointer, left at
    // the start, tells them apart. A number too large for a double comes back as infinity, which
    // the truncating callers refuse in their range checks.
    if (end == text.c_str()) ThrowCannotConvert(text, {});
    return value;
}

std::int64_t StringToIntTruncated(const std::string& text)
{
    const double value = std::trunc(StringToDouble(text));
    // Converting a double outside the integer range is undefined behaviour,
    // so the range (2^63 is exact in double) is checked first; NaN fails both.
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) {
        ThrowCannotConvert(text, "value out of range.");
    }
    return static_cast<std::int64_t>(value);
}

std::uint64_t StringToUIntTruncated(const std::string& text)
{
    // Truncating before the check lets "-0.5" through: it becomes -0.0, which compares equal to
    // 0.0. "-1" gets the message about negative values, and NaN, for which both comparisons are
    // false, the one about the range. The upper bound is 2^64 and is itself excluded.
    const double value = std::trunc(StringToDouble(text));
    if (!(value >= 0.0 && value < 18446744073709551616.0)) {
        ThrowCannotConvert(text, value < 0.0 ? "a negative value is not an unsigned number."
                                             : "value out of range.");
    }
    return static_cast<std::uint64_t>(value);
}

std::vector<std::string> Split(std::string_view text, char delimiter)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find(delimiter, start);
        if (end == std::string_view::npos) {
            pieces.emplace_back(text.substr(start));
            break;
        }
        pieces.emplace_back(text.substr(start, end - start));
        // After a trailing delimiter start equals the size and the loop ends, so "a,,b," gives
        // "a", an empty piece and "b".
        start = end + 1;
    }
    return pieces;
}

std::string Join(const std::vector<std::string>& texts, std::string_view separator)
{
    std::string result;
    // With no texts, size() - 1 below would wrap to the largest size_t.
    if (texts.empty()) return result;
    std::size_t length = separator.size() * (texts.size() - 1);
    for (const auto& text : texts)
        length += text.size();
    result.reserve(length);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) result += separator;
        result += texts[i];
    }
    return result;
}

std::string Join(const std::vector<std::string>& texts, char separator)
{
    return Join(texts, std::string_view{&separator, 1});
}

std::string WordWrap(std::string_view text, std::uint64_t width)
{
    std::string result;
    // Signed, because a word longer than the width leaves it negative; no further word then fits
    // on that line.
    std::int64_t spaceLeft = 0;
    bool first = true;
    std::size_t pos = 0;
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (pos < text.size()) {
        while (pos < text.size() && isSpace(text[pos]))
            ++pos;
        if (pos == text.size()) break;
        const std::size_t begin = pos;
        while (pos < text.size() && !isSpace(text[pos]))
            ++pos;
        const std::string_view word = text.substr(begin, pos - begin);
        const auto length = static_cast<std::int64_t>(word.size());
        // A later word on a line costs its length plus one blank. With width 7, "ab cd efg" starts
        // with "ab" and 5 left; "cd" costs 3 and leaves 2; "efg" would cost 4, so it opens a new
        // line with 4 left.
        if (first) {
            result += word;
            spaceLeft = static_cast<std::int64_t>(width) - length;
            first = false;
        } else if (length + 1 <= spaceLeft) {
            result += ' ';
            result += word;
            spaceLeft -= length + 1;
        } else {
            result += '\n';
            result += word;
            spaceLeft = static_cast<std::int64_t>(width) - length;
        }
    }
    return result;
}

std::vector<std::string> WordWrapLines(std::string_view text, std::uint64_t width)
{
    // WordWrap drops the text's own whitespace, so the only line feeds here are those it put
    // between lines.
    return Split(WordWrap(text, width), '\n');
}

std::string AsciiLowercase(std::string_view text)
{
    std::string lower{text};
    for (char& c : lower)
        c = AsciiLower(c);
    return lower;
}

namespace {

// The length of the UTF-8 character that starts at text[at], or 0 when the
// bytes there are no valid UTF-8 (an overlong form, a surrogate, a code
// point beyond U+10FFFF or a sequence cut short).
std::size_t Utf8Length(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    // These bounds hold for the second byte alone; later bytes may be anything from 0x80 to 0xBF.
    // After 0xE0 or 0xF0 a smaller second byte would be an overlong form, after 0xED a larger one
    // a surrogate, and after 0xF4 a larger one would pass U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        // ASCII bytes end up here too, so callers must deal with bytes below 0x80 themselves
        // before they ask.
        return 0;
    }
    // Must precede the reads below, which would otherwise run past the end of a sequence cut
    // short.
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    }
    return length;
}

// Whole UTF-8 characters that a terminal does not simply draw: the C1
// controls (some terminals run U+009B as the start of a command, as they do
// ESC [), the bidirectional embeddings, overrides and isolates, which make
// the text after them read in another order than it is stored, and the
// characters of no width (a byte-order mark or a zero-width space pasted
// into a name makes two names that look the same differ).
bool IsHiddenCharacter(char32_t c)
{
    return (c >= 0x80 && c <= 0x9F) || (c >= 0x200B && c <= 0x200D) || c == 0x2060 ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

// The code point of the valid UTF-8 character of `length` bytes at text[at].
char32_t DecodeUtf8(std::string_view text, std::size_t at, std::size_t length)
{
    // Indexed by the character's length, 2 to 4; the mask keeps the payload bits of the lead byte.
    // For C3 A9, 0xC3 & 0x1F is 3, and 3 shifted by 6 with 0x29 added gives U+00E9.
    static constexpr unsigned char LeadMask[] = {0, 0, 0x1F, 0x0F, 0x07};
    char32_t c = static_cast<unsigned char>(text[at]) & LeadMask[length];
    for (std::size_t i = 1; i < length; ++i)
        c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    return c;
}

// VisibleText, and RecordText with `keepTabs`.
std::string ShownText(std::string_view text, std::size_t limit, bool keepTabs)
{
    static constexpr char Hex[] = "0123456789abcdef";
    const bool cut = text.size() > limit;
    if (cut) {
        std::size_t end = limit;
        // text[end] is the first byte left out. While it is a continuation byte the cut would
        // split a character, so it moves back to the lead byte: 61 C3 A9 with limit 2 keeps only
        // the 61.
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        text = text.substr(0, end);
    }
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            // Where no valid character starts, control falls through to the single-byte cases
            // below: that one byte is shown as "\xHH" and the scan goes on with the next.
            if (const std::size_t length = Utf8Length(text, i)) {
                const char32_t character = DecodeUtf8(text, i, length);
                if (IsHiddenCharacter(character)) {
                    shown += "\\u";
                    for (int shift = 12; shift >= 0; shift -= 4)
                        shown += Hex[(character >> shift) & 0xF];
                } else {
                    shown.append(text.substr(i, length));
                }
                i += length;
                continue;
            }
        }
        if (c == '\\') {
            shown += "\\\\";
        } else if (c == '\0') {
            shown += "\\0";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\t') {
            if (keepTabs) {
                shown += '\t';
            } else {
                shown += "\\t";
            }
        } else if (c < 0x20 || c >= 0x7F) {
            shown += "\\x";
            shown += Hex[c >> 4];
            shown += Hex[c & 0xF];
        } else {
            shown += static_cast<char>(c);
        }
        ++i;
    }
    if (cut) shown += "...";
    return shown;
}

}  // namespace

std::string VisibleText(std::string_view text, std::size_t limit)
{
    return ShownText(text, limit, false);
}

std::string RecordText(std::string_view line, std::size_t limit)
{
    return ShownText(line, limit, true);
}

std::size_t InvalidUtf8Offset(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        // Utf8Length gives 0 for ASCII, so without this step plain text would be reported as
        // invalid.
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = Utf8Length(text, i);
        if (length == 0) return i;
        i += length;
    }
    return std::string_view::npos;
}

std::string ListedWithMore(const std::vector<std::string>& first, std::size_t total)
{
    std::string listed;
    for (const std::string& text : first) {
        if (!listed.empty()) listed += ", ";
        listed += VisibleText(text);
    }
    // The comparison also guards the subtraction, which would wrap if total were smaller than the
    // list.
    if (total > first.size()) listed += " and " + std::to_string(total - first.size()) + " more";
    return listed;
}

std::string Quoted(std::string_view text, char quote, std::size_t limit)
{
    std::string quoted{quote};
    // The limit counts bytes of the original text, so escapes, "..." and the quotes can make the
    // result longer.
    const std::string shown = VisibleText(text, limit);
    if (quote == '"') {
        // Done after VisibleText, which would double a backslash added before it.
        for (const char c : shown) {
            if (c == '"') quoted += '\\';
            quoted += c;
        }
    } else {
        quoted += shown;
    }
    quoted += quote;
    return quoted;
}

std::string ShellCommand(std::initializer_list<std::string_view> words)
{
    std::string command;
    for (const std::string_view word : words) {
        if (!command.empty()) command += ' ';
        // An empty word is not plain: written bare it would vanish from the command, so it is
        // shown as ''.
        const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   std::string_view{"_@%+=:,./-"}.find(c) != std::string_view::npos;
        });
        if (plain) {
            command += word;
            continue;
        }
        const std::string shown = VisibleText(word);
        // VisibleText doubles backslashes, so a word holding one also differs and takes the $'...'
        // form, where the shell turns the pair back into one.
        const bool visible = shown == word;
        command += visible ? "'" : "$'";
        for (const char c : shown) {
            // Nothing can be escaped between plain single quotes, so the quoted part is closed, an
            // escaped quote added and a new part opened: it's becomes 'it'\''s'. Within $'...' a
            // backslash is enough.
            if (c == '\'')
                command += visible ? "'\\''" : "\\'";
            else
                command += c;
        }
        command += '\'';
    }
    return command;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    // Equal sizes also keep b[i] in range in the loop.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() &&
           EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix)
{
    // The size test must stay first: for a suffix longer than the text the subtraction would wrap
    // and substr would throw.
    return text.size() >= suffix.size() &&
           EqualsIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace Utility
}  // namespace Helvix
