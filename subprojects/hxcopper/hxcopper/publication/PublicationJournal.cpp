#include <hxcopper/publication/FolderLocks.h>
#include <hxcopper/publication/InterruptRemoval.h>
#include <hxcopper/publication/PublicationJournal.h>
#include <hxcopper/publication/RunRegistry.h>
#include <hxcopper/publication/WriteFully.h>
#include <hxcopper/utility/ErrnoText.h>
#include <hxcopper/utility/StringUtils.h>
#include <hxcopper/utility/Warnings.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <utility>

namespace Helvix {
namespace Utility {
namespace {

// A folder of the record: the locks' descriptor of it, or one of the
// journal's own where its lock is not held.
struct Target
{
    int fd;
    bool own;
    std::string given;  // as the lock or the output names it
};

// The record of the planned moves and the folder of each of its folders;
// none where a folder is neither locked nor holds this run's registry, by
// whose lock a later run tells that the run has ended: that is said.
std::optional<PublicationRecord> RecordOf(const FolderLocks& locks,
                                          const std::vector<PublicationJournal::Planned>& moves,
                                          std::vector<Target>& targets, std::string& unrecorded)
{
    PublicationRecord record;
    // The record's folder of path's folder, added when new.
    const auto folderOf = [&](const std::string& path, bool add,
                              int at = AT_FDCWD) -> std::optional<std::size_t> {
        // Through the folder the moves go through where it is locked: its
        // name may lead elsewhere by now.
        const RecordedId id =
            at == AT_FDCWD ? IdentityAt(FolderOf(path) + "/.") : IdentityAt(at, ".");
        for (std::size_t i = 0; i < record.folders.size(); ++i) {
            if (id.SameInode(record.folders[i].id)) return i;
        }
        if (!add || !id.known) return {};
        for (std::size_t i = 0; i < locks.HeldCount(); ++i) {
            const FolderLocks::Folder& held = locks.HeldFolder(i);
            if (held.dirfd < 0 || held.realPath.empty() || held.device != id.device ||
                held.inode != id.inode) {
                continue;
            }
            targets.push_back({held.dirfd, false, FolderOf(locks.HeldFile(i))});
            record.folders.push_back({held.realPath, RecordedId{held.device, held.inode, true}});
            return targets.size() - 1;
        }
        // Unlocked (why was warned of): recorded all the same where the
        // run's registry there tells later runs whether it is still at work.
        std::error_code failed;
        const std::string real = std::filesystem::canonical(FolderOf(path), failed).string();
        const int fd = ::open(FolderOf(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        const RecordedId opened = fd < 0 ? RecordedId{} : IdentityAt(fd, ".");
        if (failed || !RunRegistry::KeptIn(id.device, id.inode) || !opened.SameInode(id)) {
            if (fd >= 0) ::close(fd);
            return {};
        }
        targets.push_back({fd, true, FolderOf(path)});
        record.folders.push_back({real, RecordedId{id.device, id.inode, true}});
        return targets.size() - 1;
    };
    for (const PublicationJournal::Planned& move : moves) {
        const auto folder = folderOf(move.output, true, move.folder);
        if (!folder) {
            Warn("the moves into " + Quoted(FolderOf(move.output)) +
                 " are not recorded (its lock is not held): should the run stop during them, the "
                 "next run cannot finish them");
            return {};
        }
        if ((!move.kept.empty() && FolderOf(move.kept) != FolderOf(move.output)) ||
            FolderOf(move.temporary) != FolderOf(move.output)) {
            unrecorded = "a file of the moves lies outside its output's folder";
        }
        record.moves.push_back({*folder, NameOf(move.output),
                                move.kept.empty() ? std::string{} : NameOf(move.kept), move.earlier,
                                NameOf(move.temporary), move.fresh});
    }
    for (const std::string& scratch : InterruptRemoval::ListedFolders()) {
        if (const auto folder = folderOf(scratch, false))
            record.scratch.push_back({*folder, NameOf(scratch), IdentityAt(scratch)});
    }
    // Named by its registry: a later run finds in it whether the run still
    // works.
    record.run = RunRegistry::OwnName().substr(FolderLocks::RunRegistryPrefix.size());
    return record;
}

}  // namespace

PublicationJournal::PublicationJournal(const FolderLocks& locks, const std::vector<Planned>& moves)
{
    std::vector<Target> targets;
    std::string unrecorded;  // why, where the run cannot record
    const std::optional<PublicationRecord> record = RecordOf(locks, moves, targets, unrecorded);
    for (const Target& target : targets) {
        if (target.own) ownFolders_.push_back(target.fd);
    }
    if (!record || record->moves.empty()) return;
    text_ = record->Text();
    outcomeAt_ = PublicationRecord::OutcomeOffset(text_);
    std::string failedIn = targets.front().given;
    for (const Target& target : targets) {
        if (!unrecorded.empty()) break;
        failedIn = target.given;
        unrecorded = Write(target.fd, failedIn);
    }
    if (unrecorded.empty()) return;
    const std::string name = RecordFileName(::geteuid());
    for (File& file : files_) {
        ::close(file.fd);
        ::unlinkat(file.folder, name.c_str(), 0);
    }
    files_.clear();
    listed_.clear();
    Warn("the moves into " + Quoted(failedIn) + " are not recorded (" + unrecorded +
         "): should the run stop during them, the next run cannot finish them");
}

std::string PublicationJournal::Write(int folder, const std::string& given)
{
    const std::string name = RecordFileName(::geteuid());
    const std::string path = Within(given, name);
    int fd = -1;
    auto removal = std::make_unique<InterruptRemoval>(
        path, [&](char*, InterruptRemoval::FileIdentity& identity) {
            fd = ::openat(folder, name.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
            struct stat made
            {};
            if (fd < 0 || ::fstat(fd, &made) != 0) return errno;
            identity = {made.st_dev, made.st_ino};
            return 0;
        });
    if (fd < 0) {
        const int error = removal->Error();
        return error == EEXIST ? Quoted(path) +
                                     " stands there already, not a record this run may "
                                     "follow"
                               : ErrnoText(error);
    }
    listed_.push_back(std::move(removal));
    files_.push_back({folder, fd, path, given});
    // Only the account itself may write it, whatever the umask.
    int error = ::fchmod(fd, 0600) == 0 ? 0 : errno;
    if (error == 0) error = WriteFullyAt(fd, text_, 0);
    return error == 0 ? std::string{} : ErrnoText(error);
}

void PublicationJournal::MovesBegin() noexcept { listed_.clear(); }

PublicationJournal::~PublicationJournal()
{
    // Not closed: the records stay whole, for the next run to finish.
    for (File& file : files_)
        ::close(file.fd);
    for (const int fd : ownFolders_)
        ::close(fd);
}

void PublicationJournal::Decide(PublicationRecord::Outcome outcome) noexcept
{
    if (files_.empty() || closed_ || failed_ || decided_ == outcome) return;
    decided_ = outcome;
    try {
        const std::string line = PublicationRecord::OutcomeLine(text_, outcome);
        for (const File& file : files_) {
            if (const int error = WriteFullyAt(file.fd, line, outcomeAt_); error != 0) {
                failed_ = true;
                Warn("the outcome of the moves into " + Quoted(file.folderName) +
                     " could not be written into their record " + Quoted(file.path) + " (" +
                     ErrnoText(error) +
                     "): the record stays, and the next run into the folder finishes the moves");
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

}  // namespace Utility
}  // namespace Helvix
