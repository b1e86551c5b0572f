#include <hxcopper/publication/FolderLocks.h>
#include <hxcopper/publication/InterruptRemoval.h>
#include <hxcopper/publication/PublicationJournal.h>
#include <hxcopper/publication/WriteFully.h>
#include <hxcopper/utility/ErrnoText.h>
#include <hxcopper/utility/StringUtils.h>
#include <hxcopper/utility/Warnings.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <random>
#include <utility>

namespace Helvix {
namespace Utility {
namespace {

std::string RunId()
{
    std::random_device device;
    std::mt19937_64 generator{(static_cast<uint64_t>(device()) << 32) ^ device() ^
                              static_cast<uint64_t>(::getpid())};
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, generator());
    return text;
}

// The record of the planned moves, each folder one of the locks held
// (heldOf: the lock of each of the record's folders); none where a folder
// is not locked, which is said.
std::optional<PublicationRecord> RecordOf(const FolderLocks& locks,
                                          const std::vector<PublicationJournal::Planned>& moves,
                                          std::vector<std::size_t>& heldOf, std::string& unrecorded)
{
    PublicationRecord record;
    // The record's folder of path's folder, added when new.
    const auto folderOf = [&](const std::string& path, bool add) -> std::optional<std::size_t> {
        const RecordedId id = IdentityAt(FolderOf(path) + "/.");
        for (std::size_t i = 0; i < heldOf.size(); ++i) {
            if (id.SameInode(record.folders[i].id)) return i;
        }
        for (std::size_t i = 0; add && i < locks.HeldCount(); ++i) {
            const FolderLocks::Folder& held = locks.HeldFolder(i);
            if (held.dirfd < 0 || held.realPath.empty() || held.device != id.device ||
                held.inode != id.inode || !id.known) {
                continue;
            }
            heldOf.push_back(i);
            record.folders.push_back({held.realPath, RecordedId{held.device, held.inode, true}});
            return heldOf.size() - 1;
        }
        return {};
    };
    for (const PublicationJournal::Planned& move : moves) {
        const auto folder = folderOf(move.output, true);
        // Unlocked (why was warned of): no record could be trusted there.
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
    record.run = RunId();
    return record;
}

}  // namespace

PublicationJournal::PublicationJournal(const FolderLocks& locks, const std::vector<Planned>& moves)
{
    std::vector<std::size_t> heldOf;
    std::string unrecorded;  // why, where the run cannot record
    const std::optional<PublicationRecord> record = RecordOf(locks, moves, heldOf, unrecorded);
    if (!record || record->moves.empty()) return;
    text_ = record->Text();
    outcomeAt_ = PublicationRecord::OutcomeOffset(text_);
    std::string failedIn = FolderOf(locks.HeldFile(heldOf.front()));
    for (const std::size_t i : heldOf) {
        if (!unrecorded.empty()) break;
        failedIn = FolderOf(locks.HeldFile(i));
        unrecorded = Write(locks.HeldFolder(i).dirfd, failedIn);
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
