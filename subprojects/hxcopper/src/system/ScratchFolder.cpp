#include <hxcopper/system/ScratchFolder.h>
#include <hxcopper/utility/FileError.h>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace Helvix {
namespace System {
namespace Detail {

// One live folder as the handler sees it. The path is written before the
// entry is linked into the list and never changes after; `files` only grows.
struct LiveScratchFolder
{
    std::atomic<LiveScratchFolder*> next{nullptr};
    std::atomic<std::size_t> files{0};
    std::size_t length = 0;
    std::array<char, PATH_MAX> path{};

    // Numbers whose file could not be made: what bears such a name is not
    // the folder's, and the owner leaves it. (The handler cannot look this
    // up; in a folder of mode 0700 only the user could have put it there.)
    std::mutex failedMutex;
    std::vector<std::size_t> failed;  // guarded by failedMutex
};

}  // namespace Detail

namespace {

using Detail::LiveScratchFolder;

constexpr std::array<int, 4> HandledSignals{SIGINT, SIGTERM, SIGHUP, SIGABRT};

// Room after the folder's path for "/", a number and ".tmp".
constexpr std::size_t FileNameRoom = 1 + 20 + 4 + 1;

// Writes "<folder>/<number>" (and ".tmp" when asked) into `out`, which holds
// PATH_MAX bytes; the number in decimal by hand, since no formatting
// function may be called from a signal handler.
void NumberedPath(const LiveScratchFolder& folder, std::size_t number, bool temporary, char* out)
{
    std::memcpy(out, folder.path.data(), folder.length);
    std::size_t at = folder.length;
    out[at++] = '/';
    std::array<char, 20> digits{};
    std::size_t used = 0;
    do {
        digits[used++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number > 0);
    while (used > 0) {
        out[at++] = digits[--used];
    }
    if (temporary) {
        for (const char c : {'.', 't', 'm', 'p'}) {
            out[at++] = c;
        }
    }
    out[at] = '\0';
}

// True for "<number>.tmp.<suffix>", the unique temporary name a file
// writer finishes a numbered file through, with a number the folder made
// and does not skip. Async-signal-safe.
bool IsNumberedTemporary(const char* name, std::size_t files, const std::size_t* skip,
                         std::size_t skipCount) noexcept
{
    std::size_t number = 0;
    const char* at = name;
    if (*at < '0' || *at > '9') return false;
    for (; *at >= '0' && *at <= '9'; ++at) {
        if (number > (SIZE_MAX - 9) / 10) return false;
        number = number * 10 + static_cast<std::size_t>(*at - '0');
    }
    if (std::strncmp(at, ".tmp.", 5) != 0 || number >= files) return false;
    return !std::binary_search(skip, skip + skipCount, number);
}

// Async-signal-safe: unlink, rmdir and a directory read by getdents64 into a
// buffer on the stack. The numbers in `skip` (sorted) are left.
void RemoveFolder(const LiveScratchFolder& folder, const std::size_t* skip = nullptr,
                  std::size_t skipCount = 0) noexcept
{
    std::array<char, PATH_MAX> path{};
    const std::size_t files = folder.files.load();
    for (std::size_t number = 0, skipped = 0; number < files; ++number) {
        if (skipped < skipCount && skip[skipped] == number) {
            ++skipped;
            continue;
        }
        NumberedPath(folder, number, false, path.data());
        ::unlink(path.data());
        NumberedPath(folder, number, true, path.data());
        ::unlink(path.data());
    }
    // A writer's temporary name carries a random suffix nobody can foresee,
    // so those are found by reading the folder. Removing entries while
    // reading may hide others from the same read, hence a few passes.
    const int directory = ::open(folder.path.data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        for (int pass = 0; pass < 4; ++pass) {
            bool removed = false;
            alignas(struct dirent64) char entries[4096];
            for (;;) {
                const ssize_t got = ::getdents64(directory, entries, sizeof entries);
                if (got <= 0) break;
                for (ssize_t at = 0; at < got;) {
                    const auto* entry = reinterpret_cast<const struct dirent64*>(entries + at);
                    at += entry->d_reclen;
                    if (IsNumberedTemporary(entry->d_name, files, skip, skipCount) &&
                        ::unlinkat(directory, entry->d_name, 0) == 0) {
                        removed = true;
                    }
                }
            }
            if (!removed || ::lseek(directory, 0, SEEK_SET) != 0) break;
        }
        ::close(directory);
    }
    ::rmdir(folder.path.data());
}

// Holds the handled signals back on this thread for its lifetime, so that
// the handler never runs on a thread that holds the registry's mutex or is
// half-way through making a folder.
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

// The live folders of the process, and the handler that removes them.
//
// The list is changed under the mutex only, and read by the handler without
// it: an entry is linked at the head once complete, and unlinked before it
// is freed, which waits until no handler is walking the list (`walkers`).
// A handler that began its walk after the unlink cannot reach the entry.
class Registry
{
public:
    // Makes the folder from `pattern` (mkdtemp) into `live` and links it.
    // Returns errno on failure, 0 on success.
    int Add(LiveScratchFolder& live)
    {
        const SignalsHeld held;
        const std::lock_guard lock{mutex_};
        if (count_ == 0) Install();
        // From here a handler waits until the folder is made and listed, so
        // that an interrupt cannot fall between the two.
        making_.store(true);
        additions_.fetch_add(1);
        errno = 0;
        const bool made = ::mkdtemp(live.path.data()) != nullptr;
        const int error = errno;
        if (made) {
            live.next.store(head_.load());
            head_.store(&live);
            ++count_;
        }
        making_.store(false);
        if (count_ == 0) Uninstall();
        return made ? 0 : error;
    }

    void Remove(LiveScratchFolder& live)
    {
        const SignalsHeld held;
        const std::lock_guard lock{mutex_};
        std::atomic<LiveScratchFolder*>* link = &head_;
        while (link->load() != nullptr && link->load() != &live) {
            link = &link->load()->next;
        }
        if (link->load() == &live) {
            link->store(live.next.load());
            --count_;
        }
        // A handler meanwhile is about to end the process; until then the
        // entry must stay readable.
        while (walkers_.load() != 0) {}
        if (count_ == 0) Uninstall();
    }

    static void Handle(int signal);

private:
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
            action.sa_handler = &Registry::Handle;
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

    void RemoveAllLive() noexcept
    {
        while (true) {
            // A folder being made is waited for: its maker holds the signals
            // back and waits for nothing this handler holds.
            while (making_.load()) {}
            const uint64_t additions = additions_.load();
            walkers_.fetch_add(1);
            for (const LiveScratchFolder* live = head_.load(); live != nullptr;
                 live = live->next.load()) {
                RemoveFolder(*live);
            }
            walkers_.fetch_sub(1);
            // A folder begun during the walk is taken by another round.
            if (!making_.load() && additions_.load() == additions) return;
        }
    }

    // Guards the links of the list, `count_` and `installed_`.
    std::mutex mutex_;
    std::atomic<LiveScratchFolder*> head_{nullptr};
    std::size_t count_ = 0;
    std::array<bool, HandledSignals.size()> installed_{};
    // Read by the handler without the lock.
    std::atomic<bool> making_{false};
    std::atomic<uint64_t> additions_{0};
    std::atomic<int> walkers_{0};
};

static_assert(std::atomic<LiveScratchFolder*>::is_always_lock_free);
static_assert(std::atomic<std::size_t>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<uint64_t>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

// Constant-initialised, so that it is there before any folder and for a
// handler that runs while the process exits.
constinit Registry TheRegistry;

void Registry::Handle(int signal)
{
    const int savedErrno = errno;
    TheRegistry.RemoveAllLive();
    struct sigaction action
    {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    // Held back until the handler returns, then it ends the process.
    ::raise(signal);
    errno = savedErrno;
}

}  // namespace

ScratchFolder::ScratchFolder(const std::filesystem::path& parent)
    : live_{std::make_unique<LiveScratchFolder>()}
{
    const std::string pattern = (parent / ".tarsel-XXXXXX").string();
    if (pattern.size() + FileNameRoom > live_->path.size()) {
        Utility::ThrowFileError("", "create a temporary folder", pattern, ENAMETOOLONG, "folder");
    }
    std::memcpy(live_->path.data(), pattern.c_str(), pattern.size() + 1);
    live_->length = pattern.size();
    if (const int error = TheRegistry.Add(*live_); error != 0) {
        Utility::ThrowFileError("", "create a temporary folder", pattern, error, "folder");
    }
    path_ = live_->path.data();
}

ScratchFolder::~ScratchFolder()
{
    // Removed while still listed: an interrupt meanwhile removes it as well.
    {
        const std::lock_guard lock{live_->failedMutex};
        std::sort(live_->failed.begin(), live_->failed.end());
        RemoveFolder(*live_, live_->failed.data(), live_->failed.size());
    }
    TheRegistry.Remove(*live_);
}

std::filesystem::path ScratchFolder::NewFile()
{
    // Counted before it exists, so that an interrupt during the open cannot
    // leave a file the handler does not know of.
    const std::size_t number = live_->files.fetch_add(1);
    std::filesystem::path file = path_ / std::to_string(number);
    errno = 0;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        {
            const std::lock_guard lock{live_->failedMutex};
            live_->failed.push_back(number);
        }
        Utility::ThrowFileError("", "create a temporary file", file.string(), error);
    }
    errno = 0;
    if (::close(fd) != 0) {
        Utility::ThrowFileError("", "create a temporary file", file.string(), errno);
    }
    return file;
}

std::size_t ScratchFolder::FileCount() const { return live_->files.load(); }

}  // namespace System
}  // namespace Helvix
