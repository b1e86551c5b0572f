#pragma once

// What a run makes in a folder while it works, listed where the next run
// finds it: so that a run that ended without removing it (SIGKILL, the
// out-of-memory killer, a crash) leaves nothing for good, and a run still
// working loses nothing.
//
// The registry. Before a run makes its first temporary, scratch folder or
// output folder in a folder, it makes there a file of its own,
// ".tarsel-run.XXXXXXXXXXXX" (mode 0600, the same name in every folder of
// the run), and holds an exclusive lock (flock) on it for as long as it has
// anything listed there. Each thing is listed, one line each, before it is
// made ("f", "d" or "e" and its name: a file, a folder removed with
// everything in it, a folder removed only while empty), and again with its
// identity once made ("= <device>:<inode> <name>"). Each registry names the
// other folders the run keeps one in ("folder <real path>"). Once nothing is
// listed there any more (published, removed), the registry goes, and with it
// the lock; an interrupt removes it after everything it lists.
//
// The cleaning. A run that publishes into a folder, holding its lock
// (FolderLocks), tries the lock of every other registry there without
// waiting: a lock held means a live run, whose registry is left as it is.
// A registry it can lock (opened for writing: where flock is a byte-range
// lock, as on NFS, an exclusive one needs it) belongs to a run that has
// ended: where it is the running account's own, a regular file of one
// link, what it lists is removed while it is what was made there (the
// identity its line gives; a name listed without one was never made by the
// run, and what stands there is left), and then the registry. A scratch
// folder set aside for its removal ("<name>.gone") is found by the same
// identity. Every removal is relative to the folder's descriptor held
// (FolderLocks::HeldFolder), a folder's contents down the tree
// (RemoveTreeAt), never by path: whatever becomes of the names on the way
// to the folder meanwhile, nothing outside it is touched. A registry with a
// line no run writes (a NUL, a name with "/", an identity that is no
// "<device>:<inode>") is damaged: it is named in a warning, and it and
// everything it lists are left as they are.
// A registry of another account is left for a run of that account. The
// other folders a registry names are cleaned under their locks too (see
// CleanEnded); empty folders the ended run made, once the locks are let go
// (RemoveEmptyLeft).
//
// Names are the last part of a path, written with "\\" and "\n" escaped.
// Nothing is listed inside a scratch folder (".tarsel-XXXXXX"): it goes
// with the folder.

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace Helvix {
namespace Utility {

class FolderLocks;

class RunRegistry
{
public:
    enum class Kind : char
    {
        File = 'f',
        Folder = 'd',
        EmptyFolder = 'e'
    };

    // A thing listed in its folder's registry from before it is made until
    // it goes (the entry is destroyed once the thing is published, removed
    // or kept for good). Never fails: a folder where no registry can be
    // made lists nothing.
    class Entry
    {
    public:
        Entry(const std::string& path, Kind kind);
        ~Entry();
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

        // The thing is made now: its identity is added.
        void Made() noexcept;

    private:
        std::string path_;
        std::string folderKey_;  // empty: not listed
    };

    // Under the locks held, removes what ended runs left in those folders
    // (see The cleaning). Where a registry of an ended run names a folder
    // not held, it is left, and that folder is returned instead, once for
    // each folder in `asked` (which grows): the caller takes its lock with
    // the others and calls again. Returns nothing once every registry that
    // could be cleaned is.
    static std::vector<std::string> CleanEnded(const FolderLocks& locks,
                                               std::vector<std::string>& asked);

    // Removes the empty folders that CleanEnded found made by ended runs
    // (an output folder of theirs, made-seurat's matrix folders), once the
    // locks are let go: a folder locked holds its lock file. Only while
    // empty and still the folder that run made, and never one of
    // `publishedInto`:
    // the folders the running run publishes into, which it may have taken
    // over from the ended run (classify -d into the folder a killed run
    // made).
    static void RemoveEmptyLeft(const std::vector<std::string>& publishedInto) noexcept;

    // The name of this run's registry, the same in every folder: what the
    // record of its moves names it by.
    static const std::string& OwnName();
    // Whether this run keeps its registry in the folder of that identity
    // (its lock held for as long as anything is listed there).
    static bool KeptIn(dev_t device, ino_t inode);
    // Whether the registry `name` in the folder open as folder belongs to
    // another run still at work: its lock is held. False where it is gone
    // or nobody holds it.
    static bool HeldByLiveRun(int folder, const std::string& name);
};

}  // namespace Utility
}  // namespace Helvix
