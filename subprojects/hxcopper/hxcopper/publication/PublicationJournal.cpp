/*
 * Writes one record of a run's planned moves into the run's journal in every folder those moves
 * touch, then overwrites the outcome inside each copy as the moves progress. The constructor
 * renders the record once and appends the same text everywhere, so a single offset finds the
 * outcome in all copies. MovesBegin, Decide and Close follow in that order; destruction before
 * MovesBegin withdraws the records. Recording is all or nothing: if one folder fails, the copies
 * already made are released, a warning is given and the later calls find no files to write.
 */
#include <hxcopper/publication/FolderLocks.h>
#include <hxcopper/publication/InterruptRemoval.h>
#include <hxcopper/publication/PublicationJournal.h>
#include <hxcopper/publication/WriteFully.h>
#include <hxcopper/utility/ErrnoText.h>
#include <hxcopper/utility/StringUtils.h>
#include <hxcopper/utility/Warnings.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <utility>

namespace Helvix {
namespace Utility {
namespace {

// A folder of the record, as the output names it.
struct Target
{
    // Targets run parallel to the record's folders: an index returned by folderOf means the same
    // folder in both, so the two must grow together.
    RecordedId id;
    std::string given;
};

// The record of the planned moves and each of its folders; none where a
// file of the moves lies outside its output's folder (why).
std::optional<PublicationRecord> RecordOf(const FolderLocks& locks,
                                          const std::vector<PublicationJournal::Planned>& moves,
                                          std::vector<Target>& targets, std::string& why)
{
    PublicationRecord record;
    // The record's folder of path's folder, added when new.
    const auto folderOf = [&](const std::string& path, bool add,
                              int at = AT_FDCWD) -> std::optional<std::size_t> {
        // Through the folder the moves go through where it is locked: its
        // name may lead elsewhere by now.
        const RecordedId id =
            at == AT_FDCWD ? IdentityAt(FolderOf(path) + "/.") : IdentityAt(at, ".");
        // Folders match by identity, not spelling, so two outputs that reach one folder by
        // different paths share one entry and one copy of the record.
        for (std::size_t i = 0; i < record.folders.size(); ++i) {
            if (id.SameInode(record.folders[i].id)) return i;
        }
        if (!add || !id.known) return {};
        std::string real;
        // A locked folder already carries its real path; only one that is not locked is resolved
        // by name, with failure reported through the error code instead of a throw.
        for (std::size_t i = 0; i < locks.HeldCount(); ++i) {
            const FolderLocks::Folder& held = locks.HeldFolder(i);
            if (held.device == id.device && held.inode == id.inode) real = held.realPath;
        }
        std::error_code failed;
        if (real.empty()) real = std::filesystem::canonical(FolderOf(path), failed).string();
        if (failed || real.empty()) return {};
        targets.push_back({id, FolderOf(path)});
        record.folders.push_back({real, RecordedId{id.device, id.inode, true}});
        return targets.size() - 1;
    };
    for (const PublicationJournal::Planned& move : moves) {
        const auto folder = folderOf(move.output, true, move.folder);
        if (!folder) {
            why = "its folder cannot be resolved";
            return {};
        }
        // The record keeps bare names against one folder index per move, so a kept or temporary
        // file in a different folder could not be expressed.
        if ((!move.kept.empty() && FolderOf(move.kept) != FolderOf(move.output)) ||
            FolderOf(move.temporary) != FolderOf(move.output)) {
            why = "a file of the moves lies outside its output's folder";
            return {};
        }
        record.moves.push_back({*folder, NameOf(move.output),
                                move.kept.empty() ? std::string{} : NameOf(move.kept), move.earlier,
                                NameOf(move.temporary), move.fresh});
    }
    // With add false, a scratch folder is recorded only when its parent is already a folder of the
    // moves; others are passed over.
    for (const std::string& scratch : InterruptRemoval::ListedFolders()) {
        if (const auto folder = folderOf(scratch, false))
            record.scratch.push_back({*folder, NameOf(scratch), IdentityAt(scratch)});
    }
    record.run = RunJournal::OwnName().substr(FolderLocks::JournalPrefix.size());
    return record;
}

// Whether the folder of that identity is locked.
bool Locked(const FolderLocks& locks, const RecordedId& id)
{
    for (std::size_t i = 0; i < locks.HeldCount(); ++i) {
        const FolderLocks::Folder& held = locks.HeldFolder(i);
        if (held.device == id.device && held.inode == id.inode) return true;
    }
    return false;
}

}  // namespace

PublicationJournal::PublicationJournal(const FolderLocks& locks, const std::vector<Planned>& moves)
{
    std::vector<Target> targets;
    std::string why;  // where the run cannot record
    const std::optional<PublicationRecord> record = RecordOf(locks, moves, targets, why);
    // Without moves there is nothing to finish later, so files_ stays empty and no warning is
    // given.
    if (record && record->moves.empty()) return;
    // Names the first output's folder if building the record fails; the loop below replaces it
    // with the folder being written.
    std::string failedIn = moves.empty() ? std::string{"."} : FolderOf(moves.front().output);
    if (record) {
        text_ = record->Text();
        outcomeAt_ = PublicationRecord::OutcomeOffset(text_);
        for (const Target& target : targets) {
            failedIn = target.given;
            const auto written = RunJournal::AddRecord(target.id.device, target.id.inode, text_);
            if (!written) {
                // No journal there: the run could make none, or has no lock
                // there and so kept none either.
                const int error = errno;
                // errno is saved first because the calls here may change it. ENOENT has two
                // causes, which the lock check tells apart.
                why = error != ENOENT            ? ErrnoText(error)
                      : Locked(locks, target.id) ? "no journal of the run's could be made there"
                                                 : "its lock is not held";
                break;
            }
            files_.push_back({*written, Within(target.given, RunJournal::OwnName()), target.given});
        }
    }
    if (why.empty()) return;
    for (const File& file : files_)
        RunJournal::ReleaseRecord(file.record, true);
    files_.clear();
    Warn("the moves into " + Quoted(failedIn) + " are not recorded (" + why +
         "): should the run stop during them, the next run cannot finish them");
}

PublicationJournal::~PublicationJournal()
{
    // Once the moves have begun, the records must outlive an unwinding, since they may describe a
    // half-moved set; from then on only Close releases them.
    if (begun_) return;
    for (const File& file : files_)
        RunJournal::ReleaseRecord(file.record, true);
}

void PublicationJournal::MovesBegin() noexcept
{
    begun_ = true;
    if (!files_.empty()) RunJournal::KeepOnInterrupt();
}

// Repeating the current outcome does nothing, while a different one overwrites it, which lets
// Close go on to Done.
void PublicationJournal::Decide(PublicationRecord::Outcome outcome) noexcept
{
    if (files_.empty() || closed_ || failed_ || decided_ == outcome) return;
    decided_ = outcome;
    try {
        const std::string line = PublicationRecord::OutcomeLine(text_, outcome);
        for (const File& file : files_) {
            // The offset counts from the start of the record, not of the journal: a record at 200
            // with its outcome at 35 is written at 235.
            const int error = WriteFullyAt(file.record.fd, line, file.record.at + outcomeAt_);
            if (error != 0) {
                failed_ = true;
                Warn("the outcome of the moves into " + Quoted(file.folderName) +
                     " could not be written into their record " + Quoted(file.path) + " (" +
                     ErrnoText(error) +
                     "): the record stays, and the next run into the folder finishes the moves");
                // Stopping here leaves the remaining folders with their previous outcome; failed_
                // then keeps Close from releasing any of the records.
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
    // Done is written only when no file is left over, and into every copy before the first is
    // released, so a stop between releases leaves only copies marked Done.
    if (!left) Decide(PublicationRecord::Outcome::Done);
    closed_ = true;
    // Checked again because writing Done may itself have failed, in which case the records stay.
    if (failed_) return;
    if (!left) {
        for (const File& file : files_)
            RunJournal::ReleaseRecord(file.record);
        return;
    }
    try {
        for (const File& file : files_) {
            Warn("the record " + Quoted(file.path) +
                 " stays while files it names are left: the next run into " +
                 Quoted(file.folderName) + " removes them");
        }
    } catch (...) {
        // Out of memory for a message: the records stay for the next run.
    }
}

}  // namespace Utility
}  // namespace Helvix
