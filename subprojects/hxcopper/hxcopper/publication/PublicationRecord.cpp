#include <hxcopper/publication/FileTargets.h>
#include <hxcopper/publication/FolderLocks.h>
#include <hxcopper/publication/InterruptRemoval.h>
#include <hxcopper/publication/PublicationRecord.h>
#include <hxcopper/publication/TreeRemoval.h>
#include <hxcopper/utility/ErrnoText.h>
#include <hxcopper/utility/StringUtils.h>
#include <hxcopper/utility/Warnings.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <mutex>
#include <random>
#include <stdexcept>
#include <utility>

namespace Helvix {
namespace Utility {
namespace {

constexpr std::string_view Header =
    "# tarsel: the moves of a run into the folders below. Should the run stop before it "
    "removes this file, the next tarsel run of this account into any of them finishes its "
    "moves.\n"
    "# run <id> | folder <n> <real path> <device:inode> | scratch <n> <name> <identity> | "
    "output <n> <name> <earlier file's kept name, - where none stood> <its identity> "
    "<temporary: the new file> <its identity> | end <bytes before it> <checksum> | outcome "
    "open|earlier|new <check> (which set stands). An identity is "
    "device:inode:size:mtime:birth time.\n";

constexpr std::string_view EarlierInfix = ".tarsel-earlier.";
constexpr std::string_view TemporaryInfix = ".tmp.";
constexpr std::string_view ScratchPrefix = ".tarsel-";
constexpr std::string_view RecordPrefix = ".tarsel.record.";
// "outcome\t" + a word padded to 7 + "\t" + 16 hex digits + "\n".
constexpr std::size_t OutcomeSize = 8 + 7 + 1 + 16 + 1;

std::string FolderOf(const std::string& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const std::size_t slash = trimmed.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : trimmed.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const std::size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string Within(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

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

// None where a backslash is followed by anything the writer never writes.
std::optional<std::string> Unescaped(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) return {};
        switch (text[i]) {
            case 't':
                out += '\t';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case '\\':
                out += '\\';
                break;
            default:
                return {};
        }
    }
    return out;
}

std::uint64_t Fnv1a64(std::string_view text)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::string Hex16(std::uint64_t value)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, value);
    return text;
}

// A decimal number no larger than limit; none for anything else, a number
// too large for its type included.
std::optional<std::uint64_t> Number(std::string_view text, std::uint64_t limit)
{
    if (text.empty() || text.size() > 20) return {};
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return {};
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // limit - digit alone would wrap for a digit above a small limit.
        if (value > limit / 10 || digit > limit - value * 10) return {};
        value = value * 10 + digit;
    }
    return value;
}

std::string TimeText(std::int64_t seconds, std::uint32_t nanoseconds)
{
    char text[40];
    std::snprintf(text, sizeof text, "%" PRId64 ".%09" PRIu32, seconds, nanoseconds);
    return text;
}

bool TimeFrom(std::string_view text, std::int64_t& seconds, std::uint32_t& nanoseconds)
{
    const bool negative = text.starts_with('-');
    if (negative) text.remove_prefix(1);
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos || text.size() - dot - 1 != 9) return false;
    const auto whole = Number(text.substr(0, dot), std::numeric_limits<std::int64_t>::max());
    const auto part = Number(text.substr(dot + 1), 999999999);
    if (!whole || !part) return false;
    seconds = negative ? -static_cast<std::int64_t>(*whole) : static_cast<std::int64_t>(*whole);
    nanoseconds = static_cast<std::uint32_t>(*part);
    return true;
}

std::string FolderIdText(const RecordedId& id)
{
    return std::to_string(id.device) + ":" + std::to_string(id.inode);
}

std::string IdText(const RecordedId& id)
{
    if (!id.known) return "-";
    return FolderIdText(id) + ":" + std::to_string(id.size) + ":" +
           TimeText(id.modified, id.modifiedNs) + ":" + TimeText(id.born, id.bornNs);
}

std::vector<std::string_view> SplitAt(std::string_view text, char by)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(by);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// "<device>:<inode>", each fitting its type.
std::optional<RecordedId> FolderIdFrom(std::string_view text)
{
    const auto parts = SplitAt(text, ':');
    if (parts.size() != 2) return {};
    const auto device = Number(parts[0], std::numeric_limits<dev_t>::max());
    const auto inode = Number(parts[1], std::numeric_limits<ino_t>::max());
    if (!device || !inode) return {};
    RecordedId id;
    id.device = static_cast<dev_t>(*device);
    id.inode = static_cast<ino_t>(*inode);
    id.known = true;
    return id;
}

// A file's whole identity, each number fitting its type.
std::optional<RecordedId> IdFrom(std::string_view text)
{
    const auto parts = SplitAt(text, ':');
    if (parts.size() != 5) return {};
    const auto device = Number(parts[0], std::numeric_limits<dev_t>::max());
    const auto inode = Number(parts[1], std::numeric_limits<ino_t>::max());
    const auto size = Number(parts[2], std::numeric_limits<std::int64_t>::max());
    if (!device || !inode || !size) return {};
    RecordedId id;
    id.device = static_cast<dev_t>(*device);
    id.inode = static_cast<ino_t>(*inode);
    id.size = *size;
    id.known = true;
    if (!TimeFrom(parts[3], id.modified, id.modifiedNs) || !TimeFrom(parts[4], id.born, id.bornNs))
        return {};
    return id;
}

bool SixLettersOrDigits(std::string_view text)
{
    return text.size() == 6 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

// A name the publication may give an output: one within its folder, none
// of the names runs reserve.
bool OutputName(std::string_view name)
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos)
        return false;
    return !FolderLocks::IsLockFileName(name) && !IsRecordFileName(name);
}

// Whether name is output followed by infix and six letters or digits, as
// the publication names kept files and temporaries.
bool NamedBeside(std::string_view name, std::string_view output, std::string_view infix)
{
    return name.size() == output.size() + infix.size() + 6 && name.starts_with(output) &&
           name.substr(output.size(), infix.size()) == infix &&
           SixLettersOrDigits(name.substr(output.size() + infix.size()));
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
        if (done == 0) return EIO;
        text.remove_prefix(static_cast<std::size_t>(done));
        offset += done;
    }
    return 0;
}

std::string ReadAll(int fd)
{
    std::string text;
    char buffer[8192];
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        at += got;
    }
    return text;
}

std::string RunId()
{
    std::random_device device;
    std::mt19937_64 generator{(static_cast<uint64_t>(device()) << 32) ^ device() ^
                              static_cast<uint64_t>(::getpid())};
    return Hex16(generator());
}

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

std::string ModeText(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

const char* FileKindOf(mode_t mode)
{
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a regular file";
}

// A folder the run holds the lock of, opened for its name alone: every act
// of the record goes through it, so that a path changed meanwhile cannot
// lead elsewhere.
struct OpenFolder
{
    std::string given;  // as the lock names it, for messages
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
    std::string real;

    OpenFolder() = default;
    OpenFolder(OpenFolder&& other) noexcept
        : given{std::move(other.given)}
        , fd{std::exchange(other.fd, -1)}
        , device{other.device}
        , inode{other.inode}
        , real{std::move(other.real)}
    {}
    OpenFolder& operator=(OpenFolder&&) = delete;
    OpenFolder(const OpenFolder&) = delete;
    ~OpenFolder()
    {
        if (fd >= 0) ::close(fd);
    }
};

// The folders of the locks held, each opened and checked to be the folder
// its lock file lies in (the lock file there is the one locked).
std::vector<OpenFolder> HeldFolders(const FolderLocks& locks)
{
    // The locks' own descriptors, checked against their lock files there;
    // a copy of each, so that a folder outlives the locks taken again.
    std::vector<OpenFolder> held;
    for (std::size_t i = 0; i < locks.HeldCount(); ++i) {
        const FolderLocks::Folder& locked = locks.HeldFolder(i);
        if (locked.dirfd < 0 || locked.realPath.empty()) continue;
        OpenFolder folder;
        folder.given = FolderOf(locks.HeldFile(i));
        folder.fd = ::fcntl(locked.dirfd, F_DUPFD_CLOEXEC, 0);
        if (folder.fd < 0) continue;
        folder.device = locked.device;
        folder.inode = locked.inode;
        folder.real = locked.realPath;
        held.push_back(std::move(folder));
    }
    return held;
}

bool IsFolder(const OpenFolder& folder, const RecordedId& id)
{
    return folder.device == id.device && folder.inode == id.inode;
}

RecordedId IdentityFrom(const struct statx& status)
{
    RecordedId id;
    id.device = makedev(status.stx_dev_major, status.stx_dev_minor);
    id.inode = status.stx_ino;
    id.known = true;
    // A folder's size and mtime change with every entry made in it.
    if (!S_ISDIR(status.stx_mode)) {
        id.size = status.stx_size;
        id.modified = status.stx_mtime.tv_sec;
        id.modifiedNs = status.stx_mtime.tv_nsec;
    }
    if ((status.stx_mask & STATX_BTIME) != 0) {
        id.born = status.stx_btime.tv_sec;
        id.bornNs = status.stx_btime.tv_nsec;
    }
    return id;
}

}  // namespace

RecordedId IdentityAt(int folder, const std::string& name)
{
    struct statx status
    {};
    if (::statx(folder, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME,
                &status) != 0) {
        return {};
    }
    return IdentityFrom(status);
}

RecordedId IdentityAt(const std::string& path) { return IdentityAt(AT_FDCWD, path); }

Standing StandingOf(int folder, const std::string& name, const RecordedId& recorded)
{
    const RecordedId now = IdentityAt(folder, name);
    if (!now.known) return Standing::Absent;
    return recorded.known && now == recorded ? Standing::Run : Standing::Changed;
}

std::string RecordFileName(uid_t uid) { return std::string{RecordPrefix} + std::to_string(uid); }

bool IsRecordFileName(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return EqualsIgnoringCase(name.substr(0, RecordPrefix.size()), RecordPrefix);
}

std::string PublicationRecord::Text() const
{
    std::string text{Header};
    text += "run\t" + run + "\n";
    for (std::size_t i = 0; i < folders.size(); ++i) {
        text += "folder\t" + std::to_string(i + 1) + "\t" + Escaped(folders[i].path) + "\t" +
                FolderIdText(folders[i].id) + "\n";
    }
    for (const Scratch& folder : scratch) {
        text += "scratch\t" + std::to_string(folder.folder + 1) + "\t" + Escaped(folder.name) +
                "\t" + IdText(folder.id) + "\n";
    }
    for (const Move& move : moves) {
        text += "output\t" + std::to_string(move.folder + 1) + "\t" + Escaped(move.output) + "\t" +
                (move.kept.empty() ? "-" : Escaped(move.kept)) + "\t" + IdText(move.earlier) +
                "\t" + Escaped(move.temporary) + "\t" + IdText(move.fresh) + "\n";
    }
    const std::size_t bytes = text.size();
    text += "end\t" + std::to_string(bytes) + "\t" + Hex16(Fnv1a64(text)) + "\n";
    return text + OutcomeLine(text, outcome);
}

namespace {

std::string_view OutcomeWord(PublicationRecord::Outcome outcome)
{
    switch (outcome) {
        case PublicationRecord::Outcome::Open:
            return "open   ";
        case PublicationRecord::Outcome::Earlier:
            return "earlier";
        case PublicationRecord::Outcome::New:
            return "new    ";
    }
    return "open   ";
}

// The checksum of the end line that text (a record, its end line last or
// followed by its outcome line) holds.
std::string_view ChecksumOf(std::string_view text)
{
    const std::size_t end = text.rfind("\nend\t");
    if (end == std::string_view::npos) return {};
    std::string_view line = text.substr(end + 1);
    line = line.substr(0, line.find('\n'));
    const std::size_t tab = line.rfind('\t');
    return tab == std::string_view::npos ? std::string_view{} : line.substr(tab + 1);
}

std::string OutcomeCheck(std::string_view checksum, std::string_view word)
{
    return Hex16(Fnv1a64(std::string{checksum} + "\t" + std::string{word}));
}

}  // namespace

std::string PublicationRecord::OutcomeLine(std::string_view text, Outcome outcome)
{
    const std::string_view word = OutcomeWord(outcome);
    return "outcome\t" + std::string{word} + "\t" + OutcomeCheck(ChecksumOf(text), word) + "\n";
}

std::size_t PublicationRecord::OutcomeOffset(std::string_view text)
{
    return text.size() < OutcomeSize ? 0 : text.size() - OutcomeSize;
}

PublicationRecord::Reading PublicationRecord::Read(std::string_view text)
{
    Reading reading;
    PublicationRecord& record = reading.record;
    const auto damaged = [&reading](std::string problem) {
        reading.state = State::Damaged;
        reading.problem = std::move(problem);
        return reading;
    };
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos)
        return damaged("a NUL byte at byte " + std::to_string(nul + 1));
    std::size_t at = 0;
    std::size_t number = 0;
    bool runSeen = false;
    // Every name in its folder once: a second step on one name would act on
    // what the first left.
    std::vector<std::pair<std::size_t, std::string>> names;
    const auto again = [&names](std::size_t folder, const std::string& name) {
        if (name.empty()) return false;
        const std::pair<std::size_t, std::string> key{folder, name};
        if (std::find(names.begin(), names.end(), key) != names.end()) return true;
        names.push_back(key);
        return false;
    };
    while (at < text.size()) {
        const std::size_t newline = text.find('\n', at);
        // A line cut short: the record was cut while it was written.
        if (newline == std::string_view::npos) return reading;
        const std::size_t start = at;
        const std::string_view line = text.substr(at, newline - at);
        at = newline + 1;
        const std::string where = "line " + std::to_string(++number);
        if (line.find('\r') != std::string_view::npos)
            return damaged(where + " holds a carriage return (CR LF line ends?)");
        if (line.starts_with('#')) {
            if (runSeen) return damaged(where + " is a comment among the steps");
            continue;
        }
        const std::vector<std::string_view> fields = SplitAt(line, '\t');
        const std::string_view kind = fields[0];
        const auto folderNumber = [&record](std::string_view field) -> std::optional<std::size_t> {
            const auto n = Number(field, record.folders.size());
            if (!n || *n == 0) return {};
            return static_cast<std::size_t>(*n - 1);
        };
        if (kind == "run") {
            if (runSeen || fields.size() != 2 || fields[1].size() != 16 ||
                fields[1].find_first_not_of("0123456789abcdef") != std::string_view::npos) {
                return damaged(where + " is not the run line a record begins with");
            }
            record.run = fields[1];
            runSeen = true;
        } else if (!runSeen) {
            return damaged(where + " comes before the run line");
        } else if (kind == "folder") {
            const auto n =
                fields.size() == 4 ? Number(fields[1], record.folders.size() + 1) : std::nullopt;
            const auto path = fields.size() == 4 ? Unescaped(fields[2]) : std::nullopt;
            const auto id = fields.size() == 4 ? FolderIdFrom(fields[3]) : std::nullopt;
            if (!n || *n != record.folders.size() + 1 || !path || !path->starts_with('/'))
                return damaged(where + " is not a folder line of a record");
            if (!id) return damaged(where + ": the folder's device:inode does not fit its type");
            record.folders.push_back({*path, *id});
        } else if (kind == "scratch") {
            const auto n = fields.size() == 4 ? folderNumber(fields[1]) : std::nullopt;
            const auto name = fields.size() == 4 ? Unescaped(fields[2]) : std::nullopt;
            if (!n || !name) return damaged(where + " is not a scratch line of a record");
            if (!name->starts_with(ScratchPrefix) ||
                !SixLettersOrDigits(std::string_view{*name}.substr(ScratchPrefix.size()))) {
                return damaged(where + " names " + Quoted(*name) +
                               ", which is no scratch folder a run makes");
            }
            const auto id = IdFrom(fields[3]);
            if (!id) return damaged(where + ": an identity that does not fit its type");
            if (again(*n, *name)) return damaged(where + " names " + Quoted(*name) + " again");
            record.scratch.push_back({*n, *name, *id});
        } else if (kind == "output") {
            const bool seven = fields.size() == 7;
            const auto n = seven ? folderNumber(fields[1]) : std::nullopt;
            const auto output = seven ? Unescaped(fields[2]) : std::nullopt;
            const auto kept = seven ? Unescaped(fields[3]) : std::nullopt;
            const auto temporary = seven ? Unescaped(fields[5]) : std::nullopt;
            if (!n || !output || !kept || !temporary)
                return damaged(where + " is not an output line of a record");
            Move move{*n, *output, *kept == "-" ? std::string{} : *kept, {}, *temporary, {}};
            if (!OutputName(move.output) ||
                !NamedBeside(move.temporary, move.output, TemporaryInfix) ||
                (!move.kept.empty() && !NamedBeside(move.kept, move.output, EarlierInfix))) {
                return damaged(where + " names files the publication never makes");
            }
            const auto earlier =
                move.kept.empty()
                    ? (fields[4] == "-" ? std::optional<RecordedId>{RecordedId{}} : std::nullopt)
                    : IdFrom(fields[4]);
            const auto fresh = IdFrom(fields[6]);
            if (!earlier || !fresh)
                return damaged(where + ": an identity that does not fit its type");
            for (const std::string* name : {&move.output, &move.kept, &move.temporary}) {
                if (again(move.folder, *name))
                    return damaged(where + " names " + Quoted(*name) + " again");
            }
            move.earlier = *earlier;
            move.fresh = *fresh;
            record.moves.push_back(std::move(move));
        } else if (kind == "end") {
            if (fields.size() != 3) return damaged(where + " is not the end line of a record");
            if (Number(fields[1], std::numeric_limits<std::uint32_t>::max()) != start) {
                return damaged("its end line counts " + VisibleText(fields[1]) +
                               " bytes before it, where " + std::to_string(start) + " stand");
            }
            if (fields[2] != Hex16(Fnv1a64(text.substr(0, start))))
                return damaged("its checksum does not match what it holds");
            if (record.folders.empty() || record.moves.empty())
                return damaged("it names no folder or no move");
            const std::string_view rest = text.substr(at);
            // The outcome line was being written with the rest.
            if (rest.size() < OutcomeSize && rest.find('\n') == std::string_view::npos)
                return reading;
            const std::vector<std::string_view> outcome =
                SplitAt(rest.substr(0, rest.size() - 1), '\t');
            if (rest.size() != OutcomeSize || !rest.ends_with('\n') || outcome.size() != 3 ||
                outcome[0] != "outcome") {
                return damaged("what follows its end line is not its outcome line");
            }
            std::optional<Outcome> decided;
            for (const Outcome known : {Outcome::Open, Outcome::Earlier, Outcome::New}) {
                if (outcome[1] == OutcomeWord(known)) decided = known;
            }
            if (!decided || outcome[2] != OutcomeCheck(fields[2], outcome[1]))
                return damaged("its outcome line is not one a run wrote");
            record.outcome = *decided;
            reading.state = State::Whole;
            return reading;
        } else {
            return damaged(where + " is not a line of a record");
        }
    }
    return reading;
}

// --- the journal --------------------------------------------------------

PublicationJournal::PublicationJournal(FolderLocks& locks, const std::vector<Planned>& moves)
{
    std::vector<OpenFolder> held = HeldFolders(locks);
    PublicationRecord record;
    std::vector<std::size_t> heldOf;  // the held folder of each folder of the record
    // The record's folder of path's folder, added when new; none where it
    // is not locked.
    const auto folderOf = [&](const std::string& path, bool add) -> std::optional<std::size_t> {
        struct stat status
        {};
        if (::stat(FolderOf(path).c_str(), &status) != 0) return {};
        for (std::size_t i = 0; i < heldOf.size(); ++i) {
            if (held[heldOf[i]].device == status.st_dev && held[heldOf[i]].inode == status.st_ino)
                return i;
        }
        if (!add) return {};
        for (std::size_t i = 0; i < held.size(); ++i) {
            if (held[i].device != status.st_dev || held[i].inode != status.st_ino) continue;
            heldOf.push_back(i);
            record.folders.push_back(
                {held[i].real, RecordedId{held[i].device, held[i].inode, true}});
            return heldOf.size() - 1;
        }
        return {};
    };
    std::string unrecorded;  // why, where the run cannot record
    for (const Planned& move : moves) {
        const auto folder = folderOf(move.output, true);
        // Unlocked (why was warned of): no record could be trusted there.
        if (!folder) {
            Warn("the moves into " + Quoted(FolderOf(move.output)) +
                 " are not recorded (its lock is not held): should the run stop during them, the "
                 "next run cannot finish them");
            return;
        }
        const std::string output = NameOf(move.output);
        const std::string kept = move.kept.empty() ? std::string{} : NameOf(move.kept);
        const std::string temporary = NameOf(move.temporary);
        if ((!kept.empty() && FolderOf(move.kept) != FolderOf(move.output)) ||
            FolderOf(move.temporary) != FolderOf(move.output)) {
            unrecorded = "a file of the moves lies outside its output's folder";
        }
        record.moves.push_back({*folder, output, kept, move.earlier, temporary, move.fresh});
    }
    if (record.moves.empty()) return;
    for (const std::string& scratch : InterruptRemoval::ListedFolders()) {
        if (const auto folder = folderOf(scratch, false))
            record.scratch.push_back({*folder, NameOf(scratch), IdentityAt(scratch)});
    }
    record.run = RunId();
    text_ = record.Text();
    outcomeAt_ = PublicationRecord::OutcomeOffset(text_);
    const std::string name = RecordFileName(::geteuid());
    std::string failedIn = held[heldOf.front()].given;
    for (const std::size_t i : heldOf) {
        if (!unrecorded.empty()) break;
        OpenFolder& folder = held[i];
        failedIn = folder.given;
        const std::string path = Within(folder.given, name);
        int fd = -1;
        auto removal = std::make_unique<InterruptRemoval>(
            path, [&](char*, InterruptRemoval::FileIdentity& identity) {
                fd = ::openat(folder.fd, name.c_str(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
                struct stat made
                {};
                if (fd < 0 || ::fstat(fd, &made) != 0) return errno;
                identity = {made.st_dev, made.st_ino};
                return 0;
            });
        if (fd < 0) {
            const int error = removal->Error();
            unrecorded = error == EEXIST ? Quoted(path) +
                                               " stands there already, not a record "
                                               "this run may follow"
                                         : ErrnoText(error);
            break;
        }
        listed_.push_back(std::move(removal));
        files_.push_back({std::exchange(folder.fd, -1), fd, path, folder.given});
        // Only the account itself may write it, whatever the umask.
        int error = ::fchmod(fd, 0600) == 0 ? 0 : errno;
        if (error == 0) error = WriteAt(fd, text_, 0);
        if (error != 0) unrecorded = ErrnoText(error);
    }
    if (unrecorded.empty()) return;
    for (File& file : files_) {
        ::close(file.fd);
        ::unlinkat(file.folder, name.c_str(), 0);
        ::close(file.folder);
    }
    files_.clear();
    listed_.clear();
    Warn("the moves into " + Quoted(failedIn) + " are not recorded (" + unrecorded +
         "): should the run stop during them, the next run cannot finish them");
}

void PublicationJournal::MovesBegin() noexcept { listed_.clear(); }

PublicationJournal::~PublicationJournal()
{
    // Not closed: the records stay whole, for the next run to finish.
    for (File& file : files_) {
        ::close(file.fd);
        ::close(file.folder);
    }
}

void PublicationJournal::Decide(PublicationRecord::Outcome outcome) noexcept
{
    if (files_.empty() || closed_ || failed_ || decided_ == outcome) return;
    decided_ = outcome;
    try {
        const std::string line = PublicationRecord::OutcomeLine(text_, outcome);
        for (const File& file : files_) {
            if (const int error = WriteAt(file.fd, line, static_cast<off_t>(outcomeAt_));
                error != 0) {
                failed_ = true;
                Warn("the outcome of the moves into " + Quoted(file.folderName) +
                     " could not be written into their record " + Quoted(file.path) + " (" +
                     ErrnoText(error) +
                     "): the record stays, and the next run into the folder "
                     "finishes the moves");
                return;
            }
        }
    } catch (...) {
        failed_ = true;  // out of memory for a message: the records stay
    }
}

void PublicationJournal::Close(PublicationRecord::Outcome outcome, bool left) noexcept
{
    Decide(outcome);
    if (files_.empty() || closed_ || failed_) return;
    closed_ = true;
    try {
        if (left) {
            for (const File& file : files_) {
                Warn("the record " + Quoted(file.path) +
                     " stays while files it names are left: the next run into " +
                     Quoted(file.folderName) + " removes them");
            }
            return;
        }
        const std::string name = RecordFileName(::geteuid());
        for (const File& file : files_) {
            if (::unlinkat(file.folder, name.c_str(), 0) != 0) {
                const int error = errno;
                Warn("could not remove the record " + Quoted(file.path) + ": " + ErrnoText(error) +
                     "; the next run into the folder removes it");
            }
        }
    } catch (...) {
        // Out of memory for a message: the records stay for the next run.
    }
}

// --- finishing ----------------------------------------------------------

namespace {

// The record file of the run's account in a folder, as found.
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
    std::string text;
    PublicationRecord::Reading reading;

    Found() = default;
    Found(Found&& other) noexcept
        : kind{other.kind}
        , file{std::move(other.file)}
        , why{std::move(other.why)}
        , fd{std::exchange(other.fd, -1)}
        , text{std::move(other.text)}
        , reading{std::move(other.reading)}
    {}
    Found& operator=(Found&&) = delete;
    Found(const Found&) = delete;
    ~Found()
    {
        if (fd >= 0) ::close(fd);
    }
};

// A warning given once in a run, however often the folders are settled.
void WarnOnce(const std::string& message)
{
    static std::mutex mutex;
    static std::vector<std::string> said;
    const std::lock_guard lock{mutex};
    if (std::find(said.begin(), said.end(), message) != said.end()) return;
    said.push_back(message);
    Warn(message);
}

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

// What a record that no run may follow names, and how to remove it: who
// wrote it cannot be told, so no run takes it for its own.
std::string CheckAndRemove(int folder, const std::string& name, const std::string& file)
{
    std::string text;
    const int fd =
        ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        struct stat status
        {};
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) text = ReadAll(fd);
        ::close(fd);
    }
    return NamedFiles(text) + "; check those files (`" + ShellCommand({"cat", file}) +
           "` shows the record), then remove it (`" + ShellCommand({"rm", "--", file}) + "`)";
}

[[noreturn]] void RefuseRecord(const std::string& folder, const std::string& file,
                               const std::string& reason, const std::string& mend)
{
    throw std::runtime_error{"could not finish a run stopped during its moves into " +
                             Quoted(folder) + "\n  file: " + VisibleText(file) +
                             "\n  reason: " + reason + "\n  " + mend};
}

Found Load(const OpenFolder& folder)
{
    Found found;
    const uid_t self = ::geteuid();
    const std::string name = RecordFileName(self);
    found.file = Within(folder.given, name);
    struct stat status
    {};
    if (::fstatat(folder.fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return found;
    found.kind = Found::Kind::Untrusted;
    if (!S_ISREG(status.st_mode)) {
        found.why = std::string{"it is "} + FileKindOf(status.st_mode) + ", not a record file";
        return found;
    }
    if (status.st_uid != self) {
        found.why = "it belongs to " + Account(status.st_uid) + ", not to " + Account(self) +
                    ", whose name it bears: who wrote it cannot be told, and no run follows it; " +
                    CheckAndRemove(folder.fd, name, found.file);
        return found;
    }
    if (status.st_nlink != 1) {
        const std::string copy = found.file + ".copy";
        found.why = "it has " + std::to_string(status.st_nlink) +
                    " links, where a record has one (a copy such as `cp -al` makes shares "
                    "them): another name may change it; `" +
                    ShellCommand({"cp", "-p", "--", found.file, copy}) + " && " +
                    ShellCommand({"mv", "--", copy, found.file}) +
                    "` gives it a name of its own, which the next run follows";
        return found;
    }
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        found.why = "accounts other than its owner may write it (mode " + ModeText(status.st_mode) +
                    "); `" + ShellCommand({"chmod", "600", found.file}) +
                    "` lets the next run follow it";
        return found;
    }
    const int fd =
        ::openat(folder.fd, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == EACCES && (status.st_mode & S_IWUSR) == 0) {
            RefuseRecord(folder.given, found.file,
                         "its mode is " + ModeText(status.st_mode) + ": its owner may not write it",
                         "`" + ShellCommand({"chmod", "600", found.file}) +
                             "` lets the next run of " + Account(self) + " finish the stopped run");
        }
        RefuseRecord(folder.given, found.file, ErrnoText(error),
                     "a run of " + Account(self) + " that may write it finishes the stopped run");
    }
    found.fd = fd;
    struct stat opened
    {};
    if (::fstat(fd, &opened) != 0 || opened.st_dev != status.st_dev ||
        opened.st_ino != status.st_ino) {
        found.why = "it changed while it was opened";
        return found;
    }
    found.kind = Found::Kind::Record;
    found.text = ReadAll(fd);
    found.reading = PublicationRecord::Read(found.text);
    return found;
}

// The record files of other accounts in the folder, each warned of once,
// as what stands there and whose it is: the name alone tells neither.
void WarnOthers(const OpenFolder& folder)
{
    const int fd = ::openat(folder.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;  // a drop folder, say: nothing to be seen
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) {
        ::close(fd);
        return;
    }
    const uid_t self = ::geteuid();
    while (const struct dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (!name.starts_with(RecordPrefix)) continue;
        const auto uid = Number(std::string_view{name}.substr(RecordPrefix.size()),
                                std::numeric_limits<uid_t>::max());
        struct stat status
        {};
        if (!uid || *uid == self ||
            ::fstatat(folder.fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        const std::string named = Account(static_cast<uid_t>(*uid));
        const std::string owner = Account(status.st_uid);
        const std::string file = Within(folder.given, name);
        if (!S_ISREG(status.st_mode)) {
            WarnOnce(Quoted(file) + ", named as a record of " + named + "'s runs, is " +
                     FileKindOf(status.st_mode) + " of " + owner + ": no record; it is left");
        } else if (status.st_uid != *uid) {
            WarnOnce(Quoted(file) + ", named as a record of " + named + "'s runs, belongs to " +
                     owner + ": who wrote it cannot be told, and no run follows it; " +
                     CheckAndRemove(folder.fd, name, file));
        } else {
            WarnOnce("a run of " + named + " stopped during its moves into " +
                     Quoted(folder.given) + "; a tarsel run by " + named + " there finishes it");
        }
    }
    ::closedir(listing);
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
        return "its folder is sticky and the file belongs to " + Account(fileStatus.st_uid);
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
    Finisher(const PublicationRecord& record, const std::vector<OpenFolder>& held,
             std::vector<Found>& found, std::vector<std::size_t> heldOf,
             std::vector<std::size_t> holders, bool begun)
        : record_{record}
        , held_{held}
        , found_{found}
        , heldOf_{std::move(heldOf)}
        , holders_{std::move(holders)}
        , begun_{begun}
    {
        if (begun_) {
            outcome_ = record_.outcome;
            for (const std::size_t i : holders_) {
                const auto decided = found_[i].reading.record.outcome;
                if (decided != PublicationRecord::Outcome::Open) outcome_ = decided;
            }
            if (outcome_ == PublicationRecord::Outcome::Open) outcome_ = Decide();
        } else {
            outcome_ = PublicationRecord::Outcome::Earlier;
        }
        Plan();
    }

    void Run()
    {
        Check();
        if (begun_) {
            // Decided first, in every record: a record found later, in a
            // folder finished last, is finished the same way.
            for (const std::size_t i : holders_) {
                Found& holder = found_[i];
                if (holder.reading.state != PublicationRecord::State::Whole) continue;
                if (holder.reading.record.outcome == outcome_) continue;
                const std::string line = PublicationRecord::OutcomeLine(holder.text, outcome_);
                const off_t at = static_cast<off_t>(PublicationRecord::OutcomeOffset(holder.text));
                if (const int error = WriteAt(holder.fd, line, at); error != 0)
                    Refuse(holder.file, ErrnoText(error));
            }
        }
        for (const Step& step : steps_) {
            const int fd = FolderFd(step.folder);
            int error = 0;
            switch (step.kind) {
                case Step::Kind::Rename:
                    if (::renameat(fd, step.from.c_str(), fd, step.to.c_str()) != 0) error = errno;
                    break;
                case Step::Kind::Unlink:
                    if (::unlinkat(fd, step.from.c_str(), 0) != 0 && errno != ENOENT) error = errno;
                    break;
                case Step::Kind::Folder:
                    error = RemoveFolder(step.folder, step.from, step.id);
                    break;
            }
            if (error != 0) Refuse(Path(step.folder, step.from), ErrnoText(error));
        }
        // Last, once nothing it names is left.
        const std::string name = RecordFileName(::geteuid());
        for (const std::size_t i : holders_) {
            if (::unlinkat(held_[i].fd, name.c_str(), 0) != 0 && errno != ENOENT)
                Refuse(found_[i].file, ErrnoText(errno));
        }
        const std::vector<std::string> named = Named();
        for (std::size_t f = 0; f < named.size(); ++f) {
            const std::string& folder = named[f];
            if (!begun_) {
                Warn("a run stopped before its moves into " + Quoted(folder) +
                     " was finished: its earlier outputs stand, and its temporaries were removed");
            } else if (notDone_.empty()) {
                Warn("a run stopped during its moves into " + Quoted(folder) + " was finished: " +
                     (outcome_ == PublicationRecord::Outcome::New ? "its new outputs stand"
                                                                  : Undone(f)));
            } else {
                Warn("a run stopped during its moves into " + Quoted(folder) +
                     " was finished in part: its " +
                     (outcome_ == PublicationRecord::Outcome::New ? "new" : "earlier") +
                     " set stands but for the files changed since, named below, which were "
                     "left as they are");
            }
        }
        for (const std::string& line : notDone_)
            Warn(line);
    }

private:
    int FolderFd(std::size_t folder) const { return held_[heldOf_[folder]].fd; }

    std::string Path(std::size_t folder, const std::string& name) const
    {
        return Within(held_[heldOf_[folder]].given, name);
    }

    Standing At(std::size_t folder, const std::string& name, const RecordedId& id) const
    {
        return StandingOf(FolderFd(folder), name, id);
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

    // The last move was made once its temporary is gone: only that move
    // takes it away (no interrupt removes it). What stands at the output
    // since (the new file, one written there, none where it was gzipped)
    // does not matter: the new set stands.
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

public:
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

private:
    // An undo stopped before its outcome was written takes the temporaries
    // away too: an output holding its earlier file again, or lacking its
    // new one while its earlier file's kept name stands, tells of an undo,
    // whose kept names are the only copies of earlier files.
    PublicationRecord::Outcome Decide() const
    {
        const PublicationRecord::Move& last = record_.moves.back();
        if (At(last.folder, last.temporary, last.fresh) == Standing::Run)
            return PublicationRecord::Outcome::Earlier;
        for (const PublicationRecord::Move& move : record_.moves) {
            const std::size_t f = move.folder;
            if (move.kept.empty() || At(f, move.output, move.fresh) == Standing::Run) continue;
            if (At(f, move.output, move.earlier) == Standing::Run ||
                At(f, move.kept, move.earlier) == Standing::Run) {
                return PublicationRecord::Outcome::Earlier;
            }
        }
        return PublicationRecord::Outcome::New;
    }

    void Plan()
    {
        std::vector<Step> temporaries;
        for (const PublicationRecord::Move& move : record_.moves) {
            if (!begun_) {
                if (At(move.folder, move.temporary, move.fresh) == Standing::Run)
                    temporaries.push_back({Step::Kind::Unlink, move.folder, move.temporary, {}});
                continue;
            }
            PlanMove(move);
            if (At(move.folder, move.temporary, move.fresh) == Standing::Run)
                temporaries.push_back({Step::Kind::Unlink, move.folder, move.temporary, {}});
        }
        steps_.insert(steps_.end(), temporaries.begin(), temporaries.end());
        for (const PublicationRecord::Scratch& folder : record_.scratch) {
            // Left half removed, under its name with ".gone" added, by a
            // run stopped while it removed it.
            for (const std::string& name : {folder.name, folder.name + ".gone"}) {
                if (At(folder.folder, name, folder.id) == Standing::Run)
                    steps_.push_back(
                        {Step::Kind::Folder, folder.folder, name, {}, false, folder.id});
            }
        }
    }

    void PlanMove(const PublicationRecord::Move& move)
    {
        const std::size_t f = move.folder;
        const Standing output = At(f, move.output, move.fresh);
        const Standing kept = move.kept.empty() ? Standing::Absent : At(f, move.kept, move.earlier);
        const std::string outputPath = Quoted(Path(f, move.output));
        const std::string keptPath = move.kept.empty() ? std::string{} : Quoted(Path(f, move.kept));
        if (kept == Standing::Changed) {
            notDone_.push_back(keptPath + ", where the stopped run kept the earlier file of " +
                               outputPath + ", was changed since: it is left");
        }
        if (outcome_ == PublicationRecord::Outcome::New) {
            if (kept == Standing::Run) steps_.push_back({Step::Kind::Unlink, f, move.kept, {}});
            return;
        }
        if (output == Standing::Run) {
            if (kept == Standing::Run) {
                steps_.push_back({Step::Kind::Rename, f, move.kept, move.output});
            } else if (move.kept.empty()) {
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
        const std::string name = RecordFileName(::geteuid());
        for (const std::size_t i : holders_) {
            if (const std::string why = MayChange(held_[i].fd, name); !why.empty())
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

    // 0 once the folder is gone (or another stands at its name, which is
    // left), else the errno. Through descriptors alone, down the tree, never
    // by path: a folder swapped for a link meanwhile cannot lead the removal
    // elsewhere.
    int RemoveFolder(std::size_t folder, const std::string& name, const RecordedId& id) const
    {
        const int parent = FolderFd(folder);
        // Its inode given to a folder made since: another folder, left.
        const RecordedId now = IdentityAt(parent, name);
        if (now.known && now.device == id.device && now.inode == id.inode && !(now == id)) return 0;
        const int error = RemoveTreeAt(parent, name.c_str(), id.device, id.inode);
        return error == ENOENT || error == ESTALE ? 0 : error;
    }

public:
    // Fails naming every file of the stopped run's that is left; mend: how
    // to go on, where a run of the account cannot.
    [[noreturn]] void Refuse(const std::string& file, const std::string& reason,
                             const std::string& mend = {}) const
    {
        const std::vector<std::string> named = Named();
        std::string folders;
        for (std::size_t i = 0; i < named.size(); ++i) {
            folders += (i == 0 ? "" : i + 1 == named.size() ? " and " : ", ") + Quoted(named[i]);
        }
        std::string message = "could not finish a run stopped during its moves into " + folders +
                              "\n  file: " + VisibleText(file) + "\n  reason: " + reason;
        // Everything of the stopped run's that is left, as the acts see it.
        std::vector<std::pair<std::size_t, std::string>> left;
        for (const PublicationRecord::Move& move : record_.moves) {
            const std::size_t f = move.folder;
            if (begun_ && move.kept.empty() && outcome_ == PublicationRecord::Outcome::Earlier &&
                At(f, move.output, move.fresh) == Standing::Run) {
                left.emplace_back(f, move.output);
            }
            if (!move.kept.empty() && At(f, move.kept, move.earlier) == Standing::Run)
                left.emplace_back(f, move.kept);
            if (At(f, move.temporary, move.fresh) == Standing::Run)
                left.emplace_back(f, move.temporary);
        }
        for (const PublicationRecord::Scratch& folder : record_.scratch) {
            for (const std::string& name : {folder.name, folder.name + ".gone"}) {
                if (At(folder.folder, name, folder.id) == Standing::Run)
                    left.emplace_back(folder.folder, name);
            }
        }
        for (const auto& [folder, name] : left)
            message += "\n  left: " + VisibleText(Path(folder, name));
        for (const std::size_t i : holders_)
            message += "\n  left: " + VisibleText(found_[i].file) + " (the record)";
        message += "\n  " + (mend.empty() ? "a tarsel run by " + Account(::geteuid()) +
                                                " into the folder finishes the stopped run, "
                                                "once it may change these files"
                                          : mend);
        throw std::runtime_error{message};
    }

private:
    const PublicationRecord& record_;
    const std::vector<OpenFolder>& held_;
    std::vector<Found>& found_;
    std::vector<std::size_t> heldOf_;
    std::vector<std::size_t> holders_;
    bool begun_;
    PublicationRecord::Outcome outcome_ = PublicationRecord::Outcome::Open;
    std::vector<Step> steps_;
    std::vector<std::string> notDone_;
};

std::string HowToMend(const std::string& file)
{
    return "to mend: look at the files it names (`" + ShellCommand({"cat", file}) +
           "`), put them right by hand, then remove the record file";
}

}  // namespace

void FinishStoppedRuns(std::optional<FolderLocks>& locks, std::vector<std::string>& folders,
                       const std::vector<std::string>& outputs)
{
    const std::size_t own = folders.size();
    std::vector<std::pair<dev_t, ino_t>> asked;
    for (const std::string& folder : folders) {
        struct stat status
        {};
        if (::stat(folder.c_str(), &status) == 0) asked.emplace_back(status.st_dev, status.st_ino);
    }
    std::vector<std::string> finished;
    std::vector<std::string> passed;  // damaged records not this run's to stop at
    // A damaged record stops only runs whose outputs it names in its folder:
    // others are warned and go on.
    const auto passes = [&](const OpenFolder& folder, const Found& one, const std::string& why) {
        const bool names = std::any_of(outputs.begin(), outputs.end(), [&](const std::string& out) {
            struct stat status
            {};
            return ::stat(FolderOf(out).c_str(), &status) == 0 && status.st_dev == folder.device &&
                   status.st_ino == folder.inode &&
                   one.text.find("\t" + Escaped(NameOf(out)) + "\t") != std::string::npos;
        });
        if (names) return false;
        WarnOnce("the record " + Quoted(one.file) + " is not followed: " + why +
                 "; nothing of the stopped run's was changed; " + HowToMend(one.file));
        passed.push_back(one.file + "\t" + one.text);
        return true;
    };
    for (;;) {
        const std::vector<OpenFolder> held = HeldFolders(*locks);
        std::vector<Found> found;
        std::optional<std::size_t> first;
        for (std::size_t i = 0; i < held.size(); ++i) {
            WarnOthers(held[i]);
            found.push_back(Load(held[i]));
            Found& one = found.back();
            if (one.kind == Found::Kind::Untrusted) {
                WarnOnce("the record " + Quoted(one.file) + " is not followed: " + one.why);
            } else if (one.kind == Found::Kind::Record) {
                const bool wasPassed = std::find(passed.begin(), passed.end(),
                                                 one.file + "\t" + one.text) != passed.end();
                const std::string why = "it is damaged (" + one.reading.problem + ")";
                if (wasPassed || (one.reading.state == PublicationRecord::State::Damaged &&
                                  passes(held[i], one, why))) {
                    one.kind = Found::Kind::Untrusted;
                    continue;
                }
                if (one.reading.state == PublicationRecord::State::Damaged) {
                    RefuseRecord(held[i].given, one.file,
                                 "the record is damaged (" + one.reading.problem +
                                     "); it is not followed, and nothing of the stopped run's "
                                     "was changed",
                                 HowToMend(one.file));
                }
                if (!first) first = i;
            }
        }
        if (!first) {
            // Folders locked only to finish another run are let go of
            // before the run's own moves.
            if (folders.size() > own) {
                folders.resize(own);
                locks.reset();
                locks.emplace(folders);
                continue;
            }
            return;
        }
        const PublicationRecord& firstFound = found[*first].reading.record;
        const OpenFolder& here = held[*first];
        const std::string& file = found[*first].file;
        if (!firstFound.folders.empty()) {
            const bool made = std::any_of(firstFound.folders.begin(), firstFound.folders.end(),
                                          [&here](const PublicationRecord::Folder& f) {
                                              return IsFolder(here, f.id) && f.path == here.real;
                                          });
            if (!made) {
                RefuseRecord(here.given, file,
                             "the record was made for " + Quoted(firstFound.folders.front().path) +
                                 " and was copied or moved here; it is not followed here",
                             "to mend: finish the stopped run where it was made, or put the files "
                             "here right by hand (`" +
                                 ShellCommand({"cat", file}) +
                                 "` names them), then remove the record file");
            }
        }
        if (std::find(finished.begin(), finished.end(), file + "\t" + firstFound.run) !=
            finished.end()) {
            RefuseRecord(here.given, file, "it stays after it was finished", HowToMend(file));
        }
        // This run's records (one alone where it was cut before its run
        // line), the fullest first: a whole one, else the longest.
        std::vector<std::size_t> holders;
        bool decided = false;
        std::size_t best = *first;
        for (std::size_t i = 0; i < found.size(); ++i) {
            if (found[i].kind != Found::Kind::Record ||
                found[i].reading.record.run != firstFound.run ||
                (i != *first && firstFound.run.empty())) {
                continue;
            }
            holders.push_back(i);
            const PublicationRecord::Reading& reading = found[i].reading;
            const bool whole = reading.state == PublicationRecord::State::Whole;
            if (whole)
                decided = decided || reading.record.outcome != PublicationRecord::Outcome::Open;
            const bool bestWhole = found[best].reading.state == PublicationRecord::State::Whole;
            if ((whole && !bestWhole) ||
                (whole == bestWhole && found[i].text.size() > found[best].text.size())) {
                best = i;
            }
        }
        const PublicationRecord& record = found[best].reading.record;
        // The locks of every folder it names, taken together with these.
        std::vector<std::size_t> heldOf;
        bool more = false;
        for (const PublicationRecord::Folder& folder : record.folders) {
            const auto at = std::find_if(held.begin(), held.end(), [&folder](const OpenFolder& h) {
                return IsFolder(h, folder.id) && h.real == folder.path;
            });
            if (at != held.end()) {
                heldOf.push_back(static_cast<std::size_t>(at - held.begin()));
                continue;
            }
            struct stat status
            {};
            const bool there = ::stat(folder.path.c_str(), &status) == 0 &&
                               status.st_dev == folder.id.device &&
                               status.st_ino == folder.id.inode;
            const std::pair<dev_t, ino_t> id{folder.id.device, folder.id.inode};
            if (!there || std::find(asked.begin(), asked.end(), id) != asked.end()) {
                RefuseRecord(here.given, file,
                             "the folder " + Quoted(folder.path) +
                                 " that the stopped run also moved into " +
                                 (there ? "cannot be locked" : "is not there any more") +
                                 "; nothing was changed",
                             HowToMend(file));
            }
            asked.push_back(id);
            folders.push_back(folder.path);
            more = true;
        }
        if (more) {
            locks.reset();
            locks.emplace(folders);
            continue;
        }
        // Whether it reached its moves: a record whole in every folder it
        // names, or one whose outcome was decided.
        bool whole = !heldOf.empty();
        for (const std::size_t i : heldOf) {
            whole = whole && std::find(holders.begin(), holders.end(), i) != holders.end() &&
                    found[i].reading.state == PublicationRecord::State::Whole;
        }
        const bool begun = decided || whole;
        Finisher finisher{record, held, found, heldOf, holders, begun};
        // Cut while it was written, before the first kept name was made:
        // anything it names that shows a move made tells of damage instead.
        if (!begun && finisher.ShowsMoves()) {
            const std::string why = "it lacks its end line, yet what it names shows moves made";
            if (passes(held[best], found[best], why)) continue;
            finisher.Refuse(file,
                            "the record is damaged (" + why +
                                "); it is not followed, and nothing of the stopped run's was "
                                "changed",
                            HowToMend(file));
        }
        finished.push_back(file + "\t" + firstFound.run);
        {
            // Done as one unit, as the moves were: a signal meanwhile takes
            // effect once it is finished.
            const InterruptsDeferred deferred;
            finisher.Run();
        }
    }
}

}  // namespace Utility
}  // namespace Helvix
