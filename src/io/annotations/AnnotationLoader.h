#pragma once

#include "io/annotations/ReferenceAnnotations.h"
#include "io/index/TviIndex.h"

#include <hxcopper/parallel/ThreadPool.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Helvix {
namespace Transcript {

// What the loader needs of the classify settings.
struct AnnotationLoaderSettings
{
    // The annotation GTF; its index is this name followed by ".tvi".
    std::string annotationFile;
    int32_t minRefLength = 200;
    bool isFusion = false;
    bool geneId = false;
    // Lines of annotation (as the index counts them) the loader may load
    // beyond the furthest reference asked for, in the input's order; the
    // next reference is loaded whatever its size.
    int64_t linesAhead = 16384;
    // Tasks that load references ahead side by side, each the next one in
    // the input's order.
    std::size_t lanes = 1;
    // The index when the caller has read it already (a run reads it once,
    // for its own checks too); otherwise the loader reads it.
    std::shared_ptr<const TviIndex> index = nullptr;
};

// One reference's loading: its annotations, or the failure that loading
// them raised (which names the reference).
class LoadedAnnotations
{
public:
    explicit LoadedAnnotations(ReferenceAnnotations annotations)
        : annotations_{std::move(annotations)}
    {}
    explicit LoadedAnnotations(std::exception_ptr failure) : failure_{std::move(failure)} {}

    // The annotations, or the loading's failure raised on the caller's
    // thread.
    ReferenceAnnotations Take() &&;

private:
    std::optional<ReferenceAnnotations> annotations_;
    std::exception_ptr failure_;
};

// Loads the annotations of the references of the annotation index on tasks
// of the run's pool, in the order in which the isoforms reach the
// references, a little ahead of them: whatever it loads stays in memory until
// its reference is classified, and fresh memory is dear.
//
// The order is the isoform index's when the isoform file has one (its
// references by offset); otherwise it is learnt as the references arrive
// (Ask), and each reference's load starts as its first isoform is read.
// Nothing waits: a consumer hands Take what to do with the annotations, and
// that runs at once when they are loaded, on the consumer's own thread after
// loading them there when no task has begun, or on the task loading them
// when it ends.
//
//     AnnotationLoader loader{settings, pool, {"chr1", "chr2", "chr10"}};
//     loader.Ask("chr1");                                 // chr1 arrives
//     loader.Take("chr1", [&](LoadedAnnotations loaded) { // on the pool
//         Classify(std::move(loaded).Take());
//     });
//
// A reference the input passed without asking for it is let go, and loaded
// again if it is asked for after all.
class AnnotationLoader
{
public:
    // Reads the index unless given and starts loading the first references
    // of `inputOrder` (names the annotation index lacks are passed over); an
    // unreadable index is an error here, before anything is started. The
    // pool may outlive the loader: its queued loads then do nothing.
    AnnotationLoader(AnnotationLoaderSettings settings, Parallel::ThreadPool& pool,
                     const std::vector<std::string>& inputOrder = {});
    // Loads still queued do nothing; one under way ends on its task and is
    // handed to its consumer, if any.
    ~AnnotationLoader();

    AnnotationLoader(const AnnotationLoader&) = delete;
    AnnotationLoader& operator=(const AnnotationLoader&) = delete;

    // The reference's isoforms begin: its load starts unless under way, and
    // the loader moves ahead to the references after it. Once per name; an
    // unknown name throws std::out_of_range, a second call
    // std::logic_error.
    void Ask(const std::string& referenceName);

    // Hands the reference's annotations (or its load's failure) to `then`,
    // once per name, as the class comment says; never waits. An unknown name
    // throws std::out_of_range, a second call std::logic_error. A `then`
    // that throws fails the pool when it runs on a task.
    void Take(const std::string& referenceName, std::function<void(LoadedAnnotations)> then);

    // References loaded so far, failures included (for tests and the log).
    std::size_t Loaded() const;
    // Their names, in the order their loads ended.
    std::vector<std::string> LoadOrder() const;
    // True while no load is under way or queued.
    bool Idle() const;

    // True when the annotation index lists the reference.
    bool Has(const std::string& referenceName) const;

private:
    struct Shared;
    // The loads on the pool keep the state alive by themselves.
    std::shared_ptr<Shared> shared_;
};

}  // namespace Transcript
}  // namespace Helvix
