#pragma once

// The one home for a run's scratch files: a private folder that goes away,
// with what it holds, on every way a run can end. That means when its owner
// goes (a return or an exception), and when the process is stopped by
// SIGINT, SIGTERM or SIGHUP (Ctrl-C, a scheduler ending a job, a closed
// terminal) or by SIGABRT (an abort inside a library such as htslib).
//
// The folder is made with mkdtemp (mode 0700) in a directory the caller
// chooses, hidden as ".tarsel-XXXXXX", so that two runs into one directory
// never meet. Its files are named by number (0, 1, 2, ...) in the order they
// are made and each is created exclusively: no text read from an input
// (a reference called "../x") decides where anything is written or what is
// removed, and nothing that already bears a name is ever written into.
//
// Removal takes exactly what the folder made: every numbered file, the same
// name with ".tmp" or ".tmp.<suffix>" appended (the names file writers
// finish a file through), then the folder itself. Anything else put into the folder is never
// deleted; it keeps the folder.
//
// Interrupts. While at least one folder lives, a handler is installed for
// each of the four signals whose action was the default one (a run started
// under nohup keeps ignoring SIGHUP; a handler of someone else's stays). It
// removes every live folder with async-signal-safe calls alone (unlink and
// rmdir over paths copied in advance; no allocation, no lock), then restores
// the default action and raises the signal again, so that the process ends
// by the signal as it would have (status 128+n in a shell).
//
// Threads. Folders may be made, used and destroyed on any threads. Making
// and destroying one is serialised by a mutex, with the handled signals held
// back on that thread meanwhile; the handler reads the list of live folders
// without a lock and waits for nothing but a folder that is being made
// (mkdtemp and its registration), so that a folder is never made unseen.

#include <cstddef>
#include <filesystem>
#include <memory>

namespace Helvix {
namespace System {
namespace Detail {
struct LiveScratchFolder;
}

class ScratchFolder
{
public:
    // Makes "<parent>/.tarsel-XXXXXX". Throws std::runtime_error
    // "could not create a temporary folder:\n  folder: <pattern>\n
    //  reason: <errno text>" when it cannot be made.
    explicit ScratchFolder(const std::filesystem::path& parent);
    // Removes the folder's files and the folder; raises nothing.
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
    // What the interrupt handler reads: the path and the file count.
    std::unique_ptr<Detail::LiveScratchFolder> live_;
    std::filesystem::path path_;
};

}  // namespace System
}  // namespace Helvix
