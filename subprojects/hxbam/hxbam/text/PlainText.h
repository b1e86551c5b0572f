#pragma once

// What a text input must be to be read as it means: UTF-8 (ASCII included)
// with LF or CR LF line ends. Other systems write text that passes none of
// the readers' field checks by chance but is read wrongly all the same:
//
// - UTF-16 (Windows PowerShell's ">", Excel's "Unicode text") and UTF-32,
//   with their byte-order marks (FF FE, FE FF, FF FE 00 00, 00 00 FE FF) or
//   without: every other byte, or three of four, is a NUL, so a reference
//   reads as "c\0h\0r\01" and matches nothing;
// - binary data: a NUL byte is in no text;
// - classic-Mac line ends (a CR alone, as Excel for Mac's "CSV (Macintosh)"
//   writes): the whole file reads as one line;
// - a CR with more text after it on its line: the readers would keep it in
//   a field;
// - a UTF-8 byte-order mark at the start of a later line, where files each
//   saved with one and joined with cat put the second: it would become part
//   of a name.
//
// Every reader of text judges its lines here (LineReader and TextFileReader
// do it for their callers), and a reader of a file's first bytes judges them
// here too, so that each fault gets the same words wherever it is found: the
// file, the line, what the text is and how to save it. A UTF-8 byte-order
// mark at the start of a file is no fault (ByteOrderMark.h passes over it).
// CRs that only CRs follow up to the line's end are no fault either: a CR LF
// line end, and the CR CR LF that a text-mode writer on Windows makes of a
// "\r\n" it is given; the readers trim them.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Helvix {
namespace BAM {

// How a line came to its end: at a line feed, at the end of the file
// without one, or not yet (the start of a line that no line feed has ended
// within the bytes a reader judges before it reads on).
enum class LineEnd
{
    LineFeed,
    None,
    NotYet
};

// The error of text that is no plain text: what it is, naming the file
// and the line, then "; " and what to do about it. A reader of a file that
// a program made rather than a user saved (an index) gives its own advice
// after the fault.
class PlainTextError : public std::runtime_error
{
public:
    // What the text is: another encoding (UTF-16, UTF-32), binary data (a
    // NUL), classic-Mac line ends, a CR inside a line, a mark that begins a
    // later line; Other for what a reader of one format finds in its words.
    enum class Kind
    {
        Encoding,
        Binary,
        ClassicMac,
        CarriageReturnInside,
        LaterMark,
        Other
    };
    PlainTextError(std::string fault, std::string_view advice, Kind kind = Kind::Other);
    const std::string& Fault() const { return fault_; }
    Kind FaultKind() const { return kind_; }

private:
    std::string fault_;
    Kind kind_;
};

// How much of a line that no line feed has ended yet a reader judges before
// it reads on: a file whose lines end in CR alone is one line, which is not
// worth reading whole (gigabytes of it) to refuse it.
inline constexpr std::size_t JudgedLineStart = std::size_t{64} << 10;

// The quick test every line gets: true when the line holds no NUL, no CR
// that more than CRs follow, no UTF-8 byte-order mark at its start but the
// one that may begin a file and, at the start of the file, no first byte of
// a UTF-16 or UTF-32 mark. A line that fails it is judged by CheckTextLine,
// which may still find it fine (a Latin-1 "\xFF" at the start).
inline bool IsPlainTextLine(std::string_view line, bool atFileStart) noexcept
{
    if (line.empty()) return true;
    const void* cr = std::memchr(line.data(), '\r', line.size());
    if (cr != nullptr) {
        const auto at = static_cast<std::size_t>(static_cast<const char*>(cr) - line.data());
        if (line.find_first_not_of('\r', at) != std::string_view::npos) return false;
    }
    if (std::memchr(line.data(), '\0', line.size()) != nullptr) return false;
    const auto first = static_cast<unsigned char>(line.front());
    // 0xEF begins a UTF-8 mark, which only the file's first line may have,
    // and only one of; it begins U+F000 to U+FFFF as well (fullwidth
    // letters among them), which any line may begin with.
    constexpr std::string_view mark{"\xEF\xBB\xBF"};
    if (first == 0xEF) {
        if (!atFileStart) return !line.starts_with(mark);
        return !(line.starts_with(mark) && line.substr(mark.size()).starts_with(mark));
    }
    return !atFileStart || (first != 0xFF && first != 0xFE);
}

// Throws PlainTextError when the line (without its LF) is none of
// UTF-8 text with LF or CR LF line ends; `atFileStart` says it begins the
// file, where the marks are looked for; `lineNumber` is its 1-based number
// in the file; `end` says whether a line feed ended it. The messages, after
// "file: '<path>'":
//   " is UTF-16 text (it begins with the byte-order mark FF FE); save it as UTF-8"
//   " is UTF-16 text (line N holds NUL bytes between its characters); save it as UTF-8"
//   (UTF-32 alike; told only where the line holds enough characters to tell, in UTF-16
//    four NULs and more in every other byte, else it is binary data)
//   " is binary data, not text (line N holds a NUL byte); give the text file, saved as UTF-8"
//   " has classic-Mac line ends (CR only): line N holds a carriage return that no line feed
//    follows; save it with LF line ends" (a line that the file's end ends without a line
//    feed, or the start of one not ended yet that holds two CRs or more with text after each:
//    lines ended by CR alone)
//   ": line N holds a carriage return inside it, with text after it on the line; remove it
//    (save the file with LF line ends)" (one that a line feed ends; the start of a line
//    not ended yet with one such CR alone is no fault yet: it is judged when its end is read)
//   ": line N begins with a UTF-8 byte-order mark (the bytes EF BB BF), which only the start
//    of a file may hold: files each saved with one were joined; remove it from the line"
void CheckTextLine(std::string_view line, bool atFileStart, std::string_view path,
                   int64_t lineNumber, LineEnd end = LineEnd::LineFeed);

// The wide encoding ("UTF-16" or "UTF-32") that a line holding NUL bytes
// is written in, told by the pattern of its NULs as CheckTextLine tells it;
// null for binary data (or too few characters to tell).
const char* WideTextEncoding(std::string_view line) noexcept;

// The same judgement of the first bytes of a file, lines and all (a line
// cut by the end of `head` included, CRs at its end taken as the start of
// a CR LF), for readers that look at a file's start without reading it by
// lines: the kind of a file, a FASTA before htslib indexes it. `wholeFile`
// says that `head` holds the whole file, so that its last line ends
// there; else that line has not ended yet (LineEnd::NotYet).
void CheckTextHead(std::string_view head, std::string_view path, bool wholeFile);

// The next line of a caller's stream, read as std::getline reads it and
// judged as LineReader judges a file's line, so that a reader given a
// stream reads as it reads a file: at the stream's start (`atStart`), where
// the marks are looked for, a UTF-8 mark is passed over. `lineNumber` is
// the line's number and `source` names the stream in errors. False at the
// end (or a failed read, which the caller tells by the stream's state).
bool GetPlainTextLine(std::istream& in, std::string& line, bool atStart, int64_t lineNumber,
                      std::string_view source);

}  // namespace BAM
}  // namespace Helvix
