#include <hxcopper/utility/Alarm.h>
#include <hxcopper/utility/ErrnoText.h>
#include <hxcopper/utility/FileTargets.h>
#include <hxcopper/utility/FolderLocks.h>
#include <hxcopper/utility/InterruptRemoval.h>
#include <hxcopper/utility/Publication.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <tuple>

namespace Helvix {
namespace Utility {
namespace {

std::string KeyOf(const std::string& name)
{
    std::error_code ignored;
    return std::filesystem::absolute(name, ignored).lexically_normal().string();
}

// Whether two names reach one file, also through "..", "." or links.
bool SameFile(const std::string& a, const std::string& b)
{
    struct stat statusA
    {};
    struct stat statusB
    {};
    if (::stat(a.c_str(), &statusA) == 0 && ::stat(b.c_str(), &statusB) == 0) {
        return statusA.st_dev == statusB.st_dev && statusA.st_ino == statusB.st_ino;
    }
    // At most one exists: a link that leads to the missing one still counts.
    std::error_code errorA;
    std::error_code errorB;
    const auto pathA = std::filesystem::weakly_canonical(KeyOf(a), errorA);
    const auto pathB = std::filesystem::weakly_canonical(KeyOf(b), errorB);
    if (errorA || errorB) return KeyOf(a) == KeyOf(b);
    return pathA == pathB;
}

// The alarm names the caller's place.
[[noreturn]] void Refuse(const std::string& output, const std::string& other, const char* kind,
                         const std::source_location& where = std::source_location::current())
{
    RaiseAlarm(AlarmKind::CommandLineArgsError,
               "output file '" + output + "' would overwrite " + kind + " file '" + other + "'",
               where);
}

// tail: lines added after the reason.
[[noreturn]] void PublishError(const std::string& what, const std::string& target, int error,
                               const std::string& tail = {})
{
    std::string message = "could not publish output: " + what + "\n  file: " + target;
    if (error != 0) message += "\n  reason: " + Utility::ErrnoText(error);
    throw std::runtime_error{message + tail};
}

}  // namespace

Publication::Publication(std::vector<std::string> outputs, const std::vector<std::string>& inputs)
{
    for (std::string& name : outputs) {
        if (name.empty() || name == "-") continue;
        for (const std::string& input : inputs) {
            if (!input.empty() && input != "-" && SameFile(name, input))
                Refuse(name, input, "input");
        }
        for (const Output& earlier : outputs_) {
            if (SameFile(name, earlier.name)) Refuse(name, earlier.name, "output");
        }
        // Moved onto the lock file, it would end the lock for every run
        // publishing there, and a run holding it would remove the output.
        if (std::filesystem::path{name}.filename() == FolderLocks::LockFileName) {
            RaiseAlarm(AlarmKind::CommandLineArgsError,
                       "output file '" + name +
                           "' has the name of the lock file of runs publishing into its folder");
        }
        std::string key = KeyOf(name);
        outputs_.push_back(Output{std::move(name), std::move(key), {}});
    }
}

Publication::~Publication() { RemoveHeld(); }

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
        if (output.key == key && !output.temporary.empty()) return output.temporary;
    }
    return target;
}

bool Publication::Hold(const std::string& temporary, const std::string& target)
{
    const std::string key = KeyOf(target);
    const std::lock_guard lock{mutex_};
    if (published_) return false;
    for (Output& output : outputs_) {
        if (output.key != key) continue;
        // Written twice in one run: the later file wins, as a move would.
        if (!output.temporary.empty()) RemoveTemporary(output.temporary);
        output.temporary = temporary;
        return true;
    }
    return false;
}

// What a move needs to be undone: the earlier file at the output's name
// under a second name, or under the temporary's name once exchanged with
// the new one.
struct Publication::Undo
{
    bool stood = false;      // something stood at the name before
    std::string kept;        // a link to it, when one could be made
    bool exchanged = false;  // it now lies under the temporary's name
    bool moved = false;
    bool restorable = true;

    // Moves the temporary onto the name so that the move can be undone;
    // false with errno set when it fails.
    bool Move(const std::string& temporary, const std::string& name)
    {
        if (stood && kept.empty()) {
            // No second name for the earlier file: swapped with the new one,
            // it stays whole under the temporary's name.
            if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, name.c_str(), RENAME_EXCHANGE) ==
                0) {
                exchanged = true;
                return true;
            }
            const int error = errno;
            if (error != ENOENT && error != EINVAL && error != ENOSYS && error != EOPNOTSUPP)
                return false;
            // Gone meanwhile, or a file system without exchange: moved as
            // before, and what stood there cannot come back.
            stood = error != ENOENT;
            restorable = error == ENOENT;
        }
        errno = 0;
        return std::rename(temporary.c_str(), name.c_str()) == 0;
    }

    // Puts back what stood at the name before the move; false when it
    // cannot.
    bool PutBack(const std::string& temporary, const std::string& name)
    {
        if (exchanged) {
            return ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, name.c_str(),
                               RENAME_EXCHANGE) == 0;
        }
        if (!kept.empty()) {
            if (std::rename(kept.c_str(), name.c_str()) != 0) return false;
            ForgetTemporary(kept);
            kept.clear();
            return true;
        }
        if (!stood) return ::unlink(name.c_str()) == 0 || errno == ENOENT;
        return restorable;
    }
};

void Publication::Publish()
{
    {
        const std::lock_guard lock{mutex_};
        published_ = true;
        std::vector<std::string> folders;
        for (const Output& output : outputs_) {
            if (output.temporary.empty()) continue;
            // As the user gave it, for the lock's messages.
            const std::string folder = std::filesystem::path{output.name}.parent_path().string();
            folders.push_back(folder.empty() ? "." : folder);
        }
        const FolderLocks locked{folders};
        // From the first check to the last move: a signal meanwhile takes
        // effect once every file is in place, or once a failed sequence is
        // undone and reported.
        const InterruptsDeferred deferred;
        // Every check before the first move: a destination that cannot take
        // its file must not leave the outputs before it published.
        for (const Output& output : outputs_) {
            if (output.temporary.empty()) continue;
            struct stat status
            {};
            if (::lstat(output.temporary.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
                PublishError("its temporary file is gone: " + output.temporary, output.name, errno);
            }
            if (::stat(output.name.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
                PublishError("a directory stands at its name", output.name, 0);
            }
        }
        MoveAll();
    }
    RemoveHeld();
}

void Publication::MoveAll()
{
    // A move can still fail where no check foresees it (a file bind-mounted
    // at the name, an immutable file): each earlier output is kept under a
    // second name first, so that a failure puts back every one.
    std::vector<Undo> undos(outputs_.size());
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        if (outputs_[i].temporary.empty()) continue;
        struct stat status
        {};
        undos[i].stood = ::lstat(outputs_[i].name.c_str(), &status) == 0;
        if (undos[i].stood) undos[i].kept = LinkBeside(outputs_[i].name);
    }
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        Output& output = outputs_[i];
        if (output.temporary.empty()) continue;
        if (!undos[i].Move(output.temporary, output.name)) {
            UndoMoves(undos, i, errno);
        }
        undos[i].moved = true;
    }
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        Output& output = outputs_[i];
        if (output.temporary.empty()) continue;
        if (!undos[i].kept.empty()) RemoveTemporary(undos[i].kept);
        // Exchanged, the temporary's name holds the earlier file.
        if (undos[i].exchanged) {
            RemoveTemporary(output.temporary);
        } else {
            ForgetTemporary(output.temporary);
        }
        output.temporary.clear();
    }
}

void Publication::UndoMoves(std::vector<Undo>& undos, std::size_t failed, int error)
{
    std::string notRestored;
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        Output& output = outputs_[i];
        Undo& undo = undos[i];
        if (undo.moved && !undo.PutBack(output.temporary, output.name)) {
            notRestored += "\n  not restored: " + output.name;
            // Left for whoever reads the error, no longer this run's to
            // remove.
            std::string& earlier = undo.exchanged ? output.temporary : undo.kept;
            if (!earlier.empty() && (undo.exchanged || undo.stood)) {
                notRestored += " (its earlier file is kept as " + earlier + ")";
                ForgetTemporary(earlier);
                earlier.clear();
            }
        }
        if (!undo.kept.empty()) RemoveTemporary(undo.kept);
    }
    const Output& output = outputs_[failed];
    PublishError("could not move temporary file " + output.temporary + " onto it", output.name,
                 error, notRestored);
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
