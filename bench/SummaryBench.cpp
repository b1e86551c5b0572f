// Additions per second into one run summary, from 1 and from 8 threads at
// once, the way classify's writer threads add junction rows while rows of
// other references arrive. Every update takes its kind's process-wide lock,
// so the multi-threaded figures show what that lock costs when contended.
// Rows look like a transcriptome run: 20,000 genes, a third of the isoforms
// novel, a few percent template-switching junctions, single-cell rows with
// three barcodes each.

#include "io/report/MultiSampleSummary.h"
#include "io/report/SingleSampleSummary.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace Helvix::Transcript;

constexpr int kRows = 1 << 16;

const std::vector<Classification>& Rows()
{
    static const std::vector<Classification> rows = [] {
        std::vector<Classification> out;
        out.reserve(kRows);
        for (int i = 0; i < kRows; ++i) {
            Classification c;
            c.isoform = "PB." + std::to_string(i / 3) + "." + std::to_string(i % 3);
            const bool novelGene = i % 17 == 0;
            const bool novelTranscript = novelGene || i % 3 == 0;
            c.associated_gene =
                novelGene ? "novelGene_" + std::to_string(i) : "GENE" + std::to_string(i % 20000);
            c.associated_transcript =
                novelTranscript ? "novel" : "ENST" + std::to_string(i % 60000);
            c.structural_category = StructuralCategory{1 + i % 9};
            c.FL = 1 + i % 7;
            c.fl_assoc = 1 + i % 5;
            c.cell_barcodes = std::to_string(i % 3000) + "," + std::to_string((i * 7) % 3000) +
                              "," + std::to_string((i * 13) % 3000);
            c.RTS_stage = i % 50 == 0;
            c.FL_by_sample = std::map<std::string, std::optional<int32_t>>{
                {"s1", i % 4}, {"s2", 1 + i % 3}, {"s3", 0}};
            c.FL_TPM_by_sample = std::map<std::string, std::optional<float>>{
                {"s1", 0.5f * (i % 4)}, {"s2", 2.0f}, {"s3", 0.0f}};
            out.push_back(std::move(c));
        }
        return out;
    }();
    return rows;
}

const std::vector<Junction>& Junctions()
{
    static const std::vector<Junction> rows = [] {
        std::vector<Junction> out;
        out.reserve(kRows);
        for (int i = 0; i < kRows; ++i) {
            Junction j;
            j.isoform = "PB." + std::to_string(i / 8);
            j.junction_number = "junction_" + std::to_string(1 + i % 8);
            j.junction_category = i % 5 == 0 ? JunctionCategory::novel : JunctionCategory::known;
            j.canonical = i % 23 != 0;
            if (i % 40 == 0) j.RTS_junction = true;
            out.push_back(std::move(j));
        }
        return out;
    }();
    return rows;
}

// One summary per benchmark run, shared by its threads; thread 0 makes it
// before and drops it after the timed loop.
template <typename Summary>
std::unique_ptr<Summary>& Shared()
{
    static std::unique_ptr<Summary> summary;
    return summary;
}

template <typename Summary, typename Add>
void RunAdds(benchmark::State& state, std::unique_ptr<Summary> (*make)(), Add add)
{
    if (state.thread_index() == 0) Shared<Summary>() = make();
    // Each thread starts at its own place in the rows, as threads of
    // different references would.
    size_t i = static_cast<size_t>(state.thread_index()) * 7919;
    for (auto _ : state) {
        add(*Shared<Summary>(), i % kRows);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) Shared<Summary>().reset();
}

std::unique_ptr<SingleSampleSummary> MakeSingle()
{
    return std::make_unique<SingleSampleSummary>();
}

std::unique_ptr<MultiSampleSummary> MakeMulti()
{
    return std::make_unique<MultiSampleSummary>(std::vector<std::string>{"s1", "s2", "s3"});
}

void BM_SingleSampleAddClassification(benchmark::State& state)
{
    Rows();
    RunAdds<SingleSampleSummary>(state, MakeSingle, [](SingleSampleSummary& s, size_t i) {
        s.AddClassification(Rows()[i]);
    });
}

void BM_SingleSampleAddJunction(benchmark::State& state)
{
    Junctions();
    RunAdds<SingleSampleSummary>(
        state, MakeSingle, [](SingleSampleSummary& s, size_t i) { s.AddJunction(Junctions()[i]); });
}

void BM_MultiSampleAddClassification(benchmark::State& state)
{
    Rows();
    RunAdds<MultiSampleSummary>(
        state, MakeMulti, [](MultiSampleSummary& s, size_t i) { s.AddClassification(Rows()[i]); });
}

void BM_MultiSampleAddJunction(benchmark::State& state)
{
    Junctions();
    RunAdds<MultiSampleSummary>(
        state, MakeMulti, [](MultiSampleSummary& s, size_t i) { s.AddJunction(Junctions()[i]); });
}

BENCHMARK(BM_SingleSampleAddClassification)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_SingleSampleAddJunction)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_MultiSampleAddClassification)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_MultiSampleAddJunction)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
