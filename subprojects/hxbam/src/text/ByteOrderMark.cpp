/*
 * Recognises the UTF-8 byte-order mark at the start of text, so that a first line can be stripped
 * of it or a file read from behind it.
 */
#include <hxbam/text/ByteOrderMark.h>
#include <hxbam/text/RangeFile.h>

#include <array>
#include <cerrno>

namespace Helvix {
namespace BAM {

std::size_t ByteOrderMarkLength(std::string_view text) noexcept
{
    return text.starts_with(Utf8ByteOrderMark) ? Utf8ByteOrderMark.size() : 0;
}

void DropByteOrderMark(std::string& firstLine)
{
    firstLine.erase(0, ByteOrderMarkLength(firstLine));
}

int64_t FirstLineOffset(const std::string& path)
{
    RangeFile file;
    if (!file.Open(path)) return -1;
    std::array<char, Utf8ByteOrderMark.size()> start{};
    // A file shorter than the mark yields fewer bytes, which cannot match, so its offset is 0.
    const ssize_t got = file.ReadAt(start.data(), start.size(), 0);
    if (got < 0) return -1;
    return static_cast<int64_t>(ByteOrderMarkLength({start.data(), static_cast<std::size_t>(got)}));
}

}  // namespace BAM
}  // namespace Helvix
