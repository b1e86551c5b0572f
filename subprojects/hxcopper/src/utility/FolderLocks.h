#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Helvix {
namespace Utility {

class InterruptRemoval;

// Exclusive advisory locks on the folders a publication moves files into,
// held for the move sequence, so that two runs writing into one folder
// publish one after the other and the later run's set stands whole.
//
// Every run locks one thing per folder, whatever its rights there: a file
// made for the purpose, "<folder>/.tarsel.lock" (flock). A lock on the
// folder itself would not do: a folder the user may write into but not
// read (a drop folder of mode 0733 or 1733) cannot be opened for it, and a
// run of another account, or root, that could would never meet the lock of
// one that cannot; nor does a network file system pass a folder's lock to
// other machines. The file is opened for writing where the run may (on
// NFS, flock is a byte-range lock, and an exclusive one needs that), for
// reading where it may not (a file of another account), never following a
// link and never blocking (a FIFO at the name), and used only when it is a
// regular file.
//
// The run holding the lock removes the file before letting go, so that it
// outlives no publication; a run that waited on a file since removed finds
// the name gone, or leading to another file, and starts again. The file is
// listed for interrupts while held (Utility::InterruptRemoval), and removed,
// by its holder or an interrupt, only while its name still leads to the file
// locked: whatever was moved onto the name stays. A run ended by SIGKILL
// leaves it, empty and harmless: the next run takes it over. Folders are
// locked in the order of their device and inode, one order for every run
// whatever names lead to them, so that two runs never wait for each other.
//
// A lock held by another run is waited for, after a warning "waiting for
// another run publishing into '<folder>'" (once per folder); a signal
// still ends the run meanwhile. A folder that cannot be locked is published
// into without a lock, after a warning that begins "concurrent runs
// publishing into '<folder>' are not kept apart: " and goes on with why:
//   "its lock file '<file>' cannot be locked (<reason>)": a file system
//     without locks (ENOLCK; an NFS mount with `nolock` keeps them to one
//     machine instead, unseen), or NFS refusing a file opened for reading
//     only (EBADF);
//   "its lock file '<file>' cannot be made (<reason>)";
//   "its lock file '<file>' cannot be opened (<reason>); it may be removed
//     when no run is publishing there": left, say, by a run of another
//     account ended by SIGKILL, and unreadable;
//   "'<file>' is <a FIFO, a symbolic link, a folder...>, not a lock file; it
//     may be removed".
// A folder that cannot be reached is passed over: the move into it names
// it. The folders are named in messages as given (as the user wrote them).
class FolderLocks
{
public:
    explicit FolderLocks(const std::vector<std::string>& folders);
    // Releases every lock, removing the lock files first.
    ~FolderLocks();

    FolderLocks(const FolderLocks&) = delete;
    FolderLocks& operator=(const FolderLocks&) = delete;

    // The name of the lock file in every folder published into.
    static constexpr const char* LockFileName = ".tarsel.lock";

private:
    // Locks the lock file of a folder, or warns why it cannot.
    void LockFolder(const std::string& folder);

    std::vector<int> fds_;
    // Held lock files, with their descriptors in fds_.
    std::vector<std::unique_ptr<InterruptRemoval>> files_;
};

}  // namespace Utility
}  // namespace Helvix
