// Time and peak resident memory of loading a genome-sized annotation
// through the AnnotationLoader: 60,000 genes with 250,000 transcripts over
// 25 references, taken reference by reference the way classify workers
// take them.

#include "io/annotations/AnnotationLoader.h"
#include "io/index/TviIndex.h"

#include <hxcopper/parallel/ThreadPool.h>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Helvix::Transcript;
using Helvix::Parallel::ThreadPool;
namespace fs = std::filesystem;

constexpr int kReferences = 25;
constexpr int kGenes = 60000;
constexpr int kTranscripts = 250000;

// Writes the GTF once per process: genes spread evenly over the references,
// 4 or 5 transcripts per gene (250,000 in all), 1 to 8 exons each, with
// a few transcripts of a gene sharing their span.
const std::string& AnnotationFile()
{
    static const std::string path = [] {
        const fs::path file = fs::temp_directory_path() / "tarsel-bench-annotation.gtf";
        std::ofstream out{file};
        out << "##gff-version 2\n";
        int transcript = 0;
        for (int r = 0; r < kReferences; ++r) {
            const std::string chrom = "chr" + std::to_string(r + 1);
            const int genesHere = kGenes / kReferences;
            for (int g = 0; g < genesHere; ++g) {
                const int gene = r * genesHere + g;
                const int geneStart = 1 + g * 20000;
                // 10,000 genes get a fifth transcript: 60,000 * 4 + 10,000.
                const int count = gene % 6 == 0 ? 5 : 4;
                for (int t = 0; t < count; ++t, ++transcript) {
                    const int exons = 1 + (transcript % 8);
                    const int txStart = geneStart + (t % 3) * 100;
                    const int txEnd = txStart + exons * 1000 - 701;
                    const std::string attrs = "gene_id \"ENSG" + std::to_string(gene) +
                                              "\"; transcript_id \"ENST" +
                                              std::to_string(transcript) + "\"; gene_name \"G" +
                                              std::to_string(gene) + "\";";
                    out << chrom << "\tbench\ttranscript\t" << txStart << '\t' << txEnd
                        << "\t.\t+\t.\t" << attrs << '\n';
                    for (int e = 0; e < exons; ++e) {
                        const int exonStart = txStart + e * 1000 + (e > 0 ? t * 7 : 0);
                        const int exonEnd = e + 1 == exons ? txEnd : txStart + e * 1000 + 300;
                        out << chrom << "\tbench\texon\t" << exonStart << '\t' << exonEnd
                            << "\t.\t+\t.\t" << attrs << '\n';
                    }
                }
            }
        }
        out.close();
        SaveTviIndex(MakeTviIndex(file.string()), file.string() + ".tvi");
        return file.string();
    }();
    return path;
}

int64_t CountTranscripts(const ReferenceAnnotations& annotations)
{
    int64_t transcripts = 0;
    for (const auto* map : {&annotations.monoExonTranscripts, &annotations.multiExonTranscripts})
        for (const auto& [name, transcriptIndex] : *map)
            for (const auto& group : transcriptIndex.groups)
                transcripts += static_cast<int64_t>(group.size());
    return transcripts;
}

void Report(benchmark::State& state, int64_t transcripts)
{
    if (transcripts != kTranscripts) state.SkipWithError("not every transcript was loaded");
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["transcripts"] = static_cast<double>(transcripts);
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["gtf_MiB"] =
        static_cast<double>(fs::file_size(AnnotationFile())) / (1024.0 * 1024.0);
}

// The references in the order their isoforms would come.
std::vector<std::string> InputOrder()
{
    std::vector<std::string> names;
    for (int r = 0; r < kReferences; ++r)
        names.push_back("chr" + std::to_string(r + 1));
    return names;
}

// The reference's annotations, asked for and waited for on this thread,
// which is none of the pool's.
ReferenceAnnotations TakeNow(ThreadPool& pool, AnnotationLoader& loader, const std::string& name)
{
    std::optional<LoadedAnnotations> got;
    std::atomic<bool> done{false};
    loader.Ask(name);
    loader.Take(name, [&](LoadedAnnotations loaded) {
        got.emplace(std::move(loaded));
        done.store(true);
        pool.Notify();
    });
    pool.WaitUntil([&] { return done.load(); });
    return std::move(*got).Take();
}

// Every reference taken in input order and released when done, as classify
// workers do, the consumer pausing `pause` after each; its transcripts.
int64_t TakeEveryReference(const std::string& file, std::chrono::milliseconds pause)
{
    int64_t transcripts = 0;
    ThreadPool pool{1, 4};
    AnnotationLoader loader{{file, 200, false, false}, pool, InputOrder()};
    for (int r = 0; r < kReferences; ++r) {
        const std::string chrom = "chr" + std::to_string(r + 1);
        transcripts += CountTranscripts(TakeNow(pool, loader, chrom));
        std::this_thread::sleep_for(pause);
    }
    return transcripts;
}

// Peak memory is that of the references the loader has read ahead but
// nobody has taken yet.
void BM_LoadAnnotations(benchmark::State& state)
{
    int64_t transcripts = 0;
    for (auto _ : state)
        transcripts = TakeEveryReference(AnnotationFile(), std::chrono::milliseconds{0});
    Report(state, transcripts);
}
BENCHMARK(BM_LoadAnnotations)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// As BM_LoadAnnotations, but the consumer spends 100 ms on each reference
// before it takes the next, as classification takes longer than loading:
// the peak is what the loader holds ahead of it. Run it on its own
// (--benchmark_filter) for a peak that is its own.
void BM_LoadAnnotationsSlowConsumer(benchmark::State& state)
{
    int64_t transcripts = 0;
    for (auto _ : state)
        transcripts = TakeEveryReference(AnnotationFile(), std::chrono::milliseconds{100});
    Report(state, transcripts);
}
BENCHMARK(BM_LoadAnnotationsSlowConsumer)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// Every reference held at once: the memory of the whole annotation. Run it
// on its own (--benchmark_filter) for a peak that is its own.
void BM_LoadAnnotationsHoldAll(benchmark::State& state)
{
    const std::string& file = AnnotationFile();
    int64_t transcripts = 0;
    for (auto _ : state) {
        transcripts = 0;
        std::vector<ReferenceAnnotations> held;
        ThreadPool pool{1, 4};
        AnnotationLoader loader{{file, 200, false, false}, pool, InputOrder()};
        for (int r = 0; r < kReferences; ++r) {
            held.push_back(TakeNow(pool, loader, "chr" + std::to_string(r + 1)));
            transcripts += CountTranscripts(held.back());
        }
    }
    Report(state, transcripts);
}
BENCHMARK(BM_LoadAnnotationsHoldAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
