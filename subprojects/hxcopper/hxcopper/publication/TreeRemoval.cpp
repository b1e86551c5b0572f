/*
 * Empties a folder through its descriptor, then removes the folder itself by name within its
 * parent. RemoveTreeAt opens the folder, checks its identity on that same descriptor and hands it
 * to EmptyFolder, which calls itself for each subfolder it opens. What could not be removed shows
 * in the end as the failing rmdir of the folder that held it.
 */
#include <hxcopper/publication/TreeRemoval.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace Helvix {
namespace Utility {
namespace {

constexpr int MaxDepth = 64;
constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Removes every entry of the open folder, folders with what they hold; 0,
// or the errno of the last entry left.
int EmptyFolder(int folder, int depth) noexcept
{
    int left = 0;
    // Removing entries while reading may hide others from the same read:
    // read again from the start while anything went.
    for (int pass = 0; pass < 4; ++pass) {
        bool removed = false;
        left = 0;
        // The records are read in place by a cast, so the buffer needs their alignment. It lies on
        // the stack, one per level.
        alignas(struct dirent64) char entries[2048];
        for (;;) {
            const ssize_t got = ::getdents64(folder, entries, sizeof entries);
            if (got <= 0) break;
            for (ssize_t at = 0; at < got;) {
                const auto* entry = reinterpret_cast<const struct dirent64*>(entries + at);
                // Stepped past the record before any continue, so a skipped entry cannot be read
                // again for ever.
                at += entry->d_reclen;
                const char* name = entry->d_name;
                if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                    continue;
                // Tried without asking for the type first; a symbolic link goes as a link, its
                // target untouched.
                if (::unlinkat(folder, name, 0) == 0) {
                    removed = true;
                    continue;
                }
                // Linux answers EISDIR for a folder and POSIX names EPERM; only these two lead on
                // to the descent.
                if (errno != EISDIR && errno != EPERM) {
                    left = errno;
                    continue;
                }
                if (depth >= MaxDepth) {
                    left = ELOOP;
                    continue;
                }
                const int inner = ::openat(folder, name, FolderFlags);
                if (inner < 0) {
                    left = errno;
                    continue;
                }
                // The result can be dropped: an inner folder that still holds something fails the
                // rmdir below.
                EmptyFolder(inner, depth + 1);
                ::close(inner);
                if (::unlinkat(folder, name, AT_REMOVEDIR) == 0) {
                    removed = true;
                } else {
                    left = errno;
                }
            }
        }
        if (!removed || ::lseek(folder, 0, SEEK_SET) != 0) break;
    }
    return left;
}

}  // namespace

int RemoveTreeAt(int parent, const char* name, dev_t device, ino_t inode) noexcept
{
    const int folder = ::openat(parent, name, FolderFlags);
    if (folder < 0) return errno;
    struct stat status
    {};
    // Asked of the open descriptor, not of the name, so the folder checked is the one emptied.
    const int error = ::fstat(folder, &status) != 0                       ? errno
                      : status.st_dev != device || status.st_ino != inode ? ESTALE
                                                                          : 0;
    if (error != 0) {
        ::close(folder);
        return error;
    }
    EmptyFolder(folder, 1);
    ::close(folder);
    if (::unlinkat(parent, name, AT_REMOVEDIR) != 0) return errno;
    return 0;
}

}  // namespace Utility
}  // namespace Helvix
