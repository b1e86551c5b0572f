#include <hxbam/text/PlainText.h>
#include <hxcopper/utility/StringUtils.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>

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

// What a line holding NUL bytes most likely is, told by where its NULs
// stand: text of the Latin script in UTF-32 has three bytes of every four
// NUL, in UTF-16 one of every two; NULs in no such pattern are binary data.
// The positions count from the line's start, which after the first line
// lies at any byte of a character (the NUL after a UTF-16 LF begins the next
// line): only the pattern is looked at, not where it starts. Null for
// binary data.
const char* WideEncodingOf(std::string_view line)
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
    if (line.size() >= 8 && allNul == 3) return "UTF-32";
    const std::size_t evenBytes = bytes[0] + bytes[2];
    const std::size_t oddBytes = bytes[1] + bytes[3];
    const std::size_t evenNuls = nuls[0] + nuls[2];
    const std::size_t oddNuls = nuls[1] + nuls[3];
    const auto most = [](std::size_t nul, std::size_t all) { return all > 0 && 2 * nul >= all; };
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
    throw std::runtime_error{FileLabel(path) + " is " + mark.encoding +
                             " text (it begins with the byte-order mark " + mark.shown +
                             "); save it as UTF-8"};
}

[[noreturn]] void ThrowNul(std::string_view line, std::string_view path, int64_t lineNumber)
{
    const std::string where = "line " + std::to_string(lineNumber);
    if (const char* encoding = WideEncodingOf(line)) {
        throw std::runtime_error{FileLabel(path) + " is " + encoding + " text (" + where +
                                 " holds NUL bytes between its characters); save it as UTF-8"};
    }
    throw std::runtime_error{FileLabel(path) + " is binary data, not text (" + where +
                             " holds a NUL byte); give the text file, saved as UTF-8"};
}

[[noreturn]] void ThrowLoneCarriageReturn(std::string_view path, int64_t lineNumber)
{
    throw std::runtime_error{FileLabel(path) + " has classic-Mac line ends (CR only): line " +
                             std::to_string(lineNumber) +
                             " holds a carriage return that no line feed follows; save it with "
                             "LF line ends"};
}

void CheckWideMark(std::string_view start, std::string_view path)
{
    for (const WideMark& mark : WideMarks) {
        if (start.starts_with(mark.bytes)) ThrowWideMark(mark, path);
    }
}

}  // namespace

void CheckTextLine(std::string_view line, bool atFileStart, std::string_view path,
                   int64_t lineNumber, LineEnd end)
{
    if (atFileStart) CheckWideMark(line, path);
    if (line.find('\0') != std::string_view::npos) ThrowNul(line, path, lineNumber);
    const std::size_t cr = line.find('\r');
    if (cr != std::string_view::npos && (cr + 1 < line.size() || end == LineEnd::CrDropped))
        ThrowLoneCarriageReturn(path, lineNumber);
}

void CheckTextHead(std::string_view head, std::string_view path)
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
    for (std::size_t cr = head.find('\r'); cr != std::string_view::npos;
         cr = head.find('\r', cr + 1)) {
        if (cr + 1 < head.size() && head[cr + 1] != '\n') ThrowLoneCarriageReturn(path, lineAt(cr));
    }
}

}  // namespace BAM
}  // namespace Helvix
