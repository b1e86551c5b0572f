#include <hxcopper/publication/FileTargets.h>
#include <hxcopper/publication/InterruptRemoval.h>
#include <hxcopper/publication/RunJournal.h>
#include <hxcopper/utility/RandomName.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace Helvix {
namespace Utility {
namespace {

// The temporaries made here and not yet moved or removed, each listed for
// interrupts; guarded by listedMutex.
// A temporary is listed in its folder's journal too (RunJournal), from
// before it is made until it is forgotten: a run that ends unhandled leaves
// it to the next run into the folder to remove.
struct Listed
{
    std::unique_ptr<RunJournal::Entry> entry;  // goes last
    std::unique_ptr<InterruptRemoval> removal;
};
std::mutex listedMutex;
std::unordered_map<std::string, Listed> listedTemporaries;

}  // namespace

bool IsSpecialFile(const std::string& path)
{
    // /dev/stdout and /dev/fd/N lead to whatever the descriptor holds, a
    // plain file included; a temporary file made beside them would be moved
    // onto the link itself.
    if (HeldDescriptor(path) >= 0) return true;
    // Anything else by what it is, not where it lies: /dev/shm holds plain
    // files on a tmpfs, which a failed run must not leave half-written.
    struct stat status
    {};
    if (::stat(path.c_str(), &status) != 0) return false;
    return !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

int HeldDescriptor(const std::string& path)
{
    std::error_code ignored;
    const std::string absolute =
        std::filesystem::absolute(path, ignored).lexically_normal().string();
    int fd = -1;
    if (absolute == "/dev/stdout") {
        fd = STDOUT_FILENO;
    } else if (absolute == "/dev/stderr") {
        fd = STDERR_FILENO;
    } else {
        std::string_view number;
        for (const std::string_view folder : {"/dev/fd/", "/proc/self/fd/"}) {
            if (absolute.starts_with(folder))
                number = std::string_view{absolute}.substr(folder.size());
        }
        if (number.empty() || number.size() > 9 ||
            number.find_first_not_of("0123456789") != std::string_view::npos) {
            return -1;
        }
        fd = 0;
        for (const char digit : number)
            fd = fd * 10 + (digit - '0');
    }
    return ::fcntl(fd, F_GETFD) != -1 ? fd : -1;
}

int OpenInPlace(const std::string& path)
{
    if (const int held = HeldDescriptor(path); held >= 0) {
        return ::fcntl(held, F_DUPFD_CLOEXEC, 0);
    }
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

namespace {

// Makes name with make and lists it for interrupts from the moment it
// exists; 0, or the errno make returned.
// `registered`: listed in the folder's journal as well (a temporary;
// a kept name is named by the record of the moves instead).
int MakeListed(const std::string& name, const std::function<int(const char*)>& make,
               bool registered)
{
    std::unique_ptr<RunJournal::Entry> entry;
    if (registered) entry = std::make_unique<RunJournal::Entry>(name, RunJournal::Kind::File);
    auto listed = std::make_unique<InterruptRemoval>(InterruptRemoval::Kind::File, name,
                                                     [&make](char* path) { return make(path); });
    if (const int error = listed->Error(); error != 0) return error;
    if (entry) entry->Made();
    const std::lock_guard lock{listedMutex};
    listedTemporaries[name] = Listed{std::move(entry), std::move(listed)};
    return 0;
}

}  // namespace

std::string CreateTemporaryBeside(const std::string& target, int& fd)
{
    // Read and write bits as for any new file, so that the published file
    // gets the permissions the umask gives, not those of a private file.
    constexpr mode_t mode = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
    const auto make = [&fd](const char* path) {
        fd = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        return fd >= 0 ? 0 : errno;
    };
    for (int attempt = 0; attempt < 100; ++attempt) {
        fd = -1;
        std::string name = target + ".tmp." + RandomLetters(6);
        const int error = MakeListed(name, make, true);
        if (error == 0) return name;
        // A descriptor of a name that could not be listed (the process is
        // ending) is closed; the handler removes the name.
        if (fd >= 0) ::close(std::exchange(fd, -1));
        errno = error;
        if (error != EEXIST) return {};
    }
    return {};
}

const char* NameIn(int at, const std::string& path)
{
    return at == AT_FDCWD ? path.c_str() : path.c_str() + (path.rfind('/') + 1);
}

std::string KeptNameBeside(const std::string& target, int at)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = target + std::string{kEarlierInfix} + RandomLetters(6);
        struct stat status
        {};
        if (::fstatat(at, NameIn(at, name), &status, AT_SYMLINK_NOFOLLOW) == 0) continue;
        if (errno != ENOENT) return {};
        return name;
    }
    errno = EEXIST;
    return {};
}

bool LinkBeside(const std::string& target, const std::string& kept, int at)
{
    // A link to the entry itself: a symbolic link standing at the name is
    // kept as the link it is.
    const int error = MakeListed(
        kept,
        [&](const char*) {
            return ::linkat(at, NameIn(at, target), at, NameIn(at, kept), 0) == 0 ? 0 : errno;
        },
        false);
    errno = error;
    return error == 0;
}

bool MoveBeside(const std::string& target, const std::string& kept, int at)
{
    const char* from = NameIn(at, target);
    const char* to = NameIn(at, kept);
    if (::renameat2(at, from, at, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag (FUSE, SMB): the name is looked at
    // first, which the caller's folder lock, where it holds one, makes safe.
    struct stat status
    {};
    if (::fstatat(at, to, &status, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    if (errno != ENOENT) return false;
    return ::renameat(at, from, at, to) == 0;
}

void ForgetTemporary(const std::string& temporary)
{
    Listed listed;
    const std::lock_guard lock{listedMutex};
    const auto found = listedTemporaries.find(temporary);
    if (found == listedTemporaries.end()) return;
    listed = std::move(found->second);
    listedTemporaries.erase(found);
}

void UnlistForInterrupts(const std::string& temporary)
{
    std::unique_ptr<InterruptRemoval> removal;
    const std::lock_guard lock{listedMutex};
    const auto found = listedTemporaries.find(temporary);
    if (found != listedTemporaries.end()) removal = std::move(found->second.removal);
}

void RemoveTemporary(const std::string& temporary) noexcept
{
    const int error = errno;
    ::unlink(temporary.c_str());
    try {
        ForgetTemporary(temporary);
    } catch (...) {
        // A lock that cannot be taken leaves the name listed: an interrupt
        // then unlinks a name that is gone already.
    }
    errno = error;
}

}  // namespace Utility
}  // namespace Helvix
