#pragma once

// Text helpers shared by the command-line framework, the process logger and
// the tools: number conversions with decimal multiplier suffixes, splitting,
// joining, greedy word wrapping, and the case-insensitive comparisons (the
// case-sensitive affix tests are std::string_view's starts_with and
// ends_with).

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace Helvix {
namespace Utility {

// "10k" -> 10000, "2M" -> 2000000, "3g" -> 3000000000 (decimal multipliers).
// Without a final letter the whole text is converted. The standard
// conversion's std::invalid_argument / std::out_of_range propagate; an
// unknown suffix, a product that does not fit, or (for the unsigned form) a
// negative number throws std::runtime_error.
std::int64_t SuffixedStringToInt(const std::string& text);
std::uint64_t SuffixedStringToUInt(const std::string& text);
double SuffixedStringToDouble(const std::string& text);

// strtod of the text; throws std::runtime_error when nothing converts.
double StringToDouble(const std::string& text);

// StringToDouble truncated toward zero ("1.5e3" -> 1500); a value outside
// the integer type (or not a number) throws std::runtime_error.
std::int64_t StringToIntTruncated(const std::string& text);
std::uint64_t StringToUIntTruncated(const std::string& text);

// Pieces between the delimiters; a trailing delimiter adds no empty piece and
// the empty text gives no piece at all.
std::vector<std::string> Split(std::string_view text, char delimiter);

std::string Join(const std::vector<std::string>& texts, std::string_view separator);
std::string Join(const std::vector<std::string>& texts, char separator);

// Greedy wrapping of the whitespace-separated words of text to lines of at
// most width characters (a longer word gets a line of its own).
std::string WordWrap(std::string_view text, std::uint64_t width);
std::vector<std::string> WordWrapLines(std::string_view text, std::uint64_t width);

// ASCII letters only, whatever the locale: names, suffixes and option
// words are compared, never text in a user's language.
constexpr char AsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string AsciiLowercase(std::string_view text);

// Text of unknown kind as a message may quote it, every byte visible, none
// able to move the terminal's cursor or reorder what it shows, and no
// escape to be mistaken for typed text (a message travels as what(), a C
// string, so a NUL left in it would cut off everything after it, the file
// and line included):
// - a backslash becomes "\\", a NUL "\0", a carriage return "\r", a line
//   feed "\n", a tab "\t" (a tab in a name reads as a blank, or as the
//   column break of a tab-separated line);
// - any other control byte (below 0x20, and 0x7F) and any byte
//   that is not part of valid UTF-8 (raw 0x80-0x9F among them) "\xHH";
// - the UTF-8 characters that terminals take as commands, C1 controls
//   (U+0080-U+009F), the bidirectional embeddings, overrides and isolates
//   (U+202A-U+202E, U+2066-U+2069), and those that show as nothing at all,
//   the zero-width space, non-joiner, joiner and word joiner
//   (U+200B-U+200D, U+2060) and the byte-order mark U+FEFF, "\uHHHH";
// with H a lower-case hexadecimal digit. Printable ASCII and all other
// whole UTF-8 characters stay as they are. For a binary file given where
// text was expected, whose bytes would otherwise reach the user's terminal.
// With a limit, only the first `limit` bytes are shown (cut at the start of
// a UTF-8 character), followed by "...": a "line" of a binary file can be
// megabytes long. Already visible text must not pass again: its
// backslashes would double.
std::string VisibleText(std::string_view text, std::size_t limit = std::string_view::npos);

// A whole line of a tab-separated file as an error quotes it, "the record":
// VisibleText, but with its tabs kept, so that the line reads as the file
// holds it, column by column. Every other byte is shown as VisibleText shows
// it; a name or a field quoted on its own goes through VisibleText or
// Quoted, where a tab is "\t".
std::string RecordText(std::string_view line, std::size_t limit = std::string_view::npos);

// Where the first byte of `text` stands that begins no valid UTF-8
// character (a Latin-1 letter, a sequence cut short), or npos when the whole
// text is UTF-8: what a JSON writer refuses.
std::size_t InvalidUtf8Offset(std::string_view text);

// The first of some texts a message lists, and how many there are in all:
// "a, b, c" or, when `total` is larger, "a, b, c and 7 more"; each text as
// VisibleText shows it.
std::string ListedWithMore(const std::vector<std::string>& first, std::size_t total);

// The visible text (VisibleText) between two quote characters, as messages
// quote a file name or a field: 'name' by default. Between double quotes a
// double quote inside is shown as \" (so that, with the backslash shown as
// \\, the quoted text reads back unambiguously); a single quote inside
// single quotes stays as it is. With a limit, the text is cut as
// VisibleText cuts it, "..." inside the quotes.
std::string Quoted(std::string_view text, char quote = '\'',
                   std::size_t limit = std::string_view::npos);

// A command as a message shows it for the user to type: its words apart by
// blanks, each as a POSIX shell reads it back: as it is where it holds only
// letters, digits and "_@%+=:,./-"; else between single quotes (a single
// quote inside as '\''); and where VisibleText would change it (a control
// byte, a byte that is no UTF-8), as $'...' holding what VisibleText shows,
// which bash, ksh and zsh read back as the bytes.
std::string ShellCommand(std::initializer_list<std::string_view> words);

bool EqualsIgnoringCase(std::string_view a, std::string_view b);
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix);
bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix);

}  // namespace Utility
}  // namespace Helvix
