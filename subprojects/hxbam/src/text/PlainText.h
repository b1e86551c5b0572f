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
//   writes): the whole file reads as one line.
//
// Every reader of text judges its lines here (LineReader and TextFileReader
// do it for their callers), and a reader of a file's first bytes judges them
// here too, so that each fault gets the same words wherever it is found: the
// file, the line, what the text is and how to save it. A UTF-8 byte-order
// mark is no fault (ByteOrderMark.h passes over it). A CR that ends a line
// before its LF is a CR LF line end; one that is the last byte of a file
// ends the file harmlessly.

#include <cstdint>
#include <cstring>
#include <string_view>

namespace Helvix {
namespace BAM {

// How a reader hands a line over: up to its LF, with the CR of a CR LF
// still at its end (LineReader, std::getline), or without that CR too
// (htslib's reader, TextFileReader), when a CR left at its end had no LF
// after it.
enum class LineEnd
{
    CrKept,
    CrDropped
};

// The quick test every line gets: true when the line holds no NUL, no CR
// but the one of a CR LF and, at the start of the file, no first byte of a
// UTF-16 or UTF-32 mark. A line that fails it is judged by CheckTextLine,
// which may still find it fine (a Latin-1 "\xFF" at the start).
inline bool IsPlainTextLine(std::string_view line, bool atFileStart,
                            LineEnd end = LineEnd::CrKept) noexcept
{
    if (line.empty()) return true;
    const void* cr = std::memchr(line.data(), '\r', line.size());
    if (cr != nullptr && (cr != &line.back() || end == LineEnd::CrDropped)) return false;
    if (std::memchr(line.data(), '\0', line.size()) != nullptr) return false;
    const auto first = static_cast<unsigned char>(line.front());
    return !atFileStart || (first != 0xFF && first != 0xFE);
}

// Throws std::runtime_error when the line (without its LF) is none of
// UTF-8 text with LF or CR LF line ends; `atFileStart` says it begins the
// file, where the marks are looked for; `lineNumber` is its 1-based number
// in the file. The messages, after "file: '<path>'":
//   " is UTF-16 text (it begins with the byte-order mark FF FE); save it as UTF-8"
//   " is UTF-16 text (line N holds NUL bytes between its characters); save it as UTF-8"
//   (UTF-32 alike)
//   " is binary data, not text (line N holds a NUL byte); give the text file, saved as UTF-8"
//   " has classic-Mac line ends (CR only): line N holds a carriage return that no line feed
//    follows; save it with LF line ends"
void CheckTextLine(std::string_view line, bool atFileStart, std::string_view path,
                   int64_t lineNumber, LineEnd end = LineEnd::CrKept);

// The same judgement of the first bytes of a file, lines and all (a line
// cut by the end of `head` included, a CR as its last byte taken as the
// start of a CR LF), for readers that look at a file's start without
// reading it by lines: the kind of a file, a FASTA before htslib indexes it.
void CheckTextHead(std::string_view head, std::string_view path);

}  // namespace BAM
}  // namespace Helvix
