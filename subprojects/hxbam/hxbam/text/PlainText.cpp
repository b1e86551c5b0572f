#include <hxbam/text/ByteOrderMark.h>
#include <hxbam/text/PlainText.h>
#include <hxcopper/utility/StringUtils.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <istream>
#include <stdexcept>
#include <string>
#include <utility>

namespace Helvix {
namespace BAM {
namespace {

struct WideMark
{
    std::string_view bytes;
    const char* encoding;
    const char* shown;
};

// UTF-32 little-endian's mark begins with UTF-16 little-endian's, so it is
// looked for first.
constexpr std::array<WideMark, 4> WideMarks{{
    {{"\xFF\xFE\0\0", 4}, "UTF-32", "FF FE 00 00"},
    {{"\0\0\xFE\xFF", 4}, "UTF-32", "00 00 FE FF"},
    {{"\xFF\xFE", 2}, "UTF-16", "FF FE"},
    {{"\xFE\xFF", 2}, "UTF-16", "FE FF"},
}};

// Enough of a line to tell its encoding by.
constexpr std::size_t PatternBytes = 4096;

// The fewest characters that tell a wide encoding: a NUL or two in a short
// line (a sequence's last line of a few bases, or the piece of a line at
// the edge of a reader's buffer) fall into the pattern of UTF-16 by chance.
constexpr std::size_t WideCharacters = 4;

// What a line holding NUL bytes most likely is, told by where its NULs
// stand: text of the Latin script in UTF-32 has three bytes of every four
// NUL, in UTF-16 one of every two; NULs in no such pattern are binary data.
// The positions count from the line's start, which after the first line
// lies at any byte of a character (the NUL after a UTF-16 LF begins the next
// line): only the pattern is looked at, not where it starts. Null for
// binary data.
const char* WideEncodingOf(std::string_view line) noexcept
{
    line = line.substr(0, PatternBytes);
    std::array<std::size_t, 4> bytes{};
    std::array<std::size_t, 4> nuls{};
    for (std::size_t i = 0; i < line.size(); ++i) {
        ++bytes[i % 4];
        if (line[i] == '\0') ++nuls[i % 4];
    }
    int allNul = 0;
    for (std::size_t k = 0; k < 4; ++k)
        allNul += bytes[k] > 0 && nuls[k] == bytes[k] ? 1 : 0;
    if (line.size() >= 4 * WideCharacters && allNul == 3) return "UTF-32";
    const std::size_t evenBytes = bytes[0] + bytes[2];
    const std::size_t oddBytes = bytes[1] + bytes[3];
    const std::size_t evenNuls = nuls[0] + nuls[2];
    const std::size_t oddNuls = nuls[1] + nuls[3];
    const auto most = [](std::size_t nul, std::size_t all) {
        return nul >= WideCharacters && 2 * nul >= all;
    };
    const auto few = [](std::size_t nul, std::size_t all) { return 2 * nul < all; };
    if ((most(oddNuls, oddBytes) && few(evenNuls, evenBytes)) ||
        (most(evenNuls, evenBytes) && few(oddNuls, oddBytes))) {
        return "UTF-16";
    }
    return nullptr;
}

std::string FileLabel(std::string_view path) { return "file: " + Utility::Quoted(path); }

[[noreturn]] void ThrowWideMark(const WideMark& mark, std::string_view path)
{
    throw PlainTextError{FileLabel(path) + " is " + mark.encoding +
                             " text (it begins with the byte-order mark " + mark.shown + ")",
                         "save it as UTF-8", PlainTextError::Kind::Encoding};
}

[[noreturn]] void ThrowNul(std::string_view line, std::string_view path, int64_t lineNumber)
{
    const std::string where = "line " + std::to_string(lineNumber);
    if (const char* encoding = WideEncodingOf(line)) {
        throw PlainTextError{FileLabel(path) + " is " + encoding + " text (" + where +
                                 " holds NUL bytes between its characters)",
                             "save it as UTF-8", PlainTextError::Kind::Encoding};
    }
    throw PlainTextError{
        FileLabel(path) + " is binary data, not text (" + where + " holds a NUL byte)",
        "give the text file, saved as UTF-8", PlainTextError::Kind::Binary};
}

// Whether the start of a line that no line feed has ended yet shows lines
// ended by CR alone: two CRs or more, each with text after it. One alone
// may stand inside a line longer than a reader's buffer, whose line feed
// is still to come.
bool ShowsCarriageReturnLines(std::string_view start)
{
    int ends = 0;
    for (std::size_t cr = start.find('\r'); cr != std::string_view::npos;
         cr = start.find('\r', cr + 1)) {
        if (cr + 1 < start.size() && start[cr + 1] != '\r' && ++ends == 2) return true;
    }
    return false;
}

// Throws for the CR inside the line, unless the line has not ended yet
// and its start does not show what the CR is.
void ThrowCarriageReturn(std::string_view line, std::string_view path, int64_t lineNumber,
                         LineEnd end)
{
    if (end == LineEnd::NotYet && !ShowsCarriageReturnLines(line)) return;
    const std::string where = "line " + std::to_string(lineNumber);
    // Without a line feed after it the file's lines end in CR alone; with
    // one, the CR stands among a line's text (a cell pasted with it, or a
    // classic-Mac file joined before another).
    if (end != LineEnd::LineFeed) {
        throw PlainTextError{FileLabel(path) + " has classic-Mac line ends (CR only): " + where +
                                 " holds a carriage return that no line feed follows",
                             "save it with LF line ends", PlainTextError::Kind::ClassicMac};
    }
    throw PlainTextError{FileLabel(path) + ": " + where +
                             " holds a carriage return inside it, with text after it on the line",
                         "remove it (save the file with LF line ends)",
                         PlainTextError::Kind::CarriageReturnInside};
}

[[noreturn]] void ThrowLaterMark(std::string_view path, int64_t lineNumber)
{
    throw PlainTextError{FileLabel(path) + ": line " + std::to_string(lineNumber) +
                             " begins with a UTF-8 byte-order mark (the bytes EF BB BF), which "
                             "only the start of a file may hold: files each saved with one were "
                             "joined",
                         "remove it from the line", PlainTextError::Kind::LaterMark};
}

// Whether a CR in the line has more than CRs after it: the first CR is the
// one to look after.
bool HasCarriageReturnInside(std::string_view line)
{
    const std::size_t cr = line.find('\r');
    return cr != std::string_view::npos &&
           line.find_first_not_of('\r', cr) != std::string_view::npos;
}

// Whether the line begins with a UTF-8 mark that no file's start explains:
// any on a later line, a second one on the first.
bool HasLaterMark(std::string_view line, bool atFileStart)
{
    if (atFileStart) line.remove_prefix(ByteOrderMarkLength(line));
    return line.starts_with(Utf8ByteOrderMark);
}

void CheckWideMark(std::string_view start, std::string_view path)
{
    for (const WideMark& mark : WideMarks) {
        if (start.starts_with(mark.bytes)) ThrowWideMark(mark, path);
    }
}

}  // namespace

const char* WideTextEncoding(std::string_view line) noexcept { return WideEncodingOf(line); }

PlainTextError::PlainTextError(std::string fault, std::string_view advice, Kind kind)
    : std::runtime_error{fault + "; " + std::string{advice}}, fault_{std::move(fault)}, kind_{kind}
{}

void CheckTextLine(std::string_view line, bool atFileStart, std::string_view path,
                   int64_t lineNumber, LineEnd end)
{
    if (atFileStart) CheckWideMark(line, path);
    if (line.find('\0') != std::string_view::npos) ThrowNul(line, path, lineNumber);
    if (HasLaterMark(line, atFileStart)) ThrowLaterMark(path, lineNumber);
    if (HasCarriageReturnInside(line)) ThrowCarriageReturn(line, path, lineNumber, end);
}

void CheckTextHead(std::string_view head, std::string_view path, bool wholeFile)
{
    CheckWideMark(head, path);
    const auto lineAt = [head](std::size_t at) {
        return 1 + std::count(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(at), '\n');
    };
    const std::size_t nul = head.find('\0');
    // The NUL's line from its start (the text before it on its line
    // included): the pattern of the whole line tells the encoding.
    if (nul != std::string_view::npos) {
        const std::size_t lineStart = head.rfind('\n', nul);
        const std::size_t from = lineStart == std::string_view::npos ? 0 : lineStart + 1;
        const std::size_t lineEnd = head.find('\n', nul);
        ThrowNul(head.substr(from, lineEnd == std::string_view::npos ? lineEnd : lineEnd - from),
                 path, lineAt(nul));
    }
    // Line by line, so that each fault is named by the first line holding
    // one, whatever its kind.
    int64_t number = 1;
    for (std::size_t from = 0; from <= head.size(); ++number) {
        const std::size_t newline = head.find('\n', from);
        const std::size_t to = newline == std::string_view::npos ? head.size() : newline;
        const std::string_view line = head.substr(from, to - from);
        if (HasLaterMark(line, from == 0)) ThrowLaterMark(path, number);
        if (HasCarriageReturnInside(line)) {
            const LineEnd end = newline != std::string_view::npos ? LineEnd::LineFeed
                                : wholeFile                       ? LineEnd::None
                                                                  : LineEnd::NotYet;
            ThrowCarriageReturn(line, path, number, end);
        }
        if (newline == std::string_view::npos) break;
        from = newline + 1;
    }
}

bool GetPlainTextLine(std::istream& in, std::string& line, bool atStart, int64_t lineNumber,
                      std::string_view source)
{
    if (!std::getline(in, line)) return false;
    if (!IsPlainTextLine(line, atStart)) {
        CheckTextLine(line, atStart, source.empty() ? std::string_view{"(stream)"} : source,
                      lineNumber, in.eof() ? LineEnd::None : LineEnd::LineFeed);
    }
    if (atStart) DropByteOrderMark(line);
    return true;
}

}  // namespace BAM
}  // namespace Helvix
