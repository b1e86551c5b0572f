// Memory of a whole-sequence fetch: a generated FASTA with one 250 Mb
// sequence is indexed and fetched in full through IndexedFastaReader. Run on
// its own process so that the peak resident size belongs to the fetch alone;
// it should stay near two copies of the sequence (htslib's buffer and the
// returned text).

#include <hxbam/fasta/FaiIndex.h>
#include <hxbam/fasta/IndexedFastaReader.h>
#include <hxbam/text/TextFileWriter.h>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace Helvix;
namespace fs = std::filesystem;

namespace {

constexpr int64_t SequenceLength = 250'000'000;
constexpr int64_t LineWidth = 60;

double PeakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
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

void BM_IndexedFastaReader_WholeSequence250Mb(benchmark::State& state)
{
    static const BigFasta data;
    const BAM::IndexedFastaReader reader{data.Fasta()};
    const double before = PeakRssMb();
    for (auto _ : state) {
        const std::string sequence = reader.Subsequence("big");
        if (static_cast<int64_t>(sequence.size()) != SequenceLength) state.SkipWithError("short");
        benchmark::DoNotOptimize(sequence.data());
    }
    state.counters["peak_rss_before_MB"] = before;
    state.counters["peak_rss_MB"] = PeakRssMb();
    state.counters["sequence_MB"] = SequenceLength / 1048576.0;
    state.SetBytesProcessed(state.iterations() * SequenceLength);
}

}  // namespace

BENCHMARK(BM_IndexedFastaReader_WholeSequence250Mb)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
