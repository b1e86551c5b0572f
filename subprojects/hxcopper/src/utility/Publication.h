#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Helvix {
namespace Utility {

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
    // overwrite input file '<input>'". An output named ".tarsel.lock", the
    // folder lock's file (FolderLocks), is refused too: "output file
    // '<output>' has the name of the lock file of runs publishing into its
    // folder".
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
    // immutable file) is undone with every move before it: each earlier
    // output was first given a second name beside it (LinkBeside), or,
    // where no link can be made, is swapped with the new file
    // (RENAME_EXCHANGE) so that it lies whole under the temporary's name.
    // The failure then puts every earlier output back, removes the new ones
    // where nothing stood, and throws "could not publish output: could not
    // move temporary file <temporary> onto it\n  file: <output>\n  reason:
    // <errno text>", with a line "  not restored: <output>" for any that
    // could not be put back (a file system with neither links nor
    // exchange). The second names are removed whatever the outcome, and by
    // an interrupt like any temporary; only SIGKILL or a crash in the middle
    // can leave a mixed set.
    //
    // The sequence is one unit. It holds an advisory lock (flock, through
    // the folder's lock file: FolderLocks) on every folder it moves into,
    // named as the outputs give it, so that another run publishing there
    // waits for it, and it defers interrupts (InterruptsDeferred): SIGINT, SIGTERM,
    // SIGHUP or SIGXFSZ arriving meanwhile ends the process after the last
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
        std::string key;        // absolute, normalized
        std::string temporary;  // held file; empty until finished
    };

    struct Undo;

    void RemoveHeld() noexcept;
    // The moves of Publish, undone when one fails.
    void MoveAll();
    [[noreturn]] void UndoMoves(std::vector<Undo>& undos, std::size_t failed, int error);

    // Guards outputs_ (temporaries arrive from writer threads) and published_.
    mutable std::mutex mutex_;
    std::vector<Output> outputs_;
    bool published_ = false;
};

// Moves a finished temporary file onto its target, or leaves it to the
// publication (may be null) when that lists the target. False, with errno
// set, when the rename fails.
bool MoveIntoPlace(const std::string& temporary, const std::string& target,
                   Publication* publication = nullptr);

}  // namespace Utility
}  // namespace Helvix
