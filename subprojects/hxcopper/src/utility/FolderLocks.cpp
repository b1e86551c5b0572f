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

std::string QuotedFolder(const std::string& folder) { return "'" + VisibleText(folder) + "'"; }

// Takes the exclusive lock on fd: at once when no other run holds it, else
// after saying (once, through `said`) that the run waits. 0, or the errno
// of a refusal.
int Lock(int fd, const std::string& folder, bool& said)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EWOULDBLOCK && errno != EINTR) return errno;
    if (!said) {
        Warn("waiting for another run publishing into " + QuotedFolder(folder));
        said = true;
    }
    // Blocked here, a handled signal still ends the run: the handler
    // removes what the run listed and raises the signal again.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

void WarnUnlocked(const std::string& folder, int error)
{
    Warn("concurrent runs publishing into " + QuotedFolder(folder) +
         " are not kept apart: the folder cannot be locked (" + ErrnoText(error) + ")");
}

}  // namespace

FolderLocks::FolderLocks(const std::vector<std::string>& folders)
{
    struct Folder
    {
        const std::string* name;
        int fd;  // -1: the folder cannot be read, its lock file stands in
        dev_t device;
        ino_t inode;
    };
    std::vector<Folder> found;
    for (const std::string& folder : folders) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat status
        {};
        if (fd < 0) {
            // Written into but not read: locked through a file. A folder
            // that cannot be reached cannot be moved into either: the move
            // names it.
            if (errno == EACCES && ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
                found.push_back(Folder{&folder, -1, status.st_dev, status.st_ino});
            continue;
        }
        if (::fstat(fd, &status) != 0) {
            ::close(fd);
            continue;
        }
        found.push_back(Folder{&folder, fd, status.st_dev, status.st_ino});
    }
    // One order for every run, whatever names lead to the folders, so
    // that two runs never wait for each other's second lock.
    std::sort(found.begin(), found.end(), [](const Folder& a, const Folder& b) {
        return std::tie(a.device, a.inode) < std::tie(b.device, b.inode);
    });
    for (std::size_t i = 0; i < found.size(); ++i) {
        const Folder& folder = found[i];
        if (i > 0 && folder.device == found[i - 1].device && folder.inode == found[i - 1].inode) {
            if (folder.fd >= 0) ::close(folder.fd);
            continue;
        }
        if (folder.fd < 0) {
            if (!LockByFile(*folder.name)) WarnUnlocked(*folder.name, errno);
            continue;
        }
        bool said = false;
        if (const int error = Lock(folder.fd, *folder.name, said); error != 0) {
            // A file system without locks (some network mounts): published
            // into all the same, as it would be without the lock.
            WarnUnlocked(*folder.name, error);
        }
        fds_.push_back(folder.fd);
    }
}

bool FolderLocks::LockByFile(const std::string& folder)
{
    const std::string path = (std::filesystem::path{folder} / LockFileName).string();
    bool said = false;
    for (;;) {
        constexpr int Flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC;
        bool made = true;
        int fd = ::open(path.c_str(), Flags | O_CREAT | O_EXCL, 0644);
        if (fd < 0 && errno == EEXIST) {
            made = false;
            fd = ::open(path.c_str(), Flags);
        }
        // Gone between the two opens: its holder let go.
        if (fd < 0 && errno == ENOENT && !made) continue;
        if (fd < 0) return false;
        struct stat held
        {};
        int error = Lock(fd, folder, said);
        if (error == 0 && ::fstat(fd, &held) != 0) error = errno;
        if (error != 0) {
            // Refused (no locks on this file system): no run holds it, and
            // a file made for nothing is not left.
            if (made) ::unlink(path.c_str());
            ::close(fd);
            errno = error;
            return false;
        }
        // The run that held the lock before removed the file on release,
        // and a third may have made a new one since: the lock counts only
        // while the name leads to the file locked. Checked as the file is
        // listed, so that a signal never removes a file another run holds.
        auto entry = std::make_unique<InterruptRemoval>(
            InterruptRemoval::Kind::File, path, [&held](char* name) {
                struct stat now
                {};
                if (::lstat(name, &now) != 0) return errno;
                return now.st_dev == held.st_dev && now.st_ino == held.st_ino ? 0 : ESTALE;
            });
        error = entry->Error();
        if (error == 0) {
            fds_.push_back(fd);
            files_.push_back(std::move(entry));
            return true;
        }
        ::close(fd);
        if (error != ENOENT && error != ESTALE) {
            errno = error;
            return false;
        }
    }
}

FolderLocks::~FolderLocks()
{
    // Removed while still held: a run waiting on it then finds it gone.
    for (const auto& file : files_) {
        file->RemoveNow();
    }
    for (const int fd : fds_) {
        ::close(fd);  // releases the lock
    }
}

}  // namespace Utility
}  // namespace Helvix
