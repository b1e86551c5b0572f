#include "ScratchDir.h"

#include <hxcopper/logging/Logger.h>
#include <hxcopper/utility/FolderLocks.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using Helvix::Testing::ScratchDir;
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

}  // namespace

// A folder locked by another run is waited for, and the wait said once,
// however many outputs go there.
TEST(FolderLocks, AHeldFolderIsWaitedForAfterSayingSoOnce)
{
    const ScratchDir dir;
    const std::string folder = dir.Path().string();
    const int held = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    std::ostringstream log;
    {
        Logger logger{log, LogConfig{LogLevel::WARN, "", " ", LEVEL}};
        Logger::Current(&logger);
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
    }
    const auto lines = Lines(log.str());
    ASSERT_EQ(lines.size(), 1u) << log.str();
    EXPECT_THAT(lines[0], testing::StartsWith("WARN"));
    EXPECT_THAT(lines[0],
                testing::EndsWith("waiting for another run publishing into '" + folder + "'"));
}

// A folder the user may write into but not read is locked through a file
// in it, which the run holding the lock removes before letting go: a
// second run waits, and nothing is left once both are done. Mode bits bind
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
    constexpr int Unreachable = 77;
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
        // Waited for, as for a folder locked itself; never "not kept apart".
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
