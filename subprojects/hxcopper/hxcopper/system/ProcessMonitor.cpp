/*
 * Turns the text of two /proc files into memory, fault, thread and processor figures for the
 * running process. The constructor gathers what stays fixed (page size, total memory, processor
 * count, start time) and opens both files; Snapshot then reads them again through the same
 * handles. Each full snapshot stores its processor time and elapsed time, so that the next one can
 * report the use in between. Those two values and the shared read buffer are why one instance
 * serves one thread at a time. The parsers throw on text they cannot read, while CpuPercent clamps
 * odd input.
 */
#include <hxcopper/system/ProcessMonitor.h>
#include <hxcopper/utility/ErrnoText.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace Helvix {
namespace System {
namespace {

using FileHandle = std::unique_ptr<std::FILE, FileDeleter>;

constexpr double BytesPerMiB = 1048576.0;
constexpr std::size_t BufferSize = 2048;

// Takes the error number from errno, so nothing that may change errno can come between the failed
// call and this one.
[[noreturn]] void ThrowSystemError(const char* message)
{
    throw std::system_error{errno, std::generic_category(), message};
}

[[noreturn]] void ThrowRuntimeError(const std::string& message)
{
    throw std::runtime_error{"[hxcopper] process monitor ERROR: " + message};
}

}  // namespace

struct ProcessMonitor::State
{
    std::int32_t pid = 0;
    std::int32_t cpuCount = 0;
    double pageSizeMiB = 0.0;
    double totalMemory = 0.0;
    std::array<char, BufferSize> buffer{};
    // Nanoseconds after boot; 0 means not known yet, and Snapshot then tries again.
    std::uint64_t startTime = 0;
    // This and the elapsed time start at 0, so the first full snapshot reports the average use
    // since the process started.
    std::int64_t previousCpuTime = 0;
    std::int64_t previousElapsed = 0;
    FileHandle stat;
    FileHandle statm;

    // Re-reads a /proc file through its open handle; the text is
    // zero-terminated inside the buffer.
    const char* Read(std::FILE* file)
    {
        // The previous read left the handle at the end of the file, where fread would return
        // nothing.
        std::rewind(file);
        const std::size_t count = std::fread(buffer.data(), 1, BufferSize, file);
        // A full read of 2048 bytes loses its last byte to the terminator. A read of nothing gives
        // an empty text, which both parsers refuse by throwing.
        buffer[std::min(count, BufferSize - 1)] = '\0';
        return buffer.data();
    }

    void ReadStartTime()
    {
        const ProcStatFields fields = ParseProcStat(Read(stat.get()));
        // With 100 ticks per second, a start at tick 500 becomes 5,000,000,000 ns.
        startTime =
            static_cast<std::uint64_t>(TicksToNanoseconds(static_cast<double>(fields.startTime)));
    }
};

ProcessMonitor::ProcessMonitor() : state_{std::make_unique<State>()}
{
    // Handles are owned by the state, so a failure below closes what was
    // opened so far.
    State& s = *state_;
    s.pid = static_cast<std::int32_t>(::getpid());
    s.pageSizeMiB = static_cast<double>(PageSize()) / BytesPerMiB;
    // Comes before the files are opened, so that an unmounted /proc is reported with the fuller
    // message of ReadTotalMemory.
    s.totalMemory = ReadTotalMemory();

    const std::string statPath{"/proc/self/stat"};
    const std::string statmPath{statPath + "m"};
    s.stat.reset(std::fopen(statPath.c_str(), "r"));
    if (!s.stat) ThrowRuntimeError("could not open stat file: " + statPath);
    s.statm.reset(std::fopen(statmPath.c_str(), "r"));
    if (!s.statm) ThrowRuntimeError("could not open statm file: " + statmPath);

    // sysconf can return -1 without setting errno; clearing it keeps an older error out of the
    // exception.
    errno = 0;
    const long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (cpus < 1)
        ThrowSystemError("[hxcopper] process monitor ERROR: could not determine CPU count");
    s.cpuCount = static_cast<std::int32_t>(cpus);

    s.ReadStartTime();
}

ProcessMonitor::~ProcessMonitor() = default;

std::int32_t ProcessMonitor::Pid() const noexcept { return state_->pid; }
std::int32_t ProcessMonitor::CpuCount() const noexcept { return state_->cpuCount; }
double ProcessMonitor::TotalMemory() const noexcept { return state_->totalMemory; }

ProcessMonitorSnapshot ProcessMonitor::Snapshot()
{
    State& s = *state_;
    ProcessMonitorSnapshot snapshot;
    snapshot.pid = s.pid;

    // Such a snapshot carries just the pid and the isEmpty mark, and leaves the previous values
    // alone, so the next full one still measures from them.
    if (s.startTime == 0) {
        s.ReadStartTime();
        snapshot.isEmpty = true;
        return snapshot;
    }

    // Parsed to the end before stat is read, because both reads fill the same buffer.
    ParseProcStatm(s.Read(s.statm.get()), s.pageSizeMiB, snapshot);
    const ProcStatFields fields = ParseProcStat(s.Read(s.stat.get()));
    snapshot.majorFaults = static_cast<std::uint32_t>(fields.majorFaults);
    snapshot.numThreads = static_cast<std::int32_t>(fields.numThreads);
    // At 100 ticks per second, 150 user and 50 system ticks give 2,000,000,000 ns.
    snapshot.cpuTime =
        static_cast<std::uint64_t>(TicksToNanoseconds(static_cast<double>(fields.userTime)) +
                                   TicksToNanoseconds(static_cast<double>(fields.systemTime)));
    // Both amounts are in MiB: 512 of 16384 gives 3.125. A total of 0, possible when MemTotal is
    // below 1024 kB, leaves the percentage at 0.
    if (s.totalMemory > 0) snapshot.memoryPercent = 100.0 * snapshot.residentMemory / s.totalMemory;

    timespec now{};
    if (::clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
        ThrowSystemError("[hxcopper] process monitor ERROR: could not read system clock time");
    }
    const std::int64_t monotonic = static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 +
                                   static_cast<std::int64_t>(now.tv_nsec);
    snapshot.elapsed = monotonic - static_cast<std::int64_t>(s.startTime);

    const auto cpuTime = static_cast<std::int64_t>(snapshot.cpuTime);
    snapshot.cpuPercent = CpuPercent(cpuTime - s.previousCpuTime,
                                     snapshot.elapsed - s.previousElapsed, snapshot.numThreads);
    // Stored only once the percentage has been taken from the old values. If a step above throws,
    // they stay as they were and the next snapshot covers the longer interval.
    s.previousCpuTime = cpuTime;
    s.previousElapsed = snapshot.elapsed;
    return snapshot;
}

double CpuPercent(std::int64_t cpuDelta, std::int64_t wallDelta, std::int32_t numThreads)
{
    if (cpuDelta < 0) cpuDelta = 0;
    if (wallDelta <= 0) wallDelta = 1;
    const double percent = static_cast<double>(cpuDelta) / static_cast<double>(wallDelta) * 100.0;
    return std::min(static_cast<double>(numThreads) * 100.0, percent);
}

double ReadTotalMemory()
{
    errno = 0;
    std::ifstream meminfo{"/proc/meminfo"};
    if (!meminfo) {
        // Where /proc is not mounted (a bare container, a chroot), every run
        // would stop here without a word of what is missing.
        const int error = errno;
        std::string why = "could not parse /proc/meminfo file: it cannot be opened";
        // The error number was copied before this text was built, since allocation may change
        // errno; 0 means no reason is known.
        if (error != 0) why += " (" + Utility::ErrnoText(error) + ")";
        ThrowRuntimeError(why +
                          "; every run reads the memory and processor use it logs from /proc: "
                          "is /proc mounted?");
    }
    return ReadTotalMemory(meminfo);
}

double ReadTotalMemory(std::istream& meminfo)
{
    std::string line;
    bool found = false;
    while (std::getline(meminfo, line)) {
        if (line.size() >= 8 && line.compare(0, 8, "MemTotal") == 0) {
            found = true;
            break;
        }
    }
    if (!found) ThrowRuntimeError("could not parse /proc/meminfo file");

    std::istringstream fields{line};
    std::string label;
    std::string number;
    // Splits "MemTotal:       16316412 kB" into label and number and ignores the unit. Number text
    // that does not start with digits passes here and makes std::stoll throw its own exception.
    if (!(fields >> label >> number)) ThrowRuntimeError("could not parse /proc/meminfo file");

    // 64 bits: a 32-bit kB count ends at 2 TiB of memory.
    const long long kilobytes = std::stoll(number);
    // The division is done in integers, which drops the fraction: 16316412 kB gives 15933 MiB.
    return static_cast<double>(kilobytes / 1024);
}

ProcStatFields ParseProcStat(const char* text)
{
    // The command name in parentheses may itself contain ")" (a process can
    // name itself anything), so the name ends at the last one.
    const char* nameEnd = std::strrchr(text, ')');
    // The scan starts two characters after the parenthesis, past the blank, so one character must
    // stand there or it would begin beyond the terminator.
    if (!nameEnd || nameEnd[1] == '\0') ThrowRuntimeError("could not parse /proc/<pid>/stat file");

    char state = 0;
    std::array<unsigned long, 19> n{};
    // %lu also accepts a minus sign, so a field such as the terminal's process group, -1 without a
    // terminal, does not stop the scan. All 20 conversions, the state letter and 19 numbers, must
    // succeed.
    const int converted = std::sscanf(
        nameEnd + 2,
        "%c %lu %lu %lu %lu %lu %lu %lu %lu %lu %lu %lu %lu %lu %lu %lu %lu %lu %lu %lu", &state,
        &n[0], &n[1], &n[2], &n[3], &n[4], &n[5], &n[6], &n[7], &n[8], &n[9], &n[10], &n[11],
        &n[12], &n[13], &n[14], &n[15], &n[16], &n[17], &n[18]);
    if (converted < 20) ThrowRuntimeError("could not parse /proc/<pid>/stat file");

    // n[i] is field i + 4 of proc(5).
    ProcStatFields fields;
    // By that rule n[8] is field 12, n[10] and n[11] are fields 14 and 15, n[16] is field 20 and
    // n[18] is field 22.
    fields.majorFaults = n[8];
    fields.userTime = n[10];
    fields.systemTime = n[11];
    fields.numThreads = n[16];
    fields.startTime = n[18];
    return fields;
}

// The first two numbers of statm count pages: with 4096-byte pages, 256 resident pages are 1 MiB.
// On a throw the snapshot is left unchanged.
void ParseProcStatm(const char* text, double pageSizeMiB, ProcessMonitorSnapshot& snapshot)
{
    unsigned long size = 0;
    unsigned long resident = 0;
    if (std::sscanf(text, "%lu %lu", &size, &resident) < 2) {
        ThrowRuntimeError("could not parse /proc/<pid>/statm file");
    }
    snapshot.virtualMemory = pageSizeMiB * static_cast<double>(size);
    snapshot.residentMemory = pageSizeMiB * static_cast<double>(resident);
}

std::int64_t PageSize()
{
    errno = 0;
    const long size = ::sysconf(_SC_PAGESIZE);
    if (size <= 0)
        ThrowSystemError("[hxcopper] process monitor ERROR: could not determine page size");
    return size;
}

double NanosecondsPerTick()
{
    // 0 means "not known yet"; a failed query is simply retried next time.
    static std::atomic<double> cached{0.0};
    // Relaxed order is enough: the value stands alone, and threads that meet here at first use
    // merely compute the same number twice.
    const double known = cached.load(std::memory_order_relaxed);
    if (known > 0.0) return known;
    errno = 0;
    const long ticks = ::sysconf(_SC_CLK_TCK);
    if (ticks <= 0) {
        ThrowSystemError(
            "[hxcopper] process monitor ERROR: unable to determine clock ticks per second");
    }
    // 100 ticks per second give 10,000,000 ns per tick.
    const double value = 1'000'000'000.0 / static_cast<double>(ticks);
    cached.store(value, std::memory_order_relaxed);
    return value;
}

double TicksToNanoseconds(double ticks) { return ticks * NanosecondsPerTick(); }

std::uint64_t PeakRss()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Linux reports ru_maxrss in units of 1024 bytes, so 2048 becomes 2,097,152.
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

}  // namespace System
}  // namespace Helvix
