#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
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
// other machines.
//
// Making the file. It is made exclusively and locked at once without
// waiting, as one step listed for interrupts (Utility::InterruptRemoval):
// no signal finds it made and unlisted. A file made so is readable by every
// account whatever the umask, so that the runs of others can lock it too.
//
// Opening a file found there. It is first opened for its name alone
// (O_PATH, never following a link), which opens nothing and blocks on
// nothing, and used only when that is a regular file; it is then reopened
// through that descriptor (/proc/self/fd), so that a FIFO or a device put at
// the name meanwhile is never opened. For writing where the run may (on
// NFS, flock is a byte-range lock, and an exclusive one needs that), for
// reading where it may not (a file of another account).
//
// Holding and letting go. The run holding the lock removes the file before
// letting go, so that it outlives no publication; a run that waited on a
// file since removed finds the name gone, or leading to another file, and
// starts again; so does one whose wait fails (ESTALE, EIO: NFS) on a file
// whose name leads elsewhere. The file is listed for interrupts while held,
// and removed, by its holder or an interrupt, only while its name still
// leads to the file locked: whatever was moved onto the name stays. A run
// never removes a lock file it does not hold: one whose lock fails leaves
// the file it made, empty, as a run ended by SIGKILL does; the next run
// takes it over.
//
// Several folders. They are tried in the order of their device and inode,
// but that order is one machine's alone (on NFS a device number belongs to
// the machine), so only the lock waited for is taken blocking: every other
// one is tried without waiting, and a held one lets go of all, waits for
// that one and starts again from it. Two runs never hold one lock each
// while waiting for the other's.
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
// A signal that ends the process while a lock is being taken on another
// thread makes the constructor throw: the run does not publish unlocked.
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

    // Whether the last name of path (trailing "/" and "/." aside) is the lock
    // file's in some letter case: a file system that ignores case (vfat,
    // exFAT, SMB, macOS volumes) would take it for the lock file. Nothing
    // of a run's own (output, log file, output folder) may be so named:
    // runs publishing there would take it for their lock and remove it.
    static bool IsLockFileName(std::string_view path);

    // The locks held, in the order taken, for a publication's record of its
    // moves (PublicationRecord), which lives in the lock files: each one's
    // descriptor (open for reading and writing where the run may) and its
    // lock file's path. A lock file that holds a record stays when its lock
    // is let go or an interrupt comes.
    std::size_t HeldCount() const;
    int HeldFd(std::size_t i) const;
    std::string HeldFile(std::size_t i) const;

private:
    // A lock held: its descriptor, and its file listed for interrupts.
    struct Held;
    std::vector<Held> held_;

    // Releases every lock held, each file removed first.
    void ReleaseAll() noexcept;
};

}  // namespace Utility
}  // namespace Helvix
