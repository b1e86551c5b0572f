#pragma once

// Measurements of the running process from the Linux /proc file system, the
// peak resident memory, and deleters for C resources held in unique_ptrs.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <memory>
#include <string_view>

namespace Helvix {
namespace System {

struct FileDeleter
{
    void operator()(std::FILE* file) const noexcept
    {
        if (file) std::fclose(file);
    }
};

struct FreeDeleter
{
    void operator()(void* buffer) const noexcept { std::free(buffer); }
};

struct ProcessMonitorSnapshot
{
    std::int32_t pid = 0;
    double virtualMemory = 0.0;   // MiB
    double residentMemory = 0.0;  // MiB
    double memoryPercent = 0.0;
    std::uint32_t majorFaults = 0;
    std::int32_t numThreads = 0;
    double cpuPercent = 0.0;    // of one processor, since the previous snapshot
    std::uint64_t cpuTime = 0;  // user + system, nanoseconds
    std::int64_t elapsed = 0;   // nanoseconds since the process started
    bool isEmpty = false;
};

// The fields of /proc/<pid>/stat that the monitor uses.
struct ProcStatFields
{
    std::uint64_t majorFaults = 0;
    std::uint64_t userTime = 0;    // clock ticks
    std::uint64_t systemTime = 0;  // clock ticks
    std::uint64_t numThreads = 0;
    std::uint64_t startTime = 0;  // clock ticks after boot
};

// Used by one thread at a time; keeps /proc/self/stat and statm open so that
// a snapshot opens nothing.
class ProcessMonitor
{
public:
    ProcessMonitor();
    ~ProcessMonitor();

    ProcessMonitor(const ProcessMonitor&) = delete;
    ProcessMonitor& operator=(const ProcessMonitor&) = delete;

    ProcessMonitorSnapshot Snapshot();

    std::int32_t Pid() const noexcept;
    std::int32_t CpuCount() const noexcept;
    double TotalMemory() const noexcept;  // MiB

private:
    struct State;
    std::unique_ptr<State> state_;
};

// MemTotal of /proc/meminfo (or of the given meminfo text) in MiB, rounded
// down. A /proc/meminfo that cannot be opened (/proc not mounted) throws
// "[hxcopper] process monitor ERROR: could not parse /proc/meminfo file: it
// cannot be opened (<errno text>); every run reads the memory and processor
// use it logs from /proc: is /proc mounted?".
double ReadTotalMemory();
double ReadTotalMemory(std::istream& meminfo);

ProcStatFields ParseProcStat(const char* text);
void ParseProcStatm(const char* text, double pageSizeMiB, ProcessMonitorSnapshot& snapshot);

// Processor use between two measurements in percent of one processor, capped
// at numThreads × 100. A zero or negative wall time counts as 1 ns, a CPU
// time that went backwards as 0.
double CpuPercent(std::int64_t cpuDelta, std::int64_t wallDelta, std::int32_t numThreads);

std::int64_t PageSize();
double NanosecondsPerTick();
double TicksToNanoseconds(double ticks);

// Peak resident set size of the process, in bytes.
std::uint64_t PeakRss();

}  // namespace System
}  // namespace Helvix
