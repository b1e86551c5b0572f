#pragma once

// Reports on the running process through the current logger: at FULL a
// background task logs a snapshot line every interval, and Shutdown logs the
// run time, processor time, peak resident memory and exit code. All lines
// are INFO records.

#include <hxcopper/system/ProcessMonitor.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

namespace Helvix {
namespace System {

enum class ProcessLogLevel : std::int32_t
{
    NONE = 0,
    EXIT_ONLY = 1,
    FULL = 2
};

// Exact names only: "NONE", "EXIT_ONLY", "FULL"; std::invalid_argument
// otherwise.
ProcessLogLevel ProcessLogLevelFromString(std::string_view text);
std::string ToString(ProcessLogLevel level);

// The peak resident memory text of the end-of-run summary: GiB with three
// decimals and " GB", such as "1.500 GB".
std::string FormatPeakRss(std::uint64_t bytes);

// The text of one snapshot line, such as
// "ProcessMonitorSnapshot | CPU: 98.7654%, ResMem: 523.457 MiB, Threads: 9, MajorFaults: 0";
// the numbers keep the stream's default format.
void WriteSnapshotLine(std::ostream& out, const ProcessMonitorSnapshot& snapshot);

class ProcessLogger
{
public:
    // The current logger must be installed before construction; the
    // snapshot task logs through it. intervalMs must be positive.
    ProcessLogger(ProcessLogLevel level, std::int32_t intervalMs = 5000);

    // Shuts down with exit code 1 when Shutdown has not run.
    ~ProcessLogger();

    ProcessLogger(const ProcessLogger&) = delete;
    ProcessLogger(ProcessLogger&&) = delete;
    ProcessLogger& operator=(const ProcessLogger&) = delete;
    ProcessLogger& operator=(ProcessLogger&&) = delete;

    // Stops further snapshot lines; returns whether they were running. Does
    // not wait for the task.
    bool StopSnapshots();

    // Stops the snapshots, waits for the task (rethrowing an error it kept)
    // and logs the end-of-run lines. A second call does nothing.
    void Shutdown(int exitCode);

private:
    std::int64_t ElapsedNanoseconds() const;
    void SnapshotTask();

    const std::int64_t start_;  // steady clock, nanoseconds
    std::unique_ptr<ProcessMonitor> monitor_;
    const ProcessLogLevel level_;
    const std::int32_t intervalMs_;
    bool shutdown_ = false;
    std::future<void> task_;
    std::atomic<bool> running_{false};
    // Lets a stop interrupt the task's sleep instead of waiting out the
    // interval; the mutex pairs with the condition only, running_ is atomic.
    std::mutex sleepMutex_;
    std::condition_variable wakeUp_;
};

}  // namespace System
}  // namespace Helvix
