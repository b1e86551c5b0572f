#pragma once

// Some editors and spreadsheet programs begin a UTF-8 text file with a
// byte-order mark, the bytes EF BB BF. It is no text: a file's first line
// starts after it, so every reader of text passes over it at the very start
// of a file (and only there), and it never ends up in a field. Byte offsets
// stay those of the file: the first line of a file with the mark begins at
// offset 3, which is what an index of the file records for it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Helvix {
namespace BAM {

inline constexpr std::string_view Utf8ByteOrderMark{"\xEF\xBB\xBF"};

// The length of the mark at the start of `text`: 3 when it begins with one,
// otherwise 0.
std::size_t ByteOrderMarkLength(std::string_view text) noexcept;

// Removes the mark from the start of a file's first line, if it is there;
// for readers that take the first line whole (streams, gzip).
void DropByteOrderMark(std::string& firstLine);

// The byte offset where the file's first line starts in its text (gzip and
// BGZF decompressed): 3 when the text begins with the mark, otherwise 0;
// -1, with errno as the system left it, when the file cannot be opened or
// read.
int64_t FirstLineOffset(const std::string& path);

}  // namespace BAM
}  // namespace Helvix
