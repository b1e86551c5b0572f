#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Helvix {
namespace Utility {

class FolderLocks;
class PublicationJournal;

// The outputs of one run, published together or not at all. A tool lists
// its output names when the run starts and passes the publication to the
// writers of those outputs (OutputFile); a writer that finishes one of them
// leaves it under its temporary name and hands it over, so no final name
// appears while later outputs can still fail. Publish first checks every destination and
// only then moves each file onto its name; a publication destroyed without
// Publish (the run failed) removes every temporary file it holds.
//
// Outputs written in place (standard output, pipes, devices) are not held:
// what they received is gone already.
//
// A run's workflow makes it and publishes it; writers on other threads may
// hand files over meanwhile. It is no process-wide state: each run (or
// test) has its own, and a writer without one moves its file at once.
class Publication
{
public:
    // Refuses the run, before anything is written, when an output names one
    // of the inputs or another output: the same file (device and inode) when
    // both exist, else the same normalized path. Empty names and "-" are
    // skipped. Throws Utility::AlarmException "output file '<output>' would
    // overwrite input file '<input>'". An output with a name runs keep for
    // themselves in its folder (FolderLocks::IsReservedName: ".tarsel.lock"
    // in any letter case, the folder lock's file, and the records beside
    // it) is refused too: "output file '<output>' has the name of the lock
    // file of runs publishing into its folder" (or FolderLocks::
    // ReservedNameText); and so is one whose folder is so named, or is a
    // link leading to such a name: "output folder '<folder>' has ...".
    Publication(std::vector<std::string> outputs, const std::vector<std::string>& inputs);
    ~Publication();

    Publication(const Publication&) = delete;
    Publication& operator=(const Publication&) = delete;

    // Checks that every held file still exists and that no destination is a
    // directory, then moves each file onto its name, in the order the
    // outputs were listed. Throws naming the first destination that fails;
    // held files not yet moved are then removed.
    //
    // A move that fails anyway (a file bind-mounted at the name, an
    // immutable file) is undone with every move before it. Each earlier
    // output is kept beside its name under "<name>.tarsel-earlier.XXXXXX"
    // while the moves run:
    //  - as a second name (LinkBeside) made before the first move, where
    //    hard links can be made: the name never stands empty;
    //  - else moved there itself just before its own move (MoveBeside: a
    //    rename that never replaces anything), and the name stands empty
    //    until the new file arrives (vfat, exFAT, sshfs and other FUSE or
    //    SMB mounts; any file of another account's where the kernel
    //    protects hard links).
    // The failure then moves every earlier output back, removes the new ones
    // where nothing stood, and throws "could not publish output: could not
    // move temporary file <temporary> onto it\n  file: <output>\n  reason:
    // <errno text>". A name that cannot be put back adds a line "  not
    // restored: <output>: <errno text>", followed by " (its earlier file is
    // kept as <kept name>)" where that file exists; a new or kept file that
    // cannot be removed adds "  not removed: <file>: <errno text>". Such
    // files are left for whoever reads the error. Kept names are removed
    // whatever the outcome; one that stays after the last move is warned
    // of ("could not remove '<kept name>' beside '<output>': <errno
    // text>"). A kept name is chosen where nothing stands before anything
    // is kept; none free fails the run: "could not publish output: no name
    // is free beside it for its earlier file".
    //
    // Each leftover name means one thing on every path: a kept name only
    // ever holds an earlier output (never an empty file, never a new one),
    // and a temporary's name only ever a new output. An interrupt removes
    // second names and temporaries, but never a kept name from its
    // output's move on, when it may hold the only copy of an earlier
    // output, nor, once the moves have begun, the last output's temporary.
    // So a run ended in the middle of its moves by SIGKILL, a crash or an
    // abort (SIGABRT, which nothing defers) leaves a set that can be told
    // apart: while any temporary of the run is left, its moves stopped
    // part-way, and moving every kept name back onto its output and
    // deleting the temporaries gives the earlier set; once none is left, the
    // new set stands whole and the kept names may go. Nobody need do that
    // by hand: before the first kept name is made, the run appends the record
    // of its moves to its journal in every folder (PublicationJournal,
    // RunJournal), and the next run of that account that takes the lock of
    // any of them finishes the stopped run before its own moves
    // (StoppedRuns); it then removes what runs that have ended left there
    // (RunJournal).
    //
    // The sequence is one unit. It holds an advisory lock (flock, through
    // the folder's lock file: FolderLocks) on every folder it moves into,
    // named as the outputs give it, so that another run publishing there
    // waits for it; every check, move and undo step goes through the
    // descriptor of the folder locked (renameat, linkat, unlinkat), so that
    // a folder swapped for a link meanwhile cannot lead them elsewhere. It
    // defers interrupts (InterruptsDeferred): SIGINT, SIGTERM,
    // SIGHUP, SIGQUIT, SIGPIPE or SIGXFSZ arriving meanwhile ends the process after the last
    // move, not between two; when the sequence fails, after the run frame
    // has reported the failure (RaisePendingInterrupt).
    void Publish();

    // For file writers: when the publication lists target and has not been
    // published yet, it takes the finished temporary file over and true is
    // returned.
    bool Hold(const std::string& temporary, const std::string& target);

    // Where a finished output can be read back before Publish: the held
    // temporary file of target when the publication holds one, else target
    // itself.
    std::string Locate(const std::string& target) const;

private:
    struct Output
    {
        std::string name;
        // Absolute, by its folder's real path (KeyOf); resolved: by the real
        // path (the folder exists). Both guarded by the publication's mutex.
        mutable std::string key;
        mutable bool resolved = false;
        std::string temporary;  // held file; empty until finished

        // The key, resolved again while its folder was not yet found.
        const std::string& KeyNow() const;
    };

    struct Undo;

    void RemoveHeld() noexcept;
    // The checks and moves of Publish under the locks taken, through the
    // folders held, recorded beside the lock files (PublicationRecord),
    // undone when one fails.
    void MoveAll(FolderLocks& locks);
    // Throws why the move of output `failed` failed, naming what could not
    // be put back or removed; the record goes.
    [[noreturn]] void UndoMoves(std::vector<Undo>& undos, std::size_t failed, int error,
                                PublicationJournal& journal);

    // Guards outputs_ (temporaries arrive from writer threads) and published_.
    mutable std::mutex mutex_;
    std::vector<Output> outputs_;
    bool published_ = false;
};

// Settles the folders of outputs before a run says what it will overwrite:
// under their locks, a run stopped during its moves there is finished and
// what runs that have ended left there is removed, as Publish does first;
// so warnings about outputs that stand speak of what stands. Once for each
// folder in a process; folders that do not exist and outputs written in
// place are passed over. Throws as Publish does where a stopped run cannot
// be finished.
void SettleOutputFolders(const std::vector<std::string>& outputs);

// Moves a finished temporary file onto its target, or leaves it to the
// publication (may be null) when that lists the target. False, with errno
// set, when the rename fails.
bool MoveIntoPlace(const std::string& temporary, const std::string& target,
                   Publication* publication);

}  // namespace Utility
}  // namespace Helvix
