#include "ErrorText.h"
#include "FileSizeLimit.h"
#include "FileText.h"
#include "ScratchDir.h"

#include <hxcopper/publication/FileTargets.h>
#include <hxcopper/publication/InterruptRemoval.h>
#include <hxcopper/publication/OutputFile.h>
#include <hxcopper/publication/Publication.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Helvix::Utility;
using namespace Helvix::Testing;
namespace fs = std::filesystem;

TEST(FileTargets, SpecialFilesAreThoseAMoveWouldDestroy)
{
    const ScratchDir dir;
    const std::string fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct
    {
        std::string path;
        bool special;
    } cases[] = {
        {dir.Write("plain.txt", "x"), false},
        {dir.Path().string(), false},
        {dir / "missing.txt", false},
        {fifo, true},
        {"/dev/null", true},
        {"/dev/stdout", true},
        {"/dev/fd/1", true},
        {"/proc/self/fd/2", true},
        {"/dev/../" + (dir / "missing.txt"), false},
        // Held or not, by what the name is: a descriptor that is not open
        // names nothing, and a plain file under /dev is a plain file.
        {"/dev/fd/999", false},
        {"/dev/shm/tarsel-missing.txt", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsSpecialFile(c.path), c.special) << c.path;
}

// A pipe and /dev/null are written in place and stay what they were; a
// regular file is replaced whole, or kept whole when the write fails.
TEST(FileTargets, AtomicWritesLeaveSpecialFilesInPlace)
{
    const ScratchDir dir;
    const std::string fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto received = std::async(std::launch::async, [&] { return ReadFile(fifo); });
    WriteFileAtomically(fifo, "through the pipe\n", "[test] ERROR:");
    EXPECT_EQ(received.get(), "through the pipe\n");
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_FALSE(fs::exists(fifo + ".tmp"));

    WriteFileAtomically("/dev/null", "nothing\n", "[test] ERROR:");
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_FALSE(fs::exists("/dev/null.tmp"));

    const std::string plain = dir.Write("plain.txt", "old\n");
    WriteFileAtomically(plain, "new\n", "[test] ERROR:");
    EXPECT_EQ(ReadFile(plain), "new\n");
    {
        const FileSizeLimit limit{2};
        EXPECT_EQ(
            ErrorText<std::runtime_error>(
                [&] { WriteFileAtomically(plain, "newer\n", "[test] ERROR:"); }),
            "[test] ERROR: could not write file:\n  file: " + plain + "\n  reason: File too large");
    }
    EXPECT_EQ(ReadFile(plain), "new\n");
    EXPECT_EQ(std::distance(fs::directory_iterator{dir.Path()}, fs::directory_iterator{}), 2);
}

TEST(FileTargets, TemporaryBesideIsNewAndHandedOverOpen)
{
    const ScratchDir dir;
    const std::string target = dir / "out.bin";
    // A link planted at the name a fixed temporary would have is neither
    // followed nor touched.
    std::ofstream{dir / "keep.txt"} << "keep";
    fs::create_symlink(dir / "keep.txt", target + ".tmp");
    int fd = -1;
    const std::string name = CreateTemporaryBeside(target, fd);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(name.starts_with(target + ".tmp."));
    EXPECT_EQ(name.size(), target.size() + 11);
    ASSERT_EQ(::write(fd, "abc", 3), 3);
    ::close(fd);
    EXPECT_EQ(ReadFile(name), "abc");
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(ReadFile(dir / "keep.txt"), "keep");
    EXPECT_TRUE(fs::is_symlink(target + ".tmp"));

    // Each call makes a file of its own.
    int other = -1;
    const std::string second = CreateTemporaryBeside(target, other);
    ASSERT_GE(other, 0);
    ::close(other);
    EXPECT_NE(second, name);

    // A folder that does not exist: no name, no descriptor, errno told.
    int none = 7;
    errno = 0;
    EXPECT_EQ(CreateTemporaryBeside(dir / "missing/out.bin", none), "");
    EXPECT_EQ(none, -1);
    EXPECT_EQ(errno, ENOENT);
}

// Runs body in a forked child, which must end by the signal; then the names
// left in the folder, sorted.
template <typename Body>
std::vector<std::string> NamesAfterAChildEndsBy(int signal, const fs::path& folder, Body body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        body();
        ::_exit(2);
    }
    int status = 0;
    EXPECT_GE(child, 0);
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signal);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator{folder})
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A run stopped by a signal leaves none of its temporaries beside their
// targets; what was moved into place already stays, and so does what the
// temporaries' names never meant.
TEST(FileTargets, TemporariesGoWithAnInterrupt)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGABRT}) {
        SCOPED_TRACE(strsignal(signal));
        const ScratchDir dir;
        std::ofstream{dir / "kept.txt"} << "earlier";
        const auto names = NamesAfterAChildEndsBy(signal, dir.Path(), [&] {
            int fd = -1;
            if (CreateTemporaryBeside(dir / "a.bam.hxi", fd).empty()) ::_exit(3);
            OutputFile half{dir / "b.txt"};
            half.Write("half");
            OutputFile done{dir / "done.txt"};
            done.Write("whole");
            done.Commit();
            ::raise(signal);
        });
        EXPECT_EQ(names, (std::vector<std::string>{"done.txt", "kept.txt"}));
        EXPECT_EQ(ReadFile(dir / "done.txt"), "whole");
    }
}

// A signal while interrupts are deferred waits for the deferral to end,
// then takes its usual course: the work inside the deferral all happens,
// temporaries still listed go. SIGABRT is not deferred.
TEST(FileTargets, DeferredInterruptsTakeEffectAfterTheDeferral)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGABRT}) {
        SCOPED_TRACE(strsignal(signal));
        const ScratchDir dir;
        const auto names = NamesAfterAChildEndsBy(signal, dir.Path(), [&] {
            OutputFile half{dir / "half.txt"};
            half.Write("half");
            const InterruptsDeferred deferred;
            ::raise(signal);
            std::ofstream{dir / "after-signal.txt"} << "done";
            ::raise(SIGTERM);  // a second signal changes nothing
        });
        EXPECT_EQ(names, signal == SIGABRT ? std::vector<std::string>{}
                                           : std::vector<std::string>{"after-signal.txt"});
    }
}

// A deferral that an exception ends keeps its signal, so that the failure
// can be told first; the run frame then raises it and the process ends by
// it. With nothing kept, raising changes nothing.
TEST(FileTargets, InterruptsKeptByAFailedDeferralEndTheRunOnceTold)
{
    const ScratchDir dir;
    const auto names = NamesAfterAChildEndsBy(SIGTERM, dir.Path(), [&] {
        RaisePendingInterrupt();
        try {
            const InterruptsDeferred deferred;
            ::raise(SIGTERM);
            throw std::runtime_error{"moves failed"};
        } catch (const std::runtime_error&) {
            std::ofstream{dir / "told.txt"} << "moves failed";
        }
        RaisePendingInterrupt();
        std::ofstream{dir / "after.txt"} << "not reached";
    });
    EXPECT_EQ(names, (std::vector<std::string>{"told.txt"}));
}

// A second name for what stands at the target, the file or a link itself,
// named apart from the temporaries and listed for interrupts like one: it
// goes with a signal, and the file it names stays.
TEST(FileTargets, LinksBesideKeepAnEarlierFile)
{
    const ScratchDir dir;
    const std::string file = dir.Write("earlier.txt", "earlier");
    fs::create_symlink("earlier.txt", dir / "link.txt");
    const std::string second = KeptNameBeside(file);
    EXPECT_TRUE(second.starts_with(file + ".tarsel-earlier."));
    EXPECT_EQ(second.size(), file.size() + 22);
    EXPECT_FALSE(fs::exists(second));
    ASSERT_TRUE(LinkBeside(file, second));
    EXPECT_TRUE(fs::equivalent(second, file));
    errno = 0;
    EXPECT_FALSE(LinkBeside(file, second));
    EXPECT_EQ(errno, EEXIST);
    const std::string ofLink = KeptNameBeside(dir / "link.txt");
    ASSERT_TRUE(LinkBeside(dir / "link.txt", ofLink));
    EXPECT_TRUE(fs::is_symlink(ofLink));
    EXPECT_EQ(fs::read_symlink(ofLink), "earlier.txt");
    RemoveTemporary(second);
    RemoveTemporary(ofLink);
    EXPECT_EQ(NamesIn(dir.Path()), (std::set<std::string>{"earlier.txt", "link.txt"}));
    errno = 0;
    EXPECT_FALSE(LinkBeside(dir / "missing.txt", KeptNameBeside(dir / "missing.txt")));
    EXPECT_EQ(errno, ENOENT);

    const auto names = NamesAfterAChildEndsBy(SIGINT, dir.Path(), [&] {
        if (!LinkBeside(file, KeptNameBeside(file))) ::_exit(3);
        ::raise(SIGINT);
    });
    EXPECT_EQ(names, (std::vector<std::string>{"earlier.txt", "link.txt"}));
    EXPECT_EQ(ReadFile(file), "earlier");
}

// Where no second name can be made, the earlier file itself goes to a new
// kept name beside it, never onto a name that stands, and nothing else is
// made: a kept name never stands empty. It is not listed for interrupts, as
// it may hold the only copy of the earlier file.
TEST(FileTargets, MovesAnEarlierFileBeside)
{
    const ScratchDir dir;
    const std::string file = dir.Write("earlier.txt", "earlier");
    const std::string kept = KeptNameBeside(file);
    ASSERT_TRUE(MoveBeside(file, kept));
    EXPECT_EQ(NamesIn(dir.Path()), (std::set<std::string>{fs::path{kept}.filename().string()}));
    EXPECT_EQ(ReadFile(kept), "earlier");
    errno = 0;
    EXPECT_FALSE(MoveBeside(file, KeptNameBeside(file)));
    EXPECT_EQ(errno, ENOENT);
    // Never onto a name that stands.
    dir.Write("earlier.txt", "new");
    EXPECT_FALSE(MoveBeside(file, kept));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(ReadFile(kept), "earlier");
    fs::rename(kept, file);

    const auto names = NamesAfterAChildEndsBy(SIGINT, dir.Path(), [&] {
        int fd = -1;
        if (CreateTemporaryBeside(file, fd).empty()) ::_exit(3);
        ::close(fd);
        if (!MoveBeside(file, KeptNameBeside(file))) ::_exit(4);
        ::raise(SIGINT);
    });
    // The temporary went; the earlier file stays under its kept name.
    ASSERT_EQ(names.size(), 1U);
    EXPECT_TRUE(names[0].starts_with("earlier.txt.tarsel-earlier."));
    EXPECT_EQ(ReadFile(dir / names[0]), "earlier");
}

// Output named by a descriptor the process holds goes through that very
// descriptor: appended where it stands, nothing truncated, and the holder's
// offset moves on past it.
TEST(FileTargets, HeldDescriptorsAreWrittenWhereTheyStand)
{
    const ScratchDir dir;
    const std::string log = dir / "log.txt";
    std::ofstream{log} << "before\n";
    // As a shell's "> log" leaves it after "echo before": at the end, no
    // O_APPEND.
    const int fd = ::open(log.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, 0, SEEK_END), 7);
    for (const std::string& name :
         {"/dev/fd/" + std::to_string(fd), "/proc/self/fd/" + std::to_string(fd),
          "/dev/fd/../fd/" + std::to_string(fd)}) {
        EXPECT_EQ(HeldDescriptor(name), fd) << name;
    }
    EXPECT_EQ(HeldDescriptor("/dev/stdout"), ::fcntl(1, F_GETFD) != -1 ? 1 : -1);
    EXPECT_EQ(HeldDescriptor("/dev/fd/999"), -1);
    EXPECT_EQ(HeldDescriptor("/dev/null"), -1);
    EXPECT_EQ(HeldDescriptor(log), -1);
    WriteFileAtomically("/dev/fd/" + std::to_string(fd), "middle\n", "[test]");
    ASSERT_EQ(::write(fd, "after\n", 6), 6);
    ::close(fd);
    EXPECT_EQ(ReadFile(log), "before\nmiddle\nafter\n");
}
