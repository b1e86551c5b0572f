#pragma once

// The run's two final tables, the classification and the junctions: every
// reference's text of them in name order, after one header each.
//
// When the isoform file has an index, every reference it may hold is known
// from the start, so a reference whose name comes next in the tables' order
// is written as soon as it is complete (and every name before it is
// settled), instead of every table at the end of the run, and its text is
// dropped once written. A reference the index does not list leaves the rest
// to the end, which then writes the tables again from the texts and the
// ranges already written. With TPMs (several samples) every row waits for
// the run's totals, and pipes and terminals take their lines in order at
// the end.

#include "classify/ClassifyRun.h"
#include "classify/ClassifySettings.h"
#include "classify/ClassifyWorker.h"
#include "io/index/TviIndex.h"

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Helvix {
namespace Transcript {

class ClassifyTables
{
public:
    using Workers = std::map<std::string, std::unique_ptr<ClassifyWorker>>;

    // The run, the workers and the skipped references outlive the tables;
    // the run's publication holds the finished files until every output of
    // the run is done.
    ClassifyTables(ClassifyRun& run, const Workers& workers, const std::set<std::string>& skipped);
    ~ClassifyTables();

    ClassifyTables(const ClassifyTables&) = delete;
    ClassifyTables& operator=(const ClassifyTables&) = delete;

    // Streams the tables when the isoform index lists every reference.
    void Start(const std::optional<TviIndex>& isoformIndex);
    // A reference met for the first time.
    void NewReference(const std::string& reference);
    // Writes the references whose turn has come and that are complete.
    void WriteSettled();
    // Queues every settled reference's rows, while the run's last work goes on.
    void WriteLeft();
    // Writes what is left and closes the tables (they wait for the
    // publication), a header alone when there was no isoform.
    void Finish();

private:
    // A final table: its rows are every reference's text of it.
    struct Table
    {
        std::string path;
        std::string header;  // ends in a newline
        const ReferenceText& (ClassifyWorker::*text)() const;
    };
    struct StreamedTables;

    std::vector<Table> FinalTables() const;
    void WriteTables(const std::vector<Table>& tables);
    void MergeClassifications(const std::string& path);
    void WriteStreamed(ClassifyWorker& worker);
    // Queues the rows gathered for table `table` (see StreamedTables).
    void FlushStreamed(std::size_t table);
    // The tables again beside their targets, in order, from the references'
    // text or from what was streamed: for a reference the index missed.
    void RewriteStreamed();
    // Writes what is left and commits the tables; false when the tables
    // could not be streamed (their files are then gone).
    bool FinishStreaming();

    ClassifyRun& run_;
    const ClassifySettings& settings_;
    const Workers& workers_;
    const std::set<std::string>& skipped_;
    std::unique_ptr<StreamedTables> streamed_;
};

}  // namespace Transcript
}  // namespace Helvix
