#include "ChildProcess.h"
#include "ScratchDir.h"

#include <hxcopper/publication/InterruptRemoval.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using Helvix::Testing::RaiseAndAwait;
using Helvix::Testing::ScratchDir;
using Helvix::Testing::StatusOfChild;
using Helvix::Utility::InterruptRemoval;
namespace fs = std::filesystem;

namespace {

int MakeFolder(char* path) { return ::mkdir(path, 0700) == 0 ? 0 : errno; }

// A listed folder with enough files in it that removing them takes a while.
std::unique_ptr<InterruptRemoval> FullFolder(const fs::path& path, int files)
{
    auto folder =
        std::make_unique<InterruptRemoval>(InterruptRemoval::Kind::Folder, path, MakeFolder);
    for (int i = 0; i < files; ++i) {
        std::ofstream{path / std::to_string(i)} << "rows\n";
    }
    return folder;
}

// Nothing left of the folder, under its name or moved aside.
bool Gone(const fs::path& path)
{
    return !fs::exists(path) && !fs::exists(path.string() + ".gone");
}

// What a handler says when the end waits for a folder.
std::string StoppingLine()
{
    return std::string{program_invocation_short_name} +
           ": stopping once the scratch folder is removed\n";
}

// In a child: standard error into the file.
void StderrTo(const fs::path& file)
{
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) ::_exit(3);
    ::close(fd);
}

std::string Contents(const fs::path& file)
{
    std::ifstream in{file};
    return {std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

}  // namespace

// Two threads remove one folder at once: the one that began second does
// not return before the folder is gone, whatever the first has done to it
// meanwhile (it moves the folder aside first).
TEST(InterruptRemoval, ARemovalUnderWayIsWaitedFor)
{
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const ScratchDir dir;
        const fs::path path = dir.Path() / "scratch";
        const auto folder = FullFolder(path, 2000);
        std::atomic<int> ready{0};
        std::atomic<int> leftBehind{0};
        std::vector<std::jthread> threads;
        for (int i = 0; i < 2; ++i) {
            threads.emplace_back([&] {
                ready.fetch_add(1);
                while (ready.load() < 2) {}
                folder->RemoveNow();
                if (!Gone(path)) leftBehind.fetch_add(1);
            });
        }
        threads.clear();
        EXPECT_EQ(leftBehind.load(), 0);
        // Once removed, a folder is not looked at again.
        fs::create_directory(path);
        folder->RemoveNow();
        EXPECT_TRUE(fs::exists(path));
    }
}

// A signal that comes while a thread removes a listed folder ends the
// process only once the removal is done: a handler on another thread waits
// for it, and one sent to the process does not run on the removing thread,
// which holds it back, and could not wait for itself. The waiting handler
// says why the process has not ended yet, once, also when two handlers on
// two threads wait.
TEST(InterruptRemoval, ASignalDuringARemovalEndsTheProcessAfterIt)
{
    enum How
    {
        Raised,
        ToTheProcess,
        TwoThreads
    };
    for (const How how : {Raised, ToTheProcess, TwoThreads}) {
        const bool toTheProcess = how == ToTheProcess;
        SCOPED_TRACE(how == Raised         ? "raised on another thread"
                     : how == ToTheProcess ? "sent to the process"
                                           : "two signals raised on two other threads");
        const ScratchDir dir;
        const fs::path path = dir.Path() / "scratch";
        const fs::path err = dir.Path() / "stderr";
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            StderrTo(err);
            const auto folder = FullFolder(path, 4000);
            std::atomic<bool> removed{false};
            const auto remove = [&] {
                folder->RemoveNow();
                removed.store(true);
            };
            // Once the folder has been moved aside, when that is seen.
            const auto signal = [&] {
                while (!removed.load() && fs::exists(path)) {}
                if (toTheProcess) {
                    ::kill(::getpid(), SIGTERM);
                } else {
                    ::raise(SIGTERM);
                }
            };
            if (toTheProcess) {
                // The main thread, which a signal sent to the process
                // reaches first, removes.
                const std::jthread signaller{signal};
                remove();
            } else if (how == Raised) {
                const std::jthread remover{remove};
                signal();
            } else {
                const std::jthread remover{remove};
                const std::jthread other{[&] {
                    while (!removed.load() && fs::exists(path)) {}
                    ::raise(SIGINT);
                }};
                signal();
            }
            while (true)
                ::pause();
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        if (how == TwoThreads) {
            EXPECT_TRUE(WTERMSIG(status) == SIGTERM || WTERMSIG(status) == SIGINT)
                << "signal " << WTERMSIG(status);
        } else {
            EXPECT_EQ(WTERMSIG(status), SIGTERM);
        }
        EXPECT_TRUE(Gone(path));
        EXPECT_EQ(Contents(err), StoppingLine());
    }
}

// A handler that removes a folder itself says so as well; one that removes
// only files, or finds the folder removed already by its owner, says
// nothing. Standard error a pipe nobody reads any more does not end the
// process before the folder is gone.
TEST(InterruptRemoval, AHandlerSaysItStopsOnceTheFolderIsRemoved)
{
    enum Case
    {
        AFolder,
        AFile,
        AFolderRemovedByItsOwner,
        APipeNobodyReads
    };
    const auto makeFile = [](char* path) {
        const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) return errno;
        ::close(fd);
        return 0;
    };
    std::vector<Case> cases{AFolder, AFile, AFolderRemovedByItsOwner};
#ifndef __SANITIZE_THREAD__
    // Under ThreadSanitizer, whose runtime runs a handler later, outside
    // the signal, the write's SIGPIPE ends the process all the same: the
    // case is left to the other builds.
    cases.push_back(APipeNobodyReads);
#endif
    for (const Case which : cases) {
        SCOPED_TRACE(which == AFolder                    ? "a folder"
                     : which == AFile                    ? "a file"
                     : which == AFolderRemovedByItsOwner ? "a folder its owner removed"
                                                         : "a pipe nobody reads");
        const ScratchDir dir;
        const fs::path folder = dir.Path() / "scratch";
        const fs::path file = dir.Path() / "out.txt.tmp";
        const fs::path err = dir.Path() / "stderr";
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            StderrTo(err);
            if (which == APipeNobodyReads) {
                int ends[2];
                if (::pipe(ends) != 0 || ::dup2(ends[1], STDERR_FILENO) < 0) ::_exit(3);
                ::close(ends[0]);
                ::close(ends[1]);
            }
            const InterruptRemoval listedFile{InterruptRemoval::Kind::File, file, makeFile};
            std::unique_ptr<InterruptRemoval> listedFolder;
            if (which != AFile) listedFolder = FullFolder(folder, 20);
            if (which == AFolderRemovedByItsOwner) listedFolder->RemoveNow();
            ::raise(SIGTERM);
            ::_exit(2);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), SIGTERM);
        EXPECT_TRUE(Gone(folder));
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(Contents(err), which == AFolder ? StoppingLine() : "");
    }
}

// An output folder the run made goes only while empty, the newest (inner)
// one first; a file someone put there keeps it.
TEST(InterruptRemoval, EmptyFoldersAreRemovedInnermostFirstAndOnlyWhenEmpty)
{
    for (const bool occupied : {false, true}) {
        SCOPED_TRACE(occupied ? "a file in the outer folder" : "both empty");
        const ScratchDir dir;
        const fs::path outer = dir.Path() / "out";
        const fs::path inner = outer / "genes";
        EXPECT_EQ(StatusOfChild([&] {
                      const InterruptRemoval first{InterruptRemoval::Kind::EmptyFolder, outer,
                                                   MakeFolder};
                      const InterruptRemoval second{InterruptRemoval::Kind::EmptyFolder, inner,
                                                    MakeFolder};
                      if (occupied) std::ofstream{outer / "theirs.txt"} << "kept\n";
                      return RaiseAndAwait(SIGINT);
                  }),
                  128 + SIGINT);
        EXPECT_FALSE(fs::exists(inner));
        EXPECT_EQ(fs::exists(outer), occupied);
        if (occupied) {
            EXPECT_TRUE(fs::exists(outer / "theirs.txt"));
        }
    }

    // Removed by its owner: rmdir alone.
    const ScratchDir dir;
    const fs::path folder = dir.Path() / "isoforms";
    const InterruptRemoval made{InterruptRemoval::Kind::EmptyFolder, folder, MakeFolder};
    std::ofstream{folder / "matrix.mtx"} << "%%\n";
    made.RemoveNow();
    EXPECT_TRUE(fs::exists(folder / "matrix.mtx"));
}
