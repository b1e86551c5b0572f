#include "FileText.h"
#include "ScratchDir.h"

#include <hxcopper/publication/FileTargets.h>
#include <hxcopper/publication/Publication.h>
#include <hxcopper/publication/PublicationRecord.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

using namespace Helvix::Utility;
using namespace Helvix::Testing;
namespace fs = std::filesystem;

namespace {

RecordedId Id(dev_t device, ino_t inode, std::uint64_t size = 0)
{
    RecordedId id;
    id.device = device;
    id.inode = inode;
    id.known = true;
    id.size = size;
    id.modified = 1765900000;
    id.modifiedNs = 123456789;
    id.born = 1765800000;
    id.bornNs = 5;
    return id;
}

PublicationRecord Sample()
{
    PublicationRecord record;
    record.run = "0123456789abcdef";
    record.folders = {{"/w/out", {2049, 12, true}}, {"/w/a\tb\\c\nd", {2049, 13, true}}};
    record.scratch = {{0, ".tarsel-AbC123", Id(2049, 77)}};
    record.moves = {
        {0, "x.txt", "x.txt.tarsel-earlier.Qw34Er", Id(2049, 5, 10), "x.txt.tmp.Xy12Ab",
         Id(2049, 6, 11)},
        {1, "new\tone.gtf", "", {}, "new\tone.gtf.tmp.Zz9Zz9", Id(2049, 8, 12)},
    };
    return record;
}

using State = PublicationRecord::State;

}  // namespace

// One line a step, every name as it was, whatever it holds; the outcome
// rewritten in place, the record no longer nor shorter.
TEST(PublicationRecord, ReadsBackWhatItWrites)
{
    const PublicationRecord record = Sample();
    const std::string text = record.Text();
    EXPECT_NE(text.find("\nfolder\t2\t/w/a\\tb\\\\c\\nd\t2049:13\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\noutput\t2\tnew\\tone.gtf\t-\t-\tnew\\tone.gtf.tmp.Zz9Zz9\t"
                        "2049:8:12:1765900000.123456789:1765800000.000000005\n"),
              std::string::npos)
        << text;
    EXPECT_TRUE(text.ends_with("\noutcome\topen   \t" + text.substr(text.size() - 17)));

    auto read = PublicationRecord::Read(text);
    ASSERT_EQ(read.state, State::Whole) << read.problem;
    EXPECT_EQ(read.record.run, record.run);
    ASSERT_EQ(read.record.folders.size(), 2U);
    EXPECT_EQ(read.record.folders[1].path, "/w/a\tb\\c\nd");
    EXPECT_EQ(read.record.folders[1].id, (RecordedId{2049, 13, true}));
    ASSERT_EQ(read.record.scratch.size(), 1U);
    EXPECT_EQ(read.record.scratch[0].name, ".tarsel-AbC123");
    EXPECT_EQ(read.record.scratch[0].id, Id(2049, 77));
    ASSERT_EQ(read.record.moves.size(), 2U);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(read.record.moves[i].folder, record.moves[i].folder);
        EXPECT_EQ(read.record.moves[i].output, record.moves[i].output);
        EXPECT_EQ(read.record.moves[i].kept, record.moves[i].kept);
        EXPECT_EQ(read.record.moves[i].earlier, record.moves[i].earlier);
        EXPECT_EQ(read.record.moves[i].temporary, record.moves[i].temporary);
        EXPECT_EQ(read.record.moves[i].fresh, record.moves[i].fresh);
    }
    EXPECT_EQ(read.record.outcome, PublicationRecord::Outcome::Open);

    std::string decided = text;
    const std::string line = PublicationRecord::OutcomeLine(text, PublicationRecord::Outcome::New);
    decided.replace(PublicationRecord::OutcomeOffset(text), line.size(), line);
    EXPECT_EQ(decided.size(), text.size());
    read = PublicationRecord::Read(decided);
    ASSERT_EQ(read.state, State::Whole) << read.problem;
    EXPECT_EQ(read.record.outcome, PublicationRecord::Outcome::New);
}

// Cut at any byte, a record is cut (its whole lines read), never damaged
// nor whole.
TEST(PublicationRecord, CutAnywhereIsCut)
{
    const std::string text = Sample().Text();
    for (std::size_t cut = 0; cut < text.size(); ++cut) {
        const auto read = PublicationRecord::Read(text.substr(0, cut));
        ASSERT_EQ(read.state, State::Cut) << "cut at " << cut << ": " << read.problem;
    }
    const std::size_t beforeSecond = text.find("\noutput\t2") + 1;
    EXPECT_EQ(PublicationRecord::Read(text.substr(0, beforeSecond + 5)).record.moves.size(), 1U);
}

// Whatever was changed in a record after it was written, or written by
// something else, is damage, told as such.
TEST(PublicationRecord, DamageIsTold)
{
    const std::string text = Sample().Text();
    const auto edited = [&text](std::string_view from, std::string_view to) {
        std::string changed = text;
        const std::size_t at = changed.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return changed.replace(at, from.size(), to);
    };
    const std::string forged = [&text] {
        std::string changed = text;
        const std::size_t at = PublicationRecord::OutcomeOffset(text);
        return changed.replace(at, 15, "outcome\tnew    ");
    }();
    std::string crlf;
    for (const char c : text)
        crlf += c == '\n' ? std::string{"\r\n"} : std::string{c};
    const struct
    {
        std::string text;
        std::string problem;
    } cases[] = {
        {edited("2049:5:10:", "2049:5:11:"), "its checksum does not match what it holds"},
        {edited("x.txt.tarsel-earlier.Qw34Er", "x.txt.tarsel-earlier.Er34Qw"),
         "its checksum does not match what it holds"},
        {crlf, "holds a carriage return"},
        {edited("x.txt.tmp.", std::string{"x.txt\0mp.", 9}), "a NUL byte"},
        {forged, "its outcome line is not one a run wrote"},
        {text + "x", "what follows its end line is not its outcome line"},
        {edited("\tx.txt\t", "\t../x.txt\t"), "names files the publication never makes"},
        {edited("\tx.txt\t", "\t.tarsel.lock\t"), "names files the publication never makes"},
        {edited("2049:12", "18446744073709551616:12"), "does not fit its type"},
        {edited("2049:5:10:", "2049:18446744073709551616:10:"), "does not fit its type"},
        {edited("\nrun\t", "\nrun\tx"), "not the run line"},
        {edited("\nscratch\t", "\nskratch\t"), "is not a line of a record"},
        {edited("\\tb", "\\qb"), "is not a folder line"},
    };
    for (const auto& item : cases) {
        const auto read = PublicationRecord::Read(item.text);
        EXPECT_EQ(read.state, State::Damaged) << item.problem;
        EXPECT_NE(read.problem.find(item.problem), std::string::npos)
            << item.problem << " / " << read.problem;
    }
}

// A file keeps its identity through a rename or a second link; written in
// place, or removed and written anew at its name (perhaps at the same
// inode), it is another.
TEST(PublicationRecord, IdentityTellsARewrite)
{
    const ScratchDir dir;
    const int folder = ::open(dir.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    std::ofstream{dir / "a"} << "first\n";
    const RecordedId id = IdentityAt(folder, "a");
    ASSERT_TRUE(id.known);
    EXPECT_EQ(StandingOf(folder, "a", id), Standing::Run);
    fs::rename(dir / "a", dir / "b");
    EXPECT_EQ(StandingOf(folder, "a", id), Standing::Absent);
    EXPECT_EQ(StandingOf(folder, "b", id), Standing::Run);
    fs::create_hard_link(dir / "b", dir / "a");
    EXPECT_EQ(StandingOf(folder, "a", id), Standing::Run);
    fs::remove(dir / "a");
    // The clock may not have moved on between two writes.
    std::this_thread::sleep_for(std::chrono::milliseconds{20});
    std::ofstream{dir / "b", std::ios::trunc} << "first\n";
    EXPECT_EQ(StandingOf(folder, "b", id), Standing::Changed);
    const RecordedId rewritten = IdentityAt(folder, "b");
    fs::remove(dir / "b");
    std::this_thread::sleep_for(std::chrono::milliseconds{20});
    std::ofstream{dir / "b"} << "first\n";
    EXPECT_EQ(StandingOf(folder, "b", rewritten), Standing::Changed);
    ::close(folder);
}

// A publication under its folder's lock leaves no record, and no lock file,
// once its moves are done.
TEST(PublicationRecord, RemovedOnceTheMovesAreDone)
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
    std::size_t names = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator{dir.Path()})
        ++names;
    EXPECT_EQ(names, 1U);
}

// A record's name, in any letter case, is no output's: moved onto a record,
// the output would be taken for one, or removed with it.
TEST(PublicationRecord, ItsNameIsNoOutputs)
{
    for (const char* name :
         {".tarsel.record.0", "out/.TARSEL.Record.1000", "out/.tarsel.record.x/"})
        EXPECT_TRUE(IsRecordFileName(name)) << name;
    for (const char* name : {"tarsel.record.0", "out/.tarsel.recorded", ".tarsel.record"})
        EXPECT_FALSE(IsRecordFileName(name)) << name;
    const ScratchDir dir;
    EXPECT_ANY_THROW((Publication{{dir / ".Tarsel.Record.0"}, {}}));
}
