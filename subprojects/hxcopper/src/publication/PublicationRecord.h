#pragma once

// The record of a publication's moves, by which the next run finishes a run
// stopped in the middle of them (SIGKILL, a crash, an abort), as the next
// opener of a database rolls back a journal its crashed writer left.
//
// Where. In the lock file (FolderLocks) of every folder the publication
// moves into, the whole record in each, written only under the lock the
// run holds there: a run that publishes unlocked, or into a lock file it
// may not write (one left by another account), keeps none. While it holds
// a record a lock file stays when its lock is let go or an interrupt comes
// (an abort in the middle of the moves included), so that a record found
// under a lock just taken tells that its writer is gone.
//
// What. Plain text, one line a step, fields apart by tabs (a tab, newline,
// carriage return or backslash in a name written as \t, \n, \r, \\), so
// that `cat .tarsel.lock` reads it:
//   run <id>                  which run wrote it
//   folder <folder>           every folder the run moves into
//   scratch <folder> <id>     the run's scratch folder
//   output <name> <kept> <id> <temporary> <id>
//                             one a move, in order: the output, the name
//                             its earlier file is kept under while the
//                             moves run ("-" where nothing stood), that
//                             file's device:inode, the new file's
//                             temporary name and its device:inode
//   end                       the record is whole
//   outcome earlier|new       once the moves are decided: which set stands
// Paths are absolute. The record is written before the first kept name is
// made or anything moved; the outcome is added to every record before any
// is emptied, so that a record still found elsewhere is finished the same
// way; a record is emptied last.
//
// Finishing. A run that takes a lock and finds a record takes the locks of
// every folder it names, together (FolderLocks), and finishes the stopped
// run: where its last move was not made, every output goes back to its
// earlier state (a kept name moved back, a new file where nothing stood
// removed); else the new set stands and the kept names go. Then its
// temporaries and scratch folder go and its records are emptied. Nothing is
// touched that the record does not name, that does not have the recorded
// identity, or that lies in a folder whose own lock file does not hold the
// record; a new file or temporary is removed only when it belongs to the
// account that owns the lock file. Every step can be done again: finishing
// stopped at any step is finished by the run after. A record that cannot be
// finished (another account's files in a sticky folder, an immutable file,
// a lock file the run may only read: every step is tried beforehand) is
// left as it is, and the run fails naming every leftover and whose it is;
// a step that fails all the same stops the finishing there, its record
// kept for the run after.
//
// A record is written, and followed, only in a lock file that its owner
// alone may write: one that others may write (made under a umask of 002) is
// published into as before, without a record, and a record found in one is
// warned of and left, since any of those accounts could have written it.
//
// A power cut is outside this: nothing is synced to the disk.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Helvix {
namespace Utility {

class FolderLocks;

// A file's device and inode; none for a name at which nothing stands.
struct RecordedId
{
    dev_t device = 0;
    ino_t inode = 0;
    bool known = false;

    bool operator==(const RecordedId&) const = default;
};

// What stands at path (never following a link), or none.
RecordedId IdentityAt(const std::string& path);

struct PublicationRecord
{
    struct Move
    {
        std::string output;
        std::string kept;  // empty where nothing stood
        RecordedId earlier;
        std::string temporary;
        RecordedId fresh;
    };
    struct Scratch
    {
        std::string path;
        RecordedId id;
    };
    enum class Outcome
    {
        Open,
        Earlier,
        New
    };

    std::string run;
    std::vector<std::string> folders;
    std::vector<Scratch> scratch;
    std::vector<Move> moves;
    bool whole = false;
    Outcome outcome = Outcome::Open;

    // The record as written: every line but the outcome.
    std::string Text() const;
    // The record text holds (as much of it as was written), or nothing when
    // text is empty or no record.
    static std::optional<PublicationRecord> Read(std::string_view text);
};

// A publishing run's record, in every lock file it holds.
class PublicationJournal
{
public:
    // Writes the record into every lock held, when every folder of the
    // publication (as given) has one the run may write; else keeps none.
    PublicationJournal(FolderLocks& locks, const std::vector<std::string>& folders,
                       PublicationRecord record);
    // A record not closed (an exception left the moves) stays whole, for
    // the next run to finish.
    ~PublicationJournal();

    PublicationJournal(const PublicationJournal&) = delete;
    PublicationJournal& operator=(const PublicationJournal&) = delete;

    bool Kept() const { return kept_; }

    // Once the moves are done or undone and the kept names removed: the
    // outcome is added to every record, then each is emptied. Where the
    // outcome cannot be added everywhere, the records stay whole, for the
    // next run to finish.
    void Close(PublicationRecord::Outcome outcome) noexcept;

private:
    FolderLocks& locks_;
    bool kept_ = false;
    bool closed_ = false;
};

// Before a run publishes under locks (taken on folders, as given): finishes
// every run stopped during its moves into them, taking the locks of the
// further folders its record names (locks taken again with them, folders
// grown by their absolute paths). Warns once per folder finished "a run
// stopped during its moves into '<folder>' was finished: its earlier
// outputs were put back" or "...: its new outputs stand". Throws naming
// every leftover when a record cannot be finished.
void FinishStoppedRuns(std::optional<FolderLocks>& locks, std::vector<std::string>& folders);

}  // namespace Utility
}  // namespace Helvix
