/*
 * Checks that a run's outputs appear together or not at all. A Publication is made with the lists
 * of outputs and inputs and refuses clashes between them at once. WriteFileAtomically, when given
 * that object, leaves a listed output under another name, and Publish moves the finished files to
 * their own names. If the object goes away without Publish, the held files go with it. A lock on
 * the folder keeps the moves of two runs apart.
 */
#include "ErrorText.h"
#include "FileText.h"
#include "ScratchDir.h"

#include <hxcopper/utility/Alarm.h>
#include <hxcopper/utility/FileTargets.h>
#include <hxcopper/utility/Publication.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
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
        // This path is not among the listed outputs, so the file appears under its own name right
        // away, as checked below.
        WriteFileAtomically(dir / "other.txt", "not listed\n", "[test] ERROR:", &outputs);
        EXPECT_FALSE(fs::exists(a));
        // Until Publish, Locate is the way to read a finished output back, since it gives the name
        // that the file has for now.
        EXPECT_NE(outputs.Locate(a), a);
        EXPECT_EQ(ReadFile(outputs.Locate(a)), "first\n");
        // Nothing has been written for b yet, so Locate answers with the final name.
        EXPECT_EQ(outputs.Locate(b), b);
        EXPECT_EQ(ReadFile(dir / "other.txt"), "not listed\n");
        WriteFileAtomically(b, "second\n", "[test] ERROR:", &outputs);
        outputs.Publish();
    }
    EXPECT_EQ(ReadFile(a), "first\n");
    EXPECT_EQ(ReadFile(b), "second\n");
    // The exact set of names also shows that no temporary file is left.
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
        // The block ends without Publish, so leaving it has to discard both held files and keep
        // the old a.txt.
        Publication outputs{{a, b}, {}};
        WriteFileAtomically(a, "new a\n", "[test] ERROR:", &outputs);
        WriteFileAtomically(b, "new b\n", "[test] ERROR:", &outputs);
    }
    EXPECT_EQ(NamesIn(dir.Path()), (std::set<std::string>{"a.txt"}));
    EXPECT_EQ(ReadFile(a), "old a\n");

    // A directory at b's name makes that move impossible, although a, listed first, could have
    // been replaced.
    fs::create_directory(b);
    {
        Publication outputs{{a, b}, {}};
        WriteFileAtomically(a, "new a\n", "[test] ERROR:", &outputs);
        WriteFileAtomically(b, "new b\n", "[test] ERROR:", &outputs);
        EXPECT_EQ(ErrorText<std::runtime_error>([&] { outputs.Publish(); }),
                  "could not publish output: a directory stands at its name\n  file: " + b);
    }
    EXPECT_EQ(NamesIn(dir.Path()), (std::set<std::string>{"a.txt", "b.txt"}));
    // The failure at b must not leave the new a in place.
    EXPECT_EQ(ReadFile(a), "old a\n");
    EXPECT_TRUE(fs::is_directory(b));
}

// An output that names an input, by path or through a link or a hard link,
// is refused; so is one output listed twice.
TEST(Publication, RefusesOutputsThatNameAnInput)
{
    const ScratchDir dir;
    const std::string input = dir.Write("in.txt", "input\n");
    fs::create_symlink(input, dir / "link.txt");
    fs::create_hard_link(input, dir / "hard.txt");
    // Gives the text of the refusal, or "accepted" if the constructor throws nothing. The extra
    // output "x" clashes with nothing and only shows that one bad entry in a list is enough.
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
    // A hard link has a path of its own that resolves to no other, so comparing paths is not
    // enough to find this clash.
    EXPECT_EQ(refusal(dir / "hard.txt", input), "output file '" + (dir / "hard.txt") +
                                                    "' would overwrite input file '" + input + "'");
    // new.txt does not exist, so this clash has to be found from the name, not from a file on
    // disk.
    EXPECT_EQ(refusal(dir / "new.txt", dir / "new.txt"), "output file '" + (dir / "new.txt") +
                                                             "' would overwrite input file '" +
                                                             (dir / "new.txt") + "'");
    EXPECT_EQ(refusal(dir / "other.txt", input), "accepted");
    // "-" may stand on both sides without counting as a clash.
    EXPECT_EQ(refusal("-", "-"), "accepted");
    try {
        Publication outputs{std::vector<std::string>{"y", "./y"}, {}};
        ADD_FAILURE() << "an output listed twice was accepted";
    } catch (const Helvix::Utility::AlarmException& e) {
        // The message keeps both spellings as given and names the later entry as the one that
        // would overwrite.
        EXPECT_EQ(e.Message(), "output file './y' would overwrite output file 'y'");
    }
}

// Another run publishing into the folder (here: its lock on the folder)
// holds the moves back until it is done, so each run's set lands whole.
TEST(Publication, WaitsForAnotherPublicationIntoTheFolder)
{
    const ScratchDir dir;
    const std::string a = dir.Write("a.txt", "old a\n");
    const int folder = ::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    // flock belongs to the open file description, so a lock taken through this descriptor also
    // blocks one taken through another open of the folder in the same process. That lets the test
    // stand in for a second run.
    ASSERT_EQ(::flock(folder, LOCK_EX), 0);
    Publication outputs{{a}, {}};
    // Only the moves may wait for the lock: if writing waited too, the test would hang here, since
    // the lock is released further down.
    WriteFileAtomically(a, "new a\n", "[test] ERROR:", &outputs);
    // Publish blocks while the folder is locked, so it needs its own thread and leaves this one
    // free to release the lock.
    std::thread publisher{[&outputs] { outputs.Publish(); }};
    // Gives the publisher time to reach the lock; a Publish that did not wait would most likely
    // have replaced a.txt by then.
    std::this_thread::sleep_for(std::chrono::milliseconds{200});
    EXPECT_EQ(ReadFile(a), "old a\n");
    ::close(folder);
    publisher.join();
    EXPECT_EQ(ReadFile(a), "new a\n");
    EXPECT_EQ(NamesIn(dir.Path()), (std::set<std::string>{"a.txt"}));
}
