#include "ChildProcess.h"
#include "ScratchDir.h"

#include <hxcopper/logging/Logger.h>
#include <hxcopper/publication/FolderLocks.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

using Helvix::Testing::RaiseAndAwait;
using Helvix::Testing::ScratchDir;
using Helvix::Testing::StatusOfChild;
using Helvix::Utility::FolderLocks;
using namespace Helvix::Logging;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> Lines(const std::string& text)
{
    std::istringstream in{text};
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string LockFileOf(const std::string& folder)
{
    return (fs::path{folder} / FolderLocks::LockFileName).string();
}

// The access mode (O_RDONLY, O_RDWR) of this process's descriptor for path,
// or -1 when it has none.
int AccessModeOf(const std::string& path)
{
    std::error_code ignored;
    const fs::path wanted = fs::absolute(path, ignored);
    for (const auto& entry : fs::directory_iterator{"/proc/self/fd", ignored}) {
        if (fs::read_symlink(entry.path(), ignored) != wanted) continue;
        std::ifstream info{"/proc/self/fdinfo/" + entry.path().filename().string()};
        for (std::string key; info >> key;) {
            if (key != "flags:") continue;
            int flags = 0;
            info >> std::oct >> flags;
            return flags & O_ACCMODE;
        }
    }
    return -1;
}

// The warnings body logs, line by line.
std::vector<std::string> Warnings(const std::function<void()>& body)
{
    std::ostringstream log;
    {
        Logger logger{log, LogConfig{LogLevel::WARN, "", " ", LEVEL}};
        Logger::Current(&logger);
        body();
    }
    return Lines(log.str());
}

bool CanBeNobody() { return ::geteuid() == 0 && ::getpwnam("nobody") != nullptr; }

// The status of a child made nobody that cannot write into the folder it
// is to use (a temporary folder below one closed to others).
constexpr int Unreachable = 77;

// Runs check as nobody in a child process, which ends with what check
// returns; `reach` is the folder it works in.
pid_t StartAsNobody(const fs::path& reach, const std::function<int()>& check)
{
    const struct passwd* nobody = ::getpwnam("nobody");
    const pid_t child = ::fork();
    if (child != 0) return child;
    if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(2);
    if (::access(reach.c_str(), W_OK | X_OK) != 0) ::_exit(Unreachable);
    ::_exit(check());
}

// The exit status of a child, or 128 + the signal that ended it.
int Finished(pid_t child)
{
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A folder of mode 0733, a drop folder: every account may write into it,
// only its owner (root) read it. Below one that others may enter.
fs::path DropFolder(const ScratchDir& dir)
{
    const fs::path shared = dir.Path() / "shared";
    fs::create_directory(shared);
    ::chmod(dir.Path().c_str(), 0755);
    ::chmod(shared.c_str(), 0733);
    return shared;
}

}  // namespace

// A folder whose lock file another run holds is waited for, and the wait
// said once, however many outputs go there. A lock file its holder left in
// place (a run ended by SIGKILL) is taken over, and removed when done.
TEST(FolderLocks, AHeldFolderIsWaitedForAfterSayingSoOnce)
{
    const ScratchDir dir;
    const std::string folder = dir.Path().string();
    const int held = ::open(LockFileOf(folder).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const auto lines = Warnings([&] {
        std::atomic<bool> locked{false};
        std::thread waiter{[&] {
            const FolderLocks locks{{folder, folder + "/.", folder}};
            locked.store(true);
        }};
        std::this_thread::sleep_for(std::chrono::milliseconds{200});
        EXPECT_FALSE(locked.load());
        ::close(held);
        waiter.join();
        EXPECT_TRUE(locked.load());
    });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], testing::StartsWith("WARN"));
    EXPECT_THAT(lines[0],
                testing::EndsWith("waiting for another run publishing into '" + folder + "'"));
    EXPECT_TRUE(fs::is_empty(folder));
}

// Every run locks the same file, opened for writing where it may (as a
// network file system's locks need), whatever its rights on the folder: in
// a drop folder (0733) root, which may read it, and an account that may not
// wait for each other, whichever comes first.
TEST(FolderLocks, RootAndAnAccountThatCannotReadTheFolderShareOneLock)
{
    if (!CanBeNobody()) GTEST_SKIP() << "needs root and a user nobody";
    for (const bool rootFirst : {false, true}) {
        SCOPED_TRACE(rootFirst ? "root first" : "nobody first");
        const ScratchDir dir;
        const fs::path shared = DropFolder(dir);
        const std::string lockFile = LockFileOf(shared.string());
        int ready[2];
        int release[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(release), 0);
        if (!rootFirst) {
            const pid_t child = StartAsNobody(shared, [&] {
                char go = 0;
                {
                    const FolderLocks locks{{shared.string()}};
                    // A file of its own, which it may write.
                    if (AccessModeOf(lockFile) != O_RDWR) return 3;
                    if (::write(ready[1], "x", 1) != 1) return 4;
                    if (::read(release[0], &go, 1) != 1) return 5;
                }
                return 0;
            });
            ::close(ready[1]);
            ready[1] = -1;
            char go = 0;
            if (::read(ready[0], &go, 1) != 1) {
                const int status = Finished(child);
                if (status == Unreachable) GTEST_SKIP() << "nobody cannot reach " << shared;
                FAIL() << "nobody did not lock: " << status;
            }
            std::atomic<bool> locked{false};
            std::vector<std::string> lines;
            std::thread root{[&] {
                lines = Warnings([&] {
                    const FolderLocks locks{{shared.string()}};
                    locked.store(true);
                    EXPECT_EQ(AccessModeOf(lockFile), O_RDWR);
                });
            }};
            std::this_thread::sleep_for(std::chrono::milliseconds{200});
            EXPECT_FALSE(locked.load());
            EXPECT_EQ(::write(release[1], "x", 1), 1);
            root.join();
            EXPECT_EQ(Finished(child), 0);
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_THAT(lines[0], testing::EndsWith("waiting for another run publishing into '" +
                                                    shared.string() + "'"));
        } else {
            // Made before the lock is taken, so that it inherits no
            // descriptor that holds it.
            const pid_t child = StartAsNobody(shared, [&] {
                char go = 0;
                if (::read(ready[0], &go, 1) != 1) return 5;
                const auto lines = Warnings([&] { const FolderLocks waited{{shared.string()}}; });
                return lines.size() == 1 &&
                               lines[0].find("waiting for another run publishing into '" +
                                             shared.string() + "'") != std::string::npos
                           ? 0
                           : 4;
            });
            {
                const FolderLocks locks{{shared.string()}};
                EXPECT_EQ(::write(ready[1], "x", 1), 1);
                std::this_thread::sleep_for(std::chrono::milliseconds{300});
                int status = 0;
                EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0) << "nobody did not wait";
            }
            const int status = Finished(child);
            if (status == Unreachable) GTEST_SKIP() << "nobody cannot reach " << shared;
            EXPECT_EQ(status, 0);
        }
        for (const int fd : {ready[0], ready[1], release[0], release[1]}) {
            if (fd >= 0) ::close(fd);
        }
        ::chmod(shared.c_str(), 0755);
        EXPECT_TRUE(fs::is_empty(shared));
    }
}

// Something other than a regular file at the lock file's name (a FIFO, say,
// which anyone may make in a drop folder) is never opened so that the run
// hangs, nor followed: the run warns naming it and goes on unlocked, and
// leaves it where it is.
TEST(FolderLocks, SomethingElseAtTheLockFilesNameIsNamedAndLeft)
{
    struct Case
    {
        const char* what;
        std::function<bool(const std::string&)> make;
    };
    const std::vector<Case> cases{
        {"a FIFO", [](const std::string& path) { return ::mkfifo(path.c_str(), 0644) == 0; }},
        {"a symbolic link",
         [](const std::string& path) {
             const std::string target = path + ".target";
             std::ofstream{target} << "theirs\n";
             return ::symlink(target.c_str(), path.c_str()) == 0;
         }},
        {"a symbolic link",
         [](const std::string& path) { return ::symlink("nowhere", path.c_str()) == 0; }},
        {"a folder", [](const std::string& path) { return ::mkdir(path.c_str(), 0755) == 0; }},
        {"a socket",
         [](const std::string& path) {
             struct sockaddr_un address
             {};
             address.sun_family = AF_UNIX;
             if (path.size() >= sizeof address.sun_path) return false;
             std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             const bool bound = ::bind(fd, reinterpret_cast<const struct sockaddr*>(&address),
                                       sizeof address) == 0;
             ::close(fd);
             return bound;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScratchDir dir;
        const std::string folder = dir.Path().string();
        const std::string lockFile = LockFileOf(folder);
        if (!c.make(lockFile)) GTEST_SKIP() << "cannot make " << c.what;
        struct stat before
        {};
        ASSERT_EQ(::lstat(lockFile.c_str(), &before), 0);
        const auto lines = Warnings([&] { const FolderLocks locks{{folder}}; });
        ASSERT_EQ(lines.size(), 1u);
        const std::string account = ::getpwuid(::geteuid())->pw_name;
        EXPECT_THAT(lines[0],
                    testing::EndsWith("concurrent runs publishing into '" + folder +
                                      "' are not kept apart: '" + lockFile + "' is " + c.what +
                                      " of " + account + ", not a lock file; it may be removed"));
        struct stat after
        {};
        ASSERT_EQ(::lstat(lockFile.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
    }
}

// A lock file left by a run of another account ended by SIGKILL is taken
// over, opened for reading only, where the run may read it, and removed
// when done; one it cannot open disables the lock there, and is named
// with whose it is and who may remove it (in a sticky folder, not nobody).
TEST(FolderLocks, ALockFileOfAnotherAccountIsTakenOverOrNamed)
{
    if (!CanBeNobody()) GTEST_SKIP() << "needs root and a user nobody";
    for (const auto& [mode, folderMode] :
         {std::pair{0644, 0733}, std::pair{0600, 0733}, std::pair{0600, 01733}}) {
        SCOPED_TRACE(std::to_string(mode) + " in " + std::to_string(folderMode));
        const ScratchDir dir;
        const fs::path shared = DropFolder(dir);
        ::chmod(shared.c_str(), static_cast<mode_t>(folderMode));
        const std::string advice = folderMode == 0733 ? "it may be removed"
                                                      : "only root or the owner of '" +
                                                            shared.string() + "' may remove it";
        const std::string lockFile = LockFileOf(shared.string());
        const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::fchmod(fd, mode), 0);
        ::close(fd);
        const std::string unopened = "concurrent runs publishing into '" + shared.string() +
                                     "' are not kept apart: its lock file '" + lockFile +
                                     "' of root cannot be opened (Permission denied); " + advice +
                                     " when no run is publishing there";
        const int status = Finished(StartAsNobody(shared, [&] {
            int accessMode = -1;
            const auto lines = Warnings([&] {
                const FolderLocks locks{{shared.string()}};
                accessMode = AccessModeOf(lockFile);
            });
            if (mode == 0644) return lines.empty() && accessMode == O_RDONLY ? 0 : 3;
            return lines.size() == 1 && lines[0].size() >= unopened.size() &&
                           lines[0].compare(lines[0].size() - unopened.size(), unopened.size(),
                                            unopened) == 0
                       ? 0
                       : 4;
        }));
        if (status == Unreachable) GTEST_SKIP() << "nobody cannot reach " << shared;
        EXPECT_EQ(status, 0) << "unopened: " << unopened;
        EXPECT_EQ(fs::exists(lockFile), mode == 0600);
    }
}

// What is moved onto the lock file's name while the lock is held (an output
// of that name, a file of the user's) is not the lock file: neither its
// holder nor an interrupt removes it. Without it, both remove the lock file.
TEST(FolderLocks, OnlyTheFileLockedIsRemoved)
{
    for (const bool replaced : {false, true}) {
        for (const bool interrupted : {false, true}) {
            SCOPED_TRACE(std::string{replaced ? "replaced" : "kept"} +
                         (interrupted ? ", interrupted" : ", released"));
            const ScratchDir dir;
            const std::string folder = dir.Path().string();
            const std::string lockFile = LockFileOf(folder);
            const std::string theirs = dir.Write("theirs", "theirs\n");
            const auto hold = [&] {
                const FolderLocks locks{{folder}};
                if (!fs::exists(lockFile)) return 3;
                if (replaced && ::rename(theirs.c_str(), lockFile.c_str()) != 0) return 4;
                if (!interrupted) return 0;
                return RaiseAndAwait(SIGTERM);
            };
            if (interrupted) {
                EXPECT_EQ(StatusOfChild(hold), 128 + SIGTERM);
            } else {
                EXPECT_EQ(hold(), 0);
            }
            if (replaced) {
                EXPECT_EQ(Helvix::Testing::ReadFile(lockFile), "theirs\n");
            } else {
                EXPECT_FALSE(fs::exists(lockFile));
            }
        }
    }
}

// A folder the user may write into but not read is locked through its
// lock file as any other, which the run holding the lock removes before
// letting go: a second run waits, and nothing is left once both are done. Mode bits bind
// a user other than root only, so the runs are made as nobody.
TEST(FolderLocks, AFolderThatCannotBeReadIsLockedThroughAFileLeftNowhere)
{
    const struct passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and a user nobody";
    const ScratchDir dir;
    const fs::path shared = dir.Path() / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 0333), 0);
    const fs::path lockFile = shared / FolderLocks::LockFileName;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(2);
        // A temporary folder below one that is closed to others.
        if (::access(shared.c_str(), W_OK | X_OK) != 0) ::_exit(Unreachable);
        if (::open(shared.c_str(), O_RDONLY | O_DIRECTORY) >= 0) ::_exit(3);
        std::ostringstream log;
        std::atomic<bool> secondLocked{false};
        {
            Logger logger{log, LogConfig{LogLevel::WARN, "", " ", LEVEL}};
            Logger::Current(&logger);
            std::thread second;
            {
                const FolderLocks first{{shared.string()}};
                if (::access(lockFile.c_str(), F_OK) != 0) ::_exit(4);
                second = std::thread{[&] {
                    const FolderLocks locks{{shared.string()}};
                    secondLocked.store(true);
                    if (::access(lockFile.c_str(), F_OK) != 0) ::_exit(5);
                }};
                std::this_thread::sleep_for(std::chrono::milliseconds{200});
                if (secondLocked.load()) ::_exit(6);
            }
            second.join();
        }
        if (!secondLocked.load()) ::_exit(7);
        if (::access(lockFile.c_str(), F_OK) == 0 || errno != ENOENT) ::_exit(8);
        // Waited for, as in any folder; never "not kept apart".
        const auto lines = Lines(log.str());
        if (lines.size() != 1 || lines[0].find("waiting for another run publishing into '" +
                                               shared.string() + "'") == std::string::npos) {
            ::_exit(9);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    ASSERT_EQ(::chmod(shared.c_str(), 0755), 0);
    if (WEXITSTATUS(status) == Unreachable) GTEST_SKIP() << "nobody cannot reach " << shared;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(fs::is_empty(shared));
}

// Two runs taking the locks of two folders in opposite orders (as on two
// machines sharing them, whose device numbers differ) never wait for each
// other for ever: a run that finds its second lock held lets go of the
// first before it waits, and starts again once it has the one it waited
// for.
TEST(FolderLocks, ARunThatFindsALaterLockHeldLetsGoBeforeItWaits)
{
    const ScratchDir dir;
    std::string first = (dir.Path() / "a").string();
    std::string second = (dir.Path() / "b").string();
    fs::create_directory(first);
    fs::create_directory(second);
    // The order this process takes them in: the other run takes second's
    // lock first.
    struct stat a
    {};
    struct stat b
    {};
    ASSERT_EQ(::stat(first.c_str(), &a), 0);
    ASSERT_EQ(::stat(second.c_str(), &b), 0);
    if (std::tie(b.st_dev, b.st_ino) < std::tie(a.st_dev, a.st_ino)) std::swap(first, second);
    const int otherSecond = ::open(LockFileOf(second).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    const int otherFirst = ::open(LockFileOf(first).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(otherSecond, 0);
    ASSERT_GE(otherFirst, 0);
    ASSERT_EQ(::flock(otherSecond, LOCK_EX), 0);
    const auto lines = Warnings([&] {
        std::atomic<bool> locked{false};
        std::thread run{[&] {
            const FolderLocks locks{{first, second}};
            locked.store(true);
            EXPECT_TRUE(fs::exists(LockFileOf(first)));
            EXPECT_TRUE(fs::exists(LockFileOf(second)));
        }};
        // Taken, and let go of (its holder removes the file first).
        bool letGo = false;
        for (int i = 0; i < 3000 && !letGo; ++i) {
            letGo = !fs::exists(LockFileOf(first));
            if (!letGo) std::this_thread::sleep_for(std::chrono::milliseconds{10});
        }
        EXPECT_TRUE(letGo) << "the first lock was kept while waiting for the second";
        // The other run takes its second lock, and is done.
        EXPECT_EQ(::flock(otherFirst, LOCK_EX | LOCK_NB), 0);
        // Time for it to come to the second lock and wait there: let go of
        // before, it would be taken without a wait.
        std::this_thread::sleep_for(std::chrono::milliseconds{200});
        EXPECT_FALSE(locked.load());
        ::close(otherFirst);
        ::close(otherSecond);
        run.join();
        EXPECT_TRUE(locked.load());
    });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0],
                testing::EndsWith("waiting for another run publishing into '" + second + "'"));
    EXPECT_TRUE(fs::is_empty(first));
    EXPECT_TRUE(fs::is_empty(second));
}

// The lock file's name is known in any letter case (file systems that
// ignore case take ".TARSEL.LOCK" for it), as the last name of a path to a
// file or a folder.
TEST(FolderLocks, TheLockFilesNameIsKnownInAnyLetterCase)
{
    for (const char* path : {".tarsel.lock", "out/.tarsel.lock", "out/.TARSEL.LOCK",
                             "/a/b/.Tarsel.Lock/", "out/.tarsel.lock/.", "out/.tarsel.lock//./"}) {
        EXPECT_TRUE(FolderLocks::IsReservedName(path)) << path;
    }
    for (const char* path : {"", ".", "/", "out", "out/.tarsel.lock.txt", "out/tarsel.lock",
                             "out/.tarsel.lock/x", "out/x.tarsel.lock", ".tarsel.lock/.."}) {
        EXPECT_FALSE(FolderLocks::IsReservedName(path)) << path;
    }
}

// The names kept beside the lock file for the records and registries of
// runs are refused as the lock file's is, in any letter case; each is told
// for what it is.
TEST(FolderLocks, TheNamesKeptForRunsAreKnownInAnyLetterCase)
{
    const std::string lock = "the name of the lock file of runs publishing into its folder";
    const std::string kept = "a name kept for the records of runs publishing into its folder";
    const std::vector<std::pair<std::string, const std::string*>> reserved{
        {"out/.tarsel.lock", &lock},     {"out/.TARSEL.LOCK/", &lock},
        {"out/.tarsel.record.0", &kept}, {"out/.Tarsel.Record.1000", &kept},
        {".tarsel.record.", &kept},      {"out/.tarsel-run.a1B2c3", &kept},
        {"out/.TARSEL-RUN.x/.", &kept},  {"/a/.tarsel.record.x/", &kept}};
    for (const auto& [path, text] : reserved) {
        EXPECT_TRUE(FolderLocks::IsReservedName(path)) << path;
        EXPECT_EQ(FolderLocks::ReservedNameText(path), *text) << path;
    }
    for (const char* path :
         {"out/.tarsel.records", "out/tarsel.record.0", "out/.tarsel-runs",
          "out/.tarsel.record.0/x", "out/.tarsel-XXXXXX", "out/x.tarsel-run.1"}) {
        EXPECT_FALSE(FolderLocks::IsReservedName(path)) << path;
    }
    // A link leading to the lock file is told as the lock file.
    EXPECT_EQ(FolderLocks::ReservedNameText("out/run.log"), lock);
}

// The lock file is made readable by all and writable by its maker alone,
// whatever the umask; it is never written into, and it goes when the lock
// is let go, whatever has been put into it meanwhile.
TEST(FolderLocks, TheLockFileIsTheMakersAloneToWriteAndGoesOnRelease)
{
    const ScratchDir dir;
    for (const mode_t umask : {0000, 0002, 0022, 0077}) {
        const std::string folder = (dir.Path() / ("u" + std::to_string(umask))).string();
        fs::create_directory(folder);
        const mode_t before = ::umask(umask);
        {
            const FolderLocks locks{{folder}};
            ::umask(before);
            struct stat status
            {};
            ASSERT_EQ(::stat(LockFileOf(folder).c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, 0644u) << "umask " << umask;
            EXPECT_EQ(status.st_size, 0);
            std::ofstream{LockFileOf(folder)} << "something written by hand\n";
        }
        EXPECT_TRUE(fs::is_empty(folder)) << "umask " << umask;
    }
}

// Each folder held hands out its name as given, a descriptor of the folder
// whose lock file is locked, its device and inode, and its real path: the
// one through links and "..".
TEST(FolderLocks, AHeldFolderIsTheFolderOfItsLockFile)
{
    const ScratchDir dir;
    fs::create_directories(dir.Path() / "real" / "t");
    fs::create_directory(dir.Path() / "other");
    fs::create_symlink("real/t", dir.Path() / "sym");
    const std::string viaLink = (dir.Path() / "sym" / ".." / "t").string();
    const std::string other = (dir.Path() / "other").string();
    const FolderLocks locks{{viaLink, other}};
    ASSERT_EQ(locks.HeldCount(), 2u);
    std::vector<std::string> given;
    for (std::size_t i = 0; i < locks.HeldCount(); ++i) {
        const FolderLocks::Folder& folder = locks.HeldFolder(i);
        given.push_back(folder.given);
        struct stat byFd
        {};
        ASSERT_EQ(::fstat(folder.dirfd, &byFd), 0);
        EXPECT_EQ(byFd.st_dev, folder.device);
        EXPECT_EQ(byFd.st_ino, folder.inode);
        struct stat lockFile
        {};
        ASSERT_EQ(
            ::fstatat(folder.dirfd, FolderLocks::LockFileName, &lockFile, AT_SYMLINK_NOFOLLOW), 0);
        struct stat held
        {};
        ASSERT_EQ(::fstat(locks.HeldFd(i), &held), 0);
        EXPECT_EQ(lockFile.st_ino, held.st_ino);
        const std::string expected = folder.given == viaLink
                                         ? fs::canonical(dir.Path() / "real" / "t").string()
                                         : fs::canonical(other).string();
        EXPECT_EQ(folder.realPath, expected);
    }
    EXPECT_THAT(given, testing::UnorderedElementsAre(viaLink, other));
}

// A copy made with `cp -al` while a lock file stood shares that file with
// the original: a run into both takes its lock once and never waits on
// itself, whichever folder comes first; both names go on release.
TEST(FolderLocks, FoldersSharingOneLockFileAreLockedOnce)
{
    const ScratchDir dir;
    const std::string original = (dir.Path() / "original").string();
    const std::string copy = (dir.Path() / "copy").string();
    fs::create_directory(original);
    fs::create_directory(copy);
    std::ofstream{LockFileOf(original)}.flush();
    fs::create_hard_link(LockFileOf(original), LockFileOf(copy));
    for (const auto& folders :
         {std::vector<std::string>{original, copy}, std::vector<std::string>{copy, original}}) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            {
                const FolderLocks locks{folders};
                if (locks.HeldCount() != 2) ::_exit(2);
            }
            ::_exit(fs::is_empty(original) && fs::is_empty(copy) ? 0 : 3);
        }
        int status = 0;
        for (int i = 0; i < 500 && ::waitpid(child, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds{10});
        if (::waitpid(child, &status, WNOHANG) == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            FAIL() << "a run into a folder and its copy waited on itself";
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        std::ofstream{LockFileOf(original)}.flush();
        fs::remove(LockFileOf(copy));
        fs::create_hard_link(LockFileOf(original), LockFileOf(copy));
    }
}

// A log file or output folder is judged by what it leads to: a link whose
// way leads through the lock file's name, dangling or not, relative to its
// own folder, counts; a loop of links ends.
TEST(FolderLocks, ALinkToTheLockFilesNameIsKnown)
{
    const ScratchDir dir;
    const fs::path out = dir.Path() / "out";
    fs::create_directories(out / "sub");
    fs::create_directory(dir.Path() / "elsewhere");
    fs::create_directory(dir.Path() / "elsewhere" / ".Tarsel.Lock");
    fs::create_symlink(".tarsel.lock", out / "dangling.log");
    fs::create_symlink("dangling.log", out / "chain.log");
    fs::create_symlink("../../elsewhere/.Tarsel.Lock", out / "sub" / "folder");
    fs::create_symlink("elsewhere", dir.Path() / "other");
    fs::create_symlink("run.log", out / "plain.log");
    fs::create_symlink("loop.b", out / "loop.a");
    fs::create_symlink("loop.a", out / "loop.b");
    for (const fs::path& path :
         {out / "dangling.log", out / "chain.log", out / "sub" / "folder", out / ".tarsel.lock"}) {
        EXPECT_TRUE(FolderLocks::LeadsToLockFileName(path.string())) << path;
    }
    EXPECT_TRUE(FolderLocks::LeadsToLockFileName((out / "sub" / "folder").string() + "/./"));
    for (const fs::path& path :
         {out / "plain.log", out / "loop.a", out / "sub", dir.Path() / "other", out / "none"}) {
        EXPECT_FALSE(FolderLocks::LeadsToLockFileName(path.string())) << path;
    }
}
