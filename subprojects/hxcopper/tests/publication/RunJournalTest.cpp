#include "ScratchDir.h"

#include <hxcopper/logging/Logger.h>
#include <hxcopper/publication/FolderLocks.h>
#include <hxcopper/publication/RunJournal.h>
#include <hxcopper/publication/TreeRemoval.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

using Helvix::Testing::ScratchDir;
using Helvix::Utility::FolderLocks;
using Helvix::Utility::RemoveTreeAt;
using Helvix::Utility::RunJournal;
using namespace Helvix::Logging;
namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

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
        for (std::size_t at; (at = text.find(mark)) != std::string::npos;)
            text.replace(at, mark.size(), value);
    }
    return text;
}

}  // namespace

// An ended run's registry, cleaned under the folder's lock: what it lists
// goes only while its identity holds, a scratch folder set aside for its
// removal (".gone") included; a damaged registry changes nothing and stays.
TEST(RunJournal, AnEndedRunsRegistryRemovesOnlyWhatItsIdentitiesHold)
{
    struct Case
    {
        const char* what;
        std::string text;
        bool fileStays;
        bool folderStays;
        bool registryStays;
    };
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
        const std::string text = Filled(c.text, IdentityOf(file), IdentityOf(folder));
        // Its removal begun: set aside, as a run killed then leaves it.
        fs::rename(folder, folder + ".gone");
        const std::string registry = dir / ".tarsel-run.AAAAAAAAAAAA";
        {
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
            EXPECT_TRUE(RunJournal::CleanEnded(locks, asked).empty());
        }
        EXPECT_EQ(fs::exists(file), c.fileStays);
        EXPECT_EQ(fs::exists(folder + ".gone"), c.folderStays);
        EXPECT_EQ(fs::exists(registry), c.registryStays);
        EXPECT_EQ(log.str().find("is damaged") != std::string::npos, c.registryStays) << log.str();
    }
}

// A journal read at every length it may have been cut to: what it lists
// reads as far as its lines are whole, its record is found from its first
// line on and read as the record reader reads it, and a line no run writes
// before it hides neither.
TEST(RunJournal, AJournalCutAnywhereReadsAsFarAsItIsWhole)
{
    using Helvix::Utility::PublicationRecord;
    PublicationRecord record;
    record.run = "AbCdEf012345";
    record.folders = {{"/w/out", {2049, 12, true}}};
    record.moves = {{0, "a.txt", "", {}, "a.txt.tmp.AbCdEf", {2049, 13, true}}};
    const std::string listed = "f a.txt.tmp.AbCdEf\n= 2049:13 a.txt.tmp.AbCdEf\nfolder /w/i\n";
    const std::string text = listed + record.Text();
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        const RunJournal::Reading read = RunJournal::Read(std::string_view{text}.substr(0, cut));
        SCOPED_TRACE(cut);
        EXPECT_TRUE(read.problem.empty()) << read.problem;
        EXPECT_EQ(read.things.size(), cut >= 19 ? 1U : 0U);
        EXPECT_EQ(read.folders.size(), cut >= listed.size() ? 1U : 0U);
        // Its header line whole: the record begins there.
        const bool found = cut > text.find('\n', listed.size());
        EXPECT_EQ(read.recordAt, found ? listed.size() : std::string::npos);
        if (!found) continue;
        EXPECT_TRUE(read.Unsettled());
        EXPECT_EQ(read.record.state, cut == text.size() ? PublicationRecord::State::Whole
                                                        : PublicationRecord::State::Cut);
    }
    const RunJournal::Reading damaged = RunJournal::Read("x y\n" + text);
    EXPECT_EQ(damaged.problem, "line 1 is not a line of a journal");
    EXPECT_EQ(damaged.record.state, PublicationRecord::State::Whole);
    record.outcome = PublicationRecord::Outcome::Done;
    EXPECT_FALSE(RunJournal::Read(listed + record.Text()).Unsettled());
}

// The record written into the run's journal after what it lists, cut away
// again where asked, and the journal gone with the last thing it lists.
TEST(RunJournal, TheRecordIsAppendedToTheJournalItsFolderKeeps)
{
    const ScratchDir dir;
    const std::string journal = dir / RunJournal::OwnName();
    struct stat folder
    {};
    ASSERT_EQ(::stat(dir.Path().c_str(), &folder), 0);
    EXPECT_FALSE(RunJournal::AddRecord(folder.st_dev, folder.st_ino, "# x\n"));
    {
        const RunJournal::Entry entry{dir / "a.txt.tmp.AbCdEf", RunJournal::Kind::File};
        const auto record = RunJournal::AddRecord(folder.st_dev, folder.st_ino, "# x\nrun\tr\n");
        ASSERT_TRUE(record);
        std::ifstream in{journal};
        const std::string text{std::istreambuf_iterator<char>{in}, {}};
        EXPECT_EQ(text, "f a.txt.tmp.AbCdEf\n# x\nrun\tr\n");
        EXPECT_EQ(record->at, 19U);
        RunJournal::ReleaseRecord(*record, true);
        EXPECT_EQ(fs::file_size(journal), 19U);
    }
    EXPECT_FALSE(fs::exists(journal));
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
    EXPECT_NE(RemoveTreeAt(parent, "link", other.st_dev, other.st_ino), 0);
    EXPECT_EQ(RemoveTreeAt(parent, "other", other.st_dev, other.st_ino + 1), ESTALE);
    EXPECT_TRUE(fs::exists(dir / "other/deep/er/file"));
    EXPECT_EQ(RemoveTreeAt(parent, "other", other.st_dev, other.st_ino), 0);
    EXPECT_FALSE(fs::exists(dir / "other"));
    EXPECT_EQ(RemoveTreeAt(parent, "other", other.st_dev, other.st_ino), ENOENT);
    ::close(parent);
}
