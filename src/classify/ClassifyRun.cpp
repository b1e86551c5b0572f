#include "classify/ClassifyRun.h"

#include "io/FileUtils.h"
#include "io/evidence/PeakSites.h"

#include <hxcopper/logging/Logger.h>
#include <hxcopper/utility/StringUtils.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Helvix {
namespace Transcript {
namespace {

// Pool threads from which the annotations load ahead on two tasks at once.
constexpr std::size_t kThreadsForTwoLoaders = 4;

System::ScratchFolder MakeScratchFolder(const std::filesystem::path& outputDirectory)
{
    try {
        return System::ScratchFolder{outputDirectory};
    } catch (const std::runtime_error& e) {
        throw std::runtime_error{"Could not create a scratch folder in output directory " +
                                 Utility::Quoted(outputDirectory.string()) + ":\n" + e.what()};
    }
}

// Names shown of each side when a file's references match none of the
// genome's.
constexpr std::size_t kMismatchNamesShown = 5;

std::string MismatchNames(const std::vector<std::string>& names)
{
    std::string shown;
    for (std::size_t i = 0; i < names.size() && i < kMismatchNamesShown; ++i) {
        if (i > 0) shown += ", ";
        shown += Utility::Quoted(names[i]);
    }
    if (names.size() > kMismatchNamesShown)
        shown += ", ... (" + std::to_string(names.size()) + " in all)";
    return shown;
}

// Each reference without data gets a warning of its own when its isoforms
// come; a file written with other names ("9" where the genome has "chr9")
// matches none, and this one warning says why, once.
void WarnIfNoReferenceMatches(std::string_view kind, const std::string& file, const TviIndex& index,
                              const BAM::WholeSequenceFetcher& fasta, const std::string& fastaFile)
{
    std::vector<std::string> names;
    for (const auto& [name, entry] : index) {
        if (fasta.HasSequence(name)) return;
        // prepare's groups of header lines and of lines without a name.
        if (CountedReference(name).empty()) continue;
        names.push_back(name);
    }
    if (names.empty()) return;
    const std::string none = names.size() == 1
                                 ? std::string{"its one reference is not"}
                                 : "none of its " + std::to_string(names.size()) + " references is";
    HX_LOG_WARN << kind << " " << Utility::Quoted(file) << ": " << none
                << " a sequence of the genome " << Utility::Quoted(fastaFile) << ": it holds "
                << MismatchNames(names) << ", the genome " << MismatchNames(fasta.Names())
                << "; the names must be written alike ('9' does not match 'chr9')";
}

}  // namespace

ClassifyThreads::ClassifyThreads(std::size_t j)
    : pool{std::max<std::size_t>(j, 1)}
    , waitingTasks{2 * pool + 2}
    , readingPool{pool == 1 ? std::size_t{1} : std::size_t{0}}
    , loadingLanes{pool >= kThreadsForTwoLoaders ? std::size_t{2} : std::size_t{1}}
    , piecesAhead{2 * pool}
    , waitingChunks{16 * pool}
    , finishingIsoforms{2048 * pool}
    , mergeShards{pool}
{}

ClassifyRun::ClassifyRun(std::shared_ptr<const ClassifySettings> settings,
                         Utility::Publication* publication,
                         const std::optional<TviIndex>& isoformIndex)
    : settings_{std::move(settings)}
    , threads_{settings_->NumThreads}
    , isoformFileIndexed_{isoformIndex.has_value()}
    , publication_{publication}
    , scratch_{MakeScratchFolder(settings_->OutputDirectory)}
{
    fasta_ = std::make_unique<const BAM::WholeSequenceFetcher>(
        settings_->FastaFile, FaiRemakeAdvice(settings_->FastaFile));
    annotationIndex_ =
        std::make_shared<const TviIndex>(LoadCheckedTviIndex(settings_->AnnotationFile));
    if (!settings_->CagePeakFile.empty()) {
        cageIndex_ = LoadCheckedTviIndex(settings_->CagePeakFile);
        WarnIfNoReferenceMatches("CAGE peak file", settings_->CagePeakFile, *cageIndex_, *fasta_,
                                 settings_->FastaFile);
        // Such peaks are used as they are, with distances measured to the
        // peak position; a whole file of them usually means shifted columns.
        const PeakFileSurvey survey = SurveyPeakFile(settings_->CagePeakFile);
        const std::string file = Utility::VisibleText(settings_->CagePeakFile);
        if (survey.outside > 0) {
            HX_LOG_WARN << "CAGE peak file '" << file << "': " << survey.outside
                        << (survey.outside == 1 ? " peak has" : " peaks have")
                        << " a peak position (column 7) outside their own [start, end), the "
                           "first on line "
                        << survey.firstOutsideLine;
        }
        // A peak file without strands (all ".") finds no peak for any
        // plus-strand isoform: every such cell is NA.
        if (survey.dotStrand > 0) {
            HX_LOG_WARN << "CAGE peak file '" << file << "': " << survey.dotStrand
                        << (survey.dotStrand == 1 ? " peak has" : " peaks have")
                        << " strand '.' (column 6), read as the minus strand";
        }
    }
    if (!settings_->CoverageFile.empty()) {
        coverageIndex_ = LoadCheckedTviIndex(settings_->CoverageFile);
        WarnIfNoReferenceMatches("junction coverage file", settings_->CoverageFile, *coverageIndex_,
                                 *fasta_, settings_->FastaFile);
    }
    if (!settings_->FlncFile.empty()) counts_ = MakeFlncCounts(settings_->FlncFile);
    report_ = std::make_shared<ClassifyReport>(counts_ ? counts_->SampleNames()
                                                       : std::vector<std::string>{});

    pool_ = std::make_unique<Parallel::ThreadPool>(threads_.pool, threads_.waitingTasks);
    if (threads_.readingPool > 0)
        readingPool_ = std::make_unique<Parallel::ThreadPool>(threads_.readingPool, 1);
    AnnotationLoaderSettings loading{settings_->AnnotationFile, settings_->MinRefLength,
                                     settings_->IsFusion, settings_->UseGeneId};
    loading.index = annotationIndex_;
    loading.lanes = threads_.loadingLanes;
    loader_ = std::make_unique<AnnotationLoader>(
        std::move(loading), ReadingPool(),
        isoformIndex ? InputOrder(*isoformIndex) : std::vector<std::string>{});
}

ClassifyRun::~ClassifyRun() { Stop(); }

void ClassifyRun::Stop() noexcept
{
    // The workers are abandoned, not waited for: the pools drop their
    // queued tasks and let the running ones end, and no reference is
    // numbered any more. A load ending hands its reference on to the run's
    // pool: the reading pool goes first. Both are stopped before either
    // pointer is let go, since a task still running reaches the pools
    // through them (Pool, ReadingPool) until it ends.
    novelGenes_.Abandon();
    if (readingPool_) readingPool_->Stop();
    if (pool_) pool_->Stop();
    readingPool_.reset();
    pool_.reset();
}

std::vector<std::string> ClassifyRun::InputOrder(const TviIndex& isoformIndex) const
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

}  // namespace Transcript
}  // namespace Helvix
