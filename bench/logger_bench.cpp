// Logger throughput to a file from several threads, and the cost of a log
// statement below the logger's level.

#include <hxcopper/logging/Logger.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace Helvix::Logging;
namespace fs = std::filesystem;

namespace {

fs::path BenchLogFile()
{
    return fs::temp_directory_path() /
           ("tarsel-logger-bench-" + std::to_string(::getpid()) + ".log");
}

// End to end: every line handed over by the threads and written (and
// flushed) to the file before the logger is destroyed.
void BM_LoggerLinesToFile(benchmark::State& state)
{
    const int threadCount = static_cast<int>(state.range(0));
    constexpr int LinesPerThread = 20'000;
    const fs::path path = BenchLogFile();
    // The tools' line shape: time stamp and level header.
    const LogConfig config{LogLevel::INFO, "| ", " | ", TIMESTAMP | LEVEL};

    for (auto _ : state) {
        {
            Logger logger{path, config};
            std::vector<std::thread> threads;
            for (int t = 0; t < threadCount; ++t) {
                threads.emplace_back([&logger, t] {
                    for (int i = 0; i < LinesPerThread; ++i) {
                        HX_LOG_TO(logger, LogLevel::INFO)
                            << "worker " << t << " finished isoform PB." << i << ".1 on chr1";
                    }
                });
            }
            for (auto& thread : threads)
                thread.join();
        }
    }
    state.SetItemsProcessed(state.iterations() * threadCount * LinesPerThread);
    fs::remove(path);
}
BENCHMARK(BM_LoggerLinesToFile)
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A statement below the level through a given logger: one comparison.
void BM_LogBelowLevel(benchmark::State& state)
{
    const fs::path path = BenchLogFile();
    Logger logger{path, LogConfig{LogLevel::WARN}};
    std::int64_t i = 0;
    for (auto _ : state) {
        HX_LOG_TO(logger, LogLevel::DEBUG) << "isoform " << i << " skipped";
        benchmark::DoNotOptimize(++i);
    }
    fs::remove(path);
}
BENCHMARK(BM_LogBelowLevel);

// The same through Logger::Current(): one atomic load more.
void BM_LogBelowLevelCurrent(benchmark::State& state)
{
    const fs::path path = BenchLogFile();
    Logger logger{path, LogConfig{LogLevel::WARN}};
    Logger::Current(&logger);
    std::int64_t i = 0;
    for (auto _ : state) {
        HX_LOG_DEBUG << "isoform " << i << " skipped";
        benchmark::DoNotOptimize(++i);
    }
    fs::remove(path);
}
BENCHMARK(BM_LogBelowLevelCurrent);

// For comparison: the cost of a line that passes the level, as seen by the
// logging thread (formatting and hand-over; writing happens elsewhere).
void BM_LogAcceptedHandOver(benchmark::State& state)
{
    const fs::path path = BenchLogFile();
    Logger logger{path, LogConfig{LogLevel::INFO, "| ", " | ", TIMESTAMP | LEVEL}};
    std::int64_t i = 0;
    for (auto _ : state) {
        HX_LOG_TO(logger, LogLevel::INFO) << "isoform " << i << " skipped";
        ++i;
    }
    fs::remove(path);
}
// A fixed count keeps the unbounded queue (the writer flushes every line) small.
BENCHMARK(BM_LogAcceptedHandOver)->Iterations(200000);

}  // namespace

BENCHMARK_MAIN();
