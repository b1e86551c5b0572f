#pragma once

// The run's two final tables, the classification and the junctions: every
// reference's share of them in name order, after one header each. A
// reference's share comes as a value once the reference is complete (Add),
// from whichever thread completed it and in whatever order references
// complete; of the references the tables know nothing else but the names
// the run met (NewReference) and skipped (Skip).
//
// Every share reaches a table one way: appended in name order, once its
// turn has come, by the tasks of the table's SerialQueue on the run's pool,
// its text dropped once every table has it. When its turn comes depends on
// what is known of the names:
//   - the isoform file has an index: every reference it may hold is known
//     from the start, so a share is appended as soon as every name before
//     it is settled, while the run goes on; a reference the index does not
//     list is fitted into that order when it sorts after what was written,
//     and otherwise the tables start again at the end, taking what was
//     written from the first files;
//   - no index, or a pipe or terminal among the targets (which could not
//     start again): every share at the end;
//   - a several-samples classification table: its rows wait for the run's
//     totals, which give their TPM cells, at the end.
//
// Text waiting for its turn stays in memory up to a budget over the run
// (kHeldBytes unless the maker says otherwise), and beyond that goes to
// scratch files; the share that is written next stays in memory whatever
// the budget says, since it is written at once (but for a table that waits
// for the run's totals).
//
// Threads. Add may be called on any thread, the rest on one thread (the
// manager's), Finish after every Add has returned. A mutex guards the order
// (what came, what was skipped, what was appended).

#include "classify/ClassifyRun.h"
#include "classify/ReferenceTables.h"
#include "io/index/TviIndex.h"

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Helvix {
namespace Transcript {

class ClassifyTables final : public TablesSink
{
public:
    // Table text the references of a run hold in memory until the final
    // tables are written; more goes to scratch files.
    static constexpr std::size_t kHeldBytes = std::size_t{64} << 20;

    // The tables of `run`, whose pool, scratch folder, report and
    // publication outlive them; `isoformIndex` (when the isoform file has
    // one) lists the references to expect. `heldBytes` is the budget of text
    // held in memory: a run's is kHeldBytes, and a test's a few KiB, so that
    // small inputs take the paths of large ones.
    ClassifyTables(ClassifyRun& run, const std::optional<TviIndex>& isoformIndex,
                   std::size_t heldBytes = kHeldBytes);
    ~ClassifyTables();

    ClassifyTables(const ClassifyTables&) = delete;
    ClassifyTables& operator=(const ClassifyTables&) = delete;

    // A reference met for the first time.
    void NewReference(const std::string& reference);
    // A reference that has no share in the tables.
    void Skip(const std::string& reference);
    // A complete reference's share; appended at once when its turn has
    // come. Throws when its text cannot be moved to a scratch file.
    void Add(ReferenceTables tables) override;
    // Appends every settled share, while the run's last work goes on.
    void WriteLeft();
    // Appends what is left, waits for the writes and closes the tables
    // (they wait for the publication), a header alone when no reference
    // came.
    void Finish();

    // True once the tables have started again at the end, past a reference
    // that came out of the index's order (for tests).
    bool StartedAgain() const { return startedAgain_; }
    // The most text held in memory at once while waiting for its turn: what
    // the budget bounds, so beyond the share written at once and a
    // several-samples table's facts. Counted apart from the budget's own
    // sum, so that it shows where that sum goes wrong.
    std::size_t PeakHeldText() const { return peakHeldText_.load(); }

private:
    struct Share;
    struct Out;

    void Release(Share& share) noexcept;
    // A several-samples classification table: its rows wait for the run's
    // totals, which give their TPM cells.
    bool AwaitsTotals(std::size_t table) const;
    // Appends the shares whose turn has come to the tables that take them
    // now: in the index's order while the run goes on, every one left at
    // the end.
    void AppendSettledLocked();
    void AppendLocked(Out& out, Share& share);
    // Queues the rows gathered for `out`.
    void FlushLocked(Out& out);
    Out& OpenLocked(std::size_t table);
    // A several-samples share's rows, completed with the run's totals; a
    // task of the table's queue.
    void WriteCompletedRows(Out& out, const ReferenceTables& tables) const;
    bool Idle() const;

    ClassifyRun& run_;
    const std::vector<std::string> sampleNames_;
    const std::size_t heldBudget_;
    std::atomic<std::size_t> heldBytes_{0};
    // The text of heldBytes_ that waits for its turn, and its peak.
    std::atomic<std::size_t> heldText_{0};
    std::atomic<std::size_t> peakHeldText_{0};

    // Guards the fields below.
    std::mutex mutex_;
    // Every reference's share by name, the tables' order; appended shares
    // keep their place with their text dropped.
    std::map<std::string, Share> shares_;
    std::set<std::string> skipped_;
    // The references to expect, in the tables' order, while their order is
    // known before the end; settled_ of them are settled.
    std::vector<std::string> expected_;
    std::size_t settled_ = 0;
    bool streaming_ = false;
    // Everything has come: every share's turn has.
    bool final_ = false;
    // A several-samples table's totals, known at the end.
    std::vector<int64_t> totals_;
    // The tables as they are written, made at their first append; those
    // written before a reference came out of order, which the files made
    // again at the end copy from.
    std::vector<std::unique_ptr<Out>> outs_;
    std::vector<std::unique_ptr<Out>> earlier_;
    bool startedAgain_ = false;
};

}  // namespace Transcript
}  // namespace Helvix
