#include <hxcopper/utility/FolderLocks.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <tuple>

namespace Helvix {
namespace Utility {

FolderLocks::FolderLocks(const std::vector<std::string>& folders)
{
    struct Folder
    {
        int fd;
        dev_t device;
        ino_t inode;
    };
    std::vector<Folder> opened;
    for (const std::string& folder : folders) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // A folder that cannot be opened cannot be moved into either:
        // the move names it.
        if (fd < 0) continue;
        struct stat status
        {};
        if (::fstat(fd, &status) != 0) {
            ::close(fd);
            continue;
        }
        opened.push_back(Folder{fd, status.st_dev, status.st_ino});
    }
    // One order for every run, whatever names lead to the folders, so
    // that two runs never wait for each other's second lock.
    std::sort(opened.begin(), opened.end(), [](const Folder& a, const Folder& b) {
        return std::tie(a.device, a.inode) < std::tie(b.device, b.inode);
    });
    for (std::size_t i = 0; i < opened.size(); ++i) {
        if (i > 0 && opened[i].device == opened[i - 1].device &&
            opened[i].inode == opened[i - 1].inode) {
            ::close(opened[i].fd);
            continue;
        }
        // A file system without locks (some network mounts) publishes
        // as it would have without them.
        while (::flock(opened[i].fd, LOCK_EX) != 0 && errno == EINTR) {}
        fds_.push_back(opened[i].fd);
    }
}

FolderLocks::~FolderLocks()
{
    for (const int fd : fds_) {
        ::close(fd);  // releases the lock
    }
}

}  // namespace Utility
}  // namespace Helvix
