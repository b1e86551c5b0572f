#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <optional>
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
// no signal finds it made and unlisted. A file made so is given mode 0644
// whatever the umask: readable by every account, so that the runs of others
// can lock it too (through a descriptor opened for reading), and writable by
// its maker alone. Nothing is ever written into it: a run's record of its
// moves lives in the run's own journal beside it (".tarsel-run.XXXXXXXXXXXX",
// RunJournal).
//
// Opening a file found there. It is first opened for its name alone
// (O_PATH, never following a link), which opens nothing and blocks on
// nothing, and used only when that is a regular file; it is then reopened
// through that descriptor (/proc/self/fd), so that a FIFO or a device put at
// the name meanwhile is never opened. For writing where the run may (on
// NFS, flock is a byte-range lock, and an exclusive one needs that), for
// reading where it may not (a file of another account). Where /proc is not
// mounted (a bare container, a chroot), it is reopened by its name instead:
// never following a link, never blocking and never becoming the run's
// controlling terminal (O_NOFOLLOW, O_NONBLOCK, O_NOCTTY), and used only
// when it is the file looked at (device and inode); else it is closed
// unused and looked at again. There, and there alone, a FIFO or device put
// at the name in between is opened, though never written to or locked.
//
// Holding and letting go. The run holding the lock removes the file before
// letting go, always, so that it outlives no publication; a run that waited on a
// file since removed finds the name gone, or leading to another file, and
// starts again; so does one whose wait fails (ESTALE, EIO: NFS) on a file
// whose name leads elsewhere. The file is listed for interrupts while held,
// and removed, by its holder or an interrupt, only while its name still
// leads to the file locked: whatever was moved onto the name stays. A run
// never removes a lock file it does not hold: one whose lock fails leaves
// the file it made, empty, as a run ended by SIGKILL does; the next run
// takes it over.
//
// Several folders. Folders are told apart by their lock files: two folders
// whose ".tarsel.lock" is one file (a copy made with `cp -al`, as snapshot
// tools make it, shares its lock file with the original while both stand)
// are locked once, so that no run waits on a lock it holds itself. Folders
// reached by several names, or whose lock files are one, are named as
// first given. They are tried in the order of their device and inode,
// but that order is one machine's alone (on NFS a device number belongs to
// the machine), so only the lock waited for is taken blocking: every other
// one is tried without waiting. One held by another run is tried again
// after short pauses of growing, random length (up to 1, 2, 4, 8 and 16
// ms: 31 ms in all) while the locks taken so far are kept, as the moves of
// a run are short; still held, it lets go of all, waits for that one and
// starts again from it. Two runs never hold one lock each while waiting
// for the other's.
//
// The limit. What holds is this: a run into several folders never holds a
// lock while it waits, blocked, for another, so no two runs wait for each
// other for ever; it keeps others out of a folder for at most 31 ms for
// each later folder it finds held; and a run into one folder waits as
// before, never pausing. How long a run into several waits has no bound in
// terms of what a run into one of them waits: it must find every folder
// free within one round of pauses. While folders are held about half of
// the time, a run into two waits 2 to 3 times what a run into one waits
// (bench/FolderLocksBench.cpp); where each is held nearly all the time by
// runs publishing steadily, many times as long (measured: up to 28.6 s
// against 0.38 s for one folder). Where each folder's lock is held with
// never a gap as long as the pauses, it may wait as long as that lasts: it
// can take them all only by holding one while it waits for the next, and
// it lets go instead.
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
//   "its lock file '<file>' of <account> cannot be opened (<reason>);
//     <advice> when no run is publishing there": left, say, by a run of
//     another account ended by SIGKILL, and unreadable;
//   "'<file>' is <a FIFO, a symbolic link, a folder...> of <account>, not a
//     lock file; <advice>".
// The advice is what the running account can follow: "it may be removed",
// or in a sticky folder (/tmp, a shared drop folder) where it is neither
// the thing's owner nor the folder's "only <account> or the owner of
// '<folder>' may remove it", or where it may not write into the folder "an
// account that may write into '<folder>' may remove it". The moves into
// such a folder are not recorded either (PublicationJournal says so).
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
    // The names beside it that runs publishing there keep for themselves:
    // "<prefix><anything>". A run's journal of what it makes there and of
    // its moves (".tarsel-run.XXXXXXXXXXXX"), and the name records of moves
    // had in files of their own before, which stays kept: such a file may
    // still stand, and nothing of a run's is moved onto it.
    static constexpr std::string_view RecordFilePrefix = ".tarsel.record.";
    static constexpr std::string_view JournalPrefix = ".tarsel-run.";
    // What runs make beside an output and in a folder, each followed by six
    // letters or digits: a new output's temporary, an earlier output kept
    // while the moves run, a scratch folder. One meaning each on every path.
    static constexpr std::string_view TemporaryInfix = ".tmp.";
    static constexpr std::string_view EarlierInfix = ".tarsel-earlier.";
    static constexpr std::string_view ScratchPrefix = ".tarsel-";

    // Whether the last name of path (trailing "/" and "/." aside) is the lock
    // file's, or begins with a prefix above, in some letter case: a file
    // system that ignores case (vfat, exFAT, SMB, macOS volumes) would take
    // one for the other. Nothing of a run's own (output, log file, output
    // folder) may be so named: runs publishing there would take it for
    // their lock or a journal, and remove it.
    static bool IsReservedName(std::string_view path);
    // How a message says why a reserved name (IsReservedName, or a link
    // LeadsToLockFileName) is refused: "a name kept for the records of runs
    // publishing into its folder" where the last name of path begins with a
    // prefix above, else "the name of the lock file of runs publishing into
    // its folder".
    static std::string ReservedNameText(std::string_view path);

    // The locks held, one for each folder, in the order taken: each one's
    // descriptor (open for reading and writing where the run may, for
    // reading where not: never written into) and its lock file's path. Two
    // folders that share one lock file (see Several folders) are held
    // through one lock, and each has its own entry here.
    std::size_t HeldCount() const;
    int HeldFd(std::size_t i) const;
    std::string HeldFile(std::size_t i) const;

    // A folder whose lock is held, for the work done there under it.
    struct Folder
    {
        std::string given;  // as given (as the user wrote it)
        int dirfd = -1;     // O_PATH|O_DIRECTORY, owned by the locks
        dev_t device = 0;   // the folder's identity, the same as dirfd's
        ino_t inode = 0;
        std::string realPath;  // absolute, without links, "." or ".."
    };
    // The folder of the i-th lock held (HeldFd(i), HeldFile(i)): its
    // descriptor was opened by the name given and checked to be the folder
    // that holds the lock file locked (their device and inode), so that acts
    // relative to it (renameat, unlinkat, fstatat) reach that folder whatever
    // becomes of the names on the way to it meanwhile.
    const Folder& HeldFolder(std::size_t i) const;

    // Whether path, or a symbolic link on the way from it to what it leads
    // to, has a reserved name (IsReservedName): the last name of path,
    // then of each link it leads through, a dangling one included. A log
    // file "run.log" that is a link to ".tarsel.lock" would be written into
    // the lock file, and a folder so named, reached through a link, would
    // stand at the name of its parent's lock file.
    static bool LeadsToLockFileName(std::string_view path);

private:
    // A lock held: its descriptor, and its file listed for interrupts.
    struct Held;
    std::vector<Held> held_;
    // A folder to lock: its name as given, its identity, and how its lock
    // went so far.
    struct Wanted;

    // The folders that can be reached, each once, in the order locks are
    // taken on this machine.
    static std::vector<Wanted> InLockOrder(const std::vector<std::string>& folders);
    // Holds the lock of every folder, or has passed it over (warned), once
    // it returns.
    void TakeAll(std::vector<Wanted>& folders);
    // One round: the lock of folders[waitedFor], waited for, then every
    // other one without waiting. The folder whose lock another run still
    // holds after the pauses, with the locks of the round still held; none
    // when every folder is held or passed over.
    std::optional<std::size_t> TryAll(std::vector<Wanted>& folders, std::size_t waitedFor);
    // Whether the folder's lock is held now, or passed over; false when
    // another run holds it and it was not waited for.
    bool Take(Wanted& folder, bool wait);
    // Releases every lock held, each file removed first.
    void ReleaseAll() noexcept;
    // Opens the folder by its name given, and fills in the rest; false
    // when the name no longer leads to the folder that holds lockFile.
    static bool OpenHeldFolder(Folder& folder, const struct stat& lockFile);
};

}  // namespace Utility
}  // namespace Helvix
