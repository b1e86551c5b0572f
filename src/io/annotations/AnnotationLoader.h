#pragma once

#include "io/annotations/ReferenceAnnotations.h"

#include <cstdint>
#include <future>
#include <map>
#include <string>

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
};

// Loads the annotations of every reference of the annotation index on one
// background task, in reference-name order, while the caller goes on with
// its own work. Each reference's result (or its loading failure) is handed
// over through a future of its own, so a consumer waits only for the
// reference it needs.
class AnnotationLoader
{
public:
    // Reads the index and starts the task; an unreadable index is an error
    // here, before anything is started.
    explicit AnnotationLoader(AnnotationLoaderSettings settings);
    // Waits for the task.
    ~AnnotationLoader();

    AnnotationLoader(const AnnotationLoader&) = delete;
    AnnotationLoader& operator=(const AnnotationLoader&) = delete;

    // The future of one reference; may be taken once per name. An unknown
    // name throws std::out_of_range, a second call std::future_error.
    std::future<ReferenceAnnotations> Annotations(const std::string& referenceName);

    // True when the annotation index lists the reference.
    bool Has(const std::string& referenceName) const { return promises.contains(referenceName); }

private:
    // The task refers to settings and promises, so the loader never moves.
    // The key set of promises is fixed before the task starts, which lets
    // Annotations look names up without a lock; each promise synchronises
    // through its own shared state.
    const AnnotationLoaderSettings settings;
    std::future<void> loadTask;
    std::map<std::string, std::promise<ReferenceAnnotations>> promises;
};

}  // namespace Transcript
}  // namespace Helvix
