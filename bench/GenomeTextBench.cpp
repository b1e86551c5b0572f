// The judgement of a genome's text that prepare runs before htslib indexes
// it (CheckFastaText): a generated genome of 96 Mb in lines of 60, soft-masked
// stretches and N runs among the bases, plain and CR LF, read whole from the
// page cache. The input is generated in a temporary directory and removed
// afterwards.

#include <hxbam/fasta/FastaText.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

using namespace Helvix;
namespace fs = std::filesystem;

namespace {

constexpr int Sequences = 24;
constexpr int BasesPerSequence = 4'000'000;

class GenomeData
{
public:
    GenomeData()
    {
        std::string pattern = (fs::temp_directory_path() / "tarsel-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        dir_ = pattern;
        Write("lf.fa", "\n");
        Write("crlf.fa", "\r\n");
    }
    ~GenomeData()
    {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    int64_t Bytes(const std::string& name) const
    {
        return static_cast<int64_t>(fs::file_size(dir_ / name));
    }

private:
    void Write(const std::string& name, const std::string& end)
    {
        std::mt19937 random{3};
        static constexpr char upper[] = "ACGT";
        static constexpr char lower[] = "acgt";
        std::ofstream out{Path(name), std::ios::binary};
        std::string line;
        for (int s = 0; s < Sequences; ++s) {
            out << ">chr" << s + 1 << " generated" << end;
            for (int at = 0; at < BasesPerSequence; at += 60) {
                line.clear();
                const int kind = static_cast<int>(random() % 10);
                for (int i = 0; i < 60; ++i)
                    line.push_back(kind == 0  ? 'N'
                                   : kind < 3 ? lower[random() % 4]
                                              : upper[random() % 4]);
                out << line << end;
            }
        }
    }

    fs::path dir_;
};

const GenomeData& Data()
{
    static const GenomeData data;
    return data;
}

void CheckGenome(benchmark::State& state, const std::string& name)
{
    const std::string path = Data().Path(name);
    for (auto _ : state) {
        const BAM::FastaTextSummary summary = BAM::CheckFastaText(path);
        benchmark::DoNotOptimize(summary.emptyLast);
    }
    state.SetBytesProcessed(state.iterations() * Data().Bytes(name));
}

void BM_CheckFastaTextLf(benchmark::State& state) { CheckGenome(state, "lf.fa"); }
void BM_CheckFastaTextCrLf(benchmark::State& state) { CheckGenome(state, "crlf.fa"); }

}  // namespace

BENCHMARK(BM_CheckFastaTextLf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckFastaTextCrLf)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
