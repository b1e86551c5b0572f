#pragma once

// A publishing run's record of its moves (PublicationRecord), written into
// a record file of the run's own account in every folder it moves into:
// ".tarsel.record.<uid>", made exclusively (never following a link) with
// mode 0600 whatever the umask. The record names the run by its registry
// (RunRegistry), whose lock the run holds for as long as it works there: a
// record found with that lock free, or its registry gone, has no live
// writer. It is written under the folder's lock (FolderLocks), or, where
// that lock cannot be had (another account's FIFO at its name, a file
// system without locks), beside the run's registry all the same; only a
// folder where the run keeps no registry either goes unrecorded, which is
// said. The lock file itself is never written.
//
// Before the first kept name is made or anything moved, in every folder,
// one after another, each record listed for interrupts (InterruptRemoval)
// until the first move: a run stopped by a signal before it leaves no record
// naming what the signal removed (its temporaries, the output folders it
// made). A folder where the record cannot be written (a full disk, a file at
// its name that is not the run's own) makes the run say once, at WARN, that
// its moves are not recorded, and it goes on without a record (every record
// file it made removed). Once the moves are decided, before the first act
// that follows (a kept name removed, the first step of an undo), the
// outcome is written in place into every record; the records are removed
// last, once nothing they name is left. A record whose outcome cannot be
// written, or that names something left (a kept name in a folder turned
// immutable), stays for the next run, which says so.

#include <hxcopper/publication/PublicationRecord.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Helvix {
namespace Utility {

class FolderLocks;
class InterruptRemoval;

class PublicationJournal
{
public:
    // A move as the publication plans it: paths as it names them.
    struct Planned
    {
        std::string output;
        int folder;        // its folder's descriptor, the locks', or AT_FDCWD
        std::string kept;  // empty where nothing stood
        RecordedId earlier;
        std::string temporary;
        RecordedId fresh;
    };

    // Writes the record into every folder of the moves (the locks outlive
    // the journal), or keeps none (warning why, once).
    PublicationJournal(const FolderLocks& locks, const std::vector<Planned>& moves);
    // A record not closed (an exception left the moves) stays whole, for
    // the next run to finish.
    ~PublicationJournal();

    PublicationJournal(const PublicationJournal&) = delete;
    PublicationJournal& operator=(const PublicationJournal&) = delete;

    // Until the first move the records speak of nothing changed: a signal
    // before it removes them with the temporaries they name, and from it
    // on leaves them for the next run. Called just before that move.
    void MovesBegin() noexcept;

    // Once the moves are decided, before the first act that follows: the
    // outcome is written into every record, so that a run stopped from then
    // on is finished as decided. Where it cannot be written the records
    // stay, which is said, and the next run decides from what stands.
    void Decide(PublicationRecord::Outcome outcome) noexcept;
    // Once the moves are done or undone: the outcome written (Decide),
    // then, when nothing the record names is left (left false), each
    // record is removed. Where something is left the records stay for the
    // next run to finish, which is said.
    void Close(PublicationRecord::Outcome outcome, bool left) noexcept;

private:
    struct File
    {
        int folder;  // the folder's descriptor (the locks', or ownFolders_)
        int fd;
        std::string path;  // for messages
        std::string folderName;
    };
    // Makes and writes the record file in the folder; why not, where it
    // cannot.
    std::string Write(int folder, const std::string& given);

    std::vector<File> files_;
    std::vector<int> ownFolders_;  // folders not locked, opened by the journal
    std::vector<std::unique_ptr<InterruptRemoval>> listed_;  // until MovesBegin
    std::size_t outcomeAt_ = 0;
    std::string text_;
    std::optional<PublicationRecord::Outcome> decided_;
    bool failed_ = false;  // the outcome could not be written
    bool closed_ = false;
};

}  // namespace Utility
}  // namespace Helvix
