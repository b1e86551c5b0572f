/*
 * Builds small folders on disk, has them cleaned or deleted, and checks what is left. The first
 * test runs once per table row: it creates a file and a folder, writes a registry carrying their
 * real device and inode numbers, cleans, then compares the disk and the log with the row. The
 * second calls RemoveTreeAt directly with matching and mismatching numbers. In both, the objects
 * must exist before their identity is read, since the identity is what decides whether something
 * may be removed.
 */
#include "ScratchDir.h"

#include <hxcopper/logging/Logger.h>
#include <hxcopper/publication/FolderLocks.h>
#include <hxcopper/publication/RunRegistry.h>
#include <hxcopper/publication/TreeRemoval.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using Helvix::Testing::ScratchDir;
using Helvix::Utility::FolderLocks;
using Helvix::Utility::RemoveTreeAt;
using Helvix::Utility::RunRegistry;
using namespace Helvix::Logging;
namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// Gives "device:inode" in decimal, the form put into the registry's "=" lines. lstat does not
// follow a symlink, so a link yields its own identity; a path that cannot be examined yields "0:0"
// instead of failing the test.
std::string IdentityOf(const std::string& path)
{
    struct stat status
    {};
    if (::lstat(path.c_str(), &status) != 0) return "0:0";
    return std::to_string(status.st_dev) + ':' + std::to_string(status.st_ino);
}

// text with "{file}" and "{folder}" replaced by the identities given.
std::string Filled(std::string text, const std::string& file, const std::string& folder)
{
    for (const auto& [mark, value] :
         {std::pair{std::string{"{file}"}, file}, std::pair{std::string{"{folder}"}, folder}}) {
        // Each search starts again from the front, so this ends only because a value, digits and a
        // colon, never contains its mark. With 2049:13 for the file, "= {file} keep" becomes "=
        // 2049:13 keep".
        for (std::size_t at; (at = text.find(mark)) != std::string::npos;)
            text.replace(at, mark.size(), value);
    }
    return text;
}

}  // namespace

// An ended run's registry, cleaned under the folder's lock: what it lists
// goes only while its identity holds, a scratch folder set aside for its
// removal (".gone") included; a damaged registry changes nothing and stays.
TEST(RunRegistry, AnEndedRunsRegistryRemovesOnlyWhatItsIdentitiesHold)
{
    struct Case
    {
        const char* what;
        std::string text;
        bool fileStays;
        bool folderStays;
        // Also says whether the log must contain "is damaged".
        bool registryStays;
    };
    // The row with a NUL needs its s suffix: as a plain literal the text would stop at "f keep".
    const std::vector<Case> cases{
        {"identities hold", "f keep\n= {file} keep\nd .tarsel-AAAAAA\n= {folder} .tarsel-AAAAAA\n",
         false, false, false},
        {"another identity", "f keep\n= 1:2 keep\n", true, true, false},
        {"a name cut at a NUL", "f keep\0x\n= {file} keep\n"s, true, true, true},
        {"a name without its identity", "f keep\nd .tarsel-AAAAAA\n", true, true, false},
        {"a line no run writes", "x keep\n", true, true, true},
        {"an identity line without a name", "= {file}\n", true, true, true},
        {"a path for a name", "f ../keep\n= {file} ../keep\n", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScratchDir dir;
        const std::string file = dir / "keep";
        std::ofstream{file} << "mine\n";
        const std::string folder = dir / ".tarsel-AAAAAA";
        fs::create_directories(fs::path{folder} / "inner");
        std::ofstream{fs::path{folder} / "inner" / "x"} << "x\n";
        // Read before the rename below; afterwards the old folder name is gone and IdentityOf
        // would give "0:0".
        const std::string text = Filled(c.text, IdentityOf(file), IdentityOf(folder));
        // Its removal begun: set aside, as a run killed then leaves it.
        fs::rename(folder, folder + ".gone");
        const std::string registry = dir / ".tarsel-run.AAAAAAAAAAAA";
        {
            // The block closes the stream, so the whole text is in the file before the cleaning
            // reads it.
            std::ofstream out{registry, std::ios::binary};
            out << text;
        }
        ::chmod(registry.c_str(), 0600);
        std::ostringstream log;
        {
            Logger logger{log, LogConfig{LogLevel::WARN, "", " ", LEVEL}};
            Logger::Current(&logger);
            const FolderLocks locks{{dir.Path().string()}};
            std::vector<std::string> asked;
            EXPECT_TRUE(RunRegistry::CleanEnded(locks, asked).empty());
        }
        EXPECT_EQ(fs::exists(file), c.fileStays);
        EXPECT_EQ(fs::exists(folder + ".gone"), c.folderStays);
        EXPECT_EQ(fs::exists(registry), c.registryStays);
        EXPECT_EQ(log.str().find("is damaged") != std::string::npos, c.registryStays) << log.str();
    }
}

// A folder removed by descriptor: never through a link put at its name,
// never another folder moved there, and everything in it down the tree.
TEST(TreeRemoval, RemovesOnlyTheFolderItWasGiven)
{
    const ScratchDir dir;
    const int parent = ::open(dir.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(parent, 0);
    fs::create_directories(dir / "other/deep/er");
    std::ofstream{dir / "other/deep/er/file"} << "theirs\n";
    const std::string identity = IdentityOf(dir / "other");
    struct stat other
    {};
    ASSERT_EQ(::stat((dir / "other").c_str(), &other), 0);
    fs::create_directory_symlink("other", dir / "link");
    // The numbers passed are those of the link's target, so a removal that followed the link would
    // find them matching.
    EXPECT_NE(RemoveTreeAt(parent, "link", other.st_dev, other.st_ino), 0);
    EXPECT_EQ(RemoveTreeAt(parent, "other", other.st_dev, other.st_ino + 1), ESTALE);
    EXPECT_TRUE(fs::exists(dir / "other/deep/er/file"));
    EXPECT_EQ(RemoveTreeAt(parent, "other", other.st_dev, other.st_ino), 0);
    EXPECT_FALSE(fs::exists(dir / "other"));
    // The name is gone by now, which is told apart from a name held by something else (ESTALE
    // above).
    EXPECT_EQ(RemoveTreeAt(parent, "other", other.st_dev, other.st_ino), ENOENT);
    ::close(parent);
}
