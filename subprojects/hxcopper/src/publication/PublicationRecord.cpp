/*
 * Keeps a record of a run's file moves in the lock files of the folders it writes to, and uses
 * such a record to finish a run that stopped midway. PublicationJournal writes the same text into
 * every held lock file before the moves, and Close adds the outcome and then empties the files.
 * FinishStoppedRuns reads the records back, gathers the locks of all folders they name that still
 * exist, and hands the fullest copy to a Finisher, which settles on the earlier or the new
 * outputs, plans its steps, checks them, and then acts. Files are matched by device and inode, not
 * by name alone.
 */
#include <hxcopper/publication/FileTargets.h>
#include <hxcopper/publication/FolderLocks.h>
#include <hxcopper/publication/InterruptRemoval.h>
#include <hxcopper/publication/PublicationRecord.h>
#include <hxcopper/utility/ErrnoText.h>
#include <hxcopper/utility/StringUtils.h>
#include <hxcopper/utility/Warnings.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>

namespace Helvix {
namespace Utility {
namespace {

// Read knows a record by the opening "# tarsel:" and skips lines starting with "#", so the wording
// after that prefix is only for people.
constexpr std::string_view Header =
    "# tarsel: the moves of a run into the folders below. Should the run stop before it "
    "empties this file, the next tarsel run into any of them finishes its moves.\n"
    "# run <id> | folder <folder> | scratch <folder> <device:inode> | output <name> <earlier "
    "file's kept name, - where none stood> <its device:inode> <temporary: the new file> "
    "<its device:inode> | end | outcome earlier|new (which set stands)\n";

// A record is read by a later run, perhaps started in another working directory, where a relative
// name would point elsewhere.
std::string Absolute(const std::string& path)
{
    std::error_code ignored;
    std::string absolute = std::filesystem::absolute(path, ignored).lexically_normal().string();
    // "/w/." is "/w/" once normal: a folder is named without the slash.
    if (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
    return absolute;
}

// A bare name such as "a.bam" has an empty parent path, which stands for the current folder.
std::string FolderOf(const std::string& path)
{
    const std::string folder = std::filesystem::path{path}.parent_path().string();
    return folder.empty() ? "." : folder;
}

// Tabs separate the fields of a record and newlines end its lines, so neither may appear raw in a
// path. The backslash is escaped as well, so that Unescaped can tell an escape from a literal one.
std::string Escaped(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string Unescaped(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A lone backslash at the end has nothing to escape and is kept as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        switch (text[++i]) {
            case 't':
                out += '\t';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            // Covers the doubled backslash, which gives back one; an unknown escape yields its
            // second character.
            default:
                out += text[i];
        }
    }
    return out;
}

std::string IdText(const RecordedId& id)
{
    if (!id.known) return "-";
    return std::to_string(id.device) + ":" + std::to_string(id.inode);
}

// An empty optional means malformed text, while "-" gives an id that is present but not known. For
// "2049:77" the colon is at index 4, so the digits before it build device 2049 and those after it
// build inode 7, then 7 * 10 + 7 = 77. A second colon is no digit and makes the text malformed.
std::optional<RecordedId> IdFrom(std::string_view text)
{
    if (text == "-") return RecordedId{};
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) return {};
    RecordedId id{0, 0, true};
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == colon) continue;
        if (text[i] < '0' || text[i] > '9') return {};
        auto& part = i < colon ? id.device : id.inode;
        using Part = std::remove_reference_t<decltype(part)>;
        part = static_cast<Part>(part * 10 + static_cast<Part>(text[i] - '0'));
    }
    return id;
}

// Empty fields are kept, so a line with n tabs gives n + 1 fields, and even an empty line has a
// fields[0].
std::vector<std::string_view> Fields(std::string_view line)
{
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) return fields;
        line.remove_prefix(tab + 1);
    }
}

// Whether name is base followed by infix and six letters or digits, as
// the publication makes kept names and temporaries.
bool NamedBeside(const std::string& name, const std::string& base, std::string_view infix)
{
    // The exact length is checked first, which keeps the substr and end() - 6 below in range. Base
    // "/d/a.bam" with infix ".tmp." accepts "/d/a.bam.tmp.x7Qp2Z", as 8 + 5 + 6 is 19 characters.
    if (name.size() != base.size() + infix.size() + 6 || !name.starts_with(base)) return false;
    if (std::string_view{name}.substr(base.size(), infix.size()) != infix) return false;
    return std::all_of(name.end() - 6, name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

// The whole content of the lock file; "" where it cannot be read.
std::string ReadAll(int fd)
{
    std::string text;
    char buffer[8192];
    for (off_t at = 0;;) {
        // pread takes its own offset, so the shared descriptor's file position does not matter and
        // is not moved.
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        at += got;
    }
    return text;
}

// Writes text at offset; 0 or the errno.
int WriteAt(int fd, std::string_view text, off_t offset)
{
    while (!text.empty()) {
        const ssize_t done = ::pwrite(fd, text.data(), text.size(), offset);
        if (done < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // No progress without an error would otherwise loop forever.
        if (done == 0) return EIO;
        text.remove_prefix(static_cast<std::size_t>(done));
        offset += done;
    }
    return 0;
}

// Writes at the size just read, so it counts on no one else adding to the file meanwhile.
int Append(int fd, std::string_view text)
{
    struct stat status
    {};
    if (::fstat(fd, &status) != 0) return errno;
    return WriteAt(fd, text, status.st_size);
}

// An empty lock file holds no record, as Read then finds no prefix.
int Empty(int fd) { return ::ftruncate(fd, 0) == 0 ? 0 : errno; }

// A record tells its reader's run which files to move and remove, so only
// one the lock file's owner alone could have written is followed: with
// others allowed to write it (a umask of 002 in a group's folder), any of
// them could have a later run remove files it may not remove itself.
bool OthersMayWrite(int fd)
{
    struct stat status
    {};
    // A file whose mode cannot be read counts as writable by others, so its record is not
    // followed.
    return ::fstat(fd, &status) != 0 || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// The words must match those Read compares with, or the outcome would be read back as still open.
std::string OutcomeLine(PublicationRecord::Outcome outcome)
{
    return outcome == PublicationRecord::Outcome::New ? "outcome\tnew\n" : "outcome\tearlier\n";
}

// Names the run with 16 hex digits, the 17th character being the terminator. FinishStoppedRuns
// uses it to tell which lock files hold copies of one record.
std::string RunId()
{
    std::random_device device;
    std::mt19937_64 generator{(static_cast<uint64_t>(device()) << 32) ^ device() ^
                              static_cast<uint64_t>(::getpid())};
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(generator()));
    return text;
}

// Looks at how the descriptor was opened, not at the file's rights. Read-write is needed, since
// records are both read from and written through the same descriptor.
bool Writable(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) == O_RDWR;
}

// Falls back to the number when the account has no entry or the lookup fails.
std::string Account(uid_t uid)
{
    struct passwd entry
    {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
        return found->pw_name;
    return "uid " + std::to_string(uid);
}

// Whether the file or folder at path is immutable or append-only, so that
// no one may rename or remove it, or (for a folder) anything in it.
bool Unchangeable(const std::string& path, bool folder)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO, and O_NOFOLLOW keeps it from looking at a
    // link's target instead.
    const int fd = ::open(
        path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    // What cannot be opened or has no such flags counts as changeable; a step that then fails
    // reports its own error.
    if (fd < 0) return false;
    int flags = 0;
    const bool got = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    ::close(fd);
    return got && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

// 0 when this run may rename or remove path, else the errno doing so would
// fail with: the folder's rights, a sticky folder's owners, an immutable or
// append-only file or folder, a read-only file system.
int MayChange(const std::string& path)
{
    const std::string folder = FolderOf(path);
    // AT_EACCESS asks with the effective ids, which are the ones rename and unlink go by.
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return errno;
    struct stat folderStatus
    {};
    struct stat fileStatus
    {};
    if (::stat(folder.c_str(), &folderStatus) != 0) return errno;
    // Nothing at the path is no obstacle: a rename may create its target, and the unlink step
    // accepts a file already gone.
    if (::lstat(path.c_str(), &fileStatus) != 0) return errno == ENOENT ? 0 : errno;
    const uid_t self = ::geteuid();
    // In a sticky folder an entry may be renamed or removed only by its owner, the folder's owner
    // or root.
    if ((folderStatus.st_mode & S_ISVTX) != 0 && self != 0 && self != fileStatus.st_uid &&
        self != folderStatus.st_uid) {
        return EPERM;
    }
    if (Unchangeable(folder, true)) return EPERM;
    if (!S_ISLNK(fileStatus.st_mode) && Unchangeable(path, S_ISDIR(fileStatus.st_mode)))
        return EPERM;
    return 0;
}

// A folder's identity, for matching the folders of records and locks.
RecordedId FolderId(const std::string& folder)
{
    struct stat status
    {};
    // Follows links, unlike IdentityAt, so that a folder reached by two names has one identity.
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return {};
    return RecordedId{status.st_dev, status.st_ino, true};
}

}  // namespace

// Describes the entry itself, so a symbolic link gives the link's identity and not its target's.
// An id that is not known means nothing could be read at the path.
RecordedId IdentityAt(const std::string& path)
{
    struct stat status
    {};
    if (::lstat(path.c_str(), &status) != 0) return {};
    return RecordedId{status.st_dev, status.st_ino, true};
}

// The order of the fields on each line is the one Read picks them by, so the two change together.
// The closing "end" comes last, which is how Read tells a complete record from one cut short.
std::string PublicationRecord::Text() const
{
    std::string text{Header};
    text += "run\t" + Escaped(run) + "\n";
    for (const std::string& folder : folders)
        text += "folder\t" + Escaped(folder) + "\n";
    for (const Scratch& folder : scratch)
        text += "scratch\t" + Escaped(folder.path) + "\t" + IdText(folder.id) + "\n";
    for (const Move& move : moves) {
        text += "output\t" + Escaped(move.output) + "\t" +
                (move.kept.empty() ? std::string{"-"} : Escaped(move.kept)) + "\t" +
                IdText(move.earlier) + "\t" + Escaped(move.temporary) + "\t" + IdText(move.fresh) +
                "\n";
    }
    return text + "end\n";
}

std::optional<PublicationRecord> PublicationRecord::Read(std::string_view text)
{
    if (!text.starts_with("# tarsel:")) return {};
    PublicationRecord record;
    // Only whole lines: the last one may have been cut short by the writer's
    // end.
    for (std::size_t end; (end = text.find('\n')) != std::string_view::npos;
         text.remove_prefix(end + 1)) {
        const std::string_view line = text.substr(0, end);
        if (line.starts_with('#')) continue;
        const auto fields = Fields(line);
        const std::string_view kind = fields[0];
        if (kind == "run" && fields.size() == 2) {
            record.run = Unescaped(fields[1]);
        } else if (kind == "folder" && fields.size() == 2) {
            record.folders.push_back(Unescaped(fields[1]));
        } else if (kind == "scratch" && fields.size() == 3) {
            const auto id = IdFrom(fields[2]);
            // A scratch folder without a known identity could not be recognised later, so its line
            // is dropped.
            if (id && id->known) record.scratch.push_back(Scratch{Unescaped(fields[1]), *id});
        } else if (kind == "output" && fields.size() == 6) {
            Move move;
            move.output = Unescaped(fields[1]);
            if (fields[2] != "-") move.kept = Unescaped(fields[2]);
            move.temporary = Unescaped(fields[4]);
            // The earlier file's kept name and its identity must both be present or both be
            // absent, and the new file's identity must be known. The output must be an absolute
            // path, and the two other names must be built from it. A line that fails is skipped
            // while the rest of the record still counts.
            const auto earlier = IdFrom(fields[3]);
            const auto fresh = IdFrom(fields[5]);
            // Names the publication did not make are not taken.
            if (!earlier || !fresh || !fresh->known || earlier->known == move.kept.empty() ||
                !move.output.starts_with('/') ||
                !NamedBeside(move.temporary, move.output, ".tmp.") ||
                (!move.kept.empty() && !NamedBeside(move.kept, move.output, kEarlierInfix))) {
                continue;
            }
            move.earlier = *earlier;
            move.fresh = *fresh;
            record.moves.push_back(std::move(move));
        } else if (kind == "end") {
            record.whole = true;
        } else if (kind == "outcome" && fields.size() == 2) {
            if (fields[1] == "new") record.outcome = Outcome::New;
            if (fields[1] == "earlier") record.outcome = Outcome::Earlier;
        }
    }
    // Without a run id the copies in several folders could not be matched with each other.
    if (record.run.empty()) return {};
    return record;
}

// Writes the record only when each held lock file is open for writing, owned by this run's
// effective user and closed to writing by others, and each requested folder is among those held.
// An early return comes before anything is written, so the lock files keep their content and Close
// has nothing to do.
PublicationJournal::PublicationJournal(FolderLocks& locks, const std::vector<std::string>& folders,
                                       PublicationRecord record)
    : locks_{locks}
{
    // Every folder locked, each lock file this run's to write.
    std::vector<RecordedId> held;
    for (std::size_t i = 0; i < locks_.HeldCount(); ++i) {
        const int fd = locks_.HeldFd(i);
        struct stat status
        {};
        if (!Writable(fd) || ::fstat(fd, &status) != 0 || status.st_uid != ::geteuid() ||
            OthersMayWrite(fd))
            return;
        const std::string folder = FolderOf(locks_.HeldFile(i));
        held.push_back(FolderId(folder));
        record.folders.push_back(Absolute(folder));
    }
    for (const std::string& folder : folders) {
        // Compared by identity, so the folder may be spelled differently from the path of its lock
        // file.
        if (std::find(held.begin(), held.end(), FolderId(folder)) == held.end()) return;
    }
    if (held.empty()) return;
    record.run = RunId();
    for (const std::string& folder : InterruptRemoval::ListedFolders()) {
        record.scratch.push_back({Absolute(folder), IdentityAt(folder)});
    }
    const std::string text = record.Text();
    kept_ = true;
    // Each lock file gets the full record with all folders, so a later run into any one of them
    // learns of the others.
    for (std::size_t i = 0; i < locks_.HeldCount() && kept_; ++i) {
        const int fd = locks_.HeldFd(i);
        if (Empty(fd) != 0 || WriteAt(fd, text, 0) != 0) kept_ = false;
    }
    if (!kept_) {
        // A full disk, say: the moves go on unrecorded, as without a lock.
        for (std::size_t i = 0; i < locks_.HeldCount(); ++i)
            Empty(locks_.HeldFd(i));
    }
}

PublicationJournal::~PublicationJournal()
{
    // Not closed: the records stay whole, for the next run to finish.
}

// Two passes, and their order matters: emptying begins only once every record carries the outcome.
// If the run stops while emptying, the records still there are already decided; without that line
// Decide would judge by the file now at the last output, which another run may have replaced. If a
// line cannot be added, all records stay for the next run. A second call does nothing.
void PublicationJournal::Close(PublicationRecord::Outcome outcome) noexcept
{
    if (!kept_ || closed_) return;
    closed_ = true;
    const std::string line = OutcomeLine(outcome);
    for (std::size_t i = 0; i < locks_.HeldCount(); ++i) {
        if (Append(locks_.HeldFd(i), line) != 0) return;
    }
    for (std::size_t i = 0; i < locks_.HeldCount(); ++i)
        Empty(locks_.HeldFd(i));
}

namespace {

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
    std::string from;
    std::string to;
};

// The finishing of one stopped run, under the locks of its folders.
class Finisher
{
public:
    // The holders are indices into locks and must not be empty, and the record must outlive this
    // object, which keeps only a reference. The folders are gathered first because Plan asks
    // Trusted about them, and Plan also needs the outcome Decide gives. Nothing on disk changes
    // here.
    Finisher(const PublicationRecord& record, FolderLocks& locks, std::vector<std::size_t> holders)
        : record_{record}, locks_{locks}, holders_{std::move(holders)}
    {
        struct stat status
        {};
        if (::fstat(locks_.HeldFd(holders_.front()), &status) == 0) owner_ = status.st_uid;
        for (const std::size_t i : holders_) {
            const std::string folder = FolderOf(locks_.HeldFile(i));
            trusted_.push_back(FolderId(folder));
            named_.push_back(folder);
        }
        outcome_ = Decide();
        Plan();
    }

    void Run()
    {
        // Throws through Refuse before the first write, so a run that lacks the rights leaves the
        // records and files untouched.
        Check();
        // Decided first, in every record: a record found later, in a folder
        // emptied last, is finished the same way.
        const std::string line = OutcomeLine(outcome_);
        for (const std::size_t i : holders_) {
            const int fd = locks_.HeldFd(i);
            const std::string text = ReadAll(fd);
            const auto held = PublicationRecord::Read(text);
            // A record already decided needs no second line.
            if (held && held->outcome != PublicationRecord::Outcome::Open) continue;
            // After a line cut short by its writer's end, on a line of its own.
            const std::string add = text.ends_with('\n') ? line : "\n" + line;
            if (const int error = Append(fd, add); error != 0) Refuse(locks_.HeldFile(i), error);
        }
        for (const Step& step : steps_) {
            int error = 0;
            switch (step.kind) {
                case Step::Kind::Rename:
                    // The rename replaces whatever stands at the target in one step, so the output
                    // name is not missing in between.
                    if (std::rename(step.from.c_str(), step.to.c_str()) != 0) error = errno;
                    break;
                case Step::Kind::Unlink:
                    // A file already gone is what the step wanted.
                    if (::unlink(step.from.c_str()) != 0 && errno != ENOENT) error = errno;
                    break;
                case Step::Kind::Folder:
                    error = RemoveFolder(step.from);
                    break;
            }
            if (error != 0) Refuse(step.from, error);
        }
        // Reached only when every step has succeeded. After a failure the records stay, decided,
        // and the next run plans the remaining steps afresh from what it finds.
        for (const std::size_t i : holders_) {
            if (const int error = Empty(locks_.HeldFd(i)); error != 0)
                Refuse(locks_.HeldFile(i), error);
        }
        for (const std::string& folder : named_) {
            Warn("a run stopped during its moves into " + Quoted(folder) + " was finished: " +
                 (outcome_ == PublicationRecord::Outcome::New
                      ? "its new outputs stand"
                      : "its earlier outputs were put back"));
        }
        for (const std::string& unsure : unsure_)
            Warn(unsure);
    }

private:
    // Only paths directly in a folder whose lock file holds this record are touched, whatever else
    // the record names.
    bool Trusted(const std::string& path) const
    {
        return std::find(trusted_.begin(), trusted_.end(), FolderId(FolderOf(path))) !=
               trusted_.end();
    }

    // The owner compared with is that of the first holder's lock file, not the account of this
    // run.
    bool Owned(const std::string& path) const
    {
        struct stat status
        {};
        return ::lstat(path.c_str(), &status) == 0 && status.st_uid == owner_;
    }

    // An outcome already written wins. Otherwise the last move tells: if its output is the new
    // file, the moves before it are taken as made too, which rests on the moves being made in the
    // record's order. With three outputs of which two were replaced, the third is not yet the new
    // file, so all go back to the earlier set.
    PublicationRecord::Outcome Decide() const
    {
        if (record_.outcome != PublicationRecord::Outcome::Open) return record_.outcome;
        // Cut short while written: nothing had moved yet.
        if (!record_.whole || record_.moves.empty()) return PublicationRecord::Outcome::Earlier;
        const PublicationRecord::Move& last = record_.moves.back();
        return IdentityAt(last.output) == last.fresh ? PublicationRecord::Outcome::New
                                                     : PublicationRecord::Outcome::Earlier;
    }

    // Turns the outcome into steps by looking at what stands at each name now, so it also fits a
    // finish that was itself stopped halfway. Going back, a kept file is renamed onto its output,
    // and an output that had no earlier file is removed. Going forward, the kept file is removed.
    void Plan()
    {
        const bool back = outcome_ == PublicationRecord::Outcome::Earlier;
        std::vector<Step> temporaries;
        for (const PublicationRecord::Move& move : record_.moves) {
            if (!Trusted(move.output)) continue;
            const RecordedId at = IdentityAt(move.output);
            // The name alone is not enough: the kept file must still be the very file recorded.
            const bool keptThere = !move.kept.empty() && IdentityAt(move.kept) == move.earlier;
            if (back && at == move.fresh) {
                if (keptThere) {
                    steps_.push_back({Step::Kind::Rename, move.kept, move.output});
                } else if (move.kept.empty() && Owned(move.output)) {
                    steps_.push_back({Step::Kind::Unlink, move.output, {}});
                }
            } else if (keptThere) {
                // When going back with the earlier file still at its output, the kept name is a
                // second link to the same inode. Renaming one link onto the other does nothing and
                // would leave both, so the kept name is unlinked instead.
                if (!back || at == move.earlier) {
                    steps_.push_back({Step::Kind::Unlink, move.kept, {}});
                } else if (!at.known) {
                    steps_.push_back({Step::Kind::Rename, move.kept, move.output});
                } else {
                    // Something else stands at the output now: it stays,
                    // and so does the earlier file.
                    unsure_.push_back("the earlier file of " + Quoted(move.output) +
                                      " is kept as " + Quoted(move.kept) +
                                      ": a file the stopped run did not make stands at its name");
                }
            }
            // The new file still has its temporary name and is not at the output, so this move was
            // never made or its output has changed since.
            if (IdentityAt(move.temporary) == move.fresh && at != move.fresh &&
                Owned(move.temporary)) {
                temporaries.push_back({Step::Kind::Unlink, move.temporary, {}});
            }
        }
        // Temporaries go after the steps that settle the outputs, so a failure there leaves at
        // most unused files behind.
        steps_.insert(steps_.end(), temporaries.begin(), temporaries.end());
        for (const PublicationRecord::Scratch& folder : record_.scratch) {
            // The base passed is the folder with its slash, so "/d/.tarsel-a1B2c3" is accepted and
            // other names in "/d" are not.
            if (!Trusted(folder.path) ||
                !NamedBeside(folder.path, FolderOf(folder.path) + "/", ".tarsel-")) {
                continue;
            }
            // Left half removed, under its name with ".gone" added, by a
            // run stopped while it removed it.
            for (const std::string& path : {folder.path, folder.path + ".gone"}) {
                if (IdentityAt(path) == folder.id && Owned(path))
                    steps_.push_back({Step::Kind::Folder, path, {}});
            }
        }
    }

    // Every step tried beforehand, and every record's lock file: where one
    // would fail, nothing is changed.
    void Check() const
    {
        for (const std::size_t i : holders_) {
            const std::string file = locks_.HeldFile(i);
            // Recording the outcome and emptying the file both need a writable descriptor, and an
            // immutable or append-only file could not be emptied.
            if (!Writable(locks_.HeldFd(i))) Refuse(file, EACCES);
            if (Unchangeable(file, false)) Refuse(file, EPERM);
        }
        for (const Step& step : steps_) {
            if (const int error = MayChange(step.from); error != 0) Refuse(step.from, error);
            if (step.kind == Step::Kind::Rename) {
                if (const int error = MayChange(step.to); error != 0) Refuse(step.to, error);
            }
            // MayChange asks about the parent folder; removing the contents also needs rights on
            // the folder itself.
            if (step.kind == Step::Kind::Folder &&
                ::faccessat(AT_FDCWD, step.from.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
                Refuse(step.from, errno);
            }
        }
    }

    // 0 once the folder is gone, else the errno.
    static int RemoveFolder(const std::string& path)
    {
        const RecordedId id = IdentityAt(path);
        {
            // The callback compares the identity under the name it is handed with the one read
            // above, and answers ESTALE when something else stands there. That answer counts as
            // success below, since the recorded folder is then no longer at that name.
            const InterruptRemoval folder{InterruptRemoval::Kind::Folder, path, [&](char* name) {
                                              return IdentityAt(name) == id ? 0 : ESTALE;
                                          }};
            if (folder.Error() != 0) return folder.Error() == ESTALE ? 0 : folder.Error();
            folder.RemoveNow();
        }
        // What could not be removed is named by Refuse instead.
        (void)TakeLeftBehind();
        // Success is judged by what is left under both names, not by a result of RemoveNow.
        for (const std::string& left : {path, path + ".gone"}) {
            if (IdentityAt(left).known) return ENOTEMPTY;
        }
        return 0;
    }

    // Builds one message naming the file, the reason, each leftover of the stopped run with its
    // owner, and the accounts that could finish it. The error is passed in as a value because the
    // calls made here may change errno. Leftovers are matched by identity, so files put there
    // since by others are not listed, and the lock files are added because they still hold the
    // record.
    [[noreturn]] void Refuse(const std::string& file, int error) const
    {
        std::string folders;
        for (std::size_t i = 0; i < named_.size(); ++i) {
            folders += (i == 0 ? "" : i + 1 == named_.size() ? " and " : ", ") + Quoted(named_[i]);
        }
        std::string message = "could not finish a run stopped during its moves into " + folders +
                              "\n  file: " + VisibleText(file) + "\n  reason: " + ErrnoText(error);
        // Everything of the stopped run's that is left.
        std::vector<std::string> left;
        for (const PublicationRecord::Move& move : record_.moves) {
            if (!Trusted(move.output)) continue;
            if (move.kept.empty() && outcome_ == PublicationRecord::Outcome::Earlier &&
                IdentityAt(move.output) == move.fresh) {
                left.push_back(move.output);
            }
            if (!move.kept.empty() && IdentityAt(move.kept) == move.earlier)
                left.push_back(move.kept);
            if (IdentityAt(move.temporary) == move.fresh) left.push_back(move.temporary);
        }
        for (const PublicationRecord::Scratch& folder : record_.scratch) {
            for (const std::string& path : {folder.path, folder.path + ".gone"}) {
                if (IdentityAt(path) == folder.id) left.push_back(path);
            }
        }
        for (const std::size_t i : holders_)
            left.push_back(locks_.HeldFile(i));
        std::vector<std::string> owners;
        for (const std::string& path : left) {
            struct stat status
            {};
            // A leftover that has vanished in the meantime is not mentioned.
            if (::lstat(path.c_str(), &status) != 0) continue;
            const std::string owner = Account(status.st_uid);
            message += "\n  left: " + VisibleText(path) + " (" + owner + "'s)";
            if (std::find(owners.begin(), owners.end(), owner) == owners.end())
                owners.push_back(owner);
        }
        std::string who;
        for (std::size_t i = 0; i < owners.size(); ++i)
            who += (i == 0 ? "" : i + 1 == owners.size() ? " or " : ", ") + owners[i];
        message += "\n  a tarsel run into the folder by " + (who.empty() ? "their owner" : who) +
                   " finishes the stopped run, once it may change these files";
        throw std::runtime_error{message};
    }

    const PublicationRecord& record_;
    FolderLocks& locks_;
    std::vector<std::size_t> holders_;
    std::vector<RecordedId> trusted_;
    std::vector<std::string> named_;
    uid_t owner_ = 0;
    PublicationRecord::Outcome outcome_ = PublicationRecord::Outcome::Open;
    std::vector<Step> steps_;
    std::vector<std::string> unsure_;
};

}  // namespace

// Expects locks to be engaged, and may replace it with a larger set while adding folders to the
// caller's list. Each round finishes at most one stopped run and then reads all records again,
// until none is left to follow; a Finisher that cannot go on ends it by throwing.
void FinishStoppedRuns(std::optional<FolderLocks>& locks, std::vector<std::string>& folders)
{
    std::vector<RecordedId> asked;
    for (const std::string& folder : folders)
        asked.push_back(FolderId(folder));
    // Kept across rounds, so that a lock file read again is warned about only once.
    std::vector<std::string> distrusted;
    for (;;) {
        std::vector<std::optional<PublicationRecord>> records;
        std::optional<std::size_t> first;
        for (std::size_t i = 0; i < locks->HeldCount(); ++i) {
            records.push_back(PublicationRecord::Read(ReadAll(locks->HeldFd(i))));
            if (records.back() && OthersMayWrite(locks->HeldFd(i))) {
                const std::string file = locks->HeldFile(i);
                if (std::find(distrusted.begin(), distrusted.end(), file) == distrusted.end()) {
                    Warn("the lock file " + Quoted(file) +
                         " holds a record of moves that accounts other than its owner may "
                         "write; it is not followed, and may be removed when no run is "
                         "publishing there");
                    distrusted.push_back(file);
                }
                records.back().reset();
            }
            if (records.back() && !first) first = i;
        }
        if (!first) return;
        const PublicationRecord& found = *records[*first];
        // The locks of every folder it names, taken together with these.
        bool more = false;
        for (const std::string& folder : found.folders) {
            const RecordedId id = FolderId(folder);
            // A folder that no longer exists is passed over. Each one added is remembered in
            // asked, so the locks are taken again only while new folders turn up.
            if (!id.known || std::find(asked.begin(), asked.end(), id) != asked.end()) continue;
            asked.push_back(id);
            folders.push_back(folder);
            more = true;
        }
        if (more) {
            // The old locks are released before the larger set is taken. Another run may finish or
            // change the record in between, so the loop starts over and reads everything again.
            locks.reset();
            locks.emplace(folders);
            continue;
        }
        // The fullest version of the record among the folders: decided, or
        // whole, rather than cut short.
        std::vector<std::size_t> holders;
        const PublicationRecord* best = &found;
        // Ranks a decided record 2, a whole one 1 and a cut one 0; on a tie the first one found
        // stays. If the run stopped while writing its second lock file, the first copy is whole
        // and is the one used.
        const auto rank = [](const PublicationRecord& record) {
            return record.outcome != PublicationRecord::Outcome::Open ? 2 : record.whole ? 1 : 0;
        };
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (!records[i] || records[i]->run != found.run) continue;
            // Includes copies that were cut short, because the Finisher must empty them too. The
            // record found first is among them, so the list is never empty.
            holders.push_back(i);
            if (rank(*records[i]) > rank(*best)) best = &*records[i];
        }
        {
            // Done as one unit, as the moves were: a signal meanwhile takes
            // effect once it is finished.
            const InterruptsDeferred deferred;
            // The record lives in this round's vector, which is left alone until Run returns. Run
            // empties every holder, so this run is not found again in the next round.
            Finisher{*best, *locks, holders}.Run();
        }
    }
}

}  // namespace Utility
}  // namespace Helvix
