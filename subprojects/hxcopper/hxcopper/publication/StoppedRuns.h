#pragma once

// How the next run finishes a run stopped during its moves (SIGKILL, a
// crash, an abort), from the record its journal holds (RunJournal,
// PublicationRecord, PublicationJournal).
//
// Following. A journal whose lock is free has no live writer; one whose
// lock is held is its writer's (a run publishing where it could not take
// the folder's lock), and left. A record is followed only by a run of the
// account its journal belongs to (root included: root follows root's
// journals alone), and only where the journal is a regular file with one
// link, written by no one else (no group or other write bit: FileIdentity's
// TrustOf). Each one not followed is said once in a run, with what mends
// it. Another account's journal holding a record not settled is warned of
// ("a run of <account> stopped during its moves into '<folder>'; a tarsel
// run by <account> there finishes it") and left. A record found in a
// folder other than the one it names (the folder copied or moved since) is
// not followed there; one naming a folder whose lock cannot be had waits,
// said, for a run that can lock them all; and a run that cannot lock an
// output's folder names what a stopped run's record there holds, and leaves
// it. A damaged record is not followed: nothing of the stopped run changes,
// and a run whose outputs it names in its folder fails naming the journal
// and what is wrong; other runs are warned and go on. A record without its
// end line, or found in some of its folders only, was cut while it was
// written, before the first kept name was made, only where nothing it names
// shows a move made (a kept name standing, an output holding its new file);
// otherwise it is damaged. A cut one leaves the earlier set, and only the
// temporaries and scratch folders it names whose identity holds are removed
// ("a run stopped before its moves into '<folder>' was finished: its
// earlier outputs stand, and its temporaries were removed").
//
// Finishing. The run takes the locks of every folder the record names,
// together, and acts through descriptors of those folders (renameat,
// unlinkat, fstatat relative to them; a scratch folder, its identity
// checked, down its tree through descriptors opened without following a
// link, never by path). The outcome, where the record left it open, is the
// earlier set while the last temporary stands, or where an output holds its
// earlier file again or lacks its new one beside a kept name (an undo
// stopped before it wrote its outcome); else the new set. What each named
// file is (Standing: the run's own, changed since, or absent) decides, in
// one place, every act and every leftover a refusal names. Where the last
// move was not made, every output goes back to its earlier state (a kept
// name moved back, a new file where nothing stood removed); else the new set
// stands and the kept names go. A file changed since is never touched: the
// run says what it left and why ("...was finished in part: its earlier set
// stands but for the files changed since, named below, which were left as
// they are", then a line each), and claims a whole set only where every step
// was done. Every step is tried beforehand (a read-only or immutable folder
// or file); where one would fail, nothing changes and the run fails naming
// every leftover. Every step can be done again. Last, the record is marked
// "done" (one cut while written is cut away), and the journal goes with
// what it lists (RunJournal::CleanEnded).

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace Helvix {
namespace Utility {

class FolderLocks;

// The stopped runs found by one run as it settles its folders, across the
// rounds in which it takes the locks of further folders their records name.
class StoppedRuns
{
public:
    // outputs: paths as the run names them; folders: those it locks first.
    StoppedRuns(const std::vector<std::string>& outputs, const std::vector<std::string>& folders);

    // Under the locks held, finishes every run of the same account stopped
    // during its moves into those folders. Returns the further folders a
    // record names whose locks are not held: the caller takes them together
    // with these and calls again; none once every record found is finished.
    // Warns once per folder finished "a run stopped during its moves into
    // '<folder>' was finished: its earlier outputs were put back" or "...:
    // its new outputs stand", or says what was left and why. Throws naming
    // every leftover when a record cannot be finished, and naming the record
    // and what is wrong when it is damaged or not made for its folder, where
    // it names one of the outputs in its folder; a damaged record that names
    // none of them is warned of and left.
    std::vector<std::string> Finish(const FolderLocks& locks);

private:
    const std::vector<std::string>& outputs_;
    std::vector<std::pair<dev_t, ino_t>> asked_;  // folders locked or asked for
    std::vector<std::string> passed_;             // damaged records not this run's to stop at
};

}  // namespace Utility
}  // namespace Helvix
