#pragma once

#include "io/annotations/ReferenceAnnotations.h"
#include "io/index/TviIndex.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <utility>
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
    // beyond the furthest reference asked for, in name order; the next
    // reference is loaded whatever its size.
    int64_t linesAhead = 16384;
    // Threads that load references side by side, each the next one in name
    // order.
    std::size_t lanes = 1;
};

// Loads the annotations of the references of the annotation index on
// background tasks (one, or a few), in reference-name order, while the caller goes on with
// its own work. Each reference's result (or its loading failure) is handed
// over through a future of its own, so a consumer waits only for the
// reference it needs. The tasks keep a little ahead of the references asked
// for, not the whole annotation: whatever it loads stays in memory until its
// reference is classified, and fresh memory is dear.
class AnnotationLoader
{
public:
    // Reads the index and starts the tasks; an unreadable index is an error
    // here, before anything is started.
    explicit AnnotationLoader(AnnotationLoaderSettings settings);
    // Waits for the tasks, which load what was asked for and stop.
    ~AnnotationLoader();

    AnnotationLoader(const AnnotationLoader&) = delete;
    AnnotationLoader& operator=(const AnnotationLoader&) = delete;

    // The future of one reference; may be taken once per name. An unknown
    // name throws std::out_of_range, a second call std::future_error.
    std::future<ReferenceAnnotations> Annotations(const std::string& referenceName);

    // References loaded so far, failures included (for tests and the log).
    std::size_t Loaded() const { return loaded.load(); }

    // True when the annotation index lists the reference.
    bool Has(const std::string& referenceName) const { return slots.contains(referenceName); }

private:
    struct Slot
    {
        std::promise<ReferenceAnnotations> promise;
        std::size_t position = 0;  // in name order
    };
    void LoadAll();
    // The tasks load what was asked for and end.
    void Stop() noexcept;
    // Under the mutex.
    bool MayLoad(std::size_t position) const;

    // The tasks refer to the members, so the loader never moves. The key
    // set of slots is fixed before the tasks start, which
    // lets Annotations look names up without a lock; each promise
    // synchronises through its own shared state.
    const AnnotationLoaderSettings settings;
    const TviIndex index;
    std::map<std::string, Slot> slots;
    std::vector<std::pair<std::string, Slot*>> order;  // name order
    std::vector<int64_t> linesBefore;                  // index lines of the references before each
    std::mutex mutex;
    std::condition_variable wake;
    bool asked = false;             // any reference asked for yet
    std::size_t furthestAsked = 0;  // its position, when asked
    std::size_t next = 0;           // the next position to load
    bool stopping = false;
    std::atomic<std::size_t> loaded{0};
    std::vector<std::future<void>> loadTasks;
};

}  // namespace Transcript
}  // namespace Helvix
