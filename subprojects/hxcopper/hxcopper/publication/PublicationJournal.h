#pragma once

// A publishing run's record of its moves (PublicationRecord), appended to
// the run's journal (RunJournal) in every folder it moves into: the file
// the run holds locked for as long as it works there, so that a record
// found with that lock free has no live writer. That holds whether the run
// has the folder's lock (FolderLocks) or not (another account's FIFO at its
// name, a file system without locks); only a folder where the run keeps no
// journal goes unrecorded, which is said once, at WARN, as is a record that
// cannot be written (a full disk): the run then goes on without a record,
// cut away from every journal it was written to.
//
// Written before the first kept name is made or anything moved, in every
// folder, one after another; until the first move a signal removes the
// journals with what they list, so that a run stopped before it leaves no
// record naming what the signal removed (its temporaries, the output
// folders it made), and from then on leaves them for the next run. Once the
// moves are decided, before the first act that follows (a kept name
// removed, the first step of an undo), the outcome is written in place into
// every record; once nothing they name is left, "done", and the journals go
// with the last thing they list. A record whose outcome cannot be written,
// or that names something left (a kept name in a folder turned immutable),
// stays for the next run, which says so.

#include <hxcopper/publication/PublicationRecord.h>
#include <hxcopper/publication/RunJournal.h>

#include <optional>
#include <string>
#include <vector>

namespace Helvix {
namespace Utility {

class FolderLocks;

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

    // Writes the record into every folder of the moves, or keeps none
    // (warning why, once).
    PublicationJournal(const FolderLocks& locks, const std::vector<Planned>& moves);
    // A record not closed (an exception left the moves) stays whole, for
    // the next run to finish; one left before the first move is cut away,
    // as nothing it names was moved.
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
    // then, when nothing the record names is left (left false), "done".
    // Where something is left the records stay for the next run to finish,
    // which is said.
    void Close(PublicationRecord::Outcome outcome, bool left) noexcept;

private:
    struct File
    {
        RunJournal::Record record;
        std::string path;  // the journal's, for messages
        std::string folderName;
    };

    std::vector<File> files_;
    std::size_t outcomeAt_ = 0;
    std::string text_;
    std::optional<PublicationRecord::Outcome> decided_;
    bool failed_ = false;  // the outcome could not be written
    bool begun_ = false;   // MovesBegin was called
    bool closed_ = false;
};

}  // namespace Utility
}  // namespace Helvix
