/*
 * Reads byte ranges through one owned descriptor, which Open replaces and ReadAt uses without
 * changing the object.
 */
#include <hxbam/text/RangeFile.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace Helvix {
namespace BAM {

RangeFile::~RangeFile()
{
    // Nothing was written, so a failed close loses nothing.
    if (fd_ >= 0) ::close(fd_);
}

bool RangeFile::Open(const std::string& path)
{
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    errno = 0;
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return fd_ >= 0;
}

ssize_t RangeFile::ReadAt(char* out, std::size_t size, uint64_t offset) const
{
    std::size_t done = 0;
    while (done < size) {
        // One pread may fall short: of 100 bytes, a first 60 leaves 40 to read at offset + 60.
        const ssize_t got =
            ::pread(fd_, out + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        // An error after earlier partial reads still gives -1, though `out` already holds their
        // bytes.
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

}  // namespace BAM
}  // namespace Helvix
