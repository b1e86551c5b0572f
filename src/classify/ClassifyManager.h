#pragma once

// Routes the isoform stream by reference: to the reference's worker, to a
// new worker, or nowhere when the FASTA lacks the reference (there is no
// sequence to classify against). A reference that the annotation, the CAGE
// peaks or the junction coverage lacks is classified as if that file held
// nothing there, with a warning: real peak files have no lines for chrM,
// chrY or many scaffolds, and their isoforms must not vanish from the
// tables. A run in which no isoform reaches a worker fails, naming the
// references of each input (usually "9" in one, "chr9" in another). Every
// per-run file lives in a System::ScratchFolder made for the run inside the
// output directory, which goes away on every exit, failures and interrupts
// included. The final outputs are written beside their names, so that
// moving them there never crosses a file system, and appear only when the
// run's publication is published.

#include "classify/ClassifyReport.h"
#include "classify/ClassifyRun.h"
#include "classify/ClassifySettings.h"
#include "classify/ClassifyTables.h"
#include "classify/ClassifyWorker.h"
#include "io/gff/Isoform.h"
#include "io/index/TviIndex.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Helvix {
namespace Utility {
class Publication;
}

namespace Transcript {

class ClassifyManager
{
public:
    // References finishing on the pool, besides the one being fed: each
    // holds its sequence until it is merged and its rows until it is
    // complete, so the main thread waits for the oldest one when there are
    // more than this many, when their sequences hold more than
    // kFinishingBytes, or when they hold more isoforms than
    // ClassifyThreads::finishingIsoforms (the rows of every isoform of a
    // reference are held until it is complete). Many small references then
    // overlap deeply, while a genome of long chromosomes keeps about two in
    // memory besides the current one.
    static constexpr std::size_t kMaxFinishing = 64;
    static constexpr std::size_t kFinishingBytes = std::size_t{512} << 20;

    // `publication` (may be null) is the run's, which holds the finished
    // tables until every output is done; `tablesHeldBytes` is the tables'
    // budget of text held in memory (see ClassifyTables).
    explicit ClassifyManager(std::shared_ptr<const ClassifySettings> settings,
                             Utility::Publication* publication = nullptr,
                             std::size_t tablesHeldBytes = ClassifyTables::kHeldBytes);
    // Stops every worker; raises nothing.
    ~ClassifyManager();

    ClassifyManager(const ClassifyManager&) = delete;
    ClassifyManager& operator=(const ClassifyManager&) = delete;

    // One isoform of the reference, or its end marker when empty.
    void operator()(const std::string& reference, std::optional<Isoform> isoform);
    // Isoforms of the reference in input order, moved out of `isoforms`: as
    // many calls of the one above, with the reference found once.
    void operator()(const std::string& reference, std::span<Isoform> isoforms);

    // Isoforms in input order, moved out of `batch` (a batch of the reader):
    // each run of one reference's isoforms goes to its worker at once, and a
    // change of reference ends the one before it.
    void Add(std::span<Isoform> batch);
    // Isoforms added so far.
    int32_t Isoforms() const { return added_; }
    // Reads the whole isoform file into the run (Add), in pieces when it
    // has an index and from the top otherwise, and warns once about its
    // isoforms of strand '.'.
    void ReadIsoformFile();

    // Ends the last reference added, waits for every worker and writes the two tables (held by the
    // run's publication until every output is done), a header alone when there was no isoform.
    // Throws, writing nothing, when isoforms were read and every one was skipped.
    void Finalize();

    const std::shared_ptr<ClassifyReport>& Report() const { return run_.Report(); }
    // What the run shares (its scratch folder, for tests).
    ClassifyRun& Run() { return run_; }
    const ClassifyTables& Tables() const { return tables_; }

private:
    void WarnAboutMissing(const std::string& reference, bool skip) const;
    // One warning when count ids name isoforms the run did not classify.
    void WarnAboutUnmatchedCounts() const;
    // One warning when classified isoforms are missing from a
    // several-samples count table.
    void WarnAboutUncountedIsoforms() const;
    // Ends the run with the headline and the first reference names of each
    // input side by side.
    [[noreturn]] void ThrowNothingClassified(std::string_view headline) const;
    void ReapFinished(bool waitForOldest);

    ClassifyManager(std::shared_ptr<const ClassifySettings> settings,
                    Utility::Publication* publication, const std::optional<TviIndex>& isoformIndex,
                    std::size_t tablesHeldBytes);
    void FetchFirstSequenceAhead(const TviIndex& isoformIndex);

    // Declared first: everything below goes before it, the workers included.
    ClassifyRun run_;
    // Where the workers hand their references' tables.
    ClassifyTables tables_;
    std::set<std::string> skipped_;
    // The isoforms' first references in input order, skipped ones
    // included, for the error of a run whose inputs name no common reference.
    std::vector<std::string> firstReferences_;

    // By reference name.
    std::map<std::string, std::unique_ptr<ClassifyWorker>> workers_;
    // The same workers in input order: waited for in this order, so that a
    // failure surfaces before anything a later reference made of it.
    std::vector<ClassifyWorker*> inputOrder_;
    ClassifyWorker* current_ = nullptr;
    std::deque<ClassifyWorker*> finishing_;
    // The reference Add fed last (ended by the next one or by Finalize), and
    // the isoforms it was given.
    std::string lastAdded_;
    int32_t added_ = 0;
    // The next reference's place in the input, from 1: its turn in the
    // novel-gene numbering.
    int32_t nextNumber_ = 1;
};

}  // namespace Transcript
}  // namespace Helvix
