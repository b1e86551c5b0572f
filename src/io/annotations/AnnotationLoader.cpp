#include "io/annotations/AnnotationLoader.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace Helvix {
namespace Transcript {

AnnotationLoader::AnnotationLoader(AnnotationLoaderSettings settingsIn)
    : settings{std::move(settingsIn)}, index{LoadTviIndex(settings.annotationFile + ".tvi")}
{
    linesBefore.push_back(0);
    for (const auto& [name, entry] : index.Entries()) {
        Slot& slot = slots.emplace(name, Slot{}).first->second;
        slot.position = order.size();
        order.push_back({name, &slot});
        linesBefore.push_back(linesBefore.back() + entry.lineCount);
    }

    // The slot map is complete here and never changes shape afterwards.
    const std::size_t lanes =
        std::clamp<std::size_t>(settings.lanes, 1, std::max<std::size_t>(order.size(), 1));
    try {
        for (std::size_t i = 0; i < lanes; ++i)
            loadTasks.push_back(std::async(std::launch::async, [this] { LoadAll(); }));
    } catch (...) {
        // The tasks started wait for references nobody will ask for: the
        // unwinding waits for them, so they are told to stop first.
        Stop();
        throw;
    }
}

AnnotationLoader::~AnnotationLoader()
{
    Stop();
    for (auto& task : loadTasks)
        if (task.valid()) task.wait();
}

void AnnotationLoader::Stop() noexcept
{
    {
        const std::lock_guard lock{mutex};
        stopping = true;
    }
    wake.notify_all();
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

void AnnotationLoader::LoadAll()
{
    while (true) {
        std::size_t position = 0;
        {
            std::unique_lock lock{mutex};
            wake.wait(lock, [&] { return next == order.size() || stopping || MayLoad(next); });
            if (next == order.size() || !MayLoad(next)) return;
            position = next++;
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
