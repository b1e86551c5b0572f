#include "FileText.h"
#include "ScratchDir.h"

#include <hxcopper/publication/FileTargets.h>
#include <hxcopper/publication/Publication.h>
#include <hxcopper/publication/PublicationRecord.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using namespace Helvix::Utility;
using namespace Helvix::Testing;
namespace fs = std::filesystem;

namespace {

PublicationRecord Sample()
{
    PublicationRecord record;
    record.run = "0123456789abcdef";
    record.folders = {"/w/out", "/w/a\tb\\c\nd"};
    record.scratch = {{"/w/out/.tarsel-AbC123", {2049, 77, true}}};
    record.moves = {
        {"/w/out/x.txt",
         "/w/out/x.txt.tarsel-earlier.Qw34Er",
         {2049, 5, true},
         "/w/out/x.txt.tmp.Xy12Ab",
         {2049, 6, true}},
        {"/w/a\tb\\c\nd/new.gtf", "", {}, "/w/a\tb\\c\nd/new.gtf.tmp.Zz9Zz9", {2049, 8, true}},
    };
    return record;
}

}  // namespace

// One line a step, every name as it was, whatever it holds.
TEST(PublicationRecord, ReadsBackWhatItWrites)
{
    const PublicationRecord record = Sample();
    const std::string text = record.Text();
    EXPECT_NE(text.find("\noutput\t/w/a\\tb\\\\c\\nd/new.gtf\t-\t-\t/w/a\\tb\\\\c\\nd/new.gtf.tmp."
                        "Zz9Zz9\t2049:8\n"),
              std::string::npos)
        << text;
    EXPECT_TRUE(text.ends_with("\nend\n"));

    const auto read = PublicationRecord::Read(text + "outcome\tnew\n");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->run, record.run);
    EXPECT_EQ(read->folders, record.folders);
    ASSERT_EQ(read->scratch.size(), 1U);
    EXPECT_EQ(read->scratch[0].path, "/w/out/.tarsel-AbC123");
    EXPECT_EQ(read->scratch[0].id, (RecordedId{2049, 77, true}));
    ASSERT_EQ(read->moves.size(), 2U);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(read->moves[i].output, record.moves[i].output);
        EXPECT_EQ(read->moves[i].kept, record.moves[i].kept);
        EXPECT_EQ(read->moves[i].earlier, record.moves[i].earlier);
        EXPECT_EQ(read->moves[i].temporary, record.moves[i].temporary);
        EXPECT_EQ(read->moves[i].fresh, record.moves[i].fresh);
    }
    EXPECT_TRUE(read->whole);
    EXPECT_EQ(read->outcome, PublicationRecord::Outcome::New);
}

// A record cut short by its writer's end holds its whole lines only; text
// that is no record, or a step naming files the publication does not make,
// is not taken.
TEST(PublicationRecord, TakesOnlyWholeLinesOfItsOwnSteps)
{
    const std::string text = Sample().Text();
    const std::size_t cut = text.find("\noutput\t/w/a") + 12;
    const auto torn = PublicationRecord::Read(text.substr(0, cut));
    ASSERT_TRUE(torn);
    EXPECT_FALSE(torn->whole);
    EXPECT_EQ(torn->moves.size(), 1U);
    EXPECT_EQ(torn->outcome, PublicationRecord::Outcome::Open);

    EXPECT_FALSE(PublicationRecord::Read(""));
    EXPECT_FALSE(PublicationRecord::Read("run\tx\nend\n"));

    std::string foreign = text;
    foreign.replace(foreign.find("x.txt.tmp.Xy12Ab"), 16, "y.txt.tmp.Xy12Ab");
    foreign.replace(foreign.find("new.gtf.tmp.Zz9Zz9"), 18, "/etc/passwd");
    const auto read = PublicationRecord::Read(foreign);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->moves.empty());
}

// A publication under its folder's lock leaves the lock file empty, and
// removed, once its moves are done.
TEST(PublicationRecord, EmptiedOnceTheMovesAreDone)
{
    const ScratchDir dir;
    const std::string a = dir / "a.txt";
    std::ofstream{a} << "earlier\n";
    {
        Publication outputs{{a}, {}};
        WriteFileAtomically(a, "new\n", "[test] ERROR:", &outputs);
        outputs.Publish();
    }
    EXPECT_EQ(ReadFile(a), "new\n");
    EXPECT_FALSE(fs::exists(dir / ".tarsel.lock"));
    std::size_t names = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator{dir.Path()})
        ++names;
    EXPECT_EQ(names, 1U);
}
