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
// The lock is on the folder itself (flock on the folder opened for
// reading): nothing is made, nothing left behind. A folder the user may
// write into but not read (mode 0333) cannot be opened so, and no other
// handle to a folder takes a lock (one opened with O_PATH, the only kind
// left, refuses flock). Such a folder is locked through a file in it made
// for the purpose, ".tarsel.lock": every run there opens that name, and the
// run holding the lock removes it before letting go, so that it outlives no
// publication. A run that waited on a file since removed finds the name
// gone, or leading to another file, and starts again. The file is listed
// for interrupts while held (Utility::InterruptRemoval); a run ended by
// SIGKILL leaves it, empty and harmless: the next run takes it over. A run
// that may read the folder (root) locks the folder itself and so does not
// meet the file.
//
// A lock held by another run is waited for, after a warning "waiting for
// another run publishing into '<folder>'" (once per folder); a signal
// still ends the run meanwhile. A folder that cannot be locked at all (a
// file system without locks refuses with ENOLCK, or the lock file cannot be
// made) is published into without a lock, after a warning "concurrent runs
// publishing into '<folder>' are not kept apart: the folder cannot be
// locked (<reason>)". A folder that cannot be reached is passed over: the
// move into it names it.
class FolderLocks
{
public:
    explicit FolderLocks(const std::vector<std::string>& folders);
    // Releases every lock, removing the lock files first.
    ~FolderLocks();

    FolderLocks(const FolderLocks&) = delete;
    FolderLocks& operator=(const FolderLocks&) = delete;

    // The name of the lock file in a folder that cannot be read.
    static constexpr const char* LockFileName = ".tarsel.lock";

private:
    // Locks the lock file of a folder that cannot be read; false, with
    // errno set, when it cannot be locked.
    bool LockByFile(const std::string& folder);

    std::vector<int> fds_;
    // Held lock files, with their descriptors in fds_.
    std::vector<std::unique_ptr<InterruptRemoval>> files_;
};

}  // namespace Utility
}  // namespace Helvix
