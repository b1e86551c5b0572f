#include <hxcopper/publication/FolderLocks.h>
#include <hxcopper/publication/InterruptRemoval.h>
#include <hxcopper/publication/PublicationRecord.h>
#include <hxcopper/publication/RunJournal.h>
#include <hxcopper/publication/StoppedRuns.h>
#include <hxcopper/publication/TreeRemoval.h>
#include <hxcopper/publication/WriteFully.h>
#include <hxcopper/utility/ErrnoText.h>
#include <hxcopper/utility/StringUtils.h>
#include <hxcopper/utility/Warnings.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <utility>

namespace Helvix {
namespace Utility {
namespace {

using Outcome = PublicationRecord::Outcome;
using State = PublicationRecord::State;

// A folder the run holds the lock of: every act goes through its
// descriptor (the locks'), so that a path changed meanwhile cannot lead
// elsewhere.
struct Held
{
    std::string given;  // as the lock names it, for messages
    const FolderLocks::Folder* folder;

    int Fd() const { return folder->dirfd; }
    bool Is(const PublicationRecord::Folder& recorded) const
    {
        return folder->device == recorded.id.device && folder->inode == recorded.id.inode &&
               folder->realPath == recorded.path;
    }
};

std::vector<Held> HeldFolders(const FolderLocks& locks)
{
    std::vector<Held> held;
    for (std::size_t i = 0; i < locks.HeldCount(); ++i) {
        const FolderLocks::Folder& folder = locks.HeldFolder(i);
        if (folder.dirfd >= 0 && !folder.realPath.empty())
            held.push_back({FolderOf(locks.HeldFile(i)), &folder});
    }
    return held;
}

std::string ModeText(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// The journal of a stopped run of the running account in a folder, as
// found: its record, and its lock held while it is finished.
struct Found
{
    enum class Kind
    {
        None,
        Untrusted,  // warned of, not followed
        Record
    };
    Kind kind = Kind::None;
    std::string file;  // for messages
    std::string why;   // untrusted: why not followed
    int fd = -1;
    std::size_t at = 0;  // where the record starts in the journal
    std::string text;    // the record
    PublicationRecord::Reading reading;

    Found() = default;
    Found(Found&& other) noexcept
        : kind{other.kind}
        , file{std::move(other.file)}
        , why{std::move(other.why)}
        , fd{std::exchange(other.fd, -1)}
        , at{other.at}
        , text{std::move(other.text)}
        , reading{std::move(other.reading)}
    {}
    Found& operator=(Found&&) = delete;
    ~Found()
    {
        if (fd >= 0) ::close(fd);
    }
};

// The files a record read as text names, each by its folder's path as the
// record holds it: what to check before a record is removed by hand.
std::string NamedFiles(std::string_view text)
{
    const PublicationRecord record = PublicationRecord::Read(text).record;
    std::vector<std::string> named;
    const auto add = [&](std::size_t folder, const std::string& name) {
        if (!name.empty() && folder < record.folders.size())
            named.push_back(Within(record.folders[folder].path, name));
    };
    for (const PublicationRecord::Move& move : record.moves) {
        add(move.folder, move.output);
        add(move.folder, move.kept);
        add(move.folder, move.temporary);
    }
    for (const PublicationRecord::Scratch& folder : record.scratch)
        add(folder.folder, folder.name);
    if (named.empty()) return "no file it names can be read";
    const std::vector<std::string> first(
        named.begin(), named.begin() + std::min<std::ptrdiff_t>(std::ssize(named), 8));
    return "it names " + ListedWithMore(first, named.size());
}

[[noreturn]] void RefuseRecord(const std::string& folder, const std::string& file,
                               const std::string& reason, const std::string& mend)
{
    throw std::runtime_error{"could not finish a run stopped during its moves into " +
                             Quoted(folder) + "\n  file: " + VisibleText(file) +
                             "\n  reason: " + reason + "\n  " + mend};
}

std::string HowToMend(const std::string& file)
{
    return "to mend: look at the files it names (`" + ShellCommand({"cat", file}) +
           "`), put them right by hand, then remove the file";
}

// The journal `name` in the folder where it holds the record of a stopped
// run of the running account: read where it may be followed, else why not.
// A journal whose lock is held has a live writer (a run publishing there
// without the folder's lock), whose record is its own.
Found Load(int folder, const std::string& given, const std::string& name)
{
    Found found;
    found.file = Within(given, name);
    const int fd = RunJournal::Open(folder, name);
    struct stat status
    {};
    if (fd < 0 || ::fstat(fd, &status) != 0 || status.st_uid != ::geteuid() ||
        !S_ISREG(status.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (fd >= 0) ::close(fd);
        return found;
    }
    found.fd = fd;
    const std::string text = ReadWhole(fd);
    const RunJournal::Reading journal = RunJournal::Read(text);
    if (!journal.Unsettled()) return found;
    found.kind = Found::Kind::Untrusted;
    switch (TrustOf(status)) {
        case Trust::Links: {
            const std::string copy = found.file + ".copy";
            found.why = "it has " + std::to_string(status.st_nlink) +
                        " links, where a record has one (a copy such as `cp -al` makes shares "
                        "them): another name may change it; `" +
                        ShellCommand({"cp", "-p", "--", found.file, copy}) + " && " +
                        ShellCommand({"mv", "--", copy, found.file}) +
                        "` gives it a name of its own, which the next run follows";
            return found;
        }
        case Trust::Writable:
            found.why = "accounts other than its owner may write it (mode " +
                        ModeText(status.st_mode) + "); `" +
                        ShellCommand({"chmod", "600", found.file}) +
                        "` lets the next run follow it";
            return found;
        default:
            break;
    }
    found.kind = Found::Kind::Record;
    found.at = journal.recordAt;
    found.text = text.substr(journal.recordAt);
    found.reading = journal.record;
    return found;
}

// What a run that published into a folder whose lock it did not hold, and
// stopped during its moves, left there: said by a run that cannot lock the
// folder either, which leaves it to one that can.
void NameLeftUnlocked(const std::vector<std::string>& outputs, const std::vector<Held>& held)
{
    std::vector<RecordedId> seen;  // each folder once, however many outputs lie there
    for (const std::string& output : outputs) {
        const std::string folder = FolderOf(output);
        const RecordedId id = IdentityAt(folder + "/.");
        const auto same = [&id](const RecordedId& other) { return other.SameInode(id); };
        if (!id.known || std::any_of(seen.begin(), seen.end(), same) ||
            std::any_of(held.begin(), held.end(), [&id](const Held& h) {
                return h.folder->device == id.device && h.folder->inode == id.inode;
            })) {
            continue;
        }
        seen.push_back(id);
        const int dirfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirfd < 0) continue;
        for (const std::string& name : RunJournal::JournalsIn(dirfd)) {
            const Found found = Load(dirfd, folder, name);
            if (found.kind != Found::Kind::Record || found.reading.record.moves.empty()) continue;
            WarnOnce("a run stopped during its moves into " + Quoted(folder) +
                     ", whose lock it did not hold either: its record " + Quoted(found.file) +
                     " stays until a run that holds the lock of " + Quoted(folder) +
                     " finishes it; " + NamedFiles(found.text));
        }
        ::close(dirfd);
    }
}

// The journals of other accounts in the folder whose runs stopped during
// their moves, each warned of once: theirs to finish.
void WarnOthers(const Held& folder)
{
    const uid_t self = ::geteuid();
    for (const std::string& name : RunJournal::JournalsIn(folder.Fd())) {
        const int fd = RunJournal::Open(folder.Fd(), name);
        struct stat status
        {};
        if (fd < 0) continue;  // unreadable: nothing to be told of it
        if (::fstat(fd, &status) == 0 && status.st_uid != self && S_ISREG(status.st_mode) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && RunJournal::Read(ReadWhole(fd)).Unsettled()) {
            const std::string owner = AccountName(status.st_uid);
            WarnOnce("a run of " + owner + " stopped during its moves into " +
                     Quoted(folder.given) + "; a tarsel run by " + owner + " there finishes it");
        }
        ::close(fd);
    }
}

// Whether the file or folder (name "." for the folder itself) is immutable
// or append-only: no one, root included, may rename or remove it, or (for
// a folder) anything in it.
const char* Unchangeable(int folder, const char* name)
{
    const int fd =
        ::openat(folder, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    int flags = 0;
    const bool got = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    ::close(fd);
    if (!got) return nullptr;
    if ((flags & FS_IMMUTABLE_FL) != 0) return "immutable";
    if ((flags & FS_APPEND_FL) != 0) return "append-only";
    return nullptr;
}

// Empty when this run may rename or remove name in the folder, else why not.
std::string MayChange(int folder, const std::string& name)
{
    if (const char* flag = Unchangeable(folder, "."))
        return std::string{"its folder is "} + flag + " (`chattr -i` on the folder mends it)";
    if (::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) != 0) return ErrnoText(errno);
    struct stat folderStatus
    {};
    struct stat fileStatus
    {};
    if (::fstat(folder, &folderStatus) != 0) return ErrnoText(errno);
    if (::fstatat(folder, name.c_str(), &fileStatus, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? std::string{} : ErrnoText(errno);
    const uid_t self = ::geteuid();
    if ((folderStatus.st_mode & S_ISVTX) != 0 && self != 0 && self != fileStatus.st_uid &&
        self != folderStatus.st_uid) {
        return "its folder is sticky and the file belongs to " + AccountName(fileStatus.st_uid);
    }
    if (!S_ISLNK(fileStatus.st_mode) && !S_ISDIR(fileStatus.st_mode)) {
        if (const char* flag = Unchangeable(folder, name.c_str()))
            return std::string{"it is "} + flag + " (`chattr -i` on it mends it)";
    }
    return {};
}

// One step of finishing a stopped run.
struct Step
{
    enum class Kind
    {
        Rename,  // from onto to
        Unlink,  // from
        Folder   // from, with everything in it
    };
    Kind kind;
    std::size_t folder;  // index into the record's folders
    std::string from;
    std::string to;
    bool newOutput = false;  // removes a new output where nothing stood
    RecordedId id{};         // a folder's, as the record holds it
};

// The finishing of one stopped run, under the locks of all its folders.
class Finisher
{
public:
    // heldOf: the held folder of each of the record's folders; holders:
    // the found records of this run.
    Finisher(const PublicationRecord& record, const std::vector<Held>& held,
             std::vector<Found>& found, std::vector<std::size_t> heldOf,
             std::vector<std::size_t> holders, bool begun)
        : record_{record}
        , held_{held}
        , found_{found}
        , heldOf_{std::move(heldOf)}
        , holders_{std::move(holders)}
        , begun_{begun}
    {
        outcome_ = Outcome::Earlier;
        if (begun_) {
            outcome_ = record_.outcome;
            for (const std::size_t i : holders_) {
                const auto decided = found_[i].reading.record.outcome;
                if (decided != Outcome::Open) outcome_ = decided;
            }
            if (outcome_ == Outcome::Open) outcome_ = DecideOutcome();
        }
        // The temporaries go once every output is settled.
        std::vector<Step> temporaries;
        for (const PublicationRecord::Move& move : record_.moves)
            DecideMove(move, temporaries);
        steps_.insert(steps_.end(), temporaries.begin(), temporaries.end());
        for (const PublicationRecord::Scratch& folder : record_.scratch) {
            // Left half removed, under its name with ".gone" added, by a
            // run stopped while it removed it.
            for (const std::string& name : {folder.name, folder.name + ".gone"}) {
                if (At(folder.folder, name, folder.id) != Standing::Run) continue;
                left_.emplace_back(folder.folder, name, folder.id);
                steps_.push_back({Step::Kind::Folder, folder.folder, name, {}, false, folder.id});
            }
        }
    }

    // Whether anything the record names shows a move made: a kept name
    // standing, or an output holding its new file.
    bool ShowsMoves() const
    {
        return std::any_of(record_.moves.begin(), record_.moves.end(),
                           [this](const PublicationRecord::Move& move) {
                               return At(move.folder, move.output, move.fresh) == Standing::Run ||
                                      (!move.kept.empty() &&
                                       At(move.folder, move.kept, move.earlier) == Standing::Run);
                           });
    }

    void Run()
    {
        Check();
        // Decided first, in every record: a record found later, in a folder
        // finished last, is finished the same way.
        for (const std::size_t i : holders_) {
            Found& holder = found_[i];
            if (!begun_ || holder.reading.state != State::Whole ||
                holder.reading.record.outcome == outcome_) {
                continue;
            }
            const std::string line = PublicationRecord::OutcomeLine(holder.text, outcome_);
            if (const int error = WriteFullyAt(
                    holder.fd, line, holder.at + PublicationRecord::OutcomeOffset(holder.text));
                error != 0) {
                Refuse(holder.file, ErrnoText(error));
            }
        }
        for (const Step& step : steps_) {
            if (const int error = Act(step); error != 0)
                Refuse(Path(step.folder, step.from), ErrnoText(error));
        }
        // Last, once nothing it names is left: a whole record is done, one
        // cut while it was written is cut away; its journal then goes with
        // what it lists (RunJournal::CleanEnded).
        for (const std::size_t i : holders_) {
            const Found& holder = found_[i];
            const std::size_t outcomeAt = holder.at + PublicationRecord::OutcomeOffset(holder.text);
            const int error =
                holder.reading.state == State::Whole
                    ? WriteFullyAt(holder.fd,
                                   PublicationRecord::OutcomeLine(holder.text, Outcome::Done),
                                   outcomeAt)
                : ::ftruncate(holder.fd, static_cast<off_t>(holder.at)) == 0 ? 0
                                                                             : errno;
            if (error != 0) Refuse(holder.file, ErrnoText(error));
        }
        Report();
    }

    // Fails naming every file of the stopped run's that is left; mend: how
    // to go on, where a run of the account cannot.
    [[noreturn]] void Refuse(const std::string& file, const std::string& reason,
                             const std::string& mend = {}) const
    {
        const std::vector<std::string> named = Named();
        std::string folders;
        for (std::size_t i = 0; i < named.size(); ++i)
            folders += (i == 0 ? "" : i + 1 == named.size() ? " and " : ", ") + Quoted(named[i]);
        std::string message = "could not finish a run stopped during its moves into " + folders +
                              "\n  file: " + VisibleText(file) + "\n  reason: " + reason;
        // Those the acts so far have not taken away.
        for (const auto& [folder, name, id] : left_) {
            if (At(folder, name, id) == Standing::Run)
                message += "\n  left: " + VisibleText(Path(folder, name));
        }
        for (const std::size_t i : holders_)
            message += "\n  left: " + VisibleText(found_[i].file) + " (the record)";
        message += "\n  " + (mend.empty() ? "a tarsel run by " + AccountName(::geteuid()) +
                                                " into the folder finishes the stopped run, "
                                                "once it may change these files"
                                          : mend);
        throw std::runtime_error{message};
    }

private:
    int FolderFd(std::size_t folder) const { return held_[heldOf_[folder]].Fd(); }

    std::string Path(std::size_t folder, const std::string& name) const
    {
        return Within(held_[heldOf_[folder]].given, name);
    }

    Standing At(std::size_t folder, const std::string& name, const RecordedId& id) const
    {
        return StandingOf(FolderFd(folder), name, id);
    }

    // An undo stopped before its outcome was written takes the temporaries
    // away too: an output holding its earlier file again, or lacking its
    // new one while its earlier file's kept name stands, tells of an undo,
    // whose kept names are the only copies of earlier files. The last move
    // was made once its temporary is gone: only that move takes it away (no
    // interrupt removes it).
    Outcome DecideOutcome() const
    {
        const PublicationRecord::Move& last = record_.moves.back();
        if (At(last.folder, last.temporary, last.fresh) == Standing::Run) return Outcome::Earlier;
        for (const PublicationRecord::Move& move : record_.moves) {
            const std::size_t f = move.folder;
            if (move.kept.empty() || At(f, move.output, move.fresh) == Standing::Run) continue;
            if (At(f, move.output, move.earlier) == Standing::Run ||
                At(f, move.kept, move.earlier) == Standing::Run) {
                return Outcome::Earlier;
            }
        }
        return Outcome::New;
    }

    // What finishing does with each file of one move, and which of them are
    // the stopped run's and left until it is done: the acts and a refusal's
    // list both come from here.
    void DecideMove(const PublicationRecord::Move& move, std::vector<Step>& temporaries)
    {
        const std::size_t f = move.folder;
        const Standing output = At(f, move.output, move.fresh);
        const Standing kept = move.kept.empty() ? Standing::Absent : At(f, move.kept, move.earlier);
        const Standing temporary = At(f, move.temporary, move.fresh);
        const std::string outputPath = Quoted(Path(f, move.output));
        const std::string keptPath = move.kept.empty() ? std::string{} : Quoted(Path(f, move.kept));
        const bool newWhereNoneStood =
            begun_ && move.kept.empty() && outcome_ == Outcome::Earlier && output == Standing::Run;
        if (newWhereNoneStood) left_.emplace_back(f, move.output, move.fresh);
        if (kept == Standing::Run) left_.emplace_back(f, move.kept, move.earlier);
        if (temporary == Standing::Run) {
            left_.emplace_back(f, move.temporary, move.fresh);
            temporaries.push_back({Step::Kind::Unlink, f, move.temporary, {}});
        }
        if (!begun_) return;
        if (kept == Standing::Changed) {
            notDone_.push_back(keptPath + ", where the stopped run kept the earlier file of " +
                               outputPath + ", was changed since: it is left");
        }
        if (outcome_ == Outcome::New) {
            if (kept == Standing::Run) steps_.push_back({Step::Kind::Unlink, f, move.kept, {}});
            return;
        }
        if (output == Standing::Run) {
            if (kept == Standing::Run) {
                steps_.push_back({Step::Kind::Rename, f, move.kept, move.output});
            } else if (newWhereNoneStood) {
                steps_.push_back({Step::Kind::Unlink, f, move.output, {}, true});
            } else if (kept == Standing::Absent) {
                notDone_.push_back(outputPath +
                                   " holds the stopped run's new file: its earlier file, kept as " +
                                   keptPath + ", is gone");
            }
            return;
        }
        if (move.kept.empty() && output == Standing::Changed) {
            notDone_.push_back("a file the stopped run did not make stands at " + outputPath +
                               ", where nothing stood before it: it is left");
        }
        if (kept != Standing::Run) return;
        const Standing earlier = At(f, move.output, move.earlier);
        if (earlier == Standing::Run) {
            // A second name of the file still at the output.
            steps_.push_back({Step::Kind::Unlink, f, move.kept, {}});
        } else if (earlier == Standing::Absent) {
            steps_.push_back({Step::Kind::Rename, f, move.kept, move.output});
        } else {
            notDone_.push_back("the earlier file of " + outputPath + " is kept as " + keptPath +
                               ": a file the stopped run did not make stands at its name");
        }
    }

    // Every step tried beforehand, and every record: where one would fail,
    // nothing is changed.
    void Check() const
    {
        for (const std::size_t i : holders_) {
            if (const std::string why = MayChange(held_[i].Fd(), NameOf(found_[i].file));
                !why.empty())
                Refuse(found_[i].file, why);
        }
        for (const Step& step : steps_) {
            const int fd = FolderFd(step.folder);
            if (const std::string why = MayChange(fd, step.from); !why.empty())
                Refuse(Path(step.folder, step.from), why);
            if (step.kind == Step::Kind::Rename) {
                if (const std::string why = MayChange(fd, step.to); !why.empty())
                    Refuse(Path(step.folder, step.to), why);
            }
            if (step.kind == Step::Kind::Folder &&
                ::faccessat(fd, step.from.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
                Refuse(Path(step.folder, step.from), ErrnoText(errno));
            }
        }
    }

    // 0 once done, else the errno.
    int Act(const Step& step) const
    {
        const int fd = FolderFd(step.folder);
        switch (step.kind) {
            case Step::Kind::Rename:
                return ::renameat(fd, step.from.c_str(), fd, step.to.c_str()) == 0 ? 0 : errno;
            case Step::Kind::Unlink:
                return ::unlinkat(fd, step.from.c_str(), 0) == 0 || errno == ENOENT ? 0 : errno;
            case Step::Kind::Folder:
                break;
        }
        // Through descriptors alone, down the tree, never by path: a folder
        // swapped for a link meanwhile cannot lead the removal elsewhere.
        // Its inode given to a folder made since is another folder, left.
        const RecordedId now = IdentityAt(fd, step.from);
        if (now.SameInode(step.id) && !(now == step.id)) return 0;
        const int error = RemoveTreeAt(fd, step.from.c_str(), step.id.device, step.id.inode);
        return error == ENOENT || error == ESTALE ? 0 : error;
    }

    // Says what was done in each folder.
    void Report() const
    {
        const std::vector<std::string> named = Named();
        for (std::size_t f = 0; f < named.size(); ++f) {
            const std::string& folder = named[f];
            if (!begun_) {
                Warn("a run stopped before its moves into " + Quoted(folder) +
                     " was finished: its earlier outputs stand, and its temporaries were removed");
            } else if (notDone_.empty()) {
                Warn("a run stopped during its moves into " + Quoted(folder) + " was finished: " +
                     (outcome_ == Outcome::New ? "its new outputs stand" : Undone(f)));
            } else {
                Warn("a run stopped during its moves into " + Quoted(folder) +
                     " was finished in part: its " +
                     (outcome_ == Outcome::New ? "new" : "earlier") +
                     " set stands but for the files changed since, named below, which were "
                     "left as they are");
            }
        }
        for (const std::string& line : notDone_)
            Warn(line);
    }

    // The folders finished, as the locks name them.
    std::vector<std::string> Named() const
    {
        std::vector<std::string> named;
        for (const std::size_t i : heldOf_)
            named.push_back(held_[i].given);
        if (named.empty()) {
            for (const std::size_t i : holders_)
                named.push_back(held_[i].given);
        }
        return named;
    }

    // What finishing the run the earlier way did in the record's folder f.
    std::string Undone(std::size_t f) const
    {
        const bool stood = std::any_of(record_.moves.begin(), record_.moves.end(),
                                       [f](const PublicationRecord::Move& move) {
                                           return move.folder == f && !move.kept.empty();
                                       });
        const bool removed = std::any_of(steps_.begin(), steps_.end(), [f](const Step& step) {
            return step.folder == f && step.newOutput;
        });
        if (stood && removed) {
            return "its earlier outputs were put back, and its new ones removed where nothing "
                   "stood before";
        }
        if (stood) return "its earlier outputs were put back";
        if (removed) return "its new outputs were removed: nothing stood at their names before";
        return "none of its new outputs had been moved there, and its temporaries were removed";
    }

    const PublicationRecord& record_;
    const std::vector<Held>& held_;
    std::vector<Found>& found_;
    std::vector<std::size_t> heldOf_;
    std::vector<std::size_t> holders_;
    bool begun_;
    Outcome outcome_ = Outcome::Open;
    std::vector<Step> steps_;
    std::vector<std::string> notDone_;
    // The run's files standing when it was decided, with their identities.
    std::vector<std::tuple<std::size_t, std::string, RecordedId>> left_;
};

}  // namespace

namespace {

// Whether a damaged record is passed over: it stops only runs whose outputs
// it names in its folder; others are warned and go on.
bool Passes(const std::vector<std::string>& outputs, std::vector<std::string>& passed,
            const Held& folder, const Found& one, const std::string& why)
{
    const bool names = std::any_of(outputs.begin(), outputs.end(), [&](const std::string& out) {
        const RecordedId id = IdentityAt(FolderOf(out) + "/.");
        return id.known && id.device == folder.folder->device && id.inode == folder.folder->inode &&
               one.text.find("\t" + EscapedName(NameOf(out)) + "\t") != std::string::npos;
    });
    if (names) return false;
    WarnOnce("the record " + Quoted(one.file) + " is not followed: " + why +
             "; nothing of the stopped run's was changed; " + HowToMend(one.file));
    passed.push_back(one.file + "\t" + one.text);
    return true;
}

// The folder and name of the first journal of a stopped run to be followed
// in the folders held, if any, and how `passed` would hold it; those not
// followed are warned of, as are other accounts' stopped runs.
std::optional<std::pair<std::size_t, std::string>> FirstStopped(
    const std::vector<Held>& held, const std::vector<std::string>& outputs,
    std::vector<std::string>& passed, std::string& key)
{
    for (std::size_t i = 0; i < held.size(); ++i) {
        WarnOthers(held[i]);
        for (const std::string& name : RunJournal::JournalsIn(held[i].Fd())) {
            const Found one = Load(held[i].Fd(), held[i].given, name);
            if (one.kind == Found::Kind::Untrusted) {
                WarnOnce("the record " + Quoted(one.file) + " is not followed: " + one.why);
                continue;
            }
            if (one.kind != Found::Kind::Record) continue;
            const bool wasPassed =
                std::find(passed.begin(), passed.end(), one.file + "\t" + one.text) != passed.end();
            const bool damaged = one.reading.state == State::Damaged;
            const std::string why = "it is damaged (" + one.reading.problem + ")";
            if (wasPassed || (damaged && Passes(outputs, passed, held[i], one, why))) continue;
            if (damaged) {
                RefuseRecord(
                    held[i].given, one.file,
                    "the record is damaged (" + one.reading.problem +
                        "); it is not followed, and nothing of the stopped run's was changed",
                    HowToMend(one.file));
            }
            if ((::fcntl(one.fd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
                struct stat status
                {};
                ::fstat(one.fd, &status);
                RefuseRecord(
                    held[i].given, one.file,
                    "its mode is " + ModeText(status.st_mode) + ": its owner may not write it",
                    "`" + ShellCommand({"chmod", "600", one.file}) + "` lets the next run of " +
                        AccountName(::geteuid()) + " finish the stopped run");
            }
            key = one.file + "\t" + one.text;
            return std::pair{i, name};
        }
    }
    return {};
}

// The records of the run that wrote found[first] (one alone where it was
// cut before its run line); best: the fullest, a whole one, else the
// longest; decided: whether a whole one holds an outcome.
std::vector<std::size_t> Holders(const std::vector<Found>& found, std::size_t first,
                                 std::size_t& best, bool& decided)
{
    const std::string& run = found[first].reading.record.run;
    std::vector<std::size_t> holders;
    best = first;
    decided = false;
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (found[i].kind != Found::Kind::Record || found[i].reading.record.run != run ||
            (i != first && run.empty())) {
            continue;
        }
        holders.push_back(i);
        const PublicationRecord::Reading& reading = found[i].reading;
        const bool whole = reading.state == State::Whole;
        if (whole) decided = decided || reading.record.outcome != Outcome::Open;
        const bool bestWhole = found[best].reading.state == State::Whole;
        if ((whole && !bestWhole) ||
            (whole == bestWhole && found[i].text.size() > found[best].text.size())) {
            best = i;
        }
    }
    return holders;
}

}  // namespace

StoppedRuns::StoppedRuns(const std::vector<std::string>& outputs,
                         const std::vector<std::string>& folders)
    : outputs_{outputs}
{
    for (const std::string& folder : folders) {
        if (const RecordedId id = IdentityAt(folder + "/."); id.known)
            asked_.emplace_back(id.device, id.inode);
    }
}

std::vector<std::string> StoppedRuns::Finish(const FolderLocks& locks)
{
    for (;;) {
        const std::vector<Held> held = HeldFolders(locks);
        NameLeftUnlocked(outputs_, held);
        std::string key;
        const auto stopped = FirstStopped(held, outputs_, passed_, key);
        if (!stopped) return {};
        // Its journal in every folder held, each locked while it is finished.
        std::vector<Found> found;
        for (const Held& folder : held)
            found.push_back(Load(folder.Fd(), folder.given, stopped->second));
        const std::optional<std::size_t> first = stopped->first;
        // Changed since it was found: passed over, lest it be found again.
        if (found[*first].kind != Found::Kind::Record) {
            passed_.push_back(key);
            continue;
        }
        const Held& here = held[*first];
        const std::string& file = found[*first].file;
        const PublicationRecord& firstFound = found[*first].reading.record;
        // Copied or moved here from the folder it names.
        if (!firstFound.folders.empty() &&
            std::none_of(firstFound.folders.begin(), firstFound.folders.end(),
                         [&here](const PublicationRecord::Folder& f) { return here.Is(f); })) {
            RefuseRecord(here.given, file,
                         "the record was made for " + Quoted(firstFound.folders.front().path) +
                             " and was copied or moved here; it is not followed here",
                         "to mend: finish the stopped run where it was made, or put the files "
                         "here right by hand (`" +
                             ShellCommand({"cat", file}) + "` names them), then remove the file");
        }
        std::size_t best = *first;
        bool decided = false;
        const std::vector<std::size_t> holders = Holders(found, *first, best, decided);
        const PublicationRecord& record = found[best].reading.record;
        // The locks of every folder it names, taken together with these.
        std::vector<std::size_t> heldOf;
        std::vector<std::string> wanted;
        for (const PublicationRecord::Folder& folder : record.folders) {
            const auto at = std::find_if(held.begin(), held.end(),
                                         [&folder](const Held& h) { return h.Is(folder); });
            if (at != held.end()) {
                heldOf.push_back(static_cast<std::size_t>(at - held.begin()));
                continue;
            }
            const std::pair<dev_t, ino_t> id{folder.id.device, folder.id.inode};
            if (!IdentityAt(folder.path + "/.").SameInode(folder.id)) {
                RefuseRecord(here.given, file,
                             "the folder " + Quoted(folder.path) +
                                 " that the stopped run also moved into is not there any more; "
                                 "nothing was changed",
                             HowToMend(file));
            }
            // Its lock cannot be had (the warning said why): the record
            // waits for a run that holds every lock it needs.
            if (std::find(asked_.begin(), asked_.end(), id) != asked_.end()) {
                WarnOnce("the record " + Quoted(file) + " is not followed yet: the folder " +
                         Quoted(folder.path) +
                         " that the stopped run also moved into cannot be locked; nothing of "
                         "the stopped run's was changed, and a run that holds the locks of both "
                         "finishes it");
                passed_.push_back(file + "\t" + found[*first].text);
                wanted.clear();
                break;
            }
            asked_.push_back(id);
            wanted.push_back(folder.path);
        }
        if (!wanted.empty()) return wanted;
        if (heldOf.size() < record.folders.size()) continue;
        // Whether it reached its moves: a record whole in every folder it
        // names, or one whose outcome was decided.
        bool whole = !heldOf.empty();
        for (const std::size_t i : heldOf) {
            whole = whole && std::find(holders.begin(), holders.end(), i) != holders.end() &&
                    found[i].reading.state == State::Whole;
        }
        const bool begun = decided || whole;
        Finisher finisher{record, held, found, heldOf, holders, begun};
        // Cut while it was written, before the first kept name was made:
        // anything it names that shows a move made tells of damage instead.
        if (!begun && finisher.ShowsMoves()) {
            const std::string why = "it lacks its end line, yet what it names shows moves made";
            if (Passes(outputs_, passed_, held[best], found[best], why)) continue;
            finisher.Refuse(file,
                            "the record is damaged (" + why +
                                "); it is not followed, and nothing of the stopped run's was "
                                "changed",
                            HowToMend(file));
        }
        // Done as one unit, as the moves were: a signal meanwhile takes
        // effect once it is finished.
        const InterruptsDeferred deferred;
        finisher.Run();
    }
}

}  // namespace Utility
}  // namespace Helvix
