#include <hxcopper/publication/InterruptRemoval.h>
#include <hxcopper/publication/TreeRemoval.h>
#include <hxcopper/utility/ErrnoText.h>
#include <hxcopper/utility/StringUtils.h>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>

namespace Helvix {
namespace Utility {
namespace {

// SIGQUIT is Ctrl-\, pressed when Ctrl-C seems slow; SIGPIPE comes from a
// write into a pipe whose reader has gone (a log piped into head or less).
constexpr std::array<int, 7> HandledSignals{SIGINT,  SIGTERM, SIGHUP, SIGQUIT,
                                            SIGPIPE, SIGXFSZ, SIGABRT};

// Passes over a folder before giving up on it: each pass removes whatever
// the last one found, and another is needed only when a thread made
// something meanwhile (a handler cannot stop the other threads).
constexpr int FolderPasses = 64;

// The folder with everything in it; 0 once it is gone, else the errno of
// the last step that failed, with `asideAt` (if set) telling that the folder
// is left under its name with ".gone" added. Async-signal-safe.
int RemoveFolder(const char* folder, bool* asideAt = nullptr) noexcept
{
    // Moved aside first, under a name no folder is made with, so that
    // threads still making files by the folder's path fail at once, rather
    // than racing each pass; only a file whose path was already resolved
    // can still arrive.
    std::array<char, PATH_MAX> aside{};
    static constexpr char Suffix[] = ".gone";
    const std::size_t length = std::strlen(folder);
    const char* path = folder;
    if (length + sizeof Suffix <= aside.size()) {
        std::memcpy(aside.data(), folder, length);
        std::memcpy(aside.data() + length, Suffix, sizeof Suffix);
        if (::renameat2(AT_FDCWD, folder, AT_FDCWD, aside.data(), RENAME_NOREPLACE) == 0) {
            path = aside.data();
        }
    }
    if (asideAt != nullptr) *asideAt = path != folder;
    // Down its tree through descriptors (RemoveTreeAt), from its parent's,
    // the path split in place: nothing to allocate in a handler.
    std::array<char, PATH_MAX> parent{};
    const std::size_t size = std::strlen(path);
    if (size >= parent.size()) return ENAMETOOLONG;
    std::memcpy(parent.data(), path, size + 1);
    char* slash = std::strrchr(parent.data(), '/');
    const char* name = slash == nullptr ? path : path + (slash - parent.data()) + 1;
    if (slash == parent.data()) {
        slash[1] = '\0';
    } else if (slash != nullptr) {
        *slash = '\0';
    }
    const int parentFd =
        ::open(slash == nullptr ? "." : parent.data(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) return errno;
    int error = ENOTEMPTY;
    for (int pass = 0; pass < FolderPasses && error == ENOTEMPTY; ++pass) {
        struct stat status
        {};
        error = ::fstatat(parentFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0
                    ? errno
                    : RemoveTreeAt(parentFd, name, status.st_dev, status.st_ino);
    }
    ::close(parentFd);
    return error == ENOENT ? 0 : error;
}

// Where the removal of a listed thing stands; a thing goes from Idle to
// Removing once, by whoever removes it, and then to Removed.
enum Removal : int
{
    Idle,
    Removing,
    Removed
};

// Waits a millisecond, without a lock or an allocation.
void Pause() noexcept
{
    struct timespec pause
    {
        0, 1000000
    };
    ::nanosleep(&pause, nullptr);
}

// What owners could not remove (RemoveNow), kept for the run frame to
// name: a few slots, each taken and given back with one atomic state, so
// that noting one needs no lock and no allocation.
struct LeftThing
{
    std::atomic<int> state{0};  // 0 free, 1 being written or read, 2 noted
    int error = 0;
    std::array<char, PATH_MAX> path{};
};
constinit std::array<LeftThing, 8> LeftThings{};

// Notes `path` with `suffix` added as left behind for `error`; a thing that
// finds no free slot goes unnamed. Async-signal-safe.
void NoteLeft(const char* path, const char* suffix, int error) noexcept
{
    for (LeftThing& thing : LeftThings) {
        int free = 0;
        if (!thing.state.compare_exchange_strong(free, 1)) continue;
        const std::size_t length = std::strlen(path);
        const std::size_t more = std::strlen(suffix);
        if (length + more < thing.path.size()) {
            std::memcpy(thing.path.data(), path, length);
            std::memcpy(thing.path.data() + length, suffix, more + 1);
            thing.error = error;
            thing.state.store(2);
        } else {
            thing.state.store(0);
        }
        return;
    }
}

// Set by the first handler that says why the process has not ended yet.
constinit std::atomic<bool> StoppingSaid{false};

// Says on standard error, once for the process, that it ends only once the
// scratch folder is removed: that can take seconds (many files, a slow
// network file system), during which a signal, a second Ctrl-C too, would
// seem to do nothing. Async-signal-safe: the line is made on the stack and
// written with write(2).
void SayStopping() noexcept
{
    if (StoppingSaid.exchange(true)) return;
    static constexpr char Text[] = ": stopping once the scratch folder is removed\n";
    char line[256];
    const char* name = program_invocation_short_name;
    std::size_t length = 0;
    while (name[length] != '\0' && length < sizeof line - sizeof Text) {
        line[length] = name[length];
        ++length;
    }
    std::memcpy(line + length, Text, sizeof Text - 1);
    length += sizeof Text - 1;
    // A pipe nobody reads any more would end the process by SIGPIPE, with
    // the folder left: ignored for this one write.
    struct sigaction ignore
    {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction previous
    {};
    const bool ignoring = sigaction(SIGPIPE, &ignore, &previous) == 0;
    for (std::size_t written = 0; written < length;) {
        const ssize_t done = ::write(STDERR_FILENO, line + written, length - written);
        if (done > 0) {
            written += static_cast<std::size_t>(done);
        } else if (done == 0 || errno != EINTR) {
            break;
        }
    }
    if (ignoring) {
        // The handled signals are held back in a handler, so the kernel
        // kept the write's SIGPIPE pending instead of dropping it: ignoring
        // it once more discards it, or it would end the process in place of
        // the signal being handled.
        sigaction(SIGPIPE, &ignore, nullptr);
        sigaction(SIGPIPE, &previous, nullptr);
    }
}

// Holds the handled signals back on this thread for its lifetime, so that
// the handler never runs on a thread that holds the journal's mutex, is
// half-way through making a thing, or is removing one.
class SignalsHeld
{
public:
    SignalsHeld()
    {
        sigset_t set;
        sigemptyset(&set);
        for (const int signal : HandledSignals) {
            sigaddset(&set, signal);
        }
        pthread_sigmask(SIG_BLOCK, &set, &previous_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t previous_{};
};

}  // namespace

// The listed things of the process, and the handler that removes them.
//
// The list is changed under the mutex only, and read by the handler without
// it: an entry is linked at the head once made, and unlinked before it is
// freed, which waits until no handler is walking the list (`walkers_`). A
// handler that began its walk after the unlink cannot reach the entry.
class InterruptRegistry
{
public:
    void Add(InterruptRemoval& entry, const std::function<int(char*)>& make)
    {
        const SignalsHeld held;
        const std::lock_guard lock{mutex_};
        if (!Needed()) Install();
        // From here a handler waits until the thing is made and listed, so
        // that an interrupt cannot fall between the two.
        making_.store(true);
        additions_.fetch_add(1);
        // A handler that has begun walks no more: what is made now would be
        // left, so nothing is.
        entry.error_ = ending_.load() ? EINTR : make(entry.path_.data());
        if (entry.error_ == 0) {
            entry.next_.store(head_.load());
            head_.store(&entry);
            entry.listed_ = true;
            ++count_;
        }
        making_.store(false);
        if (!Needed()) Uninstall();
    }

    void Remove(InterruptRemoval& entry)
    {
        const SignalsHeld held;
        const std::lock_guard lock{mutex_};
        std::atomic<InterruptRemoval*>* link = &head_;
        while (link->load() != nullptr && link->load() != &entry) {
            link = &link->load()->next_;
        }
        if (link->load() == &entry) {
            link->store(entry.next_.load());
            --count_;
        }
        // A handler meanwhile is about to end the process; until then the
        // entry must stay readable.
        while (walkers_.load() != 0) {}
        if (!Needed()) Uninstall();
    }

    std::vector<std::string> Folders()
    {
        const SignalsHeld held;
        const std::lock_guard lock{mutex_};
        std::vector<std::string> folders;
        for (const InterruptRemoval* entry = head_.load(); entry != nullptr;
             entry = entry->next_.load()) {
            if (entry->kind_ == InterruptRemoval::Kind::Folder) folders.emplace_back(entry->Path());
        }
        return folders;
    }

    void BeginDeferral()
    {
        const SignalsHeld held;
        const std::lock_guard lock{mutex_};
        if (!Needed()) Install();
        ++deferrals_;
        deferring_.store(true);
    }

    // The signal noted meanwhile, or 0; the handlers stay installed for it.
    // With `keep`, the signal stays noted for TakePending instead.
    int EndDeferral(bool keep)
    {
        const SignalsHeld held;
        const std::lock_guard lock{mutex_};
        int pending = 0;
        if (--deferrals_ == 0) {
            deferring_.store(false);
            pending = keep ? pending_.load() : pending_.exchange(0);
        }
        if (!Needed() && pending == 0) Uninstall();
        return keep ? 0 : pending;
    }

    // The signal a deferral kept, or 0; a deferral that lives takes it
    // itself when it ends.
    int TakePending()
    {
        const SignalsHeld held;
        const std::lock_guard lock{mutex_};
        return deferrals_ == 0 ? pending_.exchange(0) : 0;
    }

    // Whether the signal is to be noted rather than acted on. A deferral
    // that ends while the handler notes it has either taken the note (and
    // raises it) or not, in which case the handler acts itself.
    bool Defer(int signal) noexcept
    {
        if (signal == SIGABRT || !deferring_.load()) return false;
        int none = 0;
        pending_.compare_exchange_strong(none, signal);
        return deferring_.load();
    }

    static void Handle(int signal);

    bool Ending() const noexcept { return ending_.load(); }

private:
    // Whether the handlers must be in place.
    bool Needed() const { return count_ != 0 || deferrals_ != 0; }

    void Install()
    {
        for (std::size_t i = 0; i < HandledSignals.size(); ++i) {
            installed_[i] = false;
            struct sigaction current
            {};
            if (sigaction(HandledSignals[i], nullptr, &current) != 0) continue;
            // Ignored or caught by someone else: left as it is.
            if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
            struct sigaction action
            {};
            action.sa_handler = &InterruptRegistry::Handle;
            // One handler at a time on a thread, whichever signals come.
            sigemptyset(&action.sa_mask);
            for (const int other : HandledSignals) {
                sigaddset(&action.sa_mask, other);
            }
            installed_[i] = sigaction(HandledSignals[i], &action, nullptr) == 0;
        }
    }

    void Uninstall()
    {
        for (std::size_t i = 0; i < HandledSignals.size(); ++i) {
            if (!installed_[i]) continue;
            installed_[i] = false;
            struct sigaction action
            {};
            action.sa_handler = SIG_DFL;
            sigemptyset(&action.sa_mask);
            sigaction(HandledSignals[i], &action, nullptr);
        }
    }

    void RemoveAllListed() noexcept
    {
        ending_.store(true);
        while (true) {
            // A thing being made is waited for: its maker holds the signals
            // back and waits for nothing this handler holds.
            while (making_.load()) {}
            const uint64_t additions = additions_.load();
            walkers_.fetch_add(1);
            for (const InterruptRemoval* entry = head_.load(); entry != nullptr;
                 entry = entry->next_.load()) {
                entry->Remove(true);
            }
            walkers_.fetch_sub(1);
            // A thing begun during the walk is taken by another round.
            if (!making_.load() && additions_.load() == additions) return;
        }
    }

    // Guards the links of the list, `count_`, `deferrals_` and `installed_`.
    std::mutex mutex_;
    std::atomic<InterruptRemoval*> head_{nullptr};
    std::size_t count_ = 0;
    std::size_t deferrals_ = 0;
    std::array<bool, HandledSignals.size()> installed_{};
    // Read by the handler without the lock.
    std::atomic<bool> making_{false};
    std::atomic<bool> ending_{false};
    std::atomic<uint64_t> additions_{0};
    std::atomic<int> walkers_{0};
    std::atomic<bool> deferring_{false};
    std::atomic<int> pending_{0};
};

static_assert(std::atomic<InterruptRemoval*>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<uint64_t>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

namespace {

// Constant-initialised, so that it is there before anything is listed and
// for a handler that runs while the process exits.
constinit InterruptRegistry TheRegistry;

}  // namespace

void InterruptRegistry::Handle(int signal)
{
    const int savedErrno = errno;
    if (TheRegistry.Defer(signal)) {
        errno = savedErrno;
        return;
    }
    TheRegistry.RemoveAllListed();
    struct sigaction action
    {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    // Held back until the handler returns, then it ends the process.
    ::raise(signal);
    errno = savedErrno;
}

InterruptRemoval::InterruptRemoval(Kind kind, const std::string& path,
                                   const std::function<int(char*)>& make)
    : kind_{kind}
{
    List(path, make);
}

InterruptRemoval::InterruptRemoval(const std::string& path,
                                   const std::function<int(char*, FileIdentity&)>& make)
    : kind_{Kind::File}, identified_{true}
{
    // Named while a handler waits, before the file is listed.
    List(path, [&](char* name) { return make(name, identity_); });
}

void InterruptRemoval::List(const std::string& path, const std::function<int(char*)>& make)
{
    if (path.size() > MaxPath) {
        error_ = ENAMETOOLONG;
        return;
    }
    std::memcpy(path_.data(), path.c_str(), path.size() + 1);
    TheRegistry.Add(*this, make);
}

InterruptRemoval::~InterruptRemoval()
{
    if (listed_) TheRegistry.Remove(*this);
}

InterruptsDeferred::InterruptsDeferred() : unwinding_{std::uncaught_exceptions()}
{
    TheRegistry.BeginDeferral();
}

InterruptsDeferred::~InterruptsDeferred()
{
    const bool keep = std::uncaught_exceptions() > unwinding_;
    if (const int pending = TheRegistry.EndDeferral(keep); pending != 0) ::raise(pending);
}

void RaisePendingInterrupt()
{
    if (const int pending = TheRegistry.TakePending(); pending != 0) ::raise(pending);
}

bool InterruptRemoval::ProcessEnding() noexcept { return TheRegistry.Ending(); }

std::vector<std::string> InterruptRemoval::ListedFolders() { return TheRegistry.Folders(); }

void InterruptRemoval::RemoveNow() const noexcept
{
    // A handler on this thread meanwhile would wait for a removal that
    // cannot go on: it runs on another thread, or once this one is done.
    const SignalsHeld held;
    Remove(false);
}

void InterruptRemoval::Remove(bool handler) const noexcept
{
    // A handler says why the process does not end at once, when a folder
    // stands between it and the end; a file goes in a moment.
    if (handler && kept_.load()) return;
    const bool say = handler && kind_ == Kind::Folder;
    int idle = Idle;
    if (!removal_.compare_exchange_strong(idle, Removing)) {
        // Under way elsewhere: done once the remover says so. A handler
        // that returned before then would end the process half-way.
        if (say && removal_.load() != Removed) SayStopping();
        while (removal_.load() != Removed) {
            Pause();
        }
        return;
    }
    if (say) SayStopping();
    int error = 0;
    bool aside = false;
    switch (kind_) {
        case Kind::File: {
            // Checked with lstat, async-signal-safe, right before the
            // unlink: a file moved onto the name before then stays.
            struct stat now
            {};
            if (identified_ && (::lstat(path_.data(), &now) != 0 ||
                                now.st_dev != identity_.device || now.st_ino != identity_.inode)) {
                break;
            }
            if (::unlink(path_.data()) != 0 && errno != ENOENT) error = errno;
            break;
        }
        case Kind::Folder:
            error = RemoveFolder(path_.data(), &aside);
            break;
        case Kind::EmptyFolder:
            ::rmdir(path_.data());
            break;
    }
    removal_.store(Removed);
    // An owner's run goes on to report; a handler's ends the process.
    if (!handler && error != 0) NoteLeft(path_.data(), aside ? ".gone" : "", error);
}

std::string TakeLeftBehind()
{
    std::string lines;
    for (LeftThing& thing : LeftThings) {
        int noted = 2;
        if (!thing.state.compare_exchange_strong(noted, 1)) continue;
        lines +=
            "\n  not removed: " + VisibleText(thing.path.data()) + ": " + ErrnoText(thing.error);
        thing.state.store(0);
    }
    return lines;
}

}  // namespace Utility
}  // namespace Helvix
