// Time and memory of a whole-sequence fetch: a generated FASTA with one
// 250 Mb sequence is indexed, then fetched in full through
// IndexedFastaReader (htslib's fetch), through WholeSequenceFetcher, and by
// `samtools faidx` beside them. Each fetch runs in a child process of its
// own, so that its peak resident size is the fetch's alone.

#include <hxbam/fasta/FaiIndex.h>
#include <hxbam/fasta/IndexedFastaReader.h>
#include <hxbam/fasta/WholeSequenceFetcher.h>
#include <hxbam/text/TextFileWriter.h>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

using namespace Helvix;
namespace fs = std::filesystem;

namespace {

constexpr int64_t SequenceLength = 250'000'000;
constexpr int64_t LineWidth = 60;

// Runs fetch() in a child process; the wall time and the child's peak
// resident size (MB) of that one run.
std::pair<double, double> InChild(const std::function<bool()>& fetch)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) ::_exit(fetch() ? 0 : 1);
    int status = 0;
    rusage usage{};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return {-1.0, -1.0};
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    return {seconds.count(), static_cast<double>(usage.ru_maxrss) / 1024.0};
}

class BigFasta
{
public:
    BigFasta()
    {
        std::string pattern = (fs::temp_directory_path() / "tarsel-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        dir_ = pattern;
        fasta_ = (dir_ / "big.fa").string();

        // Written line by line so that generation holds no copy of its own.
        BAM::TextFileWriter writer{fasta_};
        writer.Write(">big");
        static constexpr char bases[] = "ACGT";
        uint32_t state = 1;
        std::string line(LineWidth, 'A');
        for (int64_t done = 0; done < SequenceLength; done += LineWidth) {
            const int64_t width = std::min(LineWidth, SequenceLength - done);
            line.resize(width);
            for (auto& base : line) {
                state = state * 1103515245u + 12345u;
                base = bases[(state >> 16) & 3];
            }
            writer.Write(line);
        }
        writer.Close();
        BAM::FaiIndex::Create(fasta_);
    }
    ~BigFasta()
    {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    const std::string& Fasta() const { return fasta_; }

private:
    fs::path dir_;
    std::string fasta_;
};

const BigFasta& Data()
{
    static const BigFasta data;
    return data;
}

void Measure(benchmark::State& state, const std::function<bool()>& fetch)
{
    Data();  // generated here, never in a child
    double peak = 0;
    for (auto _ : state) {
        const auto [seconds, rss] = InChild(fetch);
        if (seconds < 0) {
            state.SkipWithError("the fetch failed");
            return;
        }
        state.SetIterationTime(seconds);
        peak = std::max(peak, rss);
    }
    state.counters["peak_rss_MB"] = peak;
    state.counters["sequence_MB"] = SequenceLength / 1048576.0;
    state.SetBytesProcessed(state.iterations() * SequenceLength);
}

void BM_IndexedFastaReader_WholeSequence250Mb(benchmark::State& state)
{
    Measure(state, [] {
        const BAM::IndexedFastaReader reader{Data().Fasta()};
        return static_cast<int64_t>(reader.Subsequence("big").size()) == SequenceLength;
    });
}

void BM_WholeSequenceFetcher_250Mb(benchmark::State& state)
{
    Measure(state, [] {
        const BAM::WholeSequenceFetcher fetcher{Data().Fasta()};
        return static_cast<int64_t>(fetcher.Sequence("big").size()) == SequenceLength;
    });
}

// The way classify fetches one reference after another: in one process,
// into the memory of the sequence before (parked by Recycle), so that what
// is measured is the reading and copying alone, not fresh pages.
void BM_WholeSequenceFetcher_Recycled250Mb(benchmark::State& state)
{
    const BAM::WholeSequenceFetcher fetcher{Data().Fasta()};
    fetcher.Recycle(fetcher.Sequence("big"));
    for (auto _ : state) {
        std::string sequence = fetcher.Sequence("big");
        if (static_cast<int64_t>(sequence.size()) != SequenceLength) {
            state.SkipWithError("the fetch failed");
            return;
        }
        fetcher.Recycle(std::move(sequence));
    }
    state.SetBytesProcessed(state.iterations() * SequenceLength);
}

void BM_SamtoolsFaidx_250Mb(benchmark::State& state)
{
    Measure(state, [] {
        const std::string fasta = Data().Fasta();
        ::execlp("samtools", "samtools", "faidx", "-o", "/dev/null", fasta.c_str(), "big",
                 static_cast<char*>(nullptr));
        return false;
    });
}

}  // namespace

BENCHMARK(BM_IndexedFastaReader_WholeSequence250Mb)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK(BM_WholeSequenceFetcher_250Mb)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK(BM_WholeSequenceFetcher_Recycled250Mb)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SamtoolsFaidx_250Mb)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

BENCHMARK_MAIN();
