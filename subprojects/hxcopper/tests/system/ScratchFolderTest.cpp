#include "ScratchDir.h"

#include <hxcopper/system/ScratchFolder.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using Helvix::System::ScratchFolder;
using Helvix::Testing::ScratchDir;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> Entries(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator{folder}) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string ErrorOf(ScratchFolder& folder)
{
    try {
        folder.NewFile();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "no error";
}

}  // namespace

// A hidden folder of mode 0700 in the chosen directory; its files come
// numbered from 0, each created exclusively: a name that is taken is an
// error, leaves what bears it alone, and its number is not used again.
TEST(ScratchFolder, FilesAreNumberedAndCreatedExclusively)
{
    const ScratchDir dir;
    ScratchFolder folder{dir.Path()};
    EXPECT_EQ(folder.Path().parent_path(), dir.Path());
    const std::string name = folder.Path().filename().string();
    EXPECT_EQ(name.size(), std::string{".tarsel-XXXXXX"}.size()) << name;
    EXPECT_EQ(name.rfind(".tarsel-", 0), 0U) << name;
    struct stat info
    {};
    ASSERT_EQ(::stat(folder.Path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700U);

    EXPECT_EQ(folder.NewFile(), folder.Path() / "0");
    std::ofstream{folder.Path() / "1"} << "not the folder's";
    EXPECT_EQ(ErrorOf(folder), "could not create a temporary file:\n  file: " +
                                   (folder.Path() / "1").string() + "\n  reason: File exists");
    EXPECT_EQ(folder.NewFile(), folder.Path() / "2");
    EXPECT_EQ(folder.FileCount(), 3U);
    ASSERT_EQ(::stat((folder.Path() / "2").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U);
    EXPECT_EQ(info.st_size, 0);
    std::ifstream in{folder.Path() / "1"};
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "not the folder's");
}

// Files made from many threads at once get distinct numbers, none lost.
TEST(ScratchFolder, ThreadsGetDistinctFiles)
{
    const ScratchDir dir;
    ScratchFolder folder{dir.Path()};
    std::vector<std::vector<fs::path>> made(8);
    {
        std::vector<std::jthread> threads;
        for (auto& mine : made) {
            threads.emplace_back([&folder, &mine] {
                for (int i = 0; i < 50; ++i)
                    mine.push_back(folder.NewFile());
            });
        }
    }
    std::set<std::string> names;
    for (const auto& mine : made)
        for (const auto& file : mine)
            names.insert(file.filename().string());
    std::set<std::string> expected;
    for (int i = 0; i < 400; ++i)
        expected.insert(std::to_string(i));
    EXPECT_EQ(names, expected);
}

// Whatever way the owner goes (its end, an exception), the folder goes with
// everything in it: its files, their ".tmp" companions, and whatever else
// was made in it (a table on its way to its final name, a writer's
// temporary of a number never made).
TEST(ScratchFolder, RemovedWithEverythingInItOnEveryExit)
{
    for (const bool others : {false, true}) {
        for (const bool throws : {false, true}) {
            SCOPED_TRACE(std::to_string(others) + " " + std::to_string(throws));
            const ScratchDir dir;
            fs::path path;
            try {
                ScratchFolder folder{dir.Path()};
                path = folder.Path();
                const fs::path first = folder.NewFile();
                std::ofstream{first} << "rows\n";
                std::ofstream{first.string() + ".tmp"} << "half";
                folder.NewFile();
                std::ofstream{folder.NewFile().string() + ".tmp"} << "half";
                std::ofstream{first.string() + ".tmp.Qx7Zp2"} << "half";
                fs::remove(folder.Path() / "1");  // a file may go before the folder
                if (others) {
                    std::ofstream{folder.Path() / "ex_classification.txt.tmp.Ab12Cd"} << "table";
                    std::ofstream{folder.Path() / "9.tmp.Qx7Zp2"} << "half";
                    fs::create_directory(folder.Path() / "empty");
                }
                EXPECT_EQ(Entries(path).size(), others ? 8U : 5U);
                if (throws) throw std::runtime_error{"abandoned"};
            } catch (const std::runtime_error&) {}
            EXPECT_FALSE(fs::exists(path));
            EXPECT_TRUE(fs::is_empty(dir.Path()));
        }
    }
}

TEST(ScratchFolder, AFolderThatCannotBeMadeIsNamed)
{
    const ScratchDir dir;
    const fs::path missing = dir.Path() / "missing";
    try {
        const ScratchFolder folder{missing};
        FAIL() << "made a folder in a missing directory";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string{error.what()}, "could not create a temporary folder:\n  folder: " +
                                                 (missing / ".tarsel-XXXXXX").string() +
                                                 "\n  reason: No such file or directory");
    }
}

// The handler is there while a folder lives, and the signals' default
// action is back once none does.
TEST(ScratchFolder, HandlerLivesWithTheFolders)
{
    const auto handler = [](int signal) {
        struct sigaction action
        {};
        sigaction(signal, nullptr, &action);
        return action.sa_handler;
    };
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGABRT}) {
        ASSERT_EQ(handler(signal), SIG_DFL) << signal;
    }
    const ScratchDir dir;
    {
        const ScratchFolder one{dir.Path()};
        {
            const ScratchFolder two{dir.Path()};
            EXPECT_NE(handler(SIGTERM), SIG_DFL);
        }
        EXPECT_NE(handler(SIGTERM), SIG_DFL);
    }
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGABRT}) {
        EXPECT_EQ(handler(signal), SIG_DFL) << signal;
    }
}

// A child process with two live folders is stopped by a signal: raised by
// itself, sent by another process while it waits, from abort() as in a
// library that gives up, or from a write into a pipe whose reader has gone
// (a log piped into head). Both folders are gone with their files, and the
// child died by that very signal.
TEST(ScratchFolder, SignalsRemoveEveryLiveFolderAndEndTheProcess)
{
    enum class How
    {
        RAISED,
        SENT,
        ABORTED,
        PIPED
    };
    const struct
    {
        int signal;
        How how;
    } cases[] = {
        {SIGTERM, How::RAISED},  {SIGINT, How::RAISED},  {SIGHUP, How::RAISED},
        {SIGTERM, How::SENT},    {SIGINT, How::SENT},    {SIGHUP, How::SENT},
        {SIGXFSZ, How::RAISED},  {SIGXFSZ, How::SENT},   {SIGABRT, How::RAISED},
        {SIGABRT, How::ABORTED}, {SIGQUIT, How::RAISED}, {SIGQUIT, How::SENT},
        {SIGPIPE, How::SENT},    {SIGPIPE, How::PIPED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string{strsignal(c.signal)} + " " +
                     std::to_string(static_cast<int>(c.how)));
        const ScratchDir dir;
        fs::create_directories(dir.Path() / "a");
        fs::create_directories(dir.Path() / "b");
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            {
                ScratchFolder first{dir.Path() / "a"};
                ScratchFolder second{dir.Path() / "b"};
                for (int i = 0; i < 3; ++i) {
                    std::ofstream{first.NewFile()} << "rows\n";
                    std::ofstream{second.NewFile().string() + ".tmp"} << "half";
                }
                std::ofstream{second.Path() / "ex_junctions.txt.tmp.Ab12Cd"} << "table";
                if (c.how == How::SENT) {
                    const char byte = 'r';
                    if (::write(ready[1], &byte, 1) != 1) ::_exit(3);
                    while (true)
                        ::pause();
                }
                if (c.how == How::ABORTED) std::abort();
                if (c.how == How::PIPED) {
                    int ends[2];
                    if (::pipe(ends) != 0) ::_exit(3);
                    ::close(ends[0]);
                    // Its SIGPIPE ends the process before the write returns.
                    const char byte = 'l';
                    if (::write(ends[1], &byte, 1) != 1) ::_exit(4);
                    ::_exit(2);
                }
                ::raise(c.signal);
            }
            ::_exit(2);  // the signal did not end the process
        }
        ::close(ready[1]);
        if (c.how == How::SENT) {
            char byte = 0;
            ASSERT_EQ(::read(ready[0], &byte, 1), 1);
            ::kill(child, c.signal);
        }
        ::close(ready[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), c.signal);
        EXPECT_TRUE(fs::is_empty(dir.Path() / "a")) << Entries(dir.Path() / "a").front();
        EXPECT_TRUE(fs::is_empty(dir.Path() / "b")) << Entries(dir.Path() / "b").front();
    }
}

// Threads go on making files while the handler removes the folder: it is
// gone all the same once the process has ended by the signal, with nothing
// made after the handler's first look left behind.
TEST(ScratchFolder, FilesMadeDuringTheHandlerAreRemovedToo)
{
    for (int round = 0; round < 20; ++round) {
        const ScratchDir dir;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ScratchFolder folder{dir.Path()};
            std::atomic<int> made{0};
            std::vector<std::jthread> threads;
            for (int i = 0; i < 4; ++i) {
                threads.emplace_back([&folder, &made] {
                    try {
                        while (true) {
                            std::ofstream{folder.NewFile()} << "rows\n";
                            made.fetch_add(1);
                        }
                    } catch (const std::runtime_error&) {
                        // The folder is gone: nothing more can be made.
                        while (true)
                            ::pause();
                    }
                });
            }
            while (made.load() < 200) {}
            ::raise(SIGTERM);
            ::_exit(2);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), SIGTERM);
        ASSERT_TRUE(fs::is_empty(dir.Path()))
            << "round " << round << ": left " << Entries(dir.Path()).front();
    }
}

// A run started with the signal ignored (nohup and SIGHUP) keeps ignoring
// it: the folder then lives on until its owner goes.
TEST(ScratchFolder, AnIgnoredSignalStaysIgnored)
{
    const ScratchDir dir;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGHUP, SIG_IGN);
        {
            ScratchFolder folder{dir.Path()};
            folder.NewFile();
            ::raise(SIGHUP);
            if (!fs::exists(folder.Path() / "0")) ::_exit(4);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(fs::is_empty(dir.Path()));
}
