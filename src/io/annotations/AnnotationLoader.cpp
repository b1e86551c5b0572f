#include "io/annotations/AnnotationLoader.h"

#include "io/index/TviIndex.h"

#include <exception>
#include <utility>

namespace Helvix {
namespace Transcript {
namespace {

void LoadAll(const AnnotationLoaderSettings& settings, const TviIndex& index,
             std::map<std::string, std::promise<ReferenceAnnotations>>& promises)
{
    for (auto& [name, promise] : promises) {
        // One reference's failure is that reference's business; the others
        // are loaded all the same.
        try {
            const TviIndexEntry& entry = index.Entries().at(name);
            promise.set_value(LoadReferenceAnnotations(settings.annotationFile, name, entry,
                                                       settings.minRefLength, settings.isFusion,
                                                       settings.geneId));
        } catch (...) {
            promise.set_exception(std::current_exception());
        }
    }
}

}  // namespace

AnnotationLoader::AnnotationLoader(AnnotationLoaderSettings settingsIn)
    : settings{std::move(settingsIn)}
{
    TviIndex index = LoadTviIndex(settings.annotationFile + ".tvi");
    for (const auto& [name, entry] : index.Entries())
        promises.emplace(name, std::promise<ReferenceAnnotations>{});

    // The promise map is complete here and never changes shape afterwards;
    // the task owns its copy of the index outright.
    loadTask = std::async(std::launch::async,
                          [this, index = std::move(index)] { LoadAll(settings, index, promises); });
}

AnnotationLoader::~AnnotationLoader()
{
    if (loadTask.valid()) loadTask.wait();
}

std::future<ReferenceAnnotations> AnnotationLoader::Annotations(const std::string& referenceName)
{
    return promises.at(referenceName).get_future();
}

}  // namespace Transcript
}  // namespace Helvix
