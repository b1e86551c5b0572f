#pragma once

// Lines of a plain text file as they stand, for the formats whose lines are
// reached by number or by byte offset (indexes, tables read back, GFF). Every
// line is handed out, empty ones included; a line ends at "\n" alone, so a
// carriage return before it stays part of the line, and a last line without
// a newline counts as a line. Each line comes with its number and the byte
// offset where it begins, which is what an index of the file records.
// A UTF-8 byte-order mark at the very start of the file is passed over
// (ByteOrderMark.h): the first line then begins at offset 3.
// Every line is judged as PlainText.h says: a line of UTF-16, UTF-32 or
// binary data, one holding a CR with text after it (classic-Mac line ends)
// or one that begins with a byte-order mark after the file's start throws
// std::runtime_error naming the file, the line (numbered in the whole file,
// also after a Seek) and what to do, from GetNext and Read alike.
//
// TextFileReader is the other reader of this area: it also reads gzip and
// BGZF and passes over empty lines, which suits files that are only read
// through from the top.

#include <hxbam/text/PlainText.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Helvix {
namespace BAM {

class LineReader
{
public:
    // The largest read: the files read this way are often genome-sized, and
    // the offsets they are indexed by must be counted for every line anyway.
    // Reads after opening or seeking start smaller and grow to it.
    static constexpr std::size_t DefaultBufferSize = std::size_t{1} << 20;

    // Reads nothing until Open.
    LineReader() = default;
    // Opens the file or throws std::runtime_error
    // "[hxbam] line reader ERROR: could not open file:\n  file: <path>\n
    //  reason: <errno text>".
    explicit LineReader(std::string path, std::size_t bufferSize = DefaultBufferSize);
    ~LineReader();

    LineReader(LineReader&& other) noexcept;
    LineReader& operator=(LineReader&& other) noexcept;
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // For callers that word the failure themselves: false, with errno as the
    // system left it, when the file cannot be opened. A file already open is
    // closed first.
    bool Open(std::string path, std::size_t bufferSize = DefaultBufferSize);
    bool IsOpen() const { return fd_ >= 0; }
    void Close() noexcept;

    // The next line without its newline; false at the end of the file,
    // leaving line empty. A failed read throws std::runtime_error
    // "[hxbam] line reader ERROR: could not read file:\n  file: <path>\n
    //  reason: <errno text>": a failing device is no end of input.
    bool GetNext(std::string& line);

    enum class ReadStatus
    {
        Line,
        End,
        Failed
    };
    // As GetNext, for callers that word the failure themselves: a failed
    // read gives Failed, with errno as the system left it, and an empty line.
    ReadStatus Read(std::string& line);

    // Goes on reading at the byte offset; the lines after it are numbered
    // from 1 again, as the lines before it are not read. An offset past the
    // end reads as the end of the file; offset 0 is the start of the file,
    // where a byte-order mark is passed over as on opening.
    void Seek(int64_t offset);

    // The 1-based number of the line GetNext returned last, counted from the
    // start of the file or from the last Seek; 0 before the first line.
    int64_t LineNumber() const { return lineNumber_; }
    // The byte offset in the file where that line begins.
    int64_t LineOffset() const { return lineOffset_; }
    // The byte offset of the line after it: where the next GetNext begins.
    int64_t Offset() const { return offset_; }

    const std::string& Path() const { return path_; }

    // The number of lines that begin before the byte offset (the line at the
    // offset is number this plus one), reading the file from its start; -1
    // when it cannot be read. For errors found after a Seek, which name the
    // line in the whole file only once they happen.
    static int64_t LinesBefore(const std::string& path, int64_t offset);

private:
    // Reads more into the buffer: Line when something was read.
    ReadStatus Fill();
    // At the start of the file: reads the few bytes a byte-order mark takes
    // and passes over one. Failed leaves it to be done by the next Read.
    ReadStatus SkipByteOrderMark();
    // Throws when the line (or the start of one still being read, which no
    // line feed has ended yet) at `offset`, numbered `number` from the
    // start or the last Seek, is no plain text (PlainText.h).
    void JudgeLine(std::string_view line, int64_t offset, int64_t number, LineEnd end) const;

    std::string path_;
    int fd_ = -1;
    std::string buffer_;
    std::size_t begin_ = 0;     // the first byte of buffer_ not yet handed out
    std::size_t end_ = 0;       // one past the last byte read into buffer_
    std::size_t chunk_ = 1;     // the size of the next read
    std::size_t maxChunk_ = 1;  // what it grows to
    int64_t offset_ = 0;
    int64_t lineOffset_ = 0;
    int64_t lineNumber_ = 0;
    bool atFileStart_ = false;       // a byte-order mark is still to be looked for
    bool numberedFromStart_ = true;  // lineNumber_ counts from the file's start
};

}  // namespace BAM
}  // namespace Helvix
