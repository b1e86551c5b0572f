#pragma once

// The one home for a run's scratch files: a private folder that goes away,
// with what it holds, on every way a run can end.
//
// The folder is made exclusively (mode 0700) in a directory the caller
// chooses, hidden as ".tarsel-XXXXXX" with six random letters, so that two
// runs into one directory never meet; it is listed in the directory's run
// journal (Utility::RunJournal) from before it is made until it is gone,
// so that a run killed outright leaves it to the next run publishing there. Its files are named by
// number (0, 1, 2, ...) in the order they are made and each is created exclusively: no text read
// from an input (a reference called "../x") decides where anything is written or what is removed,
// and nothing that already bears a name is ever written into.
//
// Everything in the folder is the folder's: its numbered files, the
// temporaries writers finish them through, and the run's tables made in it
// on their way to their final names. It goes with all of them, on every way
// the run ends: when its owner goes (a return or an exception), and when the
// process is stopped by a handled signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT,
// SIGPIPE, SIGXFSZ, SIGABRT: see Utility::InterruptRemoval, which removes
// it then, pass after pass while other threads may still be making files
// in it, and says on standard error that the process stops once the
// folder is removed).
//
// Threads. Files may be made on any thread; the folder is made and listed
// for interrupts under the journal's lock (Utility::InterruptRemoval).

#include <hxcopper/publication/RunJournal.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>

namespace Helvix {
namespace Utility {
class InterruptRemoval;
}
namespace System {

class ScratchFolder
{
public:
    // Makes "<parent>/.tarsel-XXXXXX". Throws std::runtime_error
    // "could not create a temporary folder:\n  folder: <pattern>\n
    //  reason: <errno text>" when it cannot be made.
    explicit ScratchFolder(const std::filesystem::path& parent);
    // Removes the folder with everything in it; raises nothing. A signal
    // that comes meanwhile ends the process once the folder is gone, and
    // its handler says so while it waits.
    ~ScratchFolder();

    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }

    // Creates the next numbered file, empty, with mode 0600, and returns its
    // path; the caller opens it as it likes. Safe to call from any thread.
    // Throws std::runtime_error "could not create a temporary file:\n  file:
    // <path>\n  reason: <errno text>" when it cannot be made.
    std::filesystem::path NewFile();

    // How many numbered files have been made (and perhaps removed since).
    std::size_t FileCount() const;

private:
    // The folder as the parent's journal lists it, until it is gone.
    std::unique_ptr<Utility::RunJournal::Entry> entry_;
    // The folder as the interrupt handler knows it.
    std::unique_ptr<Utility::InterruptRemoval> live_;
    std::filesystem::path path_;
    std::atomic<std::size_t> files_{0};
};

}  // namespace System
}  // namespace Helvix
