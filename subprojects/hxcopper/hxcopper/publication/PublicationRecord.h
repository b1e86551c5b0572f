#pragma once

// The record of a publication's moves, by which the next run finishes a run
// stopped in the middle of them (SIGKILL, a crash, an abort), as the next
// opener of a database rolls back a journal its crashed writer left.
//
// Where. A record file of the run's own account, "<folder>/.tarsel.record.<uid>"
// (decimal uid), in every folder the publication moves into, the whole
// record in each, made exclusively (never following a link) with mode 0600
// whatever the umask, and written and read only under the folder's lock
// (FolderLocks), so that one found under a lock just taken tells that its
// writer is gone. The lock file itself is never written: whoever owns it,
// whatever its mode or links, the record does not depend on it.
//
// What. Plain text, one line a step, fields apart by tabs (a tab, newline,
// carriage return or backslash in a name written as \t, \n, \r, \\), so
// that `cat .tarsel.record.<uid>` reads it:
//   run <id>                  which run wrote it
//   folder <n> <path> <dev:ino>
//                             every folder the run moves into, numbered
//                             from 1: its real path and identity
//   scratch <n> <name> <identity>
//                             the run's scratch folder in folder n
//   output <n> <name> <kept> <identity> <temporary> <identity>
//                             one a move, in order: the output in folder
//                             n, the name its earlier file is kept under
//                             while the moves run ("-" where nothing
//                             stood) and that file's identity, the new
//                             file's temporary name and its identity
//   end <bytes> <checksum>    the record is whole: the bytes before this
//                             line and their FNV-1a 64 checksum
//   outcome <word> <check>    which set stands: "open" until the moves are
//                             decided, then "earlier" or "new", rewritten
//                             in place (the line has room for each) with a
//                             check value tied to the checksum above
// An identity is "<device>:<inode>:<size>:<mtime>:<birth time>" (times as
// seconds.nanoseconds, a birth time of 0 where the file system gives none;
// a folder's size and mtime 0, since its entries change): what a rename or a
// second link keeps, and a rewrite in place or a new file at a reused inode
// changes. Names are names within their folder, never paths, and only the
// kinds the publication makes: "<output>.tarsel-earlier.XXXXXX",
// "<output>.tmp.XXXXXX", ".tarsel-XXXXXX".
//
// Writing. Before the first kept name is made or anything moved, in every
// folder, one after another, each record listed for interrupts
// (InterruptRemoval) until the first move: a run stopped by a signal
// before it leaves no record naming what the signal removed (its
// temporaries, the output folders it made). A folder whose lock is not
// held makes the run say so too. A folder where it cannot be written (a full
// disk, a record file there already that is not the run's own) makes the
// run say once, at WARN, that its moves are not recorded, and it goes on
// without a record (every record file it made removed). Once the moves are
// decided, before the first act that follows (a kept name removed, the
// first step of an undo), the outcome is written in place into every
// record; the records
// are removed last, once nothing they name is left. A record whose outcome
// cannot be written, or that names something left (a kept name in a folder
// turned immutable), stays for the next run, which says so.
//
// Following. A record is followed only by a run of the account it belongs to
// (root included: root follows root's records alone), and only where it is a
// regular file with one link, owned by that account, written by no one else
// (no group or other write bit) and named for it. Each is said once in a
// run, with what mends it; a record owned by an account other than the one
// it is named for has a writer that cannot be told, and is never followed:
// the files it names are listed, with how to check and remove it. A record
// file of another account is warned of ("a run of <account> stopped during
// its moves into '<folder>'; a tarsel run by <account> there finishes it")
// and left; anything else at such a name is said as what it is and whose. A
// record found in a folder other than the one it names (the folder copied or
// moved since) is not followed there. A damaged record (a checksum that does
// not match, a line that is no record's, a carriage return or NUL, a name
// the publication never makes, an outcome line it never wrote, an identity
// number too large for its type, a folder number past its folders, a name
// given twice in a folder) is not followed: nothing of the stopped run
// changes, and a run whose outputs it names in its folder fails naming the
// record and what is wrong; other runs are warned and go on. A record
// without its end line, or found in some of its folders only, was cut while
// it was written, before the first kept name was made, only where nothing it
// names shows a move made (a kept name standing, an output holding its new
// file); otherwise it is damaged. A cut one leaves the earlier set, and only
// the temporaries and scratch folders it names whose identity holds are
// removed ("a run stopped before its moves into '<folder>' was finished: its
// earlier outputs stand, and its temporaries were removed").
//
// Finishing. The run takes the locks of every folder the record names,
// together, and acts through descriptors of those folders (renameat,
// unlinkat, fstatat relative to them; a scratch folder, its identity
// checked, down its tree through descriptors opened without following a
// link, never by path). The outcome, where the record left it open, is the
// earlier set while the last temporary stands, or where an output holds its
// earlier file again or lacks its new one beside a kept name (an undo
// stopped before it wrote its outcome); else the new set. What each named
// file is decides every act and every leftover named: the run's own (its
// identity holds), changed since, or absent (Standing). Where the last move
// was not made, every output goes back to its earlier state (a kept name
// moved back, a new file where nothing stood removed); else the new set
// stands and the kept names go. A file changed since is never touched: the
// run says what it left and why ("...was finished in part: its earlier set
// stands but for the files changed since, named below, which were left as
// they are", then a line each), and claims a whole set only where every step
// was done.
// Every step is tried beforehand (a read-only or immutable folder or file);
// where one would fail, nothing changes and the run fails naming every
// leftover. Every step can be done again. Folders locked only to finish
// are let go of before the run's own moves, whose record names its own
// folders only.
//
// A power cut is outside this: nothing is synced to the disk, so after one
// the record, and the moves it tells of, may stand in any part.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Helvix {
namespace Utility {

class FolderLocks;
class InterruptRemoval;

// A file's identity (see above); none for a name at which nothing stands.
struct RecordedId
{
    dev_t device = 0;
    ino_t inode = 0;
    bool known = false;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // seconds
    std::uint32_t modifiedNs = 0;
    std::int64_t born = 0;  // seconds; 0 where the file system gives none
    std::uint32_t bornNs = 0;

    bool operator==(const RecordedId&) const = default;
};

// What stands at path (never following a link), or none.
RecordedId IdentityAt(const std::string& path);
// What stands at name in the folder open as folder (never following a
// link), or none.
RecordedId IdentityAt(int folder, const std::string& name);

// What a file named by a record is now.
enum class Standing
{
    Run,      // the identity the record holds
    Changed,  // something else stands at the name
    Absent
};
Standing StandingOf(int folder, const std::string& name, const RecordedId& recorded);

struct PublicationRecord
{
    struct Folder
    {
        std::string path;  // real path
        RecordedId id;     // device and inode
    };
    struct Scratch
    {
        std::size_t folder;  // index into folders
        std::string name;
        RecordedId id;
    };
    struct Move
    {
        std::size_t folder;  // index into folders
        std::string output;
        std::string kept;  // empty where nothing stood
        RecordedId earlier;
        std::string temporary;
        RecordedId fresh;
    };
    enum class Outcome
    {
        Open,
        Earlier,
        New
    };
    enum class State
    {
        Cut,     // no valid end line, or an outcome line cut short
        Whole,   // end line and outcome line as written
        Damaged  // see problem
    };
    struct Reading;

    std::string run;
    std::vector<Folder> folders;
    std::vector<Scratch> scratch;
    std::vector<Move> moves;
    Outcome outcome = Outcome::Open;

    // The record as written, its end line and an open outcome line last.
    std::string Text() const;
    // The outcome line for the record whose text (as Text gives it) ends
    // so, and where it starts.
    static std::string OutcomeLine(std::string_view text, Outcome outcome);
    static std::size_t OutcomeOffset(std::string_view text);
    // What text holds: as much of the record as was written (whole lines),
    // whether it is whole, or why it is damaged.
    static Reading Read(std::string_view text);
};

struct PublicationRecord::Reading
{
    State state = State::Cut;
    std::string problem;  // for a damaged record
    PublicationRecord record;
};

// A publishing run's record, in every folder it holds the lock of.
class PublicationJournal
{
public:
    // A move as the publication plans it: paths as it names them.
    struct Planned
    {
        std::string output;
        std::string kept;  // empty where nothing stood
        RecordedId earlier;
        std::string temporary;
        RecordedId fresh;
    };

    // Writes the record into a record file of the run's account in every
    // folder of the moves, when every one of them is locked; else keeps
    // none (warning why, once, unless a folder is unlocked, which was
    // warned of already).
    PublicationJournal(FolderLocks& locks, const std::vector<Planned>& moves);
    // A record not closed (an exception left the moves) stays whole, for
    // the next run to finish.
    ~PublicationJournal();

    PublicationJournal(const PublicationJournal&) = delete;
    PublicationJournal& operator=(const PublicationJournal&) = delete;

    bool Kept() const { return !files_.empty(); }

    // Until the first move the records speak of nothing changed: a signal
    // before it removes them with the temporaries they name, and from it
    // on leaves them for the next run. Called just before that move.
    void MovesBegin() noexcept;

    // Once the moves are decided, before the first act that follows (the
    // first kept name removed, the first step of an undo): the outcome is
    // written into every record, so that a run stopped from then on is
    // finished as decided. Where it cannot be written the records stay,
    // which is said, and the next run decides from what stands.
    void Decide(PublicationRecord::Outcome outcome) noexcept;
    // Once the moves are done or undone: the outcome written (Decide),
    // then, when nothing the record names is left (left false), each
    // record is removed. Where something is left the records stay for the
    // next run to finish, which is said.
    void Close(PublicationRecord::Outcome outcome, bool left) noexcept;

private:
    struct File
    {
        int folder;  // descriptor, O_PATH
        int fd;
        std::string path;  // for messages
        std::string folderName;
    };
    std::vector<File> files_;
    std::vector<std::unique_ptr<InterruptRemoval>> listed_;  // until MovesBegin
    std::size_t outcomeAt_ = 0;
    std::string text_;
    std::optional<PublicationRecord::Outcome> decided_;
    bool failed_ = false;  // the outcome could not be written
    bool closed_ = false;
};

// The name of the record file of the account uid in a folder.
std::string RecordFileName(uid_t uid);
// Whether the last name of path (trailing "/" aside) begins as a record
// file's, ".tarsel.record.", in any letter case: a file system that ignores
// case would take it for one.
bool IsRecordFileName(std::string_view path);

// Before a run publishes under locks (taken on folders, as given): finishes
// every run of the same account stopped during its moves into them, taking
// the locks of the further folders its record names (locks taken again with
// them) and letting go of those again before it returns, so that folders
// ends as given. Warns once per folder finished "a run stopped during its
// moves into '<folder>' was finished: its earlier outputs were put back" or
// "...: its new outputs stand", or says what was left and why. Throws naming
// every leftover when a record cannot be finished, and naming the record
// and what is wrong when it is damaged or not made for its folder, where it
// names one of outputs (paths as the run names them) in its folder; a
// damaged record that names none of them is warned of and left.
void FinishStoppedRuns(std::optional<FolderLocks>& locks, std::vector<std::string>& folders,
                       const std::vector<std::string>& outputs);

}  // namespace Utility
}  // namespace Helvix
