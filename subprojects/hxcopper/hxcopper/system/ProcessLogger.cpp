/*
 * Logs a process's resource use: periodic snapshots while it runs, at level FULL, and closing
 * lines with run time, CPU time, peak memory and exit code. The constructor notes the start time
 * and may start SnapshotTask on its own thread. Shutdown clears running_, wakes and joins that
 * task, then logs the closing lines once; the destructor calls it if nobody did.
 */
#include <hxcopper/logging/Logger.h>
#include <hxcopper/system/ProcessLogger.h>
#include <hxcopper/utility/StringUtils.h>
#include <hxcopper/utility/TimeUtils.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace Helvix {
namespace System {
namespace {

using Logging::Logger;
using Logging::LogLevel;
using Logging::LogMessage;

// Steady, so changes to the wall clock do not disturb run times; only differences between two
// readings mean anything.
std::int64_t SteadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// Matches exactly, case included: "full" throws.
ProcessLogLevel ProcessLogLevelFromString(std::string_view text)
{
    if (text == "NONE") return ProcessLogLevel::NONE;
    if (text == "EXIT_ONLY") return ProcessLogLevel::EXIT_ONLY;
    if (text == "FULL") return ProcessLogLevel::FULL;
    throw std::invalid_argument{"[hxcopper] logging ERROR: invalid process log level '" +
                                Utility::VisibleText(text) + "' (choices: NONE, EXIT_ONLY, FULL)"};
}

std::string ToString(ProcessLogLevel level)
{
    switch (level) {
        case ProcessLogLevel::NONE:
            return "NONE";
        case ProcessLogLevel::EXIT_ONLY:
            return "EXIT_ONLY";
        case ProcessLogLevel::FULL:
            return "FULL";
    }
    // Reached only by a value outside the three named ones, such as one made by a cast.
    return "OTHER";
}

std::string FormatPeakRss(std::uint64_t bytes)
{
    char buffer[64];
    // Divides by 1024 cubed: 1610612736 bytes give "1.500 GB".
    std::snprintf(buffer, sizeof(buffer), "%.3f GB", static_cast<double>(bytes) / 1073741824.0);
    return buffer;
}

void WriteSnapshotLine(std::ostream& out, const ProcessMonitorSnapshot& snapshot)
{
    out << "ProcessMonitorSnapshot | CPU: " << snapshot.cpuPercent
        << "%, ResMem: " << snapshot.residentMemory << " MiB, Threads: " << snapshot.numThreads
        << ", MajorFaults: " << snapshot.majorFaults;
}

ProcessLogger::ProcessLogger(ProcessLogLevel level, std::int32_t intervalMs)
    : start_{SteadyNanoseconds()}
    , monitor_{std::make_unique<ProcessMonitor>()}
    , level_{level}
    , intervalMs_{intervalMs}
{
    if (level_ == ProcessLogLevel::FULL) {
        // Set before the task starts, because the task tests it first and would end at once.
        running_.store(true);
        task_ = std::async(std::launch::async, [this] { SnapshotTask(); });
    }
}

ProcessLogger::~ProcessLogger()
{
    if (shutdown_) return;
    try {
        // Exit code 1, as a logger destroyed without Shutdown was given no code to report.
        Shutdown(1);
    } catch (...) {
        // The snapshot task failed; nobody can receive that error here, but
        // the end-of-run lines still belong in the log (the task is released
        // now, so the second call gets that far).
        try {
            Shutdown(1);
        } catch (...) {}
    }
}

std::int64_t ProcessLogger::ElapsedNanoseconds() const { return SteadyNanoseconds() - start_; }

bool ProcessLogger::StopSnapshots()
{
    // The exchange makes a repeated call harmless: it returns false.
    const bool wasRunning = running_.exchange(false);
    // Taking the mutex orders the flag change before the task's next wait,
    // so the notification cannot fall between its test and its sleep.
    {
        std::lock_guard lock{sleepMutex_};
    }
    wakeUp_.notify_all();
    return wasRunning;
}

void ProcessLogger::SnapshotTask()
{
    // Due times in milliseconds since the start. The first is now, so the first snapshot does not
    // wait.
    double nextDue = static_cast<double>(ElapsedNanoseconds() / 1'000'000);
    while (running_.load()) {
        const double wait = nextDue - static_cast<double>(ElapsedNanoseconds() / 1'000'000);
        if (wait > 0) {
            std::unique_lock lock{sleepMutex_};
            // The predicate ignores spurious wake-ups and ends the wait early on a stop, so
            // Shutdown need not sit out an interval.
            wakeUp_.wait_for(lock, std::chrono::duration<double, std::milli>{wait},
                             [this] { return !running_.load(); });
        }
        // Counted from the last due time, not from now, so delays do not add up: with an interval
        // of 1000, a snapshot that takes 300 ms is followed by a wait of 700.
        nextDue += intervalMs_;
        if (!running_.load()) break;

        const ProcessMonitorSnapshot snapshot = monitor_->Snapshot();
        // Tested again because a stop may arrive while the snapshot is taken; it is then dropped.
        if (snapshot.isEmpty || !running_.load()) continue;
        LogMessage message{__FILE__, "operator()", __LINE__, LogLevel::INFO, Logger::Current()};
        if (std::ostream* out = message.Stream()) WriteSnapshotLine(*out, snapshot);
    }
}

void ProcessLogger::Shutdown(int exitCode)
{
    // Level NONE logs nothing, and a second call does not repeat the lines.
    if (shutdown_ || level_ == ProcessLogLevel::NONE) {
        shutdown_ = true;
        return;
    }
    StopSnapshots();
    // get() releases the task and rethrows what it kept, before anything is
    // logged and with shutdown_ still clear.
    if (task_.valid()) task_.get();

    Logger& logger = Logger::Current();
    constexpr LogLevel Info{LogLevel::INFO};
    LogMessage{__FILE__, "Shutdown", __LINE__, Info, logger}
        << "Run Time  : " << Utility::FormatDuration(ElapsedNanoseconds());
    // CPU time is scaled by a billion to match the nanoseconds given for the run time.
    LogMessage{__FILE__, "Shutdown", __LINE__, Info, logger}
        << "CPU Time  : "
        << Utility::FormatDuration(static_cast<std::int64_t>(Utility::CpuTime() * 1'000'000'000));
    LogMessage{__FILE__, "Shutdown", __LINE__, Info, logger} << "Peak RSS  : "
                                                             << FormatPeakRss(PeakRss());
    LogMessage{__FILE__, "Shutdown", __LINE__, Info, logger} << "Exit code : " << exitCode;
    // Set last, so an exception on the way leaves the destructor to try again.
    shutdown_ = true;
}

}  // namespace System
}  // namespace Helvix
