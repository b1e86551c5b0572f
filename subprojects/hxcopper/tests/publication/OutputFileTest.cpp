#include "ChildProcess.h"
#include "ErrorText.h"
#include "FileText.h"
#include "ScratchDir.h"

#include <hxcopper/publication/OutputFile.h>
#include <hxcopper/publication/Publication.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

using namespace Helvix::Utility;
using namespace Helvix::Testing;
namespace fs = std::filesystem;

// A regular target is written through a new temporary beside it, which only
// Commit moves onto the target; the older file stays whole until then.
TEST(OutputFile, WritesThroughATemporaryBesideTheTarget)
{
    const ScratchDir dir;
    const std::string target = dir.Write("out.txt", "old\n");
    fs::create_symlink(dir / "planted", dir / "out.txt.tmp");
    OutputFile out{target};
    EXPECT_FALSE(out.InPlace());
    EXPECT_TRUE(out.Written().starts_with(target + ".tmp."));
    EXPECT_EQ(out.Written().size(), target.size() + 11);
    out.Write("ab");
    out.WriteAt(5, "f\n");
    const std::vector<std::string_view> blocks{"c", "", "de"};
    out.WriteBlocksAt(2, blocks);
    out.StartWriteback(0, 7);
    EXPECT_EQ(ReadFile(target), "old\n");
    EXPECT_EQ(ReadFile(out.Written()), "abcdef\n");
    out.Commit();
    out.Commit();
    EXPECT_EQ(ReadFile(target), "abcdef\n");
    EXPECT_EQ(NamesIn(dir.Path()), (std::set<std::string>{"out.txt", "out.txt.tmp"}));
    EXPECT_FALSE(fs::exists(dir / "planted"));
}

// Not committed (a failure, an exception): the temporary goes, the target
// stays as it was; abandoned, the same at once.
TEST(OutputFile, WithoutCommitNothingIsLeft)
{
    const ScratchDir dir;
    const std::string target = dir.Write("out.txt", "old\n");
    {
        OutputFile out{target};
        out.Write("new\n");
    }
    OutputFile abandoned{target};
    abandoned.Write("new\n");
    abandoned.Abandon();
    abandoned.Commit();
    EXPECT_EQ(ReadFile(target), "old\n");
    EXPECT_EQ(NamesIn(dir.Path()), std::set<std::string>{"out.txt"});
}

// A special target is written where it stands: a pipe stays a pipe, and a
// descriptor the process holds is appended to at its offset.
TEST(OutputFile, SpecialTargetsAreWrittenInPlace)
{
    const ScratchDir dir;
    const std::string fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto received = std::async(std::launch::async, [&] { return ReadFile(fifo); });
    {
        OutputFile out{fifo};
        EXPECT_TRUE(out.InPlace());
        EXPECT_EQ(out.Written(), fifo);
        out.Write("through the pipe\n");
        out.Commit();
    }
    EXPECT_EQ(received.get(), "through the pipe\n");
    EXPECT_TRUE(fs::is_fifo(fifo));

    const std::string log = dir / "log.txt";
    std::ofstream{log} << "before\n";
    const int fd = ::open(log.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, 0, SEEK_END), 7);
    // Standard output pointed at the log, as "tarsel ... /dev/stdout >> log".
    const int savedOut = ::dup(STDOUT_FILENO);
    ASSERT_GE(savedOut, 0);
    ASSERT_EQ(::dup2(fd, STDOUT_FILENO), STDOUT_FILENO);
    for (const std::string& name :
         std::vector<std::string>{"/dev/stdout", "-", "/dev/fd/" + std::to_string(fd)}) {
        OutputFile out{name};
        EXPECT_TRUE(out.InPlace()) << name;
        out.Write(name + "\n");
        out.Commit();
    }
    ::dup2(savedOut, STDOUT_FILENO);
    ::close(savedOut);
    ::close(fd);
    EXPECT_EQ(ReadFile(log), "before\n/dev/stdout\n-\n/dev/fd/" + std::to_string(fd) + "\n");
    EXPECT_EQ(NamesIn(dir.Path()), (std::set<std::string>{"log.txt", "pipe"}));
}

// Every failure names the target as the user gave it.
TEST(OutputFile, FailuresNameTheTarget)
{
    const ScratchDir dir;
    const std::string missing = dir / "no/such/out.txt";
    EXPECT_EQ(ErrorText<std::runtime_error>([&] {
                  OutputFile out{missing, nullptr, "[test] "};
              }),
              "[test] could not open file for writing:\n  file: " + missing +
                  "\n  reason: No such file or directory");

    const std::string full = "/dev/full";
    for (const bool atOffset : {false, true}) {
        OutputFile out{full};
        EXPECT_EQ(ErrorText<std::runtime_error>([&] {
                      if (atOffset) {
                          out.WriteAt(0, "x");
                      } else {
                          out.Write("x");
                      }
                  }),
                  "could not write file:\n  file: /dev/full\n  reason: No space left on device");
    }

    // A directory standing at the name: the move fails, and the data stay
    // under the temporary name the error gives.
    const std::string folder = dir / "folder";
    fs::create_directories(dir / "folder/inside");
    OutputFile out{folder, nullptr, "[test] "};
    out.Write("x");
    const std::string temporary = out.Written();
    EXPECT_EQ(ErrorText<std::runtime_error>([&] { out.Commit(); }),
              "[test] could not move temporary file onto target:\n  temporary file: " + temporary +
                  "\n  target file: " + folder + "\n  reason: Is a directory");
    EXPECT_EQ(ReadFile(temporary), "x");
    EXPECT_FALSE(OutputFile::TryOpen(missing));
    EXPECT_EQ(errno, ENOENT);
}

// A target the run's publication lists waits for Publish under its
// temporary name; one it does not list is moved at once.
TEST(OutputFile, CommitHandsListedTargetsToThePublication)
{
    const ScratchDir dir;
    const std::string listed = dir / "listed.txt";
    const std::string other = dir / "other.txt";
    {
        Publication outputs{{listed}, {}};
        OutputFile first{listed, &outputs};
        first.Write("listed\n");
        first.Commit();
        OutputFile second{other, &outputs};
        second.Write("other\n");
        second.Commit();
        EXPECT_FALSE(fs::exists(listed));
        EXPECT_EQ(ReadFile(outputs.Locate(listed)), "listed\n");
        EXPECT_EQ(ReadFile(other), "other\n");
        outputs.Publish();
    }
    EXPECT_EQ(ReadFile(listed), "listed\n");

    // Not published: the held file goes with the publication.
    {
        Publication outputs{{listed}, {}};
        OutputFile again{listed, &outputs};
        again.Write("again\n");
        again.Commit();
    }
    EXPECT_EQ(ReadFile(listed), "listed\n");
    EXPECT_EQ(NamesIn(dir.Path()), (std::set<std::string>{"listed.txt", "other.txt"}));
}

// Ranges copied from another output arrive whole, at their place.
TEST(OutputFile, CopiesRangesOfAnotherOutput)
{
    const ScratchDir dir;
    OutputFile source{dir / "a.txt"};
    std::string text(3 << 20, 'x');
    for (std::size_t i = 0; i < text.size(); i += 4096)
        text[i] = static_cast<char>('a' + i % 26);
    source.Write(text);
    OutputFile copy{dir / "b.txt"};
    copy.Write("head\n");
    copy.CopyAt(5, source, 1000, text.size() - 2000);
    copy.Commit();
    EXPECT_EQ(ReadFile(dir / "b.txt"), "head\n" + text.substr(1000, text.size() - 2000));
    EXPECT_EQ(
        ErrorText<std::runtime_error>([&] {
            OutputFile more{dir / "c.txt"};
            more.CopyAt(0, source, text.size() - 1, 2);
        }),
        "could not read back:\n  file: " + source.Target() + "\n  reason: Input/output error");
}

// A run stopped by a signal leaves no temporary behind.
TEST(OutputFile, TemporariesGoWithAnInterrupt)
{
    const ScratchDir dir;
    EXPECT_EQ(StatusOfChild([&] {
                  OutputFile out{dir / "a.txt"};
                  out.Write("half");
                  return RaiseAndAwait(SIGTERM);
              }),
              128 + SIGTERM);
    EXPECT_TRUE(NamesIn(dir.Path()).empty());
}
