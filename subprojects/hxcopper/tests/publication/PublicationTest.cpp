#include "ErrorText.h"
#include "FileText.h"
#include "ScratchDir.h"

#include <hxcopper/publication/FolderLocks.h>
#include <hxcopper/publication/OutputFile.h>
#include <hxcopper/publication/Publication.h>
#include <hxcopper/utility/Alarm.h>
#include <hxcopper/utility/Warnings.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace Helvix::Utility;
using namespace Helvix::Testing;
namespace fs = std::filesystem;

TEST(Publication, HoldsFinishedOutputsUntilPublish)
{
    const ScratchDir dir;
    const std::string a = dir / "a.txt";
    const std::string b = dir / "b.txt";
    {
        Publication outputs{{a, b}, {}};
        WriteFileAtomically(a, "first\n", "[test] ERROR:", &outputs);
        WriteFileAtomically(dir / "other.txt", "not listed\n", "[test] ERROR:", &outputs);
        EXPECT_FALSE(fs::exists(a));
        EXPECT_NE(outputs.Locate(a), a);
        EXPECT_EQ(ReadFile(outputs.Locate(a)), "first\n");
        EXPECT_EQ(outputs.Locate(b), b);
        EXPECT_EQ(ReadFile(dir / "other.txt"), "not listed\n");
        WriteFileAtomically(b, "second\n", "[test] ERROR:", &outputs);
        outputs.Publish();
    }
    EXPECT_EQ(ReadFile(a), "first\n");
    EXPECT_EQ(ReadFile(b), "second\n");
    EXPECT_EQ(NamesIn(dir.Path()), (std::set<std::string>{"a.txt", "b.txt", "other.txt"}));
}

// A failed run (no Publish) and a destination that cannot take its file
// both leave no output at all, the earlier ones included.
TEST(Publication, PublishesNothingWhenAnyDestinationFails)
{
    const ScratchDir dir;
    const std::string a = dir.Write("a.txt", "old a\n");
    const std::string b = dir / "b.txt";
    {
        Publication outputs{{a, b}, {}};
        WriteFileAtomically(a, "new a\n", "[test] ERROR:", &outputs);
        WriteFileAtomically(b, "new b\n", "[test] ERROR:", &outputs);
    }
    EXPECT_EQ(NamesIn(dir.Path()), (std::set<std::string>{"a.txt"}));
    EXPECT_EQ(ReadFile(a), "old a\n");

    fs::create_directory(b);
    {
        Publication outputs{{a, b}, {}};
        WriteFileAtomically(a, "new a\n", "[test] ERROR:", &outputs);
        WriteFileAtomically(b, "new b\n", "[test] ERROR:", &outputs);
        EXPECT_EQ(ErrorText<std::runtime_error>([&] { outputs.Publish(); }),
                  "could not publish output: a directory stands at its name\n  file: " + b);
    }
    EXPECT_EQ(NamesIn(dir.Path()), (std::set<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(ReadFile(a), "old a\n");
    EXPECT_TRUE(fs::is_directory(b));
}

namespace {

// Makes every move onto a file fail where no check foresees it: the file
// immutable (for root, whom permissions do not stop) or its folder without
// write permission. Undone when destroyed; Refused() is false where neither
// can be had.
class MovesRefused
{
public:
    MovesRefused(const std::string& file, const std::string& folder) : file_{file}, folder_{folder}
    {
        if (::access(folder.c_str(), W_OK) == 0 && ::geteuid() != 0) {
            ::chmod(folder.c_str(), 0555);
            refused_ = ::access(folder.c_str(), W_OK) != 0;
            return;
        }
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            immutable_ = refused_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
    }
    ~MovesRefused()
    {
        if (!immutable_) {
            ::chmod(folder_.c_str(), 0755);
            return;
        }
        const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0) ::close(fd);
    }
    MovesRefused(const MovesRefused&) = delete;
    MovesRefused& operator=(const MovesRefused&) = delete;

    bool Refused() const { return refused_; }

private:
    std::string file_;
    std::string folder_;
    bool refused_ = false;
    bool immutable_ = false;
};

std::string Unsuffixed(const std::string& text)
{
    static const std::regex suffix{R"(\.tmp\.[A-Za-z0-9]{6})"};
    return std::regex_replace(text, suffix, ".tmp");
}

}  // namespace

// A move that fails after others have gone through is undone with them:
// the earlier outputs stand again, the new ones where nothing stood are
// gone, no second name or temporary is left, and the error names the output
// whose move failed and why.
TEST(Publication, UndoesEveryMoveWhenOneFails)
{
    const ScratchDir dir;
    fs::create_directory(dir / "last");
    const std::string a = dir.Write("a.txt", "old a\n");
    const std::string b = dir / "b.txt";
    fs::create_symlink("elsewhere.txt", dir / "c.txt");
    const std::string c = dir / "c.txt";
    const std::string d = dir.Write("last/d.txt", "old d\n");
    std::string error;
    {
        Publication outputs{{a, b, c, d}, {}};
        for (const std::string& name : {a, b, c, d})
            WriteFileAtomically(name, "new\n", "[test] ERROR:", &outputs);
        const MovesRefused refused{d, dir / "last"};
        if (!refused.Refused()) GTEST_SKIP() << "no way to make a move fail here";
        error = ErrorText<std::runtime_error>([&] { outputs.Publish(); });
    }
    const std::string reason = ::geteuid() == 0 ? "Operation not permitted" : "Permission denied";
    EXPECT_EQ(Unsuffixed(error), "could not publish output: could not move temporary file " + d +
                                     ".tmp onto it\n  file: " + d + "\n  reason: " + reason);
    EXPECT_EQ(NamesIn(dir.Path()), (std::set<std::string>{"a.txt", "c.txt", "last"}));
    EXPECT_EQ(ReadFile(a), "old a\n");
    EXPECT_EQ(fs::read_symlink(c), "elsewhere.txt");
    EXPECT_EQ(NamesIn(dir / "last"), (std::set<std::string>{"d.txt"}));
    EXPECT_EQ(ReadFile(d), "old d\n");
}

// An output that names an input, by path or through a link or a hard link,
// is refused; so is one output listed twice, and one named as the lock file
// of its folder.
TEST(Publication, RefusesOutputsThatNameAnInput)
{
    const ScratchDir dir;
    const std::string input = dir.Write("in.txt", "input\n");
    fs::create_symlink(input, dir / "link.txt");
    fs::create_hard_link(input, dir / "hard.txt");
    const auto refusal = [](const std::string& output, const std::string& other) {
        try {
            Publication outputs{{output, "x"}, {other}};
        } catch (const Helvix::Utility::AlarmException& e) {
            return e.Message();
        }
        return std::string{"accepted"};
    };
    const std::string dotted = dir.Path().string() + "/./in.txt";
    EXPECT_EQ(refusal(dotted, input),
              "output file '" + dotted + "' would overwrite input file '" + input + "'");
    EXPECT_EQ(refusal(dir / "link.txt", input), "output file '" + (dir / "link.txt") +
                                                    "' would overwrite input file '" + input + "'");
    EXPECT_EQ(refusal(dir / "hard.txt", input), "output file '" + (dir / "hard.txt") +
                                                    "' would overwrite input file '" + input + "'");
    EXPECT_EQ(refusal(dir / "new.txt", dir / "new.txt"), "output file '" + (dir / "new.txt") +
                                                             "' would overwrite input file '" +
                                                             (dir / "new.txt") + "'");
    EXPECT_EQ(refusal(dir / "other.txt", input), "accepted");
    EXPECT_EQ(refusal("-", "-"), "accepted");
    try {
        Publication outputs{std::vector<std::string>{"y", "./y"}, {}};
        ADD_FAILURE() << "an output listed twice was accepted";
    } catch (const Helvix::Utility::AlarmException& e) {
        EXPECT_EQ(e.Message(), "output file './y' would overwrite output file 'y'");
    }
    // The name of the folder's lock file in any letter case, which the run
    // holding the lock would remove.
    for (const std::string name : {".tarsel.lock", "out/.tarsel.lock", "out/.TARSEL.Lock"}) {
        EXPECT_EQ(refusal(name, "-"), "output file '" + name +
                                          "' has the name of the lock file of runs publishing "
                                          "into its folder");
    }
    EXPECT_EQ(refusal("out/.tarsel.lock.txt", "-"), "accepted");
}

// Another run publishing into the folder (here: its lock on the folder's
// lock file) holds the moves back until it is done, so each run's set lands
// whole.
TEST(Publication, WaitsForAnotherPublicationIntoTheFolder)
{
    const ScratchDir dir;
    const std::string a = dir.Write("a.txt", "old a\n");
    const int folder =
        ::open((dir / FolderLocks::LockFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(::flock(folder, LOCK_EX), 0);
    Publication outputs{{a}, {}};
    WriteFileAtomically(a, "new a\n", "[test] ERROR:", &outputs);
    std::thread publisher{[&outputs] { outputs.Publish(); }};
    std::this_thread::sleep_for(std::chrono::milliseconds{200});
    EXPECT_EQ(ReadFile(a), "old a\n");
    ::close(folder);
    publisher.join();
    EXPECT_EQ(ReadFile(a), "new a\n");
    EXPECT_EQ(NamesIn(dir.Path()), (std::set<std::string>{"a.txt"}));
}

namespace {

// The folder published into, swapped for a link to another folder once its
// lock is held: from the warning about a damaged registry that the clean-up
// under the lock gives.
std::string swapped;
void SwapFolder(std::string_view text)
{
    if (text.find("is damaged") == std::string_view::npos) return;
    fs::rename(swapped, swapped + ".held");
    fs::create_directory_symlink("other", swapped);
}

}  // namespace

// The checks, the moves and the kept name go through the folder locked, not
// through its name: a link put there meanwhile leads none of them elsewhere.
TEST(Publication, MovesIntoTheFolderLockedWhateverItsNameLeadsToLater)
{
    const ScratchDir dir;
    fs::create_directory(dir / "out");
    fs::create_directory(dir / "other");
    const std::string theirs = dir.Write("other/a.txt", "theirs\n");
    dir.Write("out/a.txt", "old\n");
    dir.Write("out/.tarsel-run.damaged00000", "x keep\n");
    swapped = dir / "out";
    SetWarningSink(SwapFolder);
    {
        Publication outputs{{dir / "out/a.txt"}, {}};
        WriteFileAtomically(dir / "out/a.txt", "new\n", "[test] ERROR:", &outputs);
        outputs.Publish();
    }
    SetWarningSink(nullptr);
    EXPECT_EQ(ReadFile(dir / "out.held/a.txt"), "new\n");
    EXPECT_EQ(ReadFile(theirs), "theirs\n");
    EXPECT_EQ(NamesIn(dir / "other"), (std::set<std::string>{"a.txt"}));
}
