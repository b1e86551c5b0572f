#include "classify/ClassifyManager.h"

#include "io/evidence/PeakSites.h"

#include <hxcopper/logging/Logger.h>
#include <hxcopper/utility/Alarm.h>

#include <algorithm>
#include <stdexcept>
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

// Pool threads from which the annotations load ahead on two tasks at once.
constexpr uint64_t kThreadsForTwoLoaders = 4;

}  // namespace

namespace {

System::ScratchFolder MakeScratchFolder(const std::filesystem::path& outputDirectory)
{
    try {
        return System::ScratchFolder{outputDirectory};
    } catch (const std::runtime_error& e) {
        throw std::runtime_error{"Could not create a scratch folder in output directory '" +
                                 outputDirectory.string() + "':\n" + e.what()};
    }
}

}  // namespace

ClassifyManager::ClassifyManager(std::shared_ptr<const ClassifySettings> settings,
                                 Utility::Publication* publication)
    : settings_{std::move(settings)}
    , publication_{publication}
    , scratch_{MakeScratchFolder(settings_->OutputDirectory)}
{
    fasta_ = std::make_unique<const BAM::WholeSequenceFetcher>(settings_->FastaFile);
    annotationIndex_ = LoadTviIndex(settings_->AnnotationFile + ".tvi");
    if (!settings_->CagePeakFile.empty()) {
        cageIndex_ = LoadTviIndex(settings_->CagePeakFile + ".tvi");
        // Such peaks are used as they are, with distances measured to the
        // peak position; a whole file of them usually means shifted columns.
        const PeaksOutside outside = FindPeaksOutside(settings_->CagePeakFile);
        if (outside.count > 0) {
            HX_LOG_WARN << "CAGE peak file " << settings_->CagePeakFile << ": " << outside.count
                        << (outside.count == 1 ? " peak has" : " peaks have")
                        << " a peak position (column 7) outside their own [start, end), the "
                           "first on line "
                        << outside.firstLine;
        }
    }
    if (!settings_->CoverageFile.empty())
        coverageIndex_ = LoadTviIndex(settings_->CoverageFile + ".tvi");
    if (!settings_->FlncFile.empty()) counts_ = MakeFlncCounts(settings_->FlncFile);

    report_ = std::make_shared<ClassifyReport>(counts_ ? counts_->SampleNames()
                                                       : std::vector<std::string>{});
    // -j threads load, classify, merge and complete; the thread that reads
    // the isoform file stays beside them at -j 1 too, so that each further
    // thread adds one core. The reading thread keeps a few chunks per thread
    // queued, so that no thread idles while the next chunk is read, and no
    // more.
    const std::size_t threads = settings_->NumThreads;
    pool_ = std::make_unique<Parallel::ThreadPool>(threads, 2 * threads + 2);
    std::optional<TviIndex> isoformIndex;
    if (HasTviIndex(settings_->IsoformFile)) {
        try {
            isoformIndex = LoadTviIndex(settings_->IsoformFile + ".tvi");
        } catch (const std::exception&) {
            // The index only speeds the run up.
        }
    }
    AnnotationLoaderSettings loading{settings_->AnnotationFile, settings_->MinRefLength,
                                     settings_->IsFusion, settings_->UseGeneId};
    // With many threads the references go by faster than one task loads
    // them: a genome's last references waited for their annotations.
    if (settings_->NumThreads >= kThreadsForTwoLoaders) loading.lanes = 2;
    // At -j 1 the loads ahead run on a thread of their own beside the one
    // that classifies, as the isoform file's reading does, so that -j 1
    // keeps to about one and a half cores: on the one pool thread they
    // would take turns with classification, a tenth or more of a run.
    if (threads == 1) loadingPool_ = std::make_unique<Parallel::ThreadPool>(1, 1);
    loader_ = std::make_unique<AnnotationLoader>(
        std::move(loading), loadingPool_ ? *loadingPool_ : *pool_,
        isoformIndex ? InputOrder(*isoformIndex) : std::vector<std::string>{});
    if (isoformIndex) FetchFirstSequenceAhead(*isoformIndex);
    tables_ = std::make_unique<ClassifyTables>(*settings_, counts_, report_, workers_, skipped_,
                                               held_, *pool_, publication_);
    tables_->Start(isoformIndex);
}

std::vector<std::string> ClassifyManager::InputOrder(const TviIndex& isoformIndex) const
{
    // The references the isoforms reach, in the file's order; those the
    // FASTA lacks are skipped, and never asked for.
    std::vector<const TviIndexEntry*> entries;
    for (const auto& [name, entry] : isoformIndex) {
        if (fasta_->HasSequence(name)) entries.push_back(&entry);
    }
    std::sort(entries.begin(), entries.end(),
              [](const TviIndexEntry* a, const TviIndexEntry* b) { return a->offset < b->offset; });
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (const TviIndexEntry* entry : entries)
        names.push_back(entry->name);
    return names;
}

void ClassifyManager::FetchFirstSequenceAhead(const TviIndex& isoformIndex)
{
    // The first reference's sequence (a large one takes tenths of a second)
    // is read while its first isoforms are: its worker starts only once
    // they have come.
    const TviIndexEntry* first = nullptr;
    for (const auto& [name, entry] : isoformIndex) {
        if (!first || entry.offset < first->offset) first = &entry;
    }
    if (!first || !fasta_->HasSequence(first->name) ||
        fasta_->SequenceLength(first->name) <= ClassifyWorker::kSmallBases) {
        return;
    }
    pool_->SubmitFirst([fasta = fasta_.get(), name = first->name, pool = pool_.get()] {
        fasta->FetchAhead(name, pool);
    });
}

ClassifyManager::~ClassifyManager()
{
    // After a failure the workers are abandoned, not waited for: the pool
    // drops their queued tasks and lets the running ones end before any
    // worker goes, and no reference is numbered any more.
    novelGenes_.Abandon();
    // A load ending hands its reference on to the pool: it goes first.
    loadingPool_.reset();
    pool_.reset();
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

    tables_->NewReference(reference);
    if (firstReferences_.size() < kNamesShown) firstReferences_.push_back(reference);
    const bool skip = !fasta_->HasSequence(reference);
    WarnAboutMissing(reference, skip);
    if (skip) {
        skipped_.insert(reference);
        return;
    }

    ReapFinished(/*waitForOldest=*/false);
    auto worker = std::make_unique<ClassifyWorker>(
        reference, nextNumber_++, settings_, *fasta_, *loader_, cageIndex_, coverageIndex_, report_,
        counts_, novelGenes_, scratch_, *pool_, held_, workerScratch_);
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

void ClassifyManager::WarnAboutMissing(const std::string& reference, bool skip) const
{
    // One line for each input that lacks the reference. A skipped reference
    // names them all, since each would have to be mended; one that is
    // classified says what it goes without.
    const auto warn = [&](std::string_view input, std::string_view consequence) {
        if (skip) {
            HX_LOG_WARN << "Skipping reference (" << reference << ") - missing from " << input;
        } else {
            HX_LOG_WARN << "Reference (" << reference << ") missing from " << input << " - "
                        << consequence;
        }
    };
    if (skip) warn(kFastaInput, "");
    if (!annotationIndex_.contains(reference)) {
        warn(kAnnotationInput, "its isoforms are classified against no annotation");
    }
    if (cageIndex_ && !cageIndex_->contains(reference)) {
        warn(kCageInput, "its isoforms are classified with no CAGE peak nearby");
    }
    if (coverageIndex_ && !coverageIndex_->contains(reference)) {
        warn(kCoverageInput, "its junctions are classified with no short-read coverage");
    }
}

void ClassifyManager::WarnAboutUnmatchedCounts() const
{
    // Ids of another run (or another collapse step) leave every FL count at
    // 0 without any other sign; ids partly shared usually mean the same.
    if (!counts_) return;
    const int64_t ids = static_cast<int64_t>(counts_->Ids().size());
    const int64_t matched = std::min(report_->CountedIsoforms(), ids);
    if (matched == ids) return;
    HX_LOG_WARN << matched << " of " << ids << " count ids match an isoform (full-length counts "
                << settings_->FlncFile << ")";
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
            text += name;
        }
        if (shown == 0) text += "(none)";
        if (total > shown) text += ", ... (" + std::to_string(total) + " in all)";
        text += "  [" + file + "]";
        return text;
    };
    const auto keys = [](const TviIndex& index) {
        std::vector<std::string> names;
        for (const auto& [name, entry] : index) {
            if (names.size() == kNamesShown) break;
            names.push_back(name);
        }
        return names;
    };
    std::string message{headline};
    message += " First reference names of each input:";
    message += line("isoforms", settings_->IsoformFile, firstReferences_,
                    skipped_.size() + workers_.size());
    message += line(kFastaInput, settings_->FastaFile, fasta_->Names(), fasta_->Names().size());
    message += line(kAnnotationInput, settings_->AnnotationFile, keys(annotationIndex_),
                    annotationIndex_.size());
    if (cageIndex_) {
        message += line(kCageInput, settings_->CagePeakFile, keys(*cageIndex_), cageIndex_->size());
    }
    if (coverageIndex_) {
        message += line(kCoverageInput, settings_->CoverageFile, keys(*coverageIndex_),
                        coverageIndex_->size());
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
    const std::size_t maxIsoforms = kFinishingIsoformsPerThread * pool_->ThreadCount();
    while (waitForOldest && !finishing_.empty() &&
           (finishing_.size() > kMaxFinishing || bytes() > kFinishingBytes ||
            (finishing_.size() > 1 && isoforms() > maxIsoforms))) {
        ClassifyWorker& oldest = *finishing_.front();
        finishing_.pop_front();
        oldest.Wait();
    }
    tables_->WriteSettled();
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
        return annotationIndex_.contains(reference);
    };
    if (!annotationIndex_.empty() && !workers_.empty() &&
        std::none_of(workers_.begin(), workers_.end(),
                     [&](const auto& worker) { return annotated(worker.first); }) &&
        std::none_of(skipped_.begin(), skipped_.end(), annotated)) {
        ThrowNothingClassified(
            "No isoform could be compared with the annotation: the references of the isoforms "
            "are all missing from the reference annotations.");
    }
    for (ClassifyWorker* worker : inputOrder_)
        worker->Wait();
    WarnAboutUnmatchedCounts();
    workerScratch_.DropOn(*pool_);
    // The last references' rows go to the files while the summary parts
    // merge.
    tables_->WriteLeft();
    report_->MergeParts(*pool_);
    tables_->Finish();
    // The pool's work is done: its threads end while the reports are
    // written.
    pool_->Close();
}

}  // namespace Transcript
}  // namespace Helvix
