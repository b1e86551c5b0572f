#include <hxcopper/publication/FileTargets.h>
#include <hxcopper/publication/FolderLocks.h>
#include <hxcopper/publication/InterruptRemoval.h>
#include <hxcopper/publication/Publication.h>
#include <hxcopper/publication/PublicationJournal.h>
#include <hxcopper/publication/RunJournal.h>
#include <hxcopper/publication/StoppedRuns.h>
#include <hxcopper/utility/Alarm.h>
#include <hxcopper/utility/ErrnoText.h>
#include <hxcopper/utility/StringUtils.h>
#include <hxcopper/utility/Warnings.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Helvix {
namespace Utility {
namespace {

// The name by the real path of its folder: "sym/../t/x", where sym is a
// link, is x in the folder sym's parent holds, not in "./t", which tidying
// the text would give. Tidied as text only where the folder cannot be
// resolved (it does not exist), which `resolved` tells.
std::string KeyOf(const std::string& name, bool* resolved = nullptr)
{
    std::error_code ignored;
    const std::filesystem::path path{name};
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    const std::filesystem::path last = path.filename();
    if (resolved != nullptr) *resolved = false;
    if (!last.empty() && last != "." && last != "..") {
        std::error_code failed;
        const std::filesystem::path real = std::filesystem::canonical(folder, failed);
        if (!failed) {
            if (resolved != nullptr) *resolved = true;
            return (real / last).string();
        }
    }
    return std::filesystem::absolute(name, ignored).lexically_normal().string();
}

// A name resolved once, for telling whether two names reach one file.
struct Reached
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string key;        // KeyOf
    std::string canonical;  // the key without links; empty where it fails
};

Reached ReachedBy(const std::string& name)
{
    Reached reached;
    struct stat status
    {};
    if (::stat(name.c_str(), &status) == 0) {
        reached.exists = true;
        reached.device = status.st_dev;
        reached.inode = status.st_ino;
    }
    reached.key = KeyOf(name);
    std::error_code failed;
    const auto canonical = std::filesystem::weakly_canonical(reached.key, failed);
    if (!failed) reached.canonical = canonical.string();
    return reached;
}

// Whether two names reach one file, also through "..", "." or links.
bool SameFile(const Reached& a, const Reached& b)
{
    if (a.exists && b.exists) return a.device == b.device && a.inode == b.inode;
    // At most one exists: a link that leads to the missing one still counts.
    if (a.canonical.empty() || b.canonical.empty()) return a.key == b.key;
    return a.canonical == b.canonical;
}

// The alarm names the caller's place.
[[noreturn]] void Refuse(const std::string& output, const std::string& other, const char* kind,
                         const std::source_location& where = std::source_location::current())
{
    RaiseAlarm(
        AlarmKind::CommandLineArgsError,
        "output file " + Quoted(output) + " would overwrite " + kind + " file " + Quoted(other),
        where);
}

// tail: lines added after the reason.
[[noreturn]] void PublishError(const std::string& what, const std::string& target, int error,
                               const std::string& tail = {})
{
    std::string message = "could not publish output: " + what + "\n  file: " + VisibleText(target);
    if (error != 0) message += "\n  reason: " + Utility::ErrnoText(error);
    throw std::runtime_error{message + tail};
}

// The descriptor of the folder of name where its lock is held (FolderLocks::
// HeldFolder): found by the folder as given, else by what that name reaches
// now (a folder the locks name otherwise). AT_FDCWD where it is not locked,
// which acts by the path (NameIn).
int HeldFolderOf(const FolderLocks& locks, const std::string& name)
{
    const std::string folder = FolderOf(name);
    for (std::size_t i = 0; i < locks.HeldCount(); ++i) {
        if (locks.HeldFolder(i).given == folder) return locks.HeldFolder(i).dirfd;
    }
    struct stat status
    {};
    if (::stat(folder.c_str(), &status) != 0) return AT_FDCWD;
    for (std::size_t i = 0; i < locks.HeldCount(); ++i) {
        const FolderLocks::Folder& held = locks.HeldFolder(i);
        if (held.device == status.st_dev && held.inode == status.st_ino) return held.dirfd;
    }
    return AT_FDCWD;
}

// Under the locks of folders: a run stopped during its moves there is
// finished (StoppedRuns), and what runs that have ended left there is
// removed (RunJournal), under the locks of the further folders either
// names (taken with these). Folders locked only to settle another run's
// leftovers are let go of before the run's own moves: its record names its
// own folders alone, and others may publish there meanwhile.
void SettleFolders(std::optional<FolderLocks>& locks, std::vector<std::string>& folders,
                   const std::vector<std::string>& outputs)
{
    const std::size_t own = folders.size();
    StoppedRuns stopped{outputs, folders};
    std::vector<std::string> asked;
    for (;;) {
        std::vector<std::string> more = stopped.Finish(*locks);
        if (more.empty()) more = RunJournal::CleanEnded(*locks, asked);
        if (more.empty() && folders.size() == own) return;
        // What is found under the locks taken again is settled as well.
        folders.resize(more.empty() ? own : folders.size());
        folders.insert(folders.end(), more.begin(), more.end());
        locks.reset();
        locks.emplace(folders);
    }
}

}  // namespace

void SettleOutputFolders(const std::vector<std::string>& outputs)
{
    // Once for each folder in a run: what stands there is settled by then.
    static std::mutex settledMutex;
    static std::vector<std::pair<dev_t, ino_t>> settled;
    const std::lock_guard lock{settledMutex};
    std::vector<std::string> folders;
    for (const std::string& output : outputs) {
        if (output.empty() || output == "-" || IsSpecialFile(output)) continue;
        const std::string folder = FolderOf(output);
        struct stat status
        {};
        if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) continue;
        const std::pair<dev_t, ino_t> id{status.st_dev, status.st_ino};
        if (std::find(settled.begin(), settled.end(), id) != settled.end()) continue;
        settled.push_back(id);
        folders.push_back(folder);
    }
    if (folders.empty()) return;
    const std::vector<std::string> own = folders;
    {
        std::optional<FolderLocks> locked{std::in_place, folders};
        SettleFolders(locked, folders, outputs);
    }
    RunJournal::RemoveEmptyLeft(own);
}

Publication::Publication(std::vector<std::string> outputs, const std::vector<std::string>& inputs)
{
    // Each name resolved once: a run lists many outputs and inputs.
    std::vector<std::pair<const std::string*, Reached>> inputsReached;
    for (const std::string& input : inputs) {
        if (!input.empty() && input != "-") inputsReached.emplace_back(&input, ReachedBy(input));
    }
    std::vector<Reached> outputsReached;
    for (std::string& name : outputs) {
        if (name.empty() || name == "-") continue;
        Reached reached = ReachedBy(name);
        for (const auto& [input, inputReached] : inputsReached) {
            if (SameFile(reached, inputReached)) Refuse(name, *input, "input");
        }
        for (std::size_t i = 0; i < outputs_.size(); ++i) {
            if (SameFile(reached, outputsReached[i])) Refuse(name, outputs_[i].name, "output");
        }
        // Moved onto the lock file, it would end the lock for every run
        // publishing there, and a run holding it would remove the output.
        if (FolderLocks::IsReservedName(name)) {
            RaiseAlarm(AlarmKind::CommandLineArgsError, "output file " + Quoted(name) + " has " +
                                                            FolderLocks::ReservedNameText(name));
        }
        // A folder so named, or reached through a link to such a name,
        // stands at the name of its parent's lock file (or record): runs
        // publishing into the parent would take it for theirs.
        const std::string folder = std::filesystem::path{name}.parent_path().string();
        if (!folder.empty() && folder != "/" && FolderLocks::LeadsToLockFileName(folder)) {
            RaiseAlarm(AlarmKind::CommandLineArgsError, "output folder " + Quoted(folder) +
                                                            " has " +
                                                            FolderLocks::ReservedNameText(folder));
        }
        bool resolved = false;
        std::string key = KeyOf(name, &resolved);
        outputs_.push_back(Output{std::move(name), std::move(key), resolved, {}});
        outputsReached.push_back(std::move(reached));
    }
}

Publication::~Publication() { RemoveHeld(); }

const std::string& Publication::Output::KeyNow() const
{
    // A folder made since the run began (classify -d) has a real path only
    // from then on; one resolved once is not resolved again.
    if (!resolved) key = KeyOf(name, &resolved);
    return key;
}

void Publication::RemoveHeld() noexcept
{
    const std::lock_guard lock{mutex_};
    for (Output& output : outputs_) {
        if (output.temporary.empty()) continue;
        RemoveTemporary(output.temporary);
        output.temporary.clear();
    }
}

std::string Publication::Locate(const std::string& target) const
{
    const std::string key = KeyOf(target);
    const std::lock_guard lock{mutex_};
    for (const Output& output : outputs_) {
        if (!output.temporary.empty() && output.KeyNow() == key) return output.temporary;
    }
    return target;
}

bool Publication::Hold(const std::string& temporary, const std::string& target)
{
    const std::string key = KeyOf(target);
    const std::lock_guard lock{mutex_};
    if (published_) return false;
    for (Output& output : outputs_) {
        // Resolved now: a folder made since the run began (classify -d)
        // has a real path only from then on.
        if (output.KeyNow() != key) continue;
        // Written twice in one run: the later file wins, as a move would.
        if (!output.temporary.empty()) RemoveTemporary(output.temporary);
        output.temporary = temporary;
        return true;
    }
    return false;
}

// What a move needs to be undone, and where the earlier file at the
// output's name is kept meanwhile.
struct Publication::Undo
{
    int at = AT_FDCWD;    // the output's folder (HeldFolderOf), for NameIn
    bool stood = false;   // something stood at the name before
    std::string chosen;   // the kept name recorded for the earlier file
    std::string kept;     // the earlier file's kept name, once it has one
    bool linked = false;  // kept is a second link, made before the first move
    bool moved = false;   // the new file stands at the name

    // Moves the temporary onto the name so that the move can be undone;
    // false with errno set when it fails.
    bool Move(const std::string& temporary, const std::string& name)
    {
        if (linked) {
            // Once the new file is at the name, the second link is the only
            // copy of the earlier one, which no interrupt may remove (an
            // abort, which nothing defers, included): unlisted before the
            // move, so that it is never listed while it is that copy.
            ForgetTemporary(kept);
        } else if (stood) {
            // No second name: the earlier file itself goes to its kept name,
            // never onto anything, and the name stands empty until the new
            // file arrives. Neither name ever holds anything else.
            if (MoveBeside(name, chosen, at)) {
                kept = chosen;
            } else {
                if (errno != ENOENT) return false;
                stood = false;  // gone meanwhile
            }
        }
        errno = 0;
        return moved = ::renameat(at, NameIn(at, temporary), at, NameIn(at, name)) == 0;
    }

    // Puts back what stood at the name before the move; the errno when it
    // cannot, else 0.
    int PutBack(const std::string& name)
    {
        if (kept.empty()) {
            if (moved && ::unlinkat(at, NameIn(at, name), 0) != 0 && errno != ENOENT) return errno;
            return 0;
        }
        // A second link whose file never left the name goes with the undo.
        if (linked && !moved) return 0;
        if (::renameat(at, NameIn(at, kept), at, NameIn(at, name)) != 0) return errno;
        kept.clear();
        return 0;
    }
};

void Publication::Publish()
{
    std::vector<std::string> own;  // the folders published into
    {
        const std::lock_guard lock{mutex_};
        published_ = true;
        std::vector<std::string> folders;
        std::vector<std::string> names;
        for (const Output& output : outputs_) {
            if (output.temporary.empty()) continue;
            names.push_back(output.name);
            folders.push_back(FolderOf(output.name));  // as given, for the lock's messages
        }
        std::optional<FolderLocks> locked{std::in_place, folders};
        // A run stopped during its moves into these folders is finished
        // first, whichever tool it was: its set stands whole, earlier or
        // new, before this one's moves begin.
        std::vector<std::string> lockedFolders = folders;
        SettleFolders(locked, lockedFolders, names);
        // From the first check to the last move: a signal meanwhile takes
        // effect once every file is in place, or once a failed sequence is
        // undone and reported.
        const InterruptsDeferred deferred;
        MoveAll(*locked);
        own = folders;
    }
    RunJournal::RemoveEmptyLeft(own);
    RemoveHeld();
}

void Publication::MoveAll(FolderLocks& locks)
{
    // Every check before the first move: a destination that cannot take
    // its file must not leave the outputs before it published. Each file
    // is reached through its folder held, from the checks to the undo: a
    // folder swapped for a link meanwhile cannot lead them elsewhere.
    std::vector<Undo> undos(outputs_.size());
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        const Output& output = outputs_[i];
        if (output.temporary.empty()) continue;
        const int at = undos[i].at = HeldFolderOf(locks, output.name);
        struct stat status
        {};
        if (::fstatat(at, NameIn(at, output.temporary), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(status.st_mode)) {
            PublishError("its temporary file is gone: " + VisibleText(output.temporary),
                         output.name, errno);
        }
        if (::fstatat(at, NameIn(at, output.name), &status, 0) == 0 && S_ISDIR(status.st_mode)) {
            PublishError("a directory stands at its name", output.name, 0);
        }
    }
    // A move can still fail where no check foresees it (a file bind-mounted
    // at the name, an immutable file): each earlier output is kept under a
    // second name first, or moved to a kept name of its own where no link
    // can be made, so that a failure puts back every one. The kept names are
    // chosen first, for the record of the moves.
    std::vector<PublicationJournal::Planned> planned;
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        Output& output = outputs_[i];
        Undo& undo = undos[i];
        if (output.temporary.empty()) continue;
        output.key = KeyOf(output.name, &output.resolved);
        const RecordedId earlier = IdentityAt(undo.at, NameIn(undo.at, output.name));
        undo.stood = earlier.known;
        if (undo.stood) {
            undo.chosen = KeptNameBeside(output.name, undo.at);
            if (undo.chosen.empty())
                PublishError("no name is free beside it for its earlier file", output.name, errno);
        }
        // Named as the run names them: the record finds their folders for
        // real, not by the text.
        planned.push_back({output.name, undo.at, undo.chosen, earlier, output.temporary,
                           IdentityAt(undo.at, NameIn(undo.at, output.temporary))});
    }
    // Written before anything is kept or moved, in every folder: a run
    // stopped from here on is finished by the next run into any of them.
    PublicationJournal journal{locks, planned};
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        Undo& undo = undos[i];
        if (outputs_[i].temporary.empty() || !undo.stood) continue;
        undo.linked = LinkBeside(outputs_[i].name, undo.chosen, undo.at);
        if (undo.linked) undo.kept = undo.chosen;
    }
    // The last temporary stands until the last move: left by a run that
    // ends in the middle of its moves, it tells that the kept names are to
    // be put back. An abort, which nothing defers, must leave it too.
    for (std::size_t i = outputs_.size(); i-- > 0;) {
        if (outputs_[i].temporary.empty()) continue;
        UnlistForInterrupts(outputs_[i].temporary);
        break;
    }
    journal.MovesBegin();
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        Output& output = outputs_[i];
        if (output.temporary.empty()) continue;
        if (!undos[i].Move(output.temporary, output.name)) UndoMoves(undos, i, errno, journal);
    }
    journal.Decide(PublicationRecord::Outcome::New);
    bool left = false;
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        Output& output = outputs_[i];
        const Undo& undo = undos[i];
        if (output.temporary.empty()) continue;
        // The earlier file is replaced now: its kept name goes. One that
        // stays is told, and keeps the record for the next run.
        if (!undo.kept.empty()) {
            if (::unlinkat(undo.at, NameIn(undo.at, undo.kept), 0) != 0 && errno != ENOENT) {
                const int error = errno;
                left = true;
                Warn("could not remove " + Quoted(undo.kept) + " beside " + Quoted(output.name) +
                     ": " + ErrnoText(error));
            }
            ForgetTemporary(undo.kept);
        }
    }
    journal.Close(PublicationRecord::Outcome::New, left);
    // Each folder's journal stays until now, naming the run's other
    // folders: a run ended before this is cleaned up after from any one.
    for (Output& output : outputs_) {
        if (output.temporary.empty()) continue;
        ForgetTemporary(output.temporary);
        output.temporary.clear();
    }
}

void Publication::UndoMoves(std::vector<Undo>& undos, std::size_t failed, int error,
                            PublicationJournal& journal)
{
    // Decided before the first step back: a run stopped during the undo
    // is finished the same way.
    journal.Decide(PublicationRecord::Outcome::Earlier);
    const std::string failedName = outputs_[failed].name;
    const std::string what =
        "could not move temporary file " + VisibleText(outputs_[failed].temporary) + " onto it";
    std::string left;
    // Removes a file of this publication's; one that stays is named and is
    // no longer this run's to remove.
    const auto remove = [&left](int at, const std::string& file) {
        if (file.empty()) return;
        if (::unlinkat(at, NameIn(at, file), 0) != 0 && errno != ENOENT) {
            const int failure = errno;
            left += "\n  not removed: " + VisibleText(file) + ": " + ErrnoText(failure);
        }
        ForgetTemporary(file);
    };
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        Output& output = outputs_[i];
        Undo& undo = undos[i];
        if (output.temporary.empty()) continue;
        if (const int failure = undo.PutBack(output.name); failure != 0) {
            left += "\n  not restored: " + VisibleText(output.name) + ": " + ErrnoText(failure);
            struct stat status
            {};
            if (!undo.kept.empty() &&
                ::fstatat(undo.at, NameIn(undo.at, undo.kept), &status, AT_SYMLINK_NOFOLLOW) == 0) {
                left += " (its earlier file is kept as " + VisibleText(undo.kept) + ")";
                ForgetTemporary(undo.kept);
                undo.kept.clear();
            }
        }
        // What is left of the move: the new file where it did not go, and
        // a second link whose file stands at the name.
        if (!undo.moved) remove(undo.at, output.temporary);
        ForgetTemporary(output.temporary);  // moved: gone from its name
        remove(undo.at, undo.kept);
        output.temporary.clear();
    }
    // Every leftover is named below; the record stays while there is one.
    journal.Close(PublicationRecord::Outcome::Earlier, !left.empty());
    PublishError(what, failedName, error, left);
}

bool MoveIntoPlace(const std::string& temporary, const std::string& target,
                   Publication* publication)
{
    if (publication && publication->Hold(temporary, target)) return true;
    errno = 0;
    if (std::rename(temporary.c_str(), target.c_str()) != 0) return false;
    ForgetTemporary(temporary);
    return true;
}

}  // namespace Utility
}  // namespace Helvix
