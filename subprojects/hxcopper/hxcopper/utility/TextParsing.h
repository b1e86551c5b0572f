#pragma once

// Reading fields out of text lines without copying them: trimming,
// splitting into views, and number conversions that read exactly as the
// standard std::stoi, std::stoll, std::stof and std::stod read (leading
// white space and a sign accepted, anything after the number ignored) and
// fail as they fail: std::invalid_argument when no number starts the text,
// std::out_of_range when it does not fit, with the standard function's
// name ("stoi", "stoll", "stof", "stod") as the text. Table formats hand
// these errors on, so their messages stay what users have seen before.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

namespace Helvix {
namespace Utility {

// The white-space class of the C locale, which the program never changes;
// spelled out because std::isspace showed up in profiles of large inputs.
constexpr bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The text without leading and trailing white space. Inline: parsers call
// it for every field of large inputs.
constexpr std::string_view Trim(std::string_view text)
{
    while (!text.empty() && IsSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Cuts at every delimiter and keeps empty pieces: n delimiters give n + 1
// pieces, the empty text one empty piece. The views point into text.
std::vector<std::string_view> SplitViews(std::string_view text, char delimiter);

// The same into a vector the caller keeps, so that a loop over lines
// allocates only while the vector grows.
void SplitViews(std::string_view text, char delimiter, std::vector<std::string_view>& pieces);

// The same, cutting at every character that is one of the delimiters.
std::vector<std::string_view> SplitViews(std::string_view text, std::string_view delimiters);
void SplitViews(std::string_view text, std::string_view delimiters,
                std::vector<std::string_view>& pieces);

// Whether a field whose number took its first `read` characters shows two
// lines run together: the text after the number, with the fields after it,
// reads as another line of the same layout (at least `width` fields, those
// at the `numbered` places, counted from 1, beginning with a digit), and a
// reference and a start stand before the field, so that the fields after
// it are another line's, not the rest of this one ("1201x" in the second
// field is a slip of the hand). That is what a file without its last line
// feed, joined to another, looks like; a fraction ("12.5") or a word after
// the number is not. `field` counts from 0.
bool RunsIntoAnotherLine(const std::vector<std::string_view>& fields, std::size_t field,
                         std::size_t read, std::size_t width,
                         std::initializer_list<std::size_t> numbered);

// Where two lines run together in a line split into fields: the first
// field, from the third on, whose number (NumberTextLength) is followed by
// text that RunsIntoAnotherLine takes for the start of another line of the
// layout (`width` fields, the `numbered` places beginning with a digit).
// The readers of such layouts tell the join, each in its own words; none
// where the line is one line.
struct LineJoin
{
    std::size_t field;   // counts from 0
    std::size_t number;  // the characters of its number; the next line begins after them
};
std::optional<LineJoin> FindLineJoin(const std::vector<std::string_view>& fields, std::size_t width,
                                     std::initializer_list<std::size_t> numbered);

// How many characters at the start of the text read as numbers: digits
// with the signs, points, commas and exponents between them ("-12.5",
// "1.53e+03", "255,0,0"), none where no digit is among them. What follows
// them is the text that runs on after a number, whatever the number's
// field holds.
std::size_t NumberTextLength(std::string_view text);

// As std::stoi, std::stoll, std::stof and std::stod on the text.
int32_t ToInt32(std::string_view text);
// As ToInt32, and as std::stoi with its position argument: `read` is set
// to the number of characters the number took (white space, sign and
// digits), so that a caller can tell a whole cell from one whose text goes
// on. A name of its own keeps ToInt32 a single function to pass around.
int32_t ToInt32Prefix(std::string_view text, std::size_t& read);
// As ToInt32Prefix, but a number written with an exponent ("1e+05",
// "1.53e+03", as R writes round numbers) is read by its value, where the
// standard conversion would stop at its first digit: a value that is no
// whole number by its whole part, as "12.5" reads as 12 (toward zero); a
// value outside the range throws std::out_of_range "stoi". `read` then
// takes in the exponent. The value is worked out from the digits, so no
// rounding of a floating-point number decides a whole part.
int32_t ToInt32Scaled(std::string_view text, std::size_t& read);
int64_t ToInt64(std::string_view text);
float ToFloat(std::string_view text);
double ToDouble(std::string_view text);

// The same values; nothing where the conversions above throw.
std::optional<int32_t> TryInt32(std::string_view text);
std::optional<int32_t> TryInt32Scaled(std::string_view text);
std::optional<int64_t> TryInt64(std::string_view text);
std::optional<float> TryFloat(std::string_view text);
std::optional<double> TryDouble(std::string_view text);

}  // namespace Utility
}  // namespace Helvix
