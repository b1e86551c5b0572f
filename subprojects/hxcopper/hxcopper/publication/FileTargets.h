#pragma once

#include <fcntl.h>

#include <string>
#include <string_view>

namespace Helvix {
namespace Utility {

// True for an existing path that is neither a regular file nor a directory
// (a terminal, a pipe, a socket, /dev/null), and for the name of a
// descriptor the process holds (HeldDescriptor: /dev/stdout leads to
// whatever standard output is). Such a target is written in place: moving a
// finished temporary file onto it would replace the device, pipe or link by
// a plain file. A regular file or a missing name is no special file
// wherever it lies (/dev/shm/x.txt included).
bool IsSpecialFile(const std::string& path);

// The descriptor of this process that a name such as /dev/stdout,
// /dev/stderr, /dev/fd/N or /proc/self/fd/N stands for, when it is open;
// else -1.
int HeldDescriptor(const std::string& path);

// Opens a special file for writing where it stands and returns the
// descriptor (the caller closes it), or -1 with errno set. A name of a
// descriptor the process holds (HeldDescriptor) is written through a
// duplicate of it, at its offset and with nothing truncated, as the shell
// that made it expects: "tarsel ... /dev/stdout >> log" appends, and what
// the shell wrote before stays. Any other name is opened, created if need
// be, and truncated.
int OpenInPlace(const std::string& path);

// Creates a new, empty file "<target>.tmp.XXXXXX" in the directory of the
// target and hands it over as an open descriptor for reading and writing
// (the caller closes it). The file is created exclusively (O_EXCL,
// O_NOFOLLOW) under a name nobody can foresee, so a file or link planted
// beside the target is never written through. Keeping the temporary beside
// its target makes the final move a rename within one file system. Returns
// the name, or "" with errno set and fd -1. Writers do not call it: they
// write through OutputFile, which does.
//
// The temporary is listed for interrupts (InterruptRemoval) from the moment
// it exists: a run stopped by a signal leaves none behind. Once it is moved
// onto its target or removed, it is forgotten (ForgetTemporary,
// RemoveTemporary; OutputFile, MoveIntoPlace and Publication do it
// themselves).
std::string CreateTemporaryBeside(const std::string& target, int& fd);

// What an earlier output kept beside its name while a publication moves
// the new one there is called: "<target>.tarsel-earlier.XXXXXX", apart from
// the new outputs' temporaries, so that after a SIGKILL or a crash in the
// middle of the moves anyone can tell which files to put back.
inline constexpr std::string_view kEarlierInfix = ".tarsel-earlier.";

// The name the *at calls take for path in the folder open as `at`: its last
// name where that is a folder's descriptor held (FolderLocks::HeldFolder),
// which no link put on the way meanwhile can lead elsewhere; with AT_FDCWD
// the whole path.
const char* NameIn(int at, const std::string& path);

// A name "<target>.tarsel-earlier.XXXXXX" beside the target at which
// nothing stands now, for an earlier output kept while a publication moves
// the new one there. Chosen before anything is kept, so that the run's
// record of its moves (PublicationRecord) names it in advance; under the
// folder's lock (FolderLocks) no other run makes kept names there. "" with
// errno set when none is found. `at`: see NameIn, as in the two below.
std::string KeptNameBeside(const std::string& target, int at = AT_FDCWD);

// Makes kept (KeptNameBeside) a second name for whatever stands at target
// (a file, or a symbolic link itself), exclusively, and lists it for
// interrupts like a temporary: a publication keeps the earlier output this
// way so that it can put it back. False with errno set (a file system
// without hard links, a file of someone else's where protected_hardlinks
// is set, EEXIST where the name was taken meanwhile). Forgotten or removed
// as a temporary is.
bool LinkBeside(const std::string& target, const std::string& kept, int at = AT_FDCWD);

// Moves whatever stands at target (a file, or a symbolic link itself) onto
// kept (KeptNameBeside), where no second name can be made: a rename within
// its folder that never replaces anything (renameat2 with
// RENAME_NOREPLACE). Where the file system refuses that flag (EINVAL, or
// ENOSYS from an old kernel), kept is looked at just before the rename:
// only a caller holding the folder's lock (FolderLocks) may rely on that,
// as no other run then makes kept names there. A publication into a folder
// it could not lock (published into after a warning) holds no such lock:
// there a run publishing beside it at the same moment could take the same
// name in between, which only the six random characters (62^6 names) make
// unlikely. Nothing is reserved beforehand, so a kept name never stands
// empty, and the name is not listed for interrupts: from the rename on it
// holds the only copy of the earlier output. False with errno set (ENOENT
// when nothing stands at target, EEXIST when something stands at kept).
bool MoveBeside(const std::string& target, const std::string& kept, int at = AT_FDCWD);

// The temporary has been moved onto its target: an interrupt no longer
// removes anything of that name.
void ForgetTemporary(const std::string& temporary);

// An interrupt no longer removes the temporary, which its folder's run
// registry still lists until it is forgotten.
void UnlistForInterrupts(const std::string& temporary);

// Removes the temporary (errno kept) and forgets it.
void RemoveTemporary(const std::string& temporary) noexcept;

}  // namespace Utility
}  // namespace Helvix
