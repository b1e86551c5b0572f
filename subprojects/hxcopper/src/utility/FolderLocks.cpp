#include <hxcopper/utility/ErrnoText.h>
#include <hxcopper/utility/FolderLocks.h>
#include <hxcopper/utility/InterruptRemoval.h>
#include <hxcopper/utility/StringUtils.h>
#include <hxcopper/utility/Warnings.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <tuple>

namespace Helvix {
namespace Utility {
namespace {

// Takes the exclusive lock on fd: at once when no other run holds it, else
// after saying (once, through `said`) that the run waits. 0, or the errno
// of a refusal.
int Lock(int fd, const std::string& folder, bool& said)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EWOULDBLOCK && errno != EINTR) return errno;
    if (!said) {
        Warn("waiting for another run publishing into " + Quoted(folder));
        said = true;
    }
    // Blocked here, a handled signal still ends the run: the handler
    // removes what the run listed and raises the signal again.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

void WarnUnlocked(const std::string& folder, const std::string& why)
{
    Warn("concurrent runs publishing into " + Quoted(folder) + " are not kept apart: " + why);
}

// What stands at the lock file's name instead of a regular file.
const char* KindOf(mode_t mode)
{
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a regular file";
}

void WarnNotLockFile(const std::string& folder, const std::string& path, mode_t mode)
{
    WarnUnlocked(folder,
                 Quoted(path) + " is " + KindOf(mode) + ", not a lock file; it may be removed");
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

FolderLocks::FolderLocks(const std::vector<std::string>& folders)
{
    struct Folder
    {
        const std::string* name;
        dev_t device;
        ino_t inode;
    };
    std::vector<Folder> found;
    for (const std::string& folder : folders) {
        // A folder that cannot be reached cannot be moved into either: the
        // move names it.
        struct stat status
        {};
        if (::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            found.push_back(Folder{&folder, status.st_dev, status.st_ino});
    }
    // One order for every run, whatever names lead to the folders, so
    // that two runs never wait for each other's second lock. Stable: a
    // folder reached by several names is named as first given.
    std::stable_sort(found.begin(), found.end(), [](const Folder& a, const Folder& b) {
        return std::tie(a.device, a.inode) < std::tie(b.device, b.inode);
    });
    for (std::size_t i = 0; i < found.size(); ++i) {
        const Folder& folder = found[i];
        if (i > 0 && folder.device == found[i - 1].device && folder.inode == found[i - 1].inode)
            continue;
        LockFolder(*folder.name);
    }
}

void FolderLocks::LockFolder(const std::string& folder)
{
    const std::string path = (std::filesystem::path{folder} / LockFileName).string();
    const std::string lockFile = "its lock file " + Quoted(path);
    // Never blocking (a FIFO at the name would wait for a writer) and never
    // following a link.
    constexpr int Flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    bool said = false;
    for (;;) {
        bool made = true;
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | Flags, 0666);
        struct stat held
        {};
        if (fd >= 0 && ::fstat(fd, &held) == 0) {
            // Readable by every account whatever the umask, so that the
            // runs of others can lock it too.
            ::fchmod(fd, (held.st_mode & 07777) | 0444);
        }
        if (fd < 0 && errno == EEXIST) {
            made = false;
            // Looked at before it is opened, so that no device is opened.
            if (::lstat(path.c_str(), &held) != 0) {
                if (errno == ENOENT) continue;  // its holder let go
                WarnUnlocked(folder, lockFile + " cannot be opened (" + ErrnoText(errno) + ")");
                return;
            }
            if (!S_ISREG(held.st_mode)) {
                WarnNotLockFile(folder, path, held.st_mode);
                return;
            }
            // For writing where the run may: a network file system's
            // exclusive lock needs it. A file of another account is read.
            fd = ::open(path.c_str(), O_RDWR | Flags);
            if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
                fd = ::open(path.c_str(), O_RDONLY | Flags);
            // Gone since, or replaced by something else: looked at again.
            if (fd < 0 && (errno == ENOENT || errno == ELOOP || errno == EISDIR || errno == ENXIO))
                continue;
            if (fd < 0) {
                WarnUnlocked(folder, lockFile + " cannot be opened (" + ErrnoText(errno) +
                                         "); it may be removed when no run is publishing there");
                return;
            }
        } else if (fd < 0) {
            // Gone, or closed to the run (a read-only file system): nothing
            // can be moved into it either, and the move names it.
            if (errno == ENOENT || errno == ENOTDIR || errno == EACCES || errno == EROFS) return;
            WarnUnlocked(folder, lockFile + " cannot be made (" + ErrnoText(errno) + ")");
            return;
        }
        if (::fstat(fd, &held) != 0) {
            const int error = errno;
            ::close(fd);
            WarnUnlocked(folder, lockFile + " cannot be opened (" + ErrnoText(error) + ")");
            return;
        }
        if (!S_ISREG(held.st_mode)) {
            ::close(fd);
            WarnNotLockFile(folder, path, held.st_mode);
            return;
        }
        if (const int error = Lock(fd, folder, said); error != 0) {
            // Refused (no locks on this file system, or none on a file
            // opened for reading): no run holds it, and a file made for
            // nothing is not left.
            if (made) {
                struct stat now
                {};
                if (::lstat(path.c_str(), &now) == 0 && SameFile(now, held)) ::unlink(path.c_str());
            }
            ::close(fd);
            WarnUnlocked(folder, lockFile + " cannot be locked (" + ErrnoText(error) + ")");
            return;
        }
        // The run that held the lock before removed the file on release,
        // and a third may have made a new one since: the lock counts only
        // while the name leads to the file locked. Checked as the file is
        // listed, so that a signal never removes a file another run holds.
        auto entry = std::make_unique<InterruptRemoval>(
            path, InterruptRemoval::FileIdentity{held.st_dev, held.st_ino}, [&held](char* name) {
                struct stat now
                {};
                if (::lstat(name, &now) != 0) return errno;
                return SameFile(now, held) ? 0 : ESTALE;
            });
        const int error = entry->Error();
        if (error == 0) {
            fds_.push_back(fd);
            files_.push_back(std::move(entry));
            return;
        }
        ::close(fd);
        if (error == EINTR) return;  // the process is ending
        if (error != ENOENT && error != ESTALE) {
            WarnUnlocked(folder, lockFile + " cannot be locked (" + ErrnoText(error) + ")");
            return;
        }
    }
}

FolderLocks::~FolderLocks()
{
    // Removed while still held, and only while the name leads to the file
    // locked: a run waiting on it then finds it gone.
    for (const auto& file : files_) {
        file->RemoveNow();
    }
    for (const int fd : fds_) {
        ::close(fd);  // releases the lock
    }
}

}  // namespace Utility
}  // namespace Helvix
