#include "io/annotations/AnnotationLoader.h"

#include <exception>
#include <utility>

namespace Helvix {
namespace Transcript {

AnnotationLoader::AnnotationLoader(AnnotationLoaderSettings settingsIn)
    : settings{std::move(settingsIn)}
{
    TviIndex index = LoadTviIndex(settings.annotationFile + ".tvi");
    linesBefore.push_back(0);
    for (const auto& [name, entry] : index.Entries()) {
        Slot& slot = slots.emplace(name, Slot{}).first->second;
        slot.position = order.size();
        order.push_back({name, &slot});
        linesBefore.push_back(linesBefore.back() + entry.lineCount);
    }

    // The slot map is complete here and never changes shape afterwards;
    // the task owns its copy of the index outright.
    loadTask = std::async(std::launch::async, [this, index = std::move(index)] { LoadAll(index); });
}

AnnotationLoader::~AnnotationLoader()
{
    {
        const std::lock_guard lock{mutex};
        stopping = true;
    }
    wake.notify_all();
    if (loadTask.valid()) loadTask.wait();
}

bool AnnotationLoader::MayLoad(std::size_t position) const
{
    // Every reference asked for is loaded, even by a loader on its way out:
    // its future is waited for.
    if (asked && position <= furthestAsked) return true;
    if (stopping) return false;
    // Ahead of the furthest reference asked for, a few lines' worth, and at
    // least the next reference, so that it is ready when its isoforms come.
    const std::size_t first = asked ? furthestAsked + 1 : 0;
    return position == first ||
           linesBefore[position + 1] - linesBefore[first] <= settings.linesAhead;
}

void AnnotationLoader::LoadAll(const TviIndex& index)
{
    for (std::size_t position = 0; position < order.size(); ++position) {
        {
            std::unique_lock lock{mutex};
            wake.wait(lock, [&] { return stopping || MayLoad(position); });
            if (!MayLoad(position)) return;
        }
        const auto& [name, slot] = order[position];
        // One reference's failure is that reference's business; the others
        // are loaded all the same.
        try {
            const TviIndexEntry& entry = index.Entries().at(name);
            slot->promise.set_value(LoadReferenceAnnotations(settings.annotationFile, name, entry,
                                                             settings.minRefLength,
                                                             settings.isFusion, settings.geneId));
        } catch (...) {
            slot->promise.set_exception(std::current_exception());
        }
        ++loaded;
    }
}

std::future<ReferenceAnnotations> AnnotationLoader::Annotations(const std::string& referenceName)
{
    Slot& slot = slots.at(referenceName);
    std::future<ReferenceAnnotations> future = slot.promise.get_future();
    {
        const std::lock_guard lock{mutex};
        if (!asked || slot.position > furthestAsked) furthestAsked = slot.position;
        asked = true;
    }
    wake.notify_all();
    return future;
}

}  // namespace Transcript
}  // namespace Helvix
