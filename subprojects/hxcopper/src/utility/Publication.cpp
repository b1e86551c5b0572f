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

[[noreturn]] void PublishError(const std::string& what, const std::string& target, int error)
{
    std::string message = "could not publish output: " + what + "\n  file: " + target;
    if (error != 0) message += "\n  reason: " + Utility::ErrnoText(error);
    throw std::runtime_error{message};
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

void Publication::Publish()
{
    {
        const std::lock_guard lock{mutex_};
        published_ = true;
        std::vector<std::string> folders;
        for (const Output& output : outputs_) {
            if (!output.temporary.empty())
                folders.push_back(std::filesystem::path{output.key}.parent_path().string());
        }
        const FolderLocks locked{folders};
        // From the first check to the last move: a signal meanwhile takes
        // effect once every file is in place.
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
        for (Output& output : outputs_) {
            if (output.temporary.empty()) continue;
            errno = 0;
            if (std::rename(output.temporary.c_str(), output.name.c_str()) != 0) {
                PublishError("could not move temporary file " + output.temporary + " onto it",
                             output.name, errno);
            }
            ForgetTemporary(output.temporary);
            output.temporary.clear();
        }
    }
    RemoveHeld();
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
