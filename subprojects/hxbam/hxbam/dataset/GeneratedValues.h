#pragma once

// Where the values that the program gives new dataset elements come from:
// the clock behind "CreatedAt" and "TimeStampedName", and the source of
// "UniqueId". By default the wall clock and random version-4 UUIDs; a test
// installs fixed ones for a scope, so that documents built in code can be
// compared byte for byte.

#include <cstdint>
#include <functional>
#include <string>

namespace Helvix {
namespace BAM {

// Nanoseconds since the epoch.
using ClockSource = std::function<std::int64_t()>;
using UniqueIdSource = std::function<std::string()>;

// The time a new element records: the installed clock, else CurrentTime().
std::int64_t GeneratedTime();

// A new identifier: the installed source, else a random version-4 UUID in
// its 36-character lower-case form.
std::string GeneratedUniqueId();

// A random version-4 UUID from the system's random device, whatever is
// installed.
std::string RandomUniqueId();

// Installs a clock and an identifier source for the calling thread while it
// lives (an empty function keeps the default). The installation is per
// thread so that tests running side by side cannot see each other's.
class ScopedGeneratedValues
{
public:
    ScopedGeneratedValues(ClockSource clock, UniqueIdSource uniqueIds);
    ~ScopedGeneratedValues();

    ScopedGeneratedValues(const ScopedGeneratedValues&) = delete;
    ScopedGeneratedValues& operator=(const ScopedGeneratedValues&) = delete;

private:
    friend std::int64_t GeneratedTime();
    friend std::string GeneratedUniqueId();

    ClockSource clock_;
    UniqueIdSource uniqueIds_;
    const ScopedGeneratedValues* previous_;
};

}  // namespace BAM
}  // namespace Helvix
