#include "FileText.h"
#include "ScratchDir.h"

#include <hxcopper/publication/FolderLocks.h>
#include <hxcopper/publication/OutputFile.h>
#include <hxcopper/publication/Publication.h>
#include <hxcopper/publication/PublicationRecord.h>
#include <hxcopper/publication/RunJournal.h>
#include <hxcopper/publication/StoppedRuns.h>
#include <hxcopper/utility/Warnings.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <set>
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

// A journal's name, in any letter case, is no output's: moved onto a
// journal, the output would be taken for one, or removed with it.
TEST(PublicationRecord, ItsNameIsNoOutputs)
{
    const ScratchDir dir;
    EXPECT_ANY_THROW((Publication{{dir / ".Tarsel-Run.AbCdEf012345"}, {}}));
    EXPECT_ANY_THROW((Publication{{dir / ".Tarsel.Record.0"}, {}}));
}

namespace {

std::uint64_t Fnv(std::string_view text)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// The record's steps (every line before its end line) sealed again, as an
// account editing its own record could: checksum and outcome line made
// anew.
std::string Resealed(std::string steps)
{
    if (const std::size_t end = steps.find("\nend\t"); end != std::string::npos)
        steps.resize(end + 1);
    char sum[17];
    std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(Fnv(steps)));
    const std::string text = steps + "end\t" + std::to_string(steps.size()) + "\t" + sum + "\n";
    return text + PublicationRecord::OutcomeLine(text, PublicationRecord::Outcome::Open);
}

}  // namespace

// Sealed again after an edit, a record still tells what no run writes: a
// folder number past its folders, a name given twice in one folder.
TEST(PublicationRecord, ResealedEditsAreDamage)
{
    const std::string text = Sample().Text();
    ASSERT_EQ(PublicationRecord::Read(Resealed(text)).state, State::Whole);
    const auto edited = [&text](std::string_view from, std::string_view to) {
        std::string changed = text;
        changed.replace(changed.find(from), from.size(), to);
        return Resealed(changed);
    };
    const std::size_t output = text.find("\noutput\t1\t") + 1;
    const std::string firstMove = text.substr(output, text.find('\n', output) + 1 - output);
    const struct
    {
        std::string text;
        std::string problem;
    } cases[] = {
        {edited("\noutput\t2\t", "\noutput\t3\t"), "is not an output line"},
        {edited("\noutput\t2\t", "\noutput\t9\t"), "is not an output line"},
        {edited("\nscratch\t1\t", "\nscratch\t5\t"), "is not a scratch line"},
        {edited("\noutput\t1\t", "\noutput\t18446744073709551617\t"), "is not an output line"},
        {edited(firstMove, firstMove + firstMove), "names 'x.txt' again"},
        {edited("x.txt.tmp.Xy12Ab", "x.txt.tarsel-earlier.Qw34Er"), "never makes"},
    };
    for (const auto& item : cases) {
        const auto read = PublicationRecord::Read(item.text);
        EXPECT_EQ(read.state, State::Damaged) << item.problem;
        EXPECT_NE(read.problem.find(item.problem), std::string::npos)
            << item.problem << " / " << read.problem;
    }
}

// Cut, damaged or sealed again after any edit, a record reads without
// fault, and whatever reads as whole is one a run could act on: every
// folder number within its folders, every name once in its folder.
TEST(PublicationRecord, AnyTextReadsSafely)
{
    const std::string seed = Sample().Text();
    std::mt19937_64 random{20261218};
    const std::string pieces[] = {"\t",
                                  "\n",
                                  "\\",
                                  "0",
                                  "3",
                                  "99999999999999999999",
                                  "-",
                                  "output\t",
                                  "folder\t",
                                  ".tmp.",
                                  ".tarsel-earlier.",
                                  "x.txt"};
    for (int round = 0; round < 5000; ++round) {
        std::string text = seed;
        for (int edits = 1 + static_cast<int>(random() % 4); edits > 0; --edits) {
            const std::size_t at = random() % (text.size() + 1);
            switch (random() % 5) {
                case 0:
                    text.erase(at, random() % 8);
                    break;
                case 1:
                    text.insert(at, pieces[random() % std::size(pieces)]);
                    break;
                case 2:
                    if (at < text.size()) text[at] = static_cast<char>(random());
                    break;
                case 3: {  // a line given again
                    const std::size_t line = text.rfind('\n', at == 0 ? 0 : at - 1);
                    const std::size_t start = line == std::string::npos ? 0 : line + 1;
                    const std::size_t end = text.find('\n', start);
                    if (end != std::string::npos)
                        text.insert(start, text.substr(start, end + 1 - start));
                    break;
                }
                default:
                    text.resize(std::min(text.size(), at));
            }
        }
        if (random() % 2 == 0) text = Resealed(text);
        const auto read = PublicationRecord::Read(text);
        if (read.state == State::Damaged) {
            EXPECT_FALSE(read.problem.empty());
            continue;
        }
        std::set<std::pair<std::size_t, std::string>> names;
        for (const auto& folder : read.record.scratch) {
            ASSERT_LT(folder.folder, read.record.folders.size()) << text;
            EXPECT_TRUE(names.insert({folder.folder, folder.name}).second) << text;
        }
        for (const auto& move : read.record.moves) {
            ASSERT_LT(move.folder, read.record.folders.size()) << text;
            for (const std::string& name : {move.output, move.kept, move.temporary}) {
                if (!name.empty()) {
                    EXPECT_TRUE(names.insert({move.folder, name}).second) << text;
                }
            }
        }
        if (read.state == State::Whole) {
            EXPECT_FALSE(read.record.moves.empty());
        }
    }
}

namespace {

std::string warned;
void Collect(std::string_view text) { warned += std::string{text} + "\n"; }

enum class Is
{
    Run,      // the file the record names (at the output: the new file)
    Earlier,  // at the output: the earlier file, as an undo puts it back
    Other,    // a file the run did not make
    Absent
};

// Every name in the folder and what it holds.
std::map<std::string, std::string> Contents(const ScratchDir& dir)
{
    std::map<std::string, std::string> contents;
    for (const auto& entry : fs::directory_iterator{dir.Path()}) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".tarsel")) continue;
        contents[name] = ReadFile(entry.path().string());
    }
    return contents;
}

// A stopped run's moves as its record and the files it names stand:
// outputs "<name>" holding "earlier <name>" before and "new <name>" after,
// each at its kept name, temporary and output as asked.
struct Stopped
{
    struct Move
    {
        std::string name;
        Is output;
        Is kept;
        Is temporary;
    };

    Stopped(const ScratchDir& dir, const std::vector<Move>& moves,
            PublicationRecord::Outcome outcome)
    {
        PublicationRecord record;
        record.run = "AbCdEf012345";
        const std::string real = fs::canonical(dir.Path()).string();
        const RecordedId folder = IdentityAt(real);
        record.folders = {{real, {folder.device, folder.inode, true}}};
        record.outcome = outcome;
        for (const Move& move : moves) {
            const std::string kept = move.name + ".tarsel-earlier.Ab12Cd";
            const std::string temporary = move.name + ".tmp.Ef34Gh";
            dir.Write(kept, "earlier " + move.name);
            dir.Write(temporary, "new " + move.name);
            record.moves.push_back({0, move.name, kept, IdentityAt(dir / kept), temporary,
                                    IdentityAt(dir / temporary)});
            // At the output and at its own name, as a second link.
            const auto place = [&](const std::string& from, bool both) {
                if (both) {
                    fs::create_hard_link(dir / from, dir / move.name);
                } else {
                    fs::rename(dir / from, dir / move.name);
                }
            };
            if (move.output == Is::Run) place(temporary, move.temporary == Is::Run);
            if (move.output == Is::Earlier) place(kept, move.kept == Is::Run);
            if (move.output == Is::Other) dir.Write(move.name, "other " + move.name);
            for (const auto& [is, name] :
                 {std::pair{move.kept, kept}, {move.temporary, temporary}}) {
                if (is == Is::Run) continue;
                fs::remove(dir / name);
                if (is == Is::Other) dir.Write(name, "other " + name);
            }
        }
        WriteJournal(dir, record.Text());
    }

    // The stopped run's journal: what it listed, then its record.
    static std::string Journal(const ScratchDir& dir) { return dir / ".tarsel-run.AbCdEf012345"; }
    static void WriteJournal(const ScratchDir& dir, const std::string& record)
    {
        const std::string file = Journal(dir);
        fs::remove(file);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        const std::string text = "f a.tmp.Ef34Gh\n" + record;
        EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fd);
    }
    static PublicationRecord::Reading Read(const ScratchDir& dir)
    {
        const std::string text = ReadFile(Journal(dir));
        return PublicationRecord::Read(text.substr(text.find('#')));
    }
};

// Finishes what stands in the folder as the next run would: true when it
// was finished, false when it was refused.
bool Finish(const ScratchDir& dir)
{
    std::vector<std::string> folders{dir.Path().string()};
    std::optional<FolderLocks> locks{std::in_place, folders};
    try {
        const std::vector<std::string> outputs{dir / "a"};
        EXPECT_TRUE(StoppedRuns(outputs, folders).Finish(*locks).empty());
        std::vector<std::string> asked;
        EXPECT_TRUE(RunJournal::CleanEnded(*locks, asked).empty());
        return true;
    } catch (const std::exception& error) {
        warned += error.what();
        return false;
    }
}

}  // namespace

// Each of output, kept name and temporary the run's, changed or absent, for
// each outcome the record holds: a file the run did not make stays as it
// is, the earlier file goes, unless the new set was decided, only where the
// new one stands at the output,
// a refusal changes nothing, and finishing again changes nothing.
TEST(PublicationRecord, FinishingKeepsEveryEarlierFile)
{
    SetWarningSink(Collect);
    using Outcome = PublicationRecord::Outcome;
    for (const Outcome outcome : {Outcome::Open, Outcome::Earlier, Outcome::New}) {
        for (const Is output : {Is::Run, Is::Earlier, Is::Other, Is::Absent}) {
            for (const Is kept : {Is::Run, Is::Other, Is::Absent}) {
                for (const Is temporary : {Is::Run, Is::Other, Is::Absent}) {
                    const ScratchDir dir;
                    warned.clear();
                    const Stopped stopped{dir, {{"a", output, kept, temporary}}, outcome};
                    const auto before = Contents(dir);
                    const bool finished = Finish(dir);
                    const auto after = Contents(dir);
                    const std::string row = std::to_string(static_cast<int>(outcome)) + "/" +
                                            std::to_string(static_cast<int>(output)) + "/" +
                                            std::to_string(static_cast<int>(kept)) + "/" +
                                            std::to_string(static_cast<int>(temporary)) + ": " +
                                            warned;
                    for (const auto& [name, text] : before) {
                        if (text.starts_with("other")) {
                            EXPECT_EQ(after.count(name) ? after.at(name) : "", text) << row;
                        }
                    }
                    const auto holds = [](const auto& files, const std::string& text) {
                        return std::any_of(files.begin(), files.end(), [&text](const auto& file) {
                            return file.second == text;
                        });
                    };
                    // Once the new set is decided its kept name goes, as the
                    // run itself would have removed it.
                    if (outcome != Outcome::New && holds(before, "earlier a") &&
                        !holds(after, "earlier a")) {
                        EXPECT_EQ(after.count("a") ? after.at("a") : "", "new a") << row;
                    }
                    if (!finished) {
                        EXPECT_EQ(after, before) << row;
                        continue;
                    }
                    EXPECT_TRUE(Finish(dir)) << row;
                    EXPECT_EQ(Contents(dir), after) << row;
                }
            }
        }
    }
    SetWarningSink(nullptr);
}

// An undo stopped once it had taken the last temporary away, before its
// outcome was written: one output holds its earlier file again, the other
// still its new one, whose earlier file stands at its kept name alone. The
// earlier set stands whole, and so it is said.
TEST(PublicationRecord, AStoppedUndoIsFinishedTheEarlierWay)
{
    SetWarningSink(Collect);
    warned.clear();
    const ScratchDir dir;
    const Stopped stopped{
        dir,
        {{"a", Is::Earlier, Is::Absent, Is::Absent}, {"b", Is::Run, Is::Run, Is::Absent}},
        PublicationRecord::Outcome::Open};
    EXPECT_TRUE(Finish(dir)) << warned;
    EXPECT_EQ(Contents(dir),
              (std::map<std::string, std::string>{{"a", "earlier a"}, {"b", "earlier b"}}));
    EXPECT_NE(warned.find("its earlier outputs were put back"), std::string::npos) << warned;
    SetWarningSink(nullptr);
}

// A stopped run's scratch folder goes with everything below it, a link in
// it as a link: what the link leads to stays.
TEST(PublicationRecord, ScratchFolderGoesDownItsOwnTree)
{
    SetWarningSink(Collect);
    const ScratchDir dir;
    const ScratchDir elsewhere;
    const std::string victim = elsewhere.Write("victim.txt", "another's\n");
    fs::create_directories(dir / ".tarsel-AbC123/sub/deeper");
    dir.Write(".tarsel-AbC123/sub/deeper/part.txt", "part\n");
    fs::create_symlink(elsewhere.Path(), dir / ".tarsel-AbC123/sub/out");
    fs::create_symlink(victim, dir / ".tarsel-AbC123/link");
    const Stopped stopped{
        dir, {{"a", Is::Absent, Is::Absent, Is::Run}}, PublicationRecord::Outcome::Earlier};
    // The record, sealed again with the scratch folder added.
    auto read = Stopped::Read(dir);
    ASSERT_EQ(read.state, State::Whole) << read.problem;
    read.record.scratch = {{0, ".tarsel-AbC123", IdentityAt(dir / ".tarsel-AbC123")}};
    Stopped::WriteJournal(dir, read.record.Text());
    EXPECT_TRUE(Finish(dir)) << warned;
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / ".tarsel-AbC123")));
    EXPECT_EQ(ReadFile(victim), "another's\n");
    EXPECT_TRUE(fs::is_regular_file(victim));
    SetWarningSink(nullptr);
}

// A record whose writer still works, publishing into a folder whose lock it
// could not take, is its own: its journal is locked. Once that lock is let
// go the run has ended, and its record is followed, and its journal goes.
TEST(PublicationRecord, ALiveWritersRecordIsLeftToIt)
{
    SetWarningSink(Collect);
    warned.clear();
    const ScratchDir dir;
    const Stopped stopped{
        dir, {{"a", Is::Run, Is::Run, Is::Run}}, PublicationRecord::Outcome::Open};
    const std::string file = Stopped::Journal(dir);
    const int held = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const auto before = Contents(dir);
    EXPECT_TRUE(Finish(dir)) << warned;
    EXPECT_EQ(Contents(dir), before);
    EXPECT_TRUE(fs::exists(file));
    ::close(held);
    EXPECT_TRUE(Finish(dir)) << warned;
    EXPECT_EQ(Contents(dir), (std::map<std::string, std::string>{{"a", "earlier a"}}));
    EXPECT_FALSE(fs::exists(file));
    SetWarningSink(nullptr);
}
