#pragma once

// The run's two final tables, the classification and the junctions: every
// reference's share of them in name order, after one header each. A
// reference's share comes as a value once the reference is complete (Add),
// from whichever thread completed it and in whatever order references
// complete; of the references the tables know nothing else but the names
// the run met (NewReference) and skipped (Skip).
//
// When the isoform file has an index, every reference it may hold is known
// from the start, so a reference whose name comes next in the tables' order
// is written as soon as it comes (and every name before it is settled),
// instead of every table at the end of the run, by tasks of the pool one
// after another per file (a SerialQueue), and its text is dropped once
// written. A reference the index does not list leaves the rest to the end,
// which then writes the tables again from the texts and the ranges already
// written. With TPMs (several samples) every row waits for the run's
// totals, and pipes and terminals take their lines in order at the end.
//
// Text waiting for its turn stays in memory up to kHeldBytes over the run,
// and beyond that goes to scratch files; the share that is written next
// stays in memory whatever the budget says, since it is written at once.
//
// Threads. Add may be called on any thread, the rest on one thread (the
// manager's), Finish after every Add has returned. A mutex guards the order
// (what came, what was skipped, what was written).

#include "classify/ClassifyReport.h"
#include "classify/ClassifySettings.h"
#include "classify/ReferenceTables.h"
#include "io/index/TviIndex.h"

#include <hxcopper/parallel/ThreadPool.h>
#include <hxcopper/system/ScratchFolder.h>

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
namespace Utility {
class Publication;
}

namespace Transcript {

class ClassifyTables
{
public:
    // Table text the references of a run hold in memory until the final
    // tables are written; more goes to scratch files.
    static constexpr std::size_t kHeldBytes = std::size_t{64} << 20;

    // `sampleNames` are a several-samples table's (its rows then wait for
    // their TPMs), empty otherwise. The report, the pool and the folder
    // outlive the tables; `publication` (may be null) holds the finished
    // files until every output of the run is done.
    ClassifyTables(const ClassifySettings& settings, std::vector<std::string> sampleNames,
                   ClassifyReport& report, Parallel::ThreadPool& pool,
                   System::ScratchFolder& scratch, Utility::Publication* publication);
    ~ClassifyTables();

    ClassifyTables(const ClassifyTables&) = delete;
    ClassifyTables& operator=(const ClassifyTables&) = delete;

    // Streams the tables when the isoform index lists every reference.
    void Start(const std::optional<TviIndex>& isoformIndex);
    // A reference met for the first time.
    void NewReference(const std::string& reference);
    // A reference that has no share in the tables.
    void Skip(const std::string& reference);
    // A complete reference's share; written at once when its turn has come.
    // Throws when its text cannot be moved to a scratch file.
    void Add(ReferenceTables tables);
    // Queues every settled reference's rows, while the run's last work goes on.
    void WriteLeft();
    // Writes what is left and closes the tables (they wait for the
    // publication), a header alone when no reference came.
    void Finish();

private:
    // A final table: its rows are every reference's text of it.
    struct Table
    {
        std::string path;
        std::string header;  // ends in a newline
        bool junctions = false;
    };
    // A reference's share, and the bytes of it counted in heldBytes_.
    struct Share
    {
        ReferenceTables tables;
        std::size_t held = 0;
        const BAM::SpillText& TextOf(const Table& table) const
        {
            return table.junctions ? tables.junctions : tables.classifications;
        }
    };
    struct StreamedTables;

    bool SeveralSamples() const { return !sampleNames_.empty(); }
    std::vector<Table> FinalTables() const;
    // Drops a share's text once written elsewhere: its memory no longer
    // counts against the budget.
    void Release(Share& share) noexcept;
    void WriteSettledLocked();
    void WriteStreamedLocked(const std::string& reference, Share& share);
    // Queues the rows gathered for table `table` (see StreamedTables).
    void FlushStreamedLocked(std::size_t table);
    // The tables again beside their targets, in order, from the references'
    // text or from what was streamed: for a reference the index missed.
    void RewriteStreamed();
    // Writes what is left and commits the tables; false when the tables
    // could not be streamed (their files are then gone).
    bool FinishStreaming();
    void WriteTables(const std::vector<Table>& tables);
    void MergeClassifications(const std::string& path);

    const ClassifySettings& settings_;
    const std::vector<std::string> sampleNames_;
    ClassifyReport& report_;
    Parallel::ThreadPool& pool_;
    System::ScratchFolder& scratch_;
    Utility::Publication* const publication_;
    std::atomic<std::size_t> heldBytes_{0};

    // Guards the fields below.
    std::mutex mutex_;
    // Every reference's share by name, the tables' order; written shares
    // keep their place with their text dropped.
    std::map<std::string, Share> shares_;
    std::set<std::string> skipped_;
    std::unique_ptr<StreamedTables> streamed_;
};

}  // namespace Transcript
}  // namespace Helvix
