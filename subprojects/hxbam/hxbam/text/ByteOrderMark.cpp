#include <hxbam/text/ByteOrderMark.h>
#include <hxbam/text/HtslibHandles.h>

#include <htslib/bgzf.h>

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
    // Through htslib, which reads plain text as it stands and decompresses
    // gzip and BGZF: a genome's text is judged alike however it is stored.
    const BgzfHandle file{bgzf_open(path.c_str(), "r")};
    if (!file) return -1;
    std::array<char, Utf8ByteOrderMark.size()> start{};
    const ssize_t got = bgzf_read(file.get(), start.data(), start.size());
    if (got < 0) return -1;
    return static_cast<int64_t>(ByteOrderMarkLength({start.data(), static_cast<std::size_t>(got)}));
}

}  // namespace BAM
}  // namespace Helvix
