#include <hxbam/dataset/GeneratedValues.h>
#include <hxbam/dataset/TimeStamps.h>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <mutex>
#include <utility>

namespace Helvix {
namespace BAM {
namespace {

thread_local const ScopedGeneratedValues* Installed = nullptr;

}  // namespace

std::int64_t GeneratedTime()
{
    if (Installed != nullptr && Installed->clock_) return Installed->clock_();
    return CurrentTime();
}

std::string GeneratedUniqueId()
{
    if (Installed != nullptr && Installed->uniqueIds_) return Installed->uniqueIds_();
    return RandomUniqueId();
}

std::string RandomUniqueId()
{
    // One generator, and one open random device, for the process; the
    // generator is not safe to share between threads, hence the lock.
    static std::mutex mutex;
    std::lock_guard lock{mutex};
    static boost::uuids::random_generator generator;
    return boost::uuids::to_string(generator());
}

ScopedGeneratedValues::ScopedGeneratedValues(ClockSource clock, UniqueIdSource uniqueIds)
    : clock_{std::move(clock)}, uniqueIds_{std::move(uniqueIds)}, previous_{Installed}
{
    Installed = this;
}

ScopedGeneratedValues::~ScopedGeneratedValues() { Installed = previous_; }

}  // namespace BAM
}  // namespace Helvix
