#pragma once

// A run's journal in each folder it works in: what it makes there, listed
// before it is made, and the record of its moves appended before the first
// of them, so that a run that ended without removing it (SIGKILL, the
// out-of-memory killer, a crash, an abort) leaves nothing for good and
// nothing half moved, and a run still working loses nothing.
//
// The journal. Before a run makes its first temporary, scratch folder or
// output folder in a folder, it makes there a file of its own,
// ".tarsel-run.XXXXXXXXXXXX" (mode 0600, the same name in every folder of
// the run), and holds an exclusive lock (flock) on it for as long as it
// works there: a journal whose lock is free has no live writer. Each thing
// is listed, one line each, before it is made ("f", "d" or "e" and its
// name: a file, a folder removed with everything in it, a folder removed
// only while empty), and again with its identity once made ("= <device>:
// <inode> <name>"). Each journal names every other folder of the run
// ("folder <real path>"), before anything is made in that one. Before its
// first kept name or move, the publication appends the record of its moves
// (PublicationRecord: its end line and checksum, and the outcome rewritten
// in place; "done" once every move is settled). Once nothing is listed or
// recorded there any more, the journal goes, and with it the lock; an
// interrupt before the moves removes it after everything it lists, and
// from the first move on leaves it for the next run.
//
// The cleaning. A run that publishes into a folder, holding its lock
// (FolderLocks), tries the lock of every other journal there without
// waiting: a lock held means a live run, whose journal is left as it is.
// A journal it can lock (opened for writing: where flock is a byte-range
// lock, as on NFS, an exclusive one needs it) belongs to a run that has
// ended. Where it is the running account's own (FileIdentity's TrustOf)
// and holds no record left to finish (StoppedRuns finishes those first),
// what it lists is removed while it is what was made there (the identity
// its line gives; a name listed without one was never made by the run, and
// what stands there is left), and then the journal. A scratch folder set
// aside for its removal ("<name>.gone") is found by the same identity.
// Every removal is relative to the folder's descriptor held
// (FolderLocks::HeldFolder), a folder's contents down the tree
// (RemoveTreeAt), never by path. A journal with a line no run writes (a
// NUL, a name with "/", an identity that is no "<device>:<inode>") is
// damaged: it is named in a warning, and it and everything it lists are
// left as they are. A journal of another account is left for a run of
// that account. The other folders a journal names are cleaned under their
// locks too (see CleanEnded); empty folders the ended run made, once the
// locks are let go (RemoveEmptyLeft).
//
// Names are the last part of a path, escaped as the record escapes them.
// Nothing is listed inside a scratch folder (".tarsel-XXXXXX"): it goes
// with the folder.

#include <hxcopper/publication/PublicationRecord.h>

#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Helvix {
namespace Utility {

class FolderLocks;

class RunJournal
{
public:
    enum class Kind : char
    {
        File = 'f',
        Folder = 'd',
        EmptyFolder = 'e'
    };

    // A thing listed in its folder's journal from before it is made until
    // it goes (the entry is destroyed once the thing is published, removed
    // or kept for good). Never fails: a folder where no journal can be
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
    // (see The cleaning). Where a journal of an ended run names a folder
    // not held, it is left, and that folder is returned instead, once for
    // each folder in `asked` (which grows): the caller takes its lock with
    // the others and calls again. Returns nothing once every journal that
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

    // The name of this run's journal, the same in every folder.
    static const std::string& OwnName();

    // The record of the moves in this run's journal in a folder.
    struct Record
    {
        int fd;          // the journal's, open for writing
        std::size_t at;  // where the record's text starts in it
        std::string folderKey;
    };
    // Appends the record's text to the run's journal in the folder of that
    // identity, and keeps the journal while the record is held; none (errno
    // set) where the run keeps no journal there or it cannot be written.
    static std::optional<Record> AddRecord(dev_t device, ino_t inode, std::string_view text);
    // Lets the record go (cut away first where `drop`): the journal goes
    // once nothing is listed there either.
    static void ReleaseRecord(const Record& record, bool drop = false) noexcept;
    // From the first move on: a signal leaves every journal of the run, for
    // the next run to finish its moves.
    static void KeepOnInterrupt() noexcept;

    // What a journal holds: its lines, as far as they are whole, and the
    // record appended to them.
    struct Reading
    {
        std::vector<std::pair<Kind, std::string>> things;
        std::map<std::string, std::string> identities;  // name: device:inode
        std::vector<std::string> folders;
        std::string problem;                       // why a line is no journal's; empty when sound
        std::size_t recordAt = std::string::npos;  // where the record starts
        PublicationRecord::Reading record;

        // Whether it holds a record whose moves are not settled ("done").
        bool Unsettled() const
        {
            return recordAt != std::string::npos &&
                   (record.state != PublicationRecord::State::Whole ||
                    record.record.outcome != PublicationRecord::Outcome::Done);
        }
    };
    static Reading Read(std::string_view text);
    // The journal `name` in the folder open as folder, opened for its lock:
    // for writing where the account may (an exclusive flock needs it on
    // NFS), else for reading; -1 where it cannot be opened.
    static int Open(int folder, const std::string& name);
    // The journals of other runs in the folder open as folder, by name.
    static std::vector<std::string> JournalsIn(int folder);
};

}  // namespace Utility
}  // namespace Helvix
