#pragma once

// What a run leaves on disk while it works, removed when the process is
// stopped by a signal: SIGINT, SIGTERM or SIGHUP (Ctrl-C, a scheduler ending
// a job, a closed terminal), SIGQUIT (Ctrl-\), SIGPIPE (a write into a pipe
// whose reader has gone: a log piped into head or less), SIGXFSZ (a
// file-size limit reached) or SIGABRT (an abort inside a library such as
// htslib). The owners remove their own things on every other way a run
// ends; this is the part no owner can do.
//
// Three kinds of thing are listed: a single file (a temporary output beside
// its final name), a private folder (a run's scratch folder), which is
// removed with everything in it, and an output folder the run made, which
// is removed only while empty (an rmdir, never more: a file someone else
// put there keeps it, and so does a file the run published there). Each is
// made by a function the caller passes, called while a handler waits, so
// that nothing is made unseen; a thing is listed only once made, so that a
// name someone else holds is never removed. The handler takes the newest
// first, so a folder made inside another goes before it. A file listed with
// its identity (device and inode) is removed only while its name still
// leads to it: a file another run or the user moved onto the name since
// stays (a lock file replaced meanwhile, say).
//
// Removal. Whoever begins to remove a thing owns its removal, the owner or
// a handler: a handler that finds a removal under way (a folder is moved
// aside first, so its name shows nothing then) waits for it to finish, and
// only then does the signal end the process; a thing once removed is not
// looked at again. An owner removes with the handled signals held back on
// its thread, so that a handler never waits on the thread it interrupted.
//
// Word. Removing a folder can take seconds (many files, a slow network file
// system), and meanwhile a signal, a second Ctrl-C too, seems to do
// nothing. So a handler that removes a listed folder, or waits while its
// removal is under way, first writes "<program>: stopping once the scratch
// folder is removed" to standard error: once for the process, whichever
// signals come and on whichever threads, with write(2) alone (SIGPIPE
// ignored meanwhile, so that a pipe nobody reads cannot end the process
// with the folder left, and the SIGPIPE the write leaves pending dropped,
// so that the process still ends by the signal being handled). A file, or
// an empty folder, goes in a moment and is removed without a word, and so
// is everything an owner removes.
//
// Interrupts. While at least one thing is listed, a handler is installed for
// each handled signal whose action was the default one (a run started under
// nohup keeps ignoring SIGHUP; a handler of someone else's stays). It marks
// the process as ending, so that nothing is made and listed any more,
// removes every listed thing with async-signal-safe calls alone (lstat,
// unlink, rmdir, renameat2, open, getdents64, unlinkat, lseek and close over
// paths copied in advance, nanosleep while another thread removes a thing,
// write and sigaction for the word above; no allocation, no lock), then
// restores the default action and raises the signal again, so that the
// process ends by the signal as it would have (status 128+n in a shell).
// Other threads go on until then: a folder is removed pass after pass until
// it is gone, after which nothing can be made in it.
//
// Threads. Things may be listed and unlisted on any threads. Doing either is
// serialised by a mutex, with the handled signals held back on that thread
// meanwhile; the handler reads the list without a lock and waits for nothing
// but a thing that is being made.
//
// Deferral. A run that moves its finished outputs onto their names must do
// all of the moves or none: stopped half-way, it would leave its new files
// beside an earlier run's. While an InterruptsDeferred lives, the handler
// notes any handled signal but SIGABRT and returns, whichever thread it
// runs on; when the last one ends, the first signal noted is raised again
// and takes its usual course. A write that raised SIGPIPE meanwhile fails
// with EPIPE, so a log on a closed pipe falls silent until then. SIGABRT
// is never deferred: it comes from a fault on the thread that aborts,
// which cannot go on.
//
// A deferral that ends because an exception leaves it (the moves failed)
// keeps the noted signal instead: raised there, it would end the process
// before anyone learned why the run failed. The run frame reports the
// error and then calls RaisePendingInterrupt, so that the run still ends by
// the signal.

#include <sys/types.h>

#include <array>
#include <atomic>
#include <climits>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace Helvix {
namespace Utility {

class InterruptRemoval
{
public:
    enum class Kind
    {
        File,
        Folder,
        EmptyFolder
    };

    // Calls make on a copy of path (the buffer holds PATH_MAX bytes and
    // may be rewritten, as mkdtemp does) while interrupts wait, and lists
    // the result when make returns 0. Error() tells which; nothing is
    // listed after a failure.
    InterruptRemoval(Kind kind, const std::string& path, const std::function<int(char*)>& make);

    // The device and inode a listed file must still have at its name to be
    // removed.
    struct FileIdentity
    {
        dev_t device;
        ino_t inode;
    };
    // A file removed only while its name still leads to the file make
    // names in its second argument as it returns 0 (the file it made, or
    // found there): a folder's lock file.
    InterruptRemoval(const std::string& path, const std::function<int(char*, FileIdentity&)>& make);
    // Unlists the thing and leaves it where it is: its owner has moved or
    // removed it, or is about to.
    ~InterruptRemoval();

    InterruptRemoval(const InterruptRemoval&) = delete;
    InterruptRemoval& operator=(const InterruptRemoval&) = delete;

    // The errno make returned, or EINTR when the process is ending.
    int Error() const { return error_; }
    // The path as make left it.
    const char* Path() const { return path_.data(); }

    // Removes the thing now, as the handler would: a file (one listed with
    // its identity only while the name leads to it), a folder with
    // everything in it, or an empty folder. Returns once it is removed,
    // also when a handler on another thread began first; a second call
    // does nothing. A file or folder that cannot be removed (its folder
    // turned read-only) is noted for TakeLeftBehind. Async-signal-safe.
    void RemoveNow() const noexcept;

    // While kept, a handler leaves the thing where it is (a journal whose
    // record names moves under way); its owner still removes it.
    void KeepOnInterrupt(bool kept) noexcept { kept_.store(kept); }

    // The longest path that can be listed.
    static constexpr std::size_t MaxPath = PATH_MAX - 1;

    // Whether a handler has begun to end the process: what is listed is
    // being removed, also what was listed while the handler waited for it
    // to be made. A thread that goes on meanwhile must not publish.
    static bool ProcessEnding() noexcept;

    // The folders listed to go with everything in them (a run's scratch
    // folders), as made.
    static std::vector<std::string> ListedFolders();

private:
    friend class InterruptRegistry;

    // Copies path and lists what make makes; once the members that tell how
    // to remove it are set, as a handler may remove it from then on.
    void List(const std::string& path, const std::function<int(char*)>& make);

    // Removes the thing, or waits while another thread does: the removal
    // belongs to whoever began it. A handler (`handler`) says so first
    // when the thing is a folder. Async-signal-safe.
    void Remove(bool handler) const noexcept;

    std::atomic<InterruptRemoval*> next_{nullptr};
    // Idle, Removing or Removed (see the source).
    mutable std::atomic<int> removal_{0};
    std::atomic<bool> kept_{false};
    Kind kind_;
    bool identified_ = false;
    FileIdentity identity_{};
    int error_ = 0;
    bool listed_ = false;
    std::array<char, PATH_MAX> path_{};
};

// Holds the handled interrupts back for its lifetime (see Deferral above).
// The destructor delivers a signal that came meanwhile, which then ends the
// process: code after it does not run. Destroyed while an exception
// unwinds the stack, it keeps the signal for RaisePendingInterrupt.
class InterruptsDeferred
{
public:
    InterruptsDeferred();
    ~InterruptsDeferred();

    InterruptsDeferred(const InterruptsDeferred&) = delete;
    InterruptsDeferred& operator=(const InterruptsDeferred&) = delete;

private:
    int unwinding_;  // exceptions in flight when the deferral began
};

// The files and folders whose owners could not remove them (RemoveNow)
// since the last call, a line "\n  not removed: <path>: <errno text>" each
// (a folder left under its name with ".gone" added is named so): a run's
// lock files and scratch folder, which the run frame names after a failure
// beside what the failure itself names. A few are kept; more go unnamed.
std::string TakeLeftBehind();

// Raises the signal a deferral kept while an exception left it, which then
// ends the process as it would have (status 128+n); returns when none is
// kept, or while a deferral still lives (its end raises it). For the run
// frame, once the failure is reported and its log written out.
void RaisePendingInterrupt();

}  // namespace Utility
}  // namespace Helvix
