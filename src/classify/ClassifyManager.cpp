#include "classify/ClassifyManager.h"

#include "io/gff/IsoformReadAhead.h"

#include <hxcopper/logging/Logger.h>
#include <hxcopper/utility/Alarm.h>
#include <hxcopper/utility/StringUtils.h>

#include <algorithm>
#include <exception>
#include <string_view>
#include <utility>

namespace Helvix {
namespace Transcript {
namespace {

// The inputs as the warnings and errors name them.
constexpr std::string_view kFastaInput = "reference seq FASTA";
constexpr std::string_view kAnnotationInput = "reference annotations";
constexpr std::string_view kCageInput = "CAGE peak data";
constexpr std::string_view kCoverageInput = "junction coverage data";
constexpr std::size_t kInputWidth = kCoverageInput.size();

// Reference names shown per input when nothing could be classified.
constexpr std::size_t kNamesShown = 5;

// The isoform file's index, when it has one the run can read: the one
// place that decides whether the file counts as prepared (read in pieces,
// its tables written as its references complete).
std::optional<TviIndex> IsoformIndexOf(const std::string& isoformFile)
{
    if (!HasTviIndex(isoformFile)) return std::nullopt;
    WarnIfTviIndexIsOlder(isoformFile);
    try {
        return LoadTviIndex(isoformFile + ".tvi");
    } catch (const std::exception&) {
        // The index only speeds the run up.
        return std::nullopt;
    }
}

}  // namespace

ClassifyManager::ClassifyManager(std::shared_ptr<const ClassifySettings> settings,
                                 Utility::Publication* publication, std::size_t tablesHeldBytes)
    : ClassifyManager{settings, publication, IsoformIndexOf(settings->IsoformFile), tablesHeldBytes}
{}

ClassifyManager::ClassifyManager(std::shared_ptr<const ClassifySettings> settings,
                                 Utility::Publication* publication,
                                 const std::optional<TviIndex>& isoformIndex,
                                 std::size_t tablesHeldBytes)
    : run_{std::move(settings), publication, isoformIndex}
    , tables_{run_, isoformIndex, tablesHeldBytes}
{
    run_.SendTablesTo(tables_);
    if (isoformIndex) FetchFirstSequenceAhead(*isoformIndex);
}

void ClassifyManager::FetchFirstSequenceAhead(const TviIndex& isoformIndex)
{
    // The first reference's sequence (a large one takes tenths of a second)
    // is read while its first isoforms are: its worker starts only once
    // they have come.
    const BAM::WholeSequenceFetcher& fasta = run_.Fasta();
    const TviIndexEntry* first = nullptr;
    for (const auto& [name, entry] : isoformIndex) {
        if (!first || entry.offset < first->offset) first = &entry;
    }
    if (!first || !fasta.HasSequence(first->name) ||
        fasta.SequenceLength(first->name) <= ClassifyWorker::kSmallBases) {
        return;
    }
    run_.Pool().SubmitFirst([fasta = &fasta, name = first->name, pool = &run_.Pool()] {
        fasta->FetchAhead(name, pool);
    });
}

ClassifyManager::~ClassifyManager()
{
    // After a failure the workers are abandoned, not waited for: the run's
    // threads end before any worker goes.
    run_.Stop();
    current_ = nullptr;
    finishing_.clear();
    workers_.clear();
}

void ClassifyManager::operator()(const std::string& reference, std::optional<Isoform> isoform)
{
    const bool endMarker = !isoform;
    // Nearly every isoform goes to the reference being fed: its name is
    // compared once instead of searched among every reference's.
    ClassifyWorker* known = current_ && current_->Reference() == reference ? current_ : nullptr;
    if (!known) {
        if (const auto found = workers_.find(reference); found != workers_.end())
            known = found->second.get();
    }
    if (known) {
        ClassifyWorker& worker = *known;
        const bool wasOpen = !worker.EndSubmitted();
        worker.Process(std::move(isoform));
        if (endMarker && wasOpen) {
            if (current_ == &worker) current_ = nullptr;
            finishing_.push_back(&worker);
            ReapFinished(/*waitForOldest=*/true);
        }
        return;
    }
    if (skipped_.contains(reference)) return;

    tables_.NewReference(reference);
    if (firstReferences_.size() < kNamesShown) firstReferences_.push_back(reference);
    const bool skip = !run_.Fasta().HasSequence(reference);
    WarnAboutMissing(reference, skip);
    if (skip) {
        skipped_.insert(reference);
        tables_.Skip(reference);
        return;
    }

    ReapFinished(/*waitForOldest=*/false);
    auto worker = std::make_unique<ClassifyWorker>(reference, nextNumber_++, run_);
    ClassifyWorker& added = *workers_.emplace(reference, std::move(worker)).first->second;
    inputOrder_.push_back(&added);
    current_ = &added;
    added.Process(std::move(isoform));
    if (endMarker) {
        current_ = nullptr;
        finishing_.push_back(&added);
    }
}

void ClassifyManager::operator()(const std::string& reference, std::span<Isoform> isoforms)
{
    if (isoforms.empty()) return;
    // The first may start the reference's worker, or find it skipped.
    (*this)(reference, std::optional<Isoform>{std::move(isoforms.front())});
    if (current_ && current_->Reference() == reference) {
        current_->Process(isoforms.subspan(1));
        return;
    }
    for (Isoform& isoform : isoforms.subspan(1))
        (*this)(reference, std::optional<Isoform>{std::move(isoform)});
}

void ClassifyManager::Add(std::span<Isoform> batch)
{
    std::size_t begin = 0;
    while (begin < batch.size()) {
        const std::string& reference = batch[begin].chrom;
        if (lastAdded_.empty()) lastAdded_ = reference;
        if (reference != lastAdded_) {
            (*this)(lastAdded_, std::nullopt);
            lastAdded_ = reference;
        }
        std::size_t end = begin + 1;
        while (end < batch.size() && batch[end].chrom == lastAdded_)
            ++end;
        const auto isoforms = static_cast<int32_t>(end - begin);
        for (int32_t hundreds = added_ / 100 + 1; hundreds * 100 <= added_ + isoforms; ++hundreds)
            HX_LOG_DEBUG << "Processed Transcripts: " << hundreds * 100;
        added_ += isoforms;
        (*this)(lastAdded_, batch.subspan(begin, end - begin));
        begin = end;
    }
}

void ClassifyManager::ReadIsoformFile()
{
    // A prepared file (it has an index) is grouped by reference and
    // seekable: its pieces are parsed as tasks, ahead of the run's other
    // work (see ClassifyThreads). Any other input, a pipe say, is read from
    // the top as it comes, on a thread of its own.
    const std::string& file = run_.Settings().IsoformFile;
    std::optional<IsoformReadAhead> reader;
    if (run_.IsoformFileIndexed()) {
        reader.emplace(file, run_.ReadingPool(), run_.Threads().piecesAhead);
    } else {
        reader.emplace(file);
    }
    // Counted here, where every isoform passes in the file's order,
    // whatever the number of threads.
    int64_t dotStrand = 0;
    for (auto batch = reader->Next(); !batch.empty(); batch = reader->Next()) {
        dotStrand += std::count_if(batch.begin(), batch.end(),
                                   [](const Isoform& isoform) { return isoform.dotStrand; });
        Add(batch);
    }
    // StringTie leaves mono-exonic models unstranded; read as minus, they
    // are reported antisense to a plus-strand gene.
    if (dotStrand > 0) {
        HX_LOG_WARN << "isoform file '" << Utility::VisibleText(file) << "': " << dotStrand
                    << (dotStrand == 1 ? " isoform has" : " isoforms have")
                    << " strand '.' (column 7 of the transcript record), read as the minus strand";
    }
}

void ClassifyManager::WarnAboutMissing(const std::string& reference, bool skip) const
{
    // One line for each input that lacks the reference. A skipped reference
    // names them all, since each would have to be mended; one that is
    // classified says what it goes without.
    const auto warn = [&](std::string_view input, std::string_view consequence) {
        if (skip) {
            HX_LOG_WARN << "Skipping reference (" << Utility::VisibleText(reference)
                        << ") - missing from " << input;
        } else {
            HX_LOG_WARN << "Reference (" << Utility::VisibleText(reference) << ") missing from "
                        << input << " - " << consequence;
        }
    };
    if (skip) warn(kFastaInput, "");
    if (!run_.AnnotationIndex().contains(reference)) {
        warn(kAnnotationInput, "its isoforms are classified against no annotation");
    }
    if (run_.CageIndex() && !run_.CageIndex()->contains(reference)) {
        warn(kCageInput, "its isoforms are classified with no CAGE peak nearby");
    }
    if (run_.CoverageIndex() && !run_.CoverageIndex()->contains(reference)) {
        warn(kCoverageInput, "its junctions are classified with no short-read coverage");
    }
}

void ClassifyManager::WarnAboutUnmatchedCounts() const
{
    // Ids of another run (or another collapse step) leave every FL count at
    // 0 without any other sign; ids partly shared usually mean the same.
    if (!run_.Counts()) return;
    const int64_t ids = static_cast<int64_t>(run_.Counts()->Ids().size());
    const int64_t matched = std::min(run_.Report()->CountedIsoforms(), ids);
    if (matched == ids) return;
    HX_LOG_WARN << matched << " of " << ids << " count ids match an isoform (full-length counts "
                << Utility::VisibleText(run_.Settings().FlncFile) << ")";
}

void ClassifyManager::WarnAboutUncountedIsoforms() const
{
    // Their counts are 0 in every sample; the first ids show whether the
    // table belongs to another set of isoforms or misses a few.
    const ClassifyReport::Uncounted uncounted = run_.Report()->UncountedIsoforms();
    if (uncounted.count == 0) return;
    const std::string ids =
        Utility::ListedWithMore(uncounted.firstIds, static_cast<std::size_t>(uncounted.count));
    HX_LOG_WARN << "full-length counts " << Utility::VisibleText(run_.Settings().FlncFile) << ": "
                << uncounted.count
                << (uncounted.count == 1 ? " isoform is missing from the table; its counts are 0: "
                                         : " isoforms are missing from the table; their counts "
                                           "are 0: ")
                << ids;
}

void ClassifyManager::ThrowNothingClassified(std::string_view headline) const
{
    // The usual cause is a naming convention ("9" in one file, "chr9" in
    // another), which the first names of each input show at a glance.
    const auto line = [](std::string_view input, const std::string& file, const auto& names,
                         std::size_t total) {
        std::string text = "\n  ";
        text += input;
        text.append(kInputWidth - std::min(kInputWidth, input.size()), ' ');
        text += ": ";
        std::size_t shown = 0;
        for (const std::string& name : names) {
            if (shown == kNamesShown) break;
            if (shown++ > 0) text += ", ";
            // A damaged index or file can hold any byte in a name.
            text += Utility::VisibleText(name);
        }
        if (shown == 0) text += "(none)";
        if (total > shown) text += ", ... (" + std::to_string(total) + " in all)";
        text += "  [" + Utility::VisibleText(file) + "]";
        return text;
    };
    // prepare's groups of header lines and of lines without a name are no
    // references.
    const auto keys = [](const TviIndex& index) {
        std::vector<std::string> names;
        for (const auto& [name, entry] : index) {
            if (names.size() == kNamesShown) break;
            if (!CountedReference(name).empty()) names.push_back(name);
        }
        return names;
    };
    const auto references = [](const TviIndex& index) {
        return static_cast<std::size_t>(
            std::count_if(index.begin(), index.end(),
                          [](const auto& item) { return !CountedReference(item.first).empty(); }));
    };
    std::string message{headline};
    message += " First reference names of each input:";
    message += line("isoforms", run_.Settings().IsoformFile, firstReferences_,
                    skipped_.size() + workers_.size());
    message += line(kFastaInput, run_.Settings().FastaFile, run_.Fasta().Names(),
                    run_.Fasta().Names().size());
    message += line(kAnnotationInput, run_.Settings().AnnotationFile, keys(run_.AnnotationIndex()),
                    references(run_.AnnotationIndex()));
    if (run_.CageIndex()) {
        message += line(kCageInput, run_.Settings().CagePeakFile, keys(*run_.CageIndex()),
                        references(*run_.CageIndex()));
    }
    if (run_.CoverageIndex()) {
        message += line(kCoverageInput, run_.Settings().CoverageFile, keys(*run_.CoverageIndex()),
                        references(*run_.CoverageIndex()));
    }
    Utility::RaiseAlarm(Utility::AlarmKind::FileFormatError, message);
}

void ClassifyManager::ReapFinished(bool waitForOldest)
{
    for (auto it = finishing_.begin(); it != finishing_.end();) {
        if ((*it)->Complete()) {
            ClassifyWorker& worker = **it;
            it = finishing_.erase(it);
            worker.Wait();
        } else {
            ++it;
        }
    }
    const auto bytes = [this] {
        std::size_t sum = 0;
        for (const ClassifyWorker* worker : finishing_)
            sum += worker->SequenceLength();
        return sum;
    };
    const auto isoforms = [this] {
        std::size_t sum = 0;
        for (const ClassifyWorker* worker : finishing_)
            sum += worker->Isoforms();
        return sum;
    };
    const std::size_t maxIsoforms = run_.Threads().finishingIsoforms;
    while (waitForOldest && !finishing_.empty() &&
           (finishing_.size() > kMaxFinishing || bytes() > kFinishingBytes ||
            (finishing_.size() > 1 && isoforms() > maxIsoforms))) {
        ClassifyWorker& oldest = *finishing_.front();
        finishing_.pop_front();
        oldest.Wait();
    }
}

void ClassifyManager::Finalize()
{
    if (!lastAdded_.empty()) (*this)(lastAdded_, std::nullopt);
    current_ = nullptr;
    finishing_.clear();
    if (workers_.empty() && !skipped_.empty()) {
        ThrowNothingClassified(
            "No isoform could be classified: the references of the isoforms are all missing from "
            "the reference seq FASTA.");
    }
    // An annotation that names none of the references (the other naming
    // convention, or not an annotation of this genome) would make every
    // isoform intergenic without a word but the per-reference warnings. A
    // reference missing here and there stays a warning.
    const auto annotated = [this](const std::string& reference) {
        return run_.AnnotationIndex().contains(reference);
    };
    if (!run_.AnnotationIndex().empty() && !workers_.empty() &&
        std::none_of(workers_.begin(), workers_.end(),
                     [&](const auto& worker) { return annotated(worker.first); }) &&
        std::none_of(skipped_.begin(), skipped_.end(), annotated)) {
        ThrowNothingClassified(
            "No isoform could be compared with the annotation: the references of the isoforms "
            "are all missing from the reference annotations.");
    }
    for (ClassifyWorker* worker : inputOrder_)
        worker->Wait();
    WarnAboutUncountedIsoforms();
    WarnAboutUnmatchedCounts();
    run_.Reuse().DropOn(run_.Pool());
    // The last references' rows go to the files while the summary parts
    // merge.
    tables_.WriteLeft();
    run_.Report()->MergeParts(run_.Pool());
    tables_.Finish();
    // The pool's work is done: its threads end while the reports are
    // written.
    run_.Pool().Close();
}

}  // namespace Transcript
}  // namespace Helvix
