#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace Helvix {
namespace BAM {

// Appends "\n  reason: " and the system's text for the thread's errno when
// errno is non-zero; errno is left as it is.
void MaybePrintErrnoReason(std::ostream& out);

std::string CurrentWorkingDirectory();

// True when stat() of the path succeeds: directories count, dangling links
// do not.
bool FileExists(const std::string& path);

constexpr char PathSeparator() { return '/'; }

// Text before the last "/", or "." when there is none.
std::string DirectoryName(const std::string& path);

// Modification time, truncated to whole seconds.
std::chrono::system_clock::time_point LastModified(const std::string& path);

int64_t FileSize(const std::string& path);

enum class FileCompression
{
    NONE,
    GZIP,  // gzip that is not BGZF
    BGZF
};

// Told from the file's first bytes, as htslib's readers tell it (BGZF is
// gzip whose first member carries the "BC" extra field), whatever its name.
// Throws naming the file when it cannot be opened.
FileCompression DetectCompression(const std::string& path);

enum class GzipMagic
{
    PRESENT,
    ABSENT,
    TOO_SHORT,   // fewer than two bytes could be read (errno set on a read error)
    CANNOT_OPEN  // errno tells why
};

// Whether the file begins with the gzip magic bytes (which BGZF shares),
// however short the rest: htslib reads a gzip file too short to hold a
// member header as plain text, which is no reason to accept it. Never
// throws: the callers word each outcome in their own terms.
GzipMagic ReadGzipMagic(const std::string& path);

// "BAM", "CRAM" or "SAM" when htslib's format detection takes the file for
// alignments, otherwise empty (also when it cannot be opened or read). A
// reader of text tables uses it to say what a file given by mistake is.
std::string AlignmentFormatName(const std::string& path);

// The first bytes of a file's text, up to `size` (plain, gzip or BGZF,
// decompressed), judged as PlainText.h says (UTF-16, UTF-32, binary data
// and classic-Mac line ends throw, naming the file and line), a UTF-8
// byte-order mark passed over: for looking at a file's start without
// reading it by lines. Empty when the file cannot be opened, which its
// reader reports.
std::string ReadTextStart(const std::string& path, std::size_t size);

// ReadTextStart for its judgement alone: before a reader that is not ours
// (htslib's FASTA indexer) reads the file.
void CheckTextStart(const std::string& path);

// Drops a leading "file://", keeps absolute paths, otherwise joins the
// directory and the path (a single leading "./" removed).
std::string ResolvedFilePath(const std::string& path, const std::string& directory);

// Every line of the stream, empty lines included, newlines dropped, and a
// byte-order mark at its start.
std::vector<std::string> ReadLines(std::istream& in);

// An index made before its file was last changed may place the file's
// records at offsets that now hold other bytes: logs one warning, ending in
// `remake` (the way to make the index again), when `index` is older than
// `file`, as htslib does for its indexes. Nothing when either cannot be
// looked at.
void WarnIfIndexIsOlder(const std::string& file, const std::string& index,
                        const std::string& remake);

}  // namespace BAM
}  // namespace Helvix
