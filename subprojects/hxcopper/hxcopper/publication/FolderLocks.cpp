#include <hxcopper/publication/FileIdentity.h>
#include <hxcopper/publication/FolderLocks.h>
#include <hxcopper/publication/InterruptRemoval.h>
#include <hxcopper/utility/ErrnoText.h>
#include <hxcopper/utility/StringUtils.h>
#include <hxcopper/utility/Warnings.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <utility>

namespace Helvix {
namespace Utility {

struct FolderLocks::Held
{
    int fd;
    std::unique_ptr<InterruptRemoval> file;
    dev_t device;  // the lock file's
    ino_t inode;
    Folder folder;
};

struct FolderLocks::Wanted
{
    const std::string* name;  // as given
    dev_t device;
    ino_t inode;
    bool said = false;    // the wait for it
    bool passed = false;  // unlocked (warned), or not reachable
};

namespace {

// Never following a link, never blocking (a FIFO at the name would wait
// for a writer), and never making a terminal put at the name the run's own.
constexpr int LockOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// A descriptor that is closed with it unless taken.
class LockDescriptor
{
public:
    explicit LockDescriptor(int fd = -1) : fd_{fd} {}
    ~LockDescriptor()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    LockDescriptor(const LockDescriptor&) = delete;
    LockDescriptor& operator=(const LockDescriptor&) = delete;

    int Get() const { return fd_; }
    int Take() { return std::exchange(fd_, -1); }
    void Reset(int fd = -1)
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// 0 when name leads to the file, else the errno of looking, or ESTALE.
// Async-signal-safe, for the calls made while interrupts wait.
int NameLeadsTo(const char* name, const struct stat& file)
{
    struct stat now
    {};
    if (::lstat(name, &now) != 0) return errno;
    return SameFile(now, file) ? 0 : ESTALE;
}

void WarnUnlocked(const std::string& folder, const std::string& why)
{
    // Once in a run: its folders are locked before its overwrite warnings
    // and again for its moves.
    WarnOnce("concurrent runs publishing into " + Quoted(folder) + " are not kept apart: " + why);
}

// Who may remove a thing found in folder, as advice the running account
// can follow: in a sticky folder (/tmp, a shared drop folder) only the
// thing's owner, the folder's owner or root may.
std::string RemovalAdvice(const std::string& folder, const struct stat& thing)
{
    const uid_t self = ::geteuid();
    struct stat parent
    {};
    if (self == 0 || ::stat(folder.c_str(), &parent) != 0) return "it may be removed";
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return "an account that may write into " + Quoted(folder) + " may remove it";
    if ((parent.st_mode & S_ISVTX) != 0 && thing.st_uid != self && parent.st_uid != self)
        return "only " + AccountName(thing.st_uid) + " or the owner of " + Quoted(folder) +
               " may remove it";
    return "it may be removed";
}

// The folder's absolute path without links, "." or "..": the one the
// kernel tells for its descriptor, or where /proc is not mounted the one
// its given name resolves to now; as given when neither can be had.
std::string RealPathOf(int dirfd, const std::string& given)
{
    const std::string self = "/proc/self/fd/" + std::to_string(dirfd);
    std::array<char, PATH_MAX> buffer{};
    const ssize_t length = ::readlink(self.c_str(), buffer.data(), buffer.size() - 1);
    if (length > 0 && buffer[0] == '/')
        return std::string(buffer.data(), static_cast<std::size_t>(length));
    std::error_code failed;
    const std::filesystem::path real = std::filesystem::canonical(given, failed);
    return failed ? given : real.string();
}

// Takes the exclusive lock on fd: at once when no other run holds it; else,
// with `wait`, after saying (once, through `said`) that the run waits. 0,
// EWOULDBLOCK when held elsewhere and not waited for, or the errno of a
// refusal.
int LockExclusive(int fd, const std::string& folder, bool wait, bool& said)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EWOULDBLOCK && errno != EINTR) return errno;
    if (!wait) return EWOULDBLOCK;
    if (!said) {
        Warn("waiting for another run publishing into " + Quoted(folder));
        said = true;
    }
    // Blocked here, a handled signal still ends the run: the handler
    // removes what the run listed and raises the signal again.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

// The file through a descriptor that leads to it alone (O_PATH), so that
// whatever is put at its name meanwhile is never opened. By name where
// /proc is not mounted; the caller then checks that it found the same file.
int Reopen(int pathFd, const std::string& path, int access)
{
    const std::string self = "/proc/self/fd/" + std::to_string(pathFd);
    const int fd = ::open(self.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT) return fd;
    return ::open(path.c_str(), access | LockOpenFlags);
}

// The pauses of a run that finds a later folder's lock held while it holds
// others: growing (up to 1, 2, 4, 8, 16 ms), each a random part of its
// bound, so that two runs that met once seldom meet again, and bounded in
// all (31 ms), as the locks held meanwhile keep other runs waiting.
class LockBackOff
{
public:
    static constexpr int Pauses = 5;
    static constexpr std::chrono::microseconds FirstBound{1000};

    void Restart() { done_ = 0; }

    // Sleeps the next pause; false, without sleeping, once all are spent.
    bool Pause()
    {
        if (done_ == Pauses) return false;
        const auto bound = FirstBound * (1 << done_++);
        std::uniform_int_distribution<std::int64_t> part{bound.count() / 2, bound.count()};
        std::this_thread::sleep_for(std::chrono::microseconds{part(Generator())});
        return true;
    }

private:
    static std::minstd_rand& Generator()
    {
        thread_local std::minstd_rand generator{static_cast<std::minstd_rand::result_type>(
            std::chrono::steady_clock::now().time_since_epoch().count() ^ ::getpid())};
        return generator;
    }

    int done_ = 0;
};

// The path without what names the same thing again at its end:
// "out/.tarsel.lock/" and "out/.tarsel.lock/." name the same folder.
std::string_view WithoutTrailingDots(std::string_view path)
{
    for (;;) {
        while (path.size() > 1 && path.back() == '/')
            path.remove_suffix(1);
        if (path.size() >= 2 && path.ends_with("/.")) {
            path.remove_suffix(2);
        } else {
            return path;
        }
    }
}

// One try at a folder's lock.
class LockTry
{
public:
    enum class Outcome
    {
        Locked,  // held: TakeFd() and TakeFile()
        Busy,    // held by another run, and not waited for
        Again,   // the file went or changed under the try: tried again
        Passed   // published into unlocked (warned), or not reachable
    };

    // heldFd: the descriptor of a lock the run holds on a file of the
    // device and inode given, else -1.
    LockTry(const std::string& folder, bool wait, bool& said,
            const std::function<int(dev_t, ino_t)>& heldFd)
        : folder_{folder}
        , path_{(std::filesystem::path{folder} / FolderLocks::LockFileName).string()}
        , wait_{wait}
        , said_{said}
        , heldFd_{heldFd}
    {}

    // The steps, each of which may end the try.
    Outcome Run()
    {
        if (const auto done = Make()) return *done;
        if (fd_.Get() < 0) {
            if (const auto done = OpenFound()) return *done;
        }
        if (!shared_) {
            if (const auto done = Lock()) return *done;
        }
        return List();
    }

    int TakeFd() { return fd_.Take(); }
    std::unique_ptr<InterruptRemoval> TakeFile() { return std::move(file_); }
    // The lock file held.
    const struct stat& Status() const { return file_status_; }

private:
    // The file made exclusively and locked without waiting, as one step
    // listed for interrupts. Goes on, with the descriptor kept, where the
    // file was made and another run locked it first, or without one where
    // a file stood there already.
    std::optional<Outcome> Make()
    {
        int made = -1;
        int lockError = 0;
        auto file = std::make_unique<InterruptRemoval>(
            path_, [&](char* name, InterruptRemoval::FileIdentity& identity) {
                made = ::open(name, O_RDWR | O_CREAT | O_EXCL | LockOpenFlags, 0666);
                if (made < 0) return errno;
                if (::fstat(made, &file_status_) != 0) return lockError = errno;
                // Readable by every account whatever the umask, so that the
                // runs of others can lock it too, and written by none: its
                // maker alone may, and never does.
                ::fchmod(made, 0644);
                if (::flock(made, LOCK_EX | LOCK_NB) != 0) return lockError = errno;
                // A run that locked it first, and removed it as it let go,
                // would leave this lock on a file of no name.
                if (NameLeadsTo(name, file_status_) != 0) return lockError = ESTALE;
                identity = {file_status_.st_dev, file_status_.st_ino};
                return 0;
            });
        fd_.Reset(made);
        const int error = file->Error();
        if (error == 0) {
            file_ = std::move(file);
            return Outcome::Locked;
        }
        if (made >= 0) {
            // Made, but not locked: another run may hold it by now, so it
            // is left, empty, as a run ended by SIGKILL leaves it.
            if (lockError == EWOULDBLOCK) return std::nullopt;
            fd_.Reset();
            if (lockError == ESTALE) return Outcome::Again;
            WarnUnlocked(folder_,
                         LockFileText() + " cannot be locked (" + ErrnoText(lockError) + ")");
            return Outcome::Passed;
        }
        fd_.Reset();
        if (error == EINTR) Ending();
        switch (error) {
            case EEXIST:
                return std::nullopt;
            // Gone, or closed to the run (a read-only file system): nothing
            // can be moved into it either, and the move names it.
            case ENOENT:
            case ENOTDIR:
            case EACCES:
            case EROFS:
                return Outcome::Passed;
            default:
                WarnUnlocked(folder_,
                             LockFileText() + " cannot be made (" + ErrnoText(error) + ")");
                return Outcome::Passed;
        }
    }

    // The file found at the name, opened only once it is known to be a
    // regular file: for writing where the run may (a network file system's
    // exclusive lock needs it), else for reading (a file of another account).
    std::optional<Outcome> OpenFound()
    {
        const LockDescriptor found{::open(path_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC)};
        if (found.Get() < 0) {
            if (errno == ENOENT) return Outcome::Again;  // its holder let go
            return CannotOpen(errno, false);
        }
        if (::fstat(found.Get(), &file_status_) != 0) return CannotOpen(errno, false);
        if (!S_ISREG(file_status_.st_mode)) {
            WarnUnlocked(folder_, Quoted(path_) + " is " + KindOfFile(file_status_.st_mode) +
                                      " of " + AccountName(file_status_.st_uid) +
                                      ", not a lock file; " + RemovalAdvice(folder_, file_status_));
            return Outcome::Passed;
        }
        // The lock file of a folder locked already: a copy made with `cp
        // -al` shares it with the original. Locked again, through a
        // descriptor of its own, it would be found held, by this run, for
        // ever; the lock held stands for both.
        if (const int mine = heldFd_(file_status_.st_dev, file_status_.st_ino); mine >= 0) {
            const int fd = ::fcntl(mine, F_DUPFD_CLOEXEC, 0);
            if (fd < 0) return CannotOpen(errno, false);
            fd_.Reset(fd);
            shared_ = true;
            return std::nullopt;
        }
        int fd = Reopen(found.Get(), path_, O_RDWR);
        if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
            fd = Reopen(found.Get(), path_, O_RDONLY);
        if (fd < 0) {
            // Gone since, or replaced by something else (opened by name):
            // looked at again.
            if (errno == ENOENT || errno == ELOOP || errno == EISDIR || errno == ENXIO)
                return Outcome::Again;
            return CannotOpen(errno, true);
        }
        fd_.Reset(fd);
        struct stat opened
        {};
        if (::fstat(fd, &opened) != 0) {
            const int error = errno;
            fd_.Reset();
            return CannotOpen(error, false);
        }
        if (!SameFile(opened, file_status_)) {
            fd_.Reset();
            return Outcome::Again;
        }
        return std::nullopt;
    }

    // Goes on once the lock is held.
    std::optional<Outcome> Lock()
    {
        const int error = LockExclusive(fd_.Get(), folder_, wait_, said_);
        if (error == 0) return std::nullopt;
        fd_.Reset();
        if (error == EWOULDBLOCK) return Outcome::Busy;
        // A network file system fails a wait on a file removed meanwhile
        // (by the run that held it): the name leads elsewhere by now.
        if ((error == ESTALE || error == EIO) && NameLeadsTo(path_.c_str(), file_status_) != 0)
            return Outcome::Again;
        WarnUnlocked(folder_, LockFileText() + " cannot be locked (" + ErrnoText(error) + ")");
        return Outcome::Passed;
    }

    // Listed while held. The run that held the lock before removed the
    // file on release, and a third may have made a new one since: the lock
    // counts only while the name leads to the file locked. Checked as the
    // file is listed, so that a signal never removes a file another run
    // holds.
    Outcome List()
    {
        auto file = std::make_unique<InterruptRemoval>(
            path_, [this](char* name, InterruptRemoval::FileIdentity& identity) {
                identity = {file_status_.st_dev, file_status_.st_ino};
                return NameLeadsTo(name, file_status_);
            });
        const int error = file->Error();
        if (error == 0) {
            file_ = std::move(file);
            return Outcome::Locked;
        }
        fd_.Reset();
        if (error == EINTR) Ending();
        if (error == ENOENT || error == ESTALE) return Outcome::Again;
        WarnUnlocked(folder_, LockFileText() + " cannot be locked (" + ErrnoText(error) + ")");
        return Outcome::Passed;
    }

    Outcome CannotOpen(int error, bool mayBeRemoved)
    {
        std::string why = LockFileText();
        if (mayBeRemoved) why += " of " + AccountName(file_status_.st_uid);
        why += " cannot be opened (" + ErrnoText(error) + ")";
        if (mayBeRemoved)
            why += "; " + RemovalAdvice(folder_, file_status_) + " when no run is publishing there";
        WarnUnlocked(folder_, why);
        return Outcome::Passed;
    }

    // A handler on another thread is ending the process: what is made now
    // would be left, and publishing on without the lock would be unsaid.
    [[noreturn]] void Ending() const
    {
        throw std::runtime_error{"stopped by a signal while locking " + Quoted(folder_)};
    }

    std::string LockFileText() const { return "its lock file " + Quoted(path_); }

    const std::string folder_;
    const std::string path_;
    const bool wait_;
    bool& said_;
    const std::function<int(dev_t, ino_t)>& heldFd_;
    bool shared_ = false;  // the file of a lock held already
    LockDescriptor fd_;
    // The file locked, or to be: its device and inode.
    struct stat file_status_
    {};
    std::unique_ptr<InterruptRemoval> file_;
};

}  // namespace

FolderLocks::FolderLocks(const std::vector<std::string>& folders)
{
    std::vector<Wanted> ordered = InLockOrder(folders);
    try {
        TakeAll(ordered);
        // A handler that began on another thread while a lock file was made
        // and listed removes it, and what the run would publish.
        if (InterruptRemoval::ProcessEnding()) {
            throw std::runtime_error{"stopped by a signal while locking the output folders"};
        }
    } catch (...) {
        ReleaseAll();
        throw;
    }
}

std::vector<FolderLocks::Wanted> FolderLocks::InLockOrder(const std::vector<std::string>& folders)
{
    std::vector<Wanted> found;
    for (const std::string& folder : folders) {
        // A folder that cannot be reached cannot be moved into either: the
        // move names it.
        struct stat status
        {};
        if (::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            found.push_back(Wanted{&folder, status.st_dev, status.st_ino});
    }
    // One order on this machine whatever names lead to the folders. Stable:
    // a folder reached by several names is named as first given.
    std::stable_sort(found.begin(), found.end(), [](const Wanted& a, const Wanted& b) {
        return std::tie(a.device, a.inode) < std::tie(b.device, b.inode);
    });
    found.erase(std::unique(found.begin(), found.end(),
                            [](const Wanted& a, const Wanted& b) {
                                return a.device == b.device && a.inode == b.inode;
                            }),
                found.end());
    return found;
}

void FolderLocks::TakeAll(std::vector<Wanted>& folders)
{
    std::size_t waitedFor = 0;
    while (const std::optional<std::size_t> busy = TryAll(folders, waitedFor)) {
        ReleaseAll();
        waitedFor = *busy;
    }
}

std::optional<std::size_t> FolderLocks::TryAll(std::vector<Wanted>& folders, std::size_t waitedFor)
{
    if (folders.empty()) return std::nullopt;
    Take(folders[waitedFor], true);  // waited for, so never refused
    LockBackOff backOff;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (i == waitedFor) continue;
        // Held by a run publishing there, it is free again within that
        // run's moves: tried again a few times, a little later each time,
        // before the locks held are let go of. A run into several folders
        // that let go at the first refusal would seldom find all of them
        // free at once while others publish into each.
        bool taken = Take(folders[i], false);
        for (backOff.Restart(); !taken && backOff.Pause();)
            taken = Take(folders[i], false);
        if (!taken) return i;
    }
    return std::nullopt;
}

bool FolderLocks::Take(Wanted& folder, bool wait)
{
    if (folder.passed) return true;
    const std::function<int(dev_t, ino_t)> heldFd = [this](dev_t device, ino_t inode) {
        for (const Held& held : held_) {
            if (held.device == device && held.inode == inode) return held.fd;
        }
        return -1;
    };
    for (;;) {
        LockTry attempt{*folder.name, wait, folder.said, heldFd};
        switch (attempt.Run()) {
            case LockTry::Outcome::Locked: {
                Held held{attempt.TakeFd(), attempt.TakeFile(), attempt.Status().st_dev,
                          attempt.Status().st_ino, Folder{*folder.name, -1, 0, 0, {}}};
                if (!OpenHeldFolder(held.folder, attempt.Status())) {
                    // The name given leads to another folder than the one
                    // whose lock file was locked (moved meanwhile): looked
                    // at again.
                    held.file->RemoveNow();
                    ::close(held.fd);
                    break;
                }
                held_.push_back(std::move(held));
                return true;
            }
            case LockTry::Outcome::Busy:
                return false;
            case LockTry::Outcome::Passed:
                folder.passed = true;
                return true;
            case LockTry::Outcome::Again:
                break;
        }
    }
}

FolderLocks::~FolderLocks() { ReleaseAll(); }

void FolderLocks::ReleaseAll() noexcept
{
    // Removed while still held, and only while the name leads to the file
    // locked: a run waiting on it then finds it gone.
    // Through the folder's descriptor where it is open: the name given may
    // lead elsewhere by now.
    for (auto held = held_.rbegin(); held != held_.rend(); ++held) {
        struct stat now
        {};
        if (held->folder.dirfd >= 0 &&
            ::fstatat(held->folder.dirfd, LockFileName, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            now.st_dev == held->device && now.st_ino == held->inode)
            ::unlinkat(held->folder.dirfd, LockFileName, 0);
        held->file->RemoveNow();
        ::close(held->fd);  // releases the lock, once no folder shares it
        if (held->folder.dirfd >= 0) ::close(held->folder.dirfd);
    }
    held_.clear();
}

std::size_t FolderLocks::HeldCount() const { return held_.size(); }

int FolderLocks::HeldFd(std::size_t i) const { return held_.at(i).fd; }

std::string FolderLocks::HeldFile(std::size_t i) const { return held_.at(i).file->Path(); }

const FolderLocks::Folder& FolderLocks::HeldFolder(std::size_t i) const
{
    return held_.at(i).folder;
}

bool FolderLocks::OpenHeldFolder(Folder& folder, const struct stat& lockFile)
{
    const int fd = ::open(folder.given.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    folder.dirfd = fd;
    struct stat status
    {};
    struct stat found
    {};
    if (::fstat(fd, &status) != 0 ||
        ::fstatat(fd, LockFileName, &found, AT_SYMLINK_NOFOLLOW) != 0 ||
        !SameFile(found, lockFile)) {
        ::close(fd);
        folder.dirfd = -1;
        return false;
    }
    folder.device = status.st_dev;
    folder.inode = status.st_ino;
    folder.realPath = RealPathOf(fd, folder.given);
    return true;
}

namespace {

// The last name of path, trailing "/" and "/." aside.
std::string_view LastNameOf(std::string_view path)
{
    path = WithoutTrailingDots(path);
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool FolderLocks::IsReservedName(std::string_view path)
{
    const std::string_view name = LastNameOf(path);
    return EqualsIgnoringCase(name, LockFileName) ||
           StartsWithIgnoringCase(name, RecordFilePrefix) ||
           StartsWithIgnoringCase(name, JournalPrefix);
}

std::string FolderLocks::ReservedNameText(std::string_view path)
{
    // A link that leads to a lock file's name is told as that.
    const std::string_view name = LastNameOf(path);
    if (StartsWithIgnoringCase(name, RecordFilePrefix) ||
        StartsWithIgnoringCase(name, JournalPrefix))
        return "a name kept for the records of runs publishing into its folder";
    return "the name of the lock file of runs publishing into its folder";
}

bool FolderLocks::LeadsToLockFileName(std::string_view path)
{
    // As the kernel follows links: at most 40 of them, each relative to the
    // folder it stands in.
    std::filesystem::path current{WithoutTrailingDots(path)};
    for (int links = 0; links <= 40; ++links) {
        if (IsReservedName(current.native())) return true;
        std::error_code notALink;
        std::filesystem::path target = std::filesystem::read_symlink(current, notALink);
        if (notALink) return false;
        if (target.is_relative()) target = current.parent_path() / target;
        current = std::move(target);
    }
    return false;
}

}  // namespace Utility
}  // namespace Helvix
