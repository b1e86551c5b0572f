/*
 * Loops over write, pwrite and pread so that callers deal in whole buffers. WriteAll holds the
 * retry rules once, and the two writers give it only their system call.
 */
#include <hxcopper/publication/WriteFully.h>

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

namespace Helvix {
namespace Utility {
namespace {

// Writes through `call` (bytes, count, bytes written so far) until done.
template <typename Call>
int WriteAll(std::string_view bytes, Call call) noexcept
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        errno = 0;
        // If 4 of 10 bytes are taken, the next call starts at byte 4 and asks for 6.
        const ssize_t wrote = call(bytes.data() + done, bytes.size() - done, done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0) return errno;
        if (wrote == 0) return EIO;
        done += static_cast<std::size_t>(wrote);
    }
    return 0;
}

}  // namespace

int WriteFully(int fd, std::string_view bytes) noexcept
{
    return WriteAll(bytes, [fd](const char* data, std::size_t count, std::size_t) {
        return ::write(fd, data, count);
    });
}

int WriteFullyAt(int fd, std::string_view bytes, std::size_t offset) noexcept
{
    return WriteAll(bytes, [fd, offset](const char* data, std::size_t count, std::size_t done) {
        // The file position moves on with the bytes written: offset 100 with 4 done writes at 104.
        return ::pwrite(fd, data, count, static_cast<off_t>(offset + done));
    });
}

std::string ReadWhole(int fd)
{
    std::string text;
    char buffer[8192];
    // Reading by position leaves the descriptor's own offset alone, as WriteFullyAt does.
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        at += got;
    }
    return text;
}

}  // namespace Utility
}  // namespace Helvix
