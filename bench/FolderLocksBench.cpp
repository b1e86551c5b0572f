// How long a run waits for the locks of its output folders while other runs
// publish into each of them steadily: a run into one folder beside a run
// into two. Each folder gets `publishers` processes of its own that loop:
// lock the folder, hold it for `hold_ms` (their moves), let go, compute for
// a random 0.5-1.5 × `compute_ms`. The measured run does the same, through
// one folder's lock or both; each iteration's time is its wait for the
// locks alone. Counters: the longest wait (max_ms) and the 90th percentile
// (p90_ms), in milliseconds.

#include <hxcopper/publication/FolderLocks.h>
#include <hxcopper/utility/Warnings.h>

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Helvix::Utility::FolderLocks;
using Clock = std::chrono::steady_clock;

void Pause(std::chrono::microseconds time) { std::this_thread::sleep_for(time); }

// One publishing run's pattern, by the measured run and the publishers.
struct Pattern
{
    std::chrono::microseconds hold;
    std::chrono::microseconds compute;

    void Compute(std::minstd_rand& random) const
    {
        std::uniform_int_distribution<std::int64_t> part{compute.count() / 2,
                                                         compute.count() * 3 / 2};
        Pause(std::chrono::microseconds{part(random)});
    }
};

// Processes publishing into one folder each until stopped.
class Publishers
{
public:
    Publishers(const std::vector<std::string>& folders, int each, const Pattern& pattern)
    {
        void* shared = ::mmap(nullptr, sizeof(std::atomic<bool>), PROT_READ | PROT_WRITE,
                              MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED) throw std::runtime_error{"mmap"};
        stop_ = new (shared) std::atomic<bool>{false};
        for (const std::string& folder : folders) {
            for (int i = 0; i < each; ++i) {
                const pid_t child = ::fork();
                if (child < 0) throw std::runtime_error{"fork"};
                if (child == 0) Publish(folder, pattern, static_cast<unsigned>(::getpid()));
                children_.push_back(child);
            }
        }
    }

    ~Publishers()
    {
        stop_->store(true);
        for (const pid_t child : children_)
            ::waitpid(child, nullptr, 0);
        ::munmap(stop_, sizeof(std::atomic<bool>));
    }

private:
    [[noreturn]] void Publish(const std::string& folder, const Pattern& pattern, unsigned seed)
    {
        std::minstd_rand random{seed};
        while (!stop_->load()) {
            {
                const FolderLocks locks{{folder}};
                Pause(pattern.hold);
            }
            pattern.Compute(random);
        }
        ::_exit(0);
    }

    std::atomic<bool>* stop_ = nullptr;
    std::vector<pid_t> children_;
};

// Args: folders of the measured run (1 or 2), publishers per folder, hold
// and compute times in ms.
void BM_LockWait(benchmark::State& state)
{
    Helvix::Utility::SetWarningSink([](std::string_view) {});
    char name[] = "/tmp/folder-locks-bench-XXXXXX";
    if (::mkdtemp(name) == nullptr) throw std::runtime_error{"mkdtemp"};
    const fs::path root{name};
    const std::vector<std::string> both{(root / "a").string(), (root / "b").string()};
    for (const std::string& folder : both)
        fs::create_directory(folder);
    const std::vector<std::string> measured(both.begin(), both.begin() + state.range(0));
    const Pattern pattern{std::chrono::milliseconds{state.range(2)},
                          std::chrono::milliseconds{state.range(3)}};
    std::vector<double> waits;
    {
        const Publishers publishers{both, static_cast<int>(state.range(1)), pattern};
        std::minstd_rand random{static_cast<unsigned>(::getpid())};
        Pause(std::chrono::milliseconds{300});
        for (auto _ : state) {
            const auto start = Clock::now();
            {
                const FolderLocks locks{measured};
                const std::chrono::duration<double> waited = Clock::now() - start;
                state.SetIterationTime(waited.count());
                waits.push_back(waited.count() * 1e3);
                Pause(pattern.hold);
            }
            pattern.Compute(random);
        }
    }
    fs::remove_all(root);
    std::sort(waits.begin(), waits.end());
    state.counters["max_ms"] = waits.back();
    state.counters["p90_ms"] = waits[waits.size() * 9 / 10];
}

}  // namespace

// A folder held about half of the time by four runs; then held nearly
// without a gap by eight runs whose moves are long beside their work.
BENCHMARK(BM_LockWait)
    ->ArgNames({"folders", "publishers", "hold_ms", "compute_ms"})
    ->Args({1, 4, 3, 20})
    ->Args({2, 4, 3, 20})
    ->Args({1, 8, 5, 10})
    ->Args({2, 8, 5, 10})
    ->Iterations(200)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
