#include <hxcopper/publication/FolderLocks.h>
#include <hxcopper/publication/InterruptRemoval.h>
#include <hxcopper/publication/PublicationRecord.h>
#include <hxcopper/publication/RunJournal.h>
#include <hxcopper/publication/TreeRemoval.h>
#include <hxcopper/publication/WriteFully.h>
#include <hxcopper/utility/RandomName.h>
#include <hxcopper/utility/StringUtils.h>
#include <hxcopper/utility/Warnings.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

namespace Helvix {
namespace Utility {
namespace {

// This run's own journal in a folder.
struct Own
{
    int fd = -1;
    std::unique_ptr<InterruptRemoval> file;
    std::size_t listed = 0;  // things listed, and the record, not gone
    bool record = false;     // holds a record not yet let go
    std::string realPath;
};

// Never destroyed: temporaries still listed when the process ends go with
// the statics of other files, in an order no file decides.
std::mutex& ownMutex = *new std::mutex;
std::map<std::string, Own>& ownRegistries =
    *new std::map<std::string, Own>;  // by the folder's device:inode

// Appended in one write at the end, under ownMutex: the run alone writes
// its journal, and the record's outcome is rewritten in place (pwrite, which
// a descriptor opened for appending would append instead). A full disk
// leaves the thing unlisted.
void RegistryAppend(int fd, const std::string& line) { WriteFully(fd, line); }

// Removes the journal and lets its lock go.
void RemoveJournal(Own& own) noexcept
{
    own.file->RemoveNow();
    ::close(own.fd);
}

std::string InodeTextOf(const struct stat& status)
{
    return InodeText(RecordedId{status.st_dev, status.st_ino, true});
}

std::string RegistryRealPathOf(const std::string& folder)
{
    std::error_code failed;
    const std::filesystem::path real = std::filesystem::canonical(folder, failed);
    return failed ? std::string{} : real.string();
}

// Makes this run's journal in folder, locked; nullopt where none can be made.
std::optional<Own> MakeRegistry(const std::string& folder)
{
    const std::string path = (std::filesystem::path{folder} / RunJournal::OwnName()).string();
    // A run cleaning the folder may take the lock of a journal made a
    // moment ago and not yet locked, find it empty and remove it: its name
    // then leads nowhere once the lock is had, and it is made again.
    for (int attempt = 0; attempt < 10; ++attempt) {
        Own own;
        auto file = std::make_unique<InterruptRemoval>(
            path, [&own](char* name, InterruptRemoval::FileIdentity& identity) {
                own.fd = ::open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
                if (own.fd < 0) return errno;
                ::fchmod(own.fd, 0600);
                while (::flock(own.fd, LOCK_EX) != 0) {
                    if (errno != EINTR) return errno;
                }
                struct stat made
                {};
                struct stat now
                {};
                if (::fstat(own.fd, &made) != 0) return errno;
                if (::lstat(name, &now) != 0 || now.st_dev != made.st_dev ||
                    now.st_ino != made.st_ino)
                    return ESTALE;
                identity = {made.st_dev, made.st_ino};
                return 0;
            });
        if (file->Error() == 0) {
            own.file = std::move(file);
            own.realPath = RegistryRealPathOf(folder);
            return own;
        }
        if (own.fd >= 0) {
            // Made, but not locked (a file system without locks): a
            // journal nobody holds would be taken for an ended run's.
            if (file->Error() != ESTALE) ::unlink(path.c_str());
            ::close(own.fd);
        }
        if (file->Error() != ESTALE) return std::nullopt;
    }
    return std::nullopt;
}

// A journal of an ended run, locked by this one.
struct Ended
{
    int fd;
    std::string name;
    int dirfd;
    RunJournal::Reading reading;
};

// Whether name is one a run lists: a name within its folder.
bool IsListedName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The empty folders ended runs made: removed only once the locks are let
// go, as a folder locked holds its lock file. Each by a descriptor of its
// parent (owned here), its name and its identity.
struct EmptyLeft
{
    int parent;
    std::string name;
    std::string identity;
};
std::mutex emptyMutex;
std::vector<EmptyLeft> emptyLeft;

// Removes what the ended run listed, while it is what that run made, and
// then its journal: all relative to the folder held, never by path.
void Clean(const Ended& ended)
{
    const RunJournal::Reading& reading = ended.reading;
    for (const auto& [kind, name] : reading.things) {
        // Listed without its identity, a name is the run's only where its
        // making failed (a folder that stood already, a name taken): what
        // stands there is someone else's.
        const auto identity = reading.identities.find(name);
        if (identity == reading.identities.end()) continue;
        // A scratch folder whose removal began is left under its name with
        // ".gone" added: the same folder.
        std::string found = name;
        struct stat status
        {};
        bool stands = ::fstatat(ended.dirfd, found.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                      identity->second == InodeTextOf(status);
        if (!stands && kind == RunJournal::Kind::Folder) {
            found = name + ".gone";
            stands = ::fstatat(ended.dirfd, found.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                     identity->second == InodeTextOf(status);
        }
        if (!stands || status.st_uid != ::geteuid()) continue;
        switch (kind) {
            case RunJournal::Kind::File:
                if (S_ISREG(status.st_mode)) ::unlinkat(ended.dirfd, found.c_str(), 0);
                break;
            case RunJournal::Kind::Folder:
                if (S_ISDIR(status.st_mode))
                    RemoveTreeAt(ended.dirfd, found.c_str(), status.st_dev, status.st_ino);
                break;
            case RunJournal::Kind::EmptyFolder:
                if (S_ISDIR(status.st_mode)) {
                    const int parent = ::fcntl(ended.dirfd, F_DUPFD_CLOEXEC, 0);
                    if (parent < 0) break;
                    const std::lock_guard lock{emptyMutex};
                    try {
                        emptyLeft.push_back({parent, found, identity->second});
                    } catch (...) {
                        ::close(parent);
                    }
                }
                break;
        }
    }
    // Still this journal at its name: removed while its lock is held.
    struct stat journal
    {};
    struct stat now
    {};
    if (::fstat(ended.fd, &journal) == 0 &&
        ::fstatat(ended.dirfd, ended.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        journal.st_dev == now.st_dev && journal.st_ino == now.st_ino) {
        ::unlinkat(ended.dirfd, ended.name.c_str(), 0);
    }
}

// The registries of ended runs of this account in a folder held, locked.
// A damaged one is warned of and left as it is.
std::vector<Ended> EndedIn(const FolderLocks::Folder& folder)
{
    std::vector<Ended> found;
    for (std::string& name : RunJournal::JournalsIn(folder.dirfd)) {
        const int fd = RunJournal::Open(folder.dirfd, name);
        if (fd < 0) continue;
        struct stat status
        {};
        // Its own account's alone, and trusted: what another account's run
        // made is that account's to remove. A lock held: a live run.
        if (::fstat(fd, &status) != 0 || TrustOf(status) != Trust::Own ||
            ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        Ended ended{fd, std::move(name), folder.dirfd, RunJournal::Read(ReadWhole(fd))};
        // A record still to finish keeps everything of its run where it is
        // (StoppedRuns finishes it, or says why not).
        if (ended.reading.Unsettled()) {
            ::close(fd);
            continue;
        }
        if (ended.reading.problem.empty()) {
            found.push_back(std::move(ended));
            continue;
        }
        Warn("the journal " + Quoted(Within(folder.given, ended.name)) +
             " of a run that has ended is damaged (" + ended.reading.problem +
             "): nothing it lists was removed, and it stays until removed by hand");
        ::close(fd);
    }
    return found;
}

}  // namespace

const std::string& RunJournal::OwnName()
{
    static const std::string name = std::string{FolderLocks::JournalPrefix} + RandomLetters(12);
    return name;
}

std::vector<std::string> RunJournal::JournalsIn(int folder)
{
    std::vector<std::string> names;
    const int listFd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return names;  // a folder that cannot be read: none seen
    DIR* const listing = ::fdopendir(listFd);
    if (listing == nullptr) {
        ::close(listFd);
        return names;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name{entry->d_name};
        if (name.starts_with(FolderLocks::JournalPrefix) && name != OwnName())
            names.emplace_back(name);
    }
    ::closedir(listing);
    std::sort(names.begin(), names.end());
    return names;
}

int RunJournal::Open(int folder, const std::string& name)
{
    constexpr int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const int fd = ::openat(folder, name.c_str(), O_RDWR | flags);
    if (fd >= 0 || errno != EACCES) return fd;
    return ::openat(folder, name.c_str(), O_RDONLY | flags);
}

RunJournal::Reading RunJournal::Read(std::string_view text)
{
    Reading reading;
    const auto damaged = [&reading](std::string problem) {
        if (reading.problem.empty()) reading.problem = std::move(problem);
    };
    std::size_t start = 0;
    for (std::size_t number = 1; start < text.size(); ++number) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) break;  // cut short by the run's end
        const std::string_view line = text.substr(start, end - start);
        // The record, appended last, reads on to the end.
        if (line.starts_with('#') || line.starts_with("run\t")) {
            reading.recordAt = start;
            reading.record = PublicationRecord::Read(text.substr(start));
            break;
        }
        start = end + 1;
        if (!reading.problem.empty()) continue;
        const std::string where = "line " + std::to_string(number);
        // A run never writes a NUL: a name cut there would be another's.
        if (line.find('\0') != std::string_view::npos) {
            damaged(where + " holds a NUL");
            continue;
        }
        // Escaped as the record escapes names: anything else is no line of
        // a run's.
        if (line.starts_with("folder ")) {
            const auto named = UnescapedName(line.substr(7));
            if (!named)
                damaged(where + " is not a folder line of a journal");
            else
                reading.folders.push_back(*named);
            continue;
        }
        if (line.starts_with("= ")) {
            const std::size_t space = line.find(' ', 2);
            const auto listed = space == std::string_view::npos
                                    ? std::nullopt
                                    : UnescapedName(line.substr(space + 1));
            const auto id = InodeFrom(line.substr(2, space - 2));
            if (!listed || !IsListedName(*listed) || !id)
                damaged(where + " is not an identity line of a journal");
            else
                reading.identities[*listed] = InodeText(*id);
            continue;
        }
        const auto listed = UnescapedName(line.substr(std::min<std::size_t>(2, line.size())));
        if (line.size() < 3 || line[1] != ' ' ||
            (line[0] != 'f' && line[0] != 'd' && line[0] != 'e') || !listed ||
            !IsListedName(*listed)) {
            damaged(where + " is not a line of a journal");
            continue;
        }
        reading.things.emplace_back(static_cast<Kind>(line[0]), *listed);
    }
    return reading;
}

std::optional<RunJournal::Record> RunJournal::AddRecord(dev_t device, ino_t inode,
                                                        std::string_view text)
{
    try {
        std::string key = InodeText(RecordedId{device, inode, true});
        const std::lock_guard lock{ownMutex};
        const auto own = ownRegistries.find(key);
        if (own == ownRegistries.end()) {
            errno = ENOENT;
            return {};
        }
        const int fd = own->second.fd;
        const off_t at = ::lseek(fd, 0, SEEK_END);
        if (at < 0) return {};
        if (const int error = WriteFully(fd, text); error != 0) {
            // Cut away: a record the run stopped writing would be taken for
            // one cut by a kill.
            if (::ftruncate(fd, at) == 0) ::lseek(fd, at, SEEK_SET);
            errno = error;
            return {};
        }
        ++own->second.listed;
        own->second.record = true;
        return Record{fd, static_cast<std::size_t>(at), std::move(key)};
    } catch (...) {
        errno = ENOMEM;
        return {};
    }
}

void RunJournal::ReleaseRecord(const Record& record, bool drop) noexcept
{
    const std::lock_guard lock{ownMutex};
    const auto own = ownRegistries.find(record.folderKey);
    if (own == ownRegistries.end()) return;
    if (drop && ::ftruncate(own->second.fd, static_cast<off_t>(record.at)) == 0)
        ::lseek(own->second.fd, static_cast<off_t>(record.at), SEEK_SET);
    own->second.record = false;
    own->second.file->KeepOnInterrupt(false);
    if (--own->second.listed != 0) return;
    RemoveJournal(own->second);
    ownRegistries.erase(own);
}

void RunJournal::KeepOnInterrupt() noexcept
{
    const std::lock_guard lock{ownMutex};
    for (auto& [key, own] : ownRegistries) {
        if (own.record) own.file->KeepOnInterrupt(true);
    }
}

RunJournal::Entry::Entry(const std::string& path, Kind kind) : path_{path}
{
    // "out/" and "out/." are out, in its parent.
    for (;;) {
        if (path_.size() > 1 && path_.back() == '/') {
            path_.pop_back();
        } else if (path_.size() > 2 && path_.ends_with("/.")) {
            path_.resize(path_.size() - 2);
        } else {
            break;
        }
    }
    const std::string_view lastName = std::string_view{path_}.substr(path_.rfind('/') + 1);
    if (lastName.empty() || lastName == "." || lastName == "..") return;
    const std::string folder = FolderOf(path_);
    // A scratch folder goes with everything in it.
    const std::string last = std::filesystem::path{folder}.filename().string();
    if (last.starts_with(FolderLocks::ScratchPrefix) &&
        !last.starts_with(FolderLocks::JournalPrefix))
        return;
    struct stat status
    {};
    if (::stat(folder.c_str(), &status) != 0) return;
    std::string key = InodeTextOf(status);
    try {
        const std::lock_guard lock{ownMutex};
        auto own = ownRegistries.find(key);
        if (own == ownRegistries.end()) {
            std::optional<Own> made = MakeRegistry(folder);
            if (!made) return;
            // Each journal names every other folder of the run, so that
            // an ended run is cleaned from any one of them.
            for (auto& [otherKey, other] : ownRegistries) {
                if (!made->realPath.empty())
                    RegistryAppend(other.fd, "folder " + EscapedName(made->realPath) + "\n");
                if (!other.realPath.empty())
                    RegistryAppend(made->fd, "folder " + EscapedName(other.realPath) + "\n");
            }
            own = ownRegistries.emplace(key, std::move(*made)).first;
        }
        RegistryAppend(own->second.fd, std::string(1, static_cast<char>(kind)) + ' ' +
                                           EscapedName(std::string{lastName}) + "\n");
        ++own->second.listed;
        folderKey_ = std::move(key);
    } catch (...) {
        // Unlisted, as where no journal can be made.
    }
}

void RunJournal::Entry::Made() noexcept
{
    if (folderKey_.empty()) return;
    struct stat status
    {};
    if (::lstat(path_.c_str(), &status) != 0) return;
    try {
        const std::lock_guard lock{ownMutex};
        const auto own = ownRegistries.find(folderKey_);
        if (own == ownRegistries.end()) return;
        RegistryAppend(own->second.fd,
                       "= " + InodeTextOf(status) + ' ' +
                           EscapedName(std::filesystem::path{path_}.filename().string()) + "\n");
    } catch (...) {
        // Listed without its identity: judged by kind and owner.
    }
}

RunJournal::Entry::~Entry()
{
    if (folderKey_.empty()) return;
    try {
        const std::lock_guard lock{ownMutex};
        const auto own = ownRegistries.find(folderKey_);
        if (own == ownRegistries.end() || --own->second.listed != 0) return;
        // Nothing of the run's left there: the journal goes, and only then
        // its lock.
        RemoveJournal(own->second);
        ownRegistries.erase(own);
    } catch (...) {
        // A lock that cannot be taken leaves the journal, which the next
        // run removes once this one has ended.
    }
}

std::vector<std::string> RunJournal::CleanEnded(const FolderLocks& locks,
                                                std::vector<std::string>& asked)
{
    std::vector<std::string> held;
    for (std::size_t i = 0; i < locks.HeldCount(); ++i)
        held.push_back(locks.HeldFolder(i).realPath);
    std::vector<Ended> ended;
    for (std::size_t i = 0; i < locks.HeldCount(); ++i) {
        std::vector<Ended> found = EndedIn(locks.HeldFolder(i));
        std::move(found.begin(), found.end(), std::back_inserter(ended));
    }
    std::vector<std::string> wanted;
    for (const Ended& run : ended) {
        for (const std::string& folder : run.reading.folders) {
            if (std::find(held.begin(), held.end(), folder) != held.end() ||
                std::find(asked.begin(), asked.end(), folder) != asked.end())
                continue;
            struct stat status
            {};
            if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) continue;
            asked.push_back(folder);
            wanted.push_back(folder);
        }
    }
    if (wanted.empty()) {
        for (const Ended& run : ended)
            Clean(run);
    }
    for (const Ended& run : ended)
        ::close(run.fd);
    return wanted;
}

void RunJournal::RemoveEmptyLeft(const std::vector<std::string>& publishedInto) noexcept
{
    std::vector<EmptyLeft> left;
    {
        const std::lock_guard lock{emptyMutex};
        left.swap(emptyLeft);
    }
    try {
        std::vector<std::string> publishedIds;
        for (const std::string& folder : publishedInto) {
            struct stat status
            {};
            if (::stat(folder.c_str(), &status) == 0) publishedIds.push_back(InodeTextOf(status));
        }
        for (const EmptyLeft& folder : left) {
            struct stat status
            {};
            // Only while it is what the ended run made, and empty: a folder
            // a run has published into since stays.
            if (::fstatat(folder.parent, folder.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISDIR(status.st_mode) && InodeTextOf(status) == folder.identity &&
                std::find(publishedIds.begin(), publishedIds.end(), folder.identity) ==
                    publishedIds.end())
                ::unlinkat(folder.parent, folder.name.c_str(), AT_REMOVEDIR);
        }
    } catch (...) {
        // Left, as where the folder is not empty.
    }
    for (const EmptyLeft& folder : left)
        ::close(folder.parent);
}

}  // namespace Utility
}  // namespace Helvix
