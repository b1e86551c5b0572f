#include "io/annotations/AnnotationLoader.h"

#include <hxbam/text/LineReader.h>
#include <hxcopper/logging/Logger.h>
#include <hxcopper/parallel/ObjectPool.h>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

namespace Helvix {
namespace Transcript {
namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

}  // namespace

ReferenceAnnotations LoadedAnnotations::Take() &&
{
    if (failure_) std::rethrow_exception(failure_);
    return std::move(*annotations_);
}

struct AnnotationLoader::Shared : std::enable_shared_from_this<Shared>
{
    enum class State
    {
        Idle,     // not loaded (again), or handed over
        Loading,  // on a task, or on the thread of its consumer
        Ready,    // loaded, waiting for its consumer
    };

    struct Slot
    {
        const std::string* name = nullptr;
        const TviIndexEntry* entry = nullptr;
        std::size_t position = kNone;  // in the input's order, once known
        State state = State::Idle;
        bool asked = false;
        bool taken = false;
        std::optional<LoadedAnnotations> result;      // when Ready
        std::function<void(LoadedAnnotations)> then;  // its consumer, while Loading
    };

    Shared(AnnotationLoaderSettings settingsIn, Parallel::ThreadPool& poolIn)
        : settings{std::move(settingsIn)}
        , index{settings.index ? settings.index
                               : std::make_shared<const TviIndex>(
                                     LoadTviIndex(settings.annotationFile + ".tvi"))}
        , pool{poolIn}
    {
        for (const auto& [name, entry] : index->Entries()) {
            Slot& slot = slots[name];
            slot.name = &entry.name;
            slot.entry = &entry;
        }
    }

    void PlaceLocked(Slot& slot)
    {
        slot.position = order.size();
        order.push_back(&slot);
        linesBefore.push_back(linesBefore.back() + slot.entry->lineCount);
    }

    std::size_t FirstAheadLocked() const { return furthest == kNone ? 0 : furthest + 1; }

    // Ahead of the furthest reference asked for, a few lines' worth, and at
    // least the next reference, so that it is ready when its isoforms come.
    bool InWindowLocked(std::size_t position) const
    {
        const std::size_t first = FirstAheadLocked();
        return position == first ||
               linesBefore[position + 1] - linesBefore[first] <= settings.linesAhead;
    }

    bool WantedLocked(const Slot& slot) const
    {
        if (slot.state != State::Idle || slot.taken) return false;
        return slot.asked || (slot.position >= FirstAheadLocked() && InWindowLocked(slot.position));
    }

    // The next reference a task should load, if any.
    Slot* NextLocked()
    {
        // Behind the cursor every reference is under way, loaded, handed
        // over, or one the input passed; what is asked for out of order
        // moves the cursor back (Ask).
        const std::size_t first = FirstAheadLocked();
        while (cursor < order.size()) {
            const Slot& slot = *order[cursor];
            if (slot.state != State::Idle || slot.taken || (cursor < first && !slot.asked)) {
                ++cursor;
                continue;
            }
            break;
        }
        if (cursor == order.size() || !WantedLocked(*order[cursor])) return nullptr;
        return order[cursor];
    }

    // How many more tasks to start: one per reference wanted, up to the
    // lanes.
    std::size_t ScheduleLocked()
    {
        if (stopping) return 0;
        NextLocked();
        const std::size_t first = FirstAheadLocked();
        std::size_t more = 0;
        for (std::size_t p = cursor;
             p < order.size() && aheadTasks + more < std::max<std::size_t>(settings.lanes, 1);
             ++p) {
            if (p >= first && !InWindowLocked(p)) break;
            if (WantedLocked(*order[p])) ++more;
        }
        aheadTasks += more;
        return more;
    }

    void Start(std::size_t tasks)
    {
        // Ahead of the chunks queued: they, or the chunks of the next
        // reference, are what waits for the annotations.
        for (std::size_t i = 0; i < tasks; ++i)
            pool.SubmitFirst([self = shared_from_this()] { self->LoadAhead(); });
    }

    // What the input has passed without asking for it is let go.
    void LetGoBehindLocked()
    {
        for (; letGoBefore < furthest; ++letGoBefore) {
            Slot& slot = *order[letGoBefore];
            if (!slot.asked && slot.state == State::Ready) {
                slot.result.reset();
                slot.state = State::Idle;
            }
        }
    }

    LoadedAnnotations Load(const std::string& name, const Slot& slot)
    {
        // One reference's failure is that reference's business; the others
        // are loaded all the same.
        const Parallel::ObjectPool<BAM::LineReader>::Lease reader{readers};
        try {
            return LoadedAnnotations{LoadReferenceAnnotations(
                settings.annotationFile, name, *slot.entry, settings.minRefLength,
                settings.isFusion, settings.geneId, ensemblWarning, &*reader)};
        } catch (...) {
            return LoadedAnnotations{std::current_exception()};
        }
    }

    void NoteLoadedLocked(const std::string& name)
    {
        loadOrder.push_back(name);
        HX_LOG_DEBUG << "Loaded the annotations of reference " << name;
    }

    // One reference, the next wanted; a task of the pool.
    void LoadAhead()
    {
        Slot* next = nullptr;
        {
            const std::lock_guard lock{mutex};
            next = stopping ? nullptr : NextLocked();
            if (!next) {
                --aheadTasks;
                return;
            }
            next->state = State::Loading;
        }
        Slot& slot = *next;
        const std::string& name = *slot.name;
        LoadedAnnotations loaded = Load(name, slot);

        std::function<void(LoadedAnnotations)> then;
        std::size_t more = 0;
        {
            const std::lock_guard lock{mutex};
            NoteLoadedLocked(name);
            if (slot.then) {
                then = std::move(slot.then);
                slot.then = nullptr;
                slot.state = State::Idle;
            } else if (!slot.asked && furthest != kNone && slot.position < furthest) {
                slot.state = State::Idle;
            } else {
                slot.result.emplace(std::move(loaded));
                slot.state = State::Ready;
            }
            --aheadTasks;
            more = ScheduleLocked();
        }
        Start(more);
        // The consumer goes on last, so that the next loads are queued
        // first.
        if (then) then(std::move(loaded));
    }

    const AnnotationLoaderSettings settings;
    // The slots point into it.
    const std::shared_ptr<const TviIndex> index;
    Parallel::ThreadPool& pool;
    // Readers whose buffers, grown once, serve load after load: most
    // references of a genome are a few lines, and a fresh buffer's pages
    // cost more than reading them.
    Parallel::ObjectPool<BAM::LineReader> readers;
    // A loader serves one run: its loads give the warning once between them.
    EnsemblWarningOnce ensemblWarning;
    // The key set is fixed before any task starts.
    std::map<std::string, Slot> slots;

    mutable std::mutex mutex;
    std::vector<Slot*> order;             // the input's order, as far as known
    std::vector<int64_t> linesBefore{0};  // index lines of the references before each
    std::size_t furthest = kNone;         // the furthest position asked for
    std::size_t cursor = 0;               // see NextLocked
    std::size_t letGoBefore = 0;          // see LetGoBehindLocked
    std::size_t aheadTasks = 0;           // queued or running
    std::size_t loadingHere = 0;          // loads on their consumers' threads
    bool stopping = false;
    std::vector<std::string> loadOrder;
};

AnnotationLoader::AnnotationLoader(AnnotationLoaderSettings settings, Parallel::ThreadPool& pool,
                                   const std::vector<std::string>& inputOrder)
    : shared_{std::make_shared<Shared>(std::move(settings), pool)}
{
    Shared& s = *shared_;
    std::size_t more = 0;
    {
        const std::lock_guard lock{s.mutex};
        for (const std::string& name : inputOrder) {
            const auto found = s.slots.find(name);
            if (found == s.slots.end() || found->second.position != kNone) continue;
            s.PlaceLocked(found->second);
        }
        more = s.ScheduleLocked();
    }
    s.Start(more);
}

AnnotationLoader::~AnnotationLoader()
{
    const std::lock_guard lock{shared_->mutex};
    shared_->stopping = true;
}

void AnnotationLoader::Ask(const std::string& referenceName)
{
    Shared& s = *shared_;
    std::size_t more = 0;
    {
        const std::lock_guard lock{s.mutex};
        const auto at = s.slots.find(referenceName);
        if (at == s.slots.end()) throw std::out_of_range{"map::at"};
        Shared::Slot& slot = at->second;
        if (slot.asked) throw std::logic_error{"reference " + referenceName + " asked for twice"};
        slot.asked = true;
        if (slot.position == kNone) {
            s.PlaceLocked(slot);
        }
        if (s.furthest == kNone || slot.position > s.furthest) {
            s.furthest = slot.position;
            s.LetGoBehindLocked();
        }
        if (slot.position < s.cursor) s.cursor = slot.position;
        more = s.ScheduleLocked();
    }
    s.Start(more);
}

void AnnotationLoader::Take(const std::string& referenceName,
                            std::function<void(LoadedAnnotations)> then)
{
    Shared& s = *shared_;
    std::optional<LoadedAnnotations> ready;
    const auto at = s.slots.find(referenceName);
    if (at == s.slots.end()) throw std::out_of_range{"map::at"};
    Shared::Slot& slot = at->second;
    {
        const std::lock_guard lock{s.mutex};
        if (slot.taken) throw std::logic_error{"reference " + referenceName + " taken twice"};
        slot.taken = true;
        switch (slot.state) {
            case Shared::State::Ready:
                ready = std::move(slot.result);
                slot.result.reset();
                slot.state = Shared::State::Idle;
                break;
            case Shared::State::Loading:
                slot.then = std::move(then);
                return;
            case Shared::State::Idle:
                slot.state = Shared::State::Loading;
                ++s.loadingHere;
                break;
        }
    }
    if (!ready) {
        // No task has begun it: loading it here costs no more than
        // waiting for a task would.
        ready = s.Load(referenceName, slot);
        const std::lock_guard lock{s.mutex};
        s.NoteLoadedLocked(referenceName);
        slot.state = Shared::State::Idle;
        --s.loadingHere;
    }
    then(std::move(*ready));
}

std::size_t AnnotationLoader::Loaded() const
{
    const std::lock_guard lock{shared_->mutex};
    return shared_->loadOrder.size();
}

std::vector<std::string> AnnotationLoader::LoadOrder() const
{
    const std::lock_guard lock{shared_->mutex};
    return shared_->loadOrder;
}

bool AnnotationLoader::Idle() const
{
    const std::lock_guard lock{shared_->mutex};
    return shared_->aheadTasks == 0 && shared_->loadingHere == 0;
}

bool AnnotationLoader::Has(const std::string& referenceName) const
{
    return shared_->slots.contains(referenceName);
}

}  // namespace Transcript
}  // namespace Helvix
