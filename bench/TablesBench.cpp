// Throughput of the classification and junction tables: 1 M classification
// rows written and read back (version 3, no samples and two samples), 1 M
// junction rows written and read back, and junction rows made for isoforms
// on a reference with 100,000 annotated junction pairs. Files go to a
// temporary directory that is removed afterwards.

#include "classify/engine/JunctionRows.h"
#include "io/tables/ClassificationReader.h"
#include "io/tables/ClassificationWriter.h"
#include "io/tables/JunctionReader.h"
#include "io/tables/JunctionWriter.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

using namespace Helvix;
using namespace Helvix::Transcript;
namespace fs = std::filesystem;

namespace {

// Times the table writers and readers, the formatter alone, the making of junction rows, and two
// ways to search the annotated pairs. Table rows come from 1,000 prepared records used in turn,
// while the junction benchmarks share one large synthetic reference built on first use. Files live
// in one temporary directory, which main removes after the last benchmark. The classification
// reader opens what the writer left there, so for each number of samples writing must run before
// reading.
constexpr int TableRows = 1000000;
constexpr int AnnotatedPairs = 100000;

fs::path BenchDir()
{
    static const fs::path dir = [] {
        // mkdtemp replaces the X characters in place, so it needs a writable string, and the path
        // is taken only after the call.
        std::string pattern = (fs::temp_directory_path() / "tarsel-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        return fs::path{pattern};
    }();
    return dir;
}

double PeakRssMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB. It is the peak of the whole process and never falls, so a
    // benchmark's figure includes what earlier ones reached.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A classification as classify fills it: category, genes, distances,
// evidence columns, the rest absent.
Classification MakeClassification(int i, const std::vector<std::string>& samples)
{
    Classification c;
    // Three isoforms to a gene, numbered from 1: i = 7 gives PB.2.2.
    c.isoform = "PB." + std::to_string(i / 3) + "." + std::to_string(i % 3 + 1);
    c.chrom = "chr" + std::to_string(i % 22 + 1);
    c.strand = i % 2 == 0;
    c.length = 500 + i % 4000;
    c.exons = 1 + i % 12;
    // The cast covers the values 1 to 9, so 0 does not occur.
    c.structural_category = static_cast<StructuralCategory>(1 + i % 9);
    c.associated_genes = {"GENE" + std::to_string(i / 7)};
    c.associated_transcripts = {"ENSMUST" + std::to_string(100000000 + i / 5)};
    c.ref_length = 600 + i % 3000;
    c.ref_exons = 1 + i % 10;
    // Runs from -100 to 99, so negative numbers, zero and numbers of different widths are all
    // formatted and parsed.
    c.diff_to_TSS = i % 200 - 100;
    c.diff_to_TTS = i % 150 - 75;
    c.subcategory = static_cast<Subcategory>(i % 16);
    c.RTS_stage = i % 5 == 0;
    c.all_canonical = i % 3 != 0;
    c.bite = i % 11 == 0;
    c.FSM_class = static_cast<FsmClass>(i % 3);
    c.perc_A_downstream_TTS = static_cast<float>(i % 100);
    c.seq_A_downstream_TTS = "AAGAAAAGAAAAGCAAAGAA";
    c.dist_to_CAGE_peak = i % 1000 - 500;
    c.within_CAGE_peak = i % 4 == 0;
    c.polyA_motif = "AATAAA";
    c.polyA_dist = -(i % 40);
    if (samples.empty()) {
        c.FL = i % 50;
    } else {
        // The three maps are optional and must be created before the loop below dereferences them.
        // Without samples they stay absent and the single FL count is set in their place.
        c.FL_by_sample.emplace();
        c.FL_TPM_by_sample.emplace();
        c.FL_TPM_log10_by_sample.emplace();
        for (const auto& s : samples) {
            (*c.FL_by_sample)[s] = i % 50;
            (*c.FL_TPM_by_sample)[s] = static_cast<float>(i % 50) * 3.25f;
            (*c.FL_TPM_log10_by_sample)[s] = 1.5f;
        }
    }
    return c;
}

std::vector<std::string> SamplesOf(int64_t count)
{
    // A count of 0 gives an empty list, which selects the form without sample columns.
    std::vector<std::string> samples;
    for (int64_t s = 0; s < count; ++s)
        samples.push_back("sample" + std::to_string(s + 1));
    return samples;
}

fs::path ClassificationFile(int64_t samples)
{
    // The count is part of the name, so the files for 0 and 2 samples stand side by side and each
    // reading run finds the one with its own argument.
    return BenchDir() / ("classification." + std::to_string(samples) + ".txt");
}

void BM_ClassificationWrite(benchmark::State& state)
{
    const auto samples = SamplesOf(state.range(0));
    std::vector<Classification> records;
    for (int i = 0; i < 1000; ++i)
        records.push_back(MakeClassification(i, samples));
    for (auto _ : state) {
        // Opened and closed within the pass, so the time covers the whole life of the file and not
        // just the rows.
        ClassificationWriter writer{ClassificationFile(state.range(0)), samples};
        for (int i = 0; i < TableRows; ++i) {
            // A copy, as the writer fills the associated texts of what it gets.
            Classification record = records[static_cast<size_t>(i % 1000)];
            writer.Write(record);
        }
        writer.Close();
    }
    // With kIsRate the library divides the total by the measured time, so the total must cover all
    // iterations.
    state.counters["rows/s"] =
        benchmark::Counter(static_cast<double>(TableRows) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    state.counters["MiB"] =
        static_cast<double>(fs::file_size(ClassificationFile(state.range(0)))) / (1024.0 * 1024.0);
    state.counters["peakRSS_MiB"] = PeakRssMiB();
}

// The formatter alone, as classify uses it: rows into a reused line, no
// file (run with repetitions and read the fastest, on a busy machine).
void BM_ClassificationFormat(benchmark::State& state)
{
    const auto samples = SamplesOf(state.range(0));
    std::vector<Classification> records;
    for (int i = 0; i < 1000; ++i)
        records.push_back(MakeClassification(i, samples));
    ClassificationFormatter formatter{samples};
    std::string line;
    for (auto _ : state) {
        // The prepared records are passed themselves, not as copies, so unlike in
        // BM_ClassificationWrite no copying is part of the time.
        for (Classification& record : records) {
            formatter.Format(record, line);
            benchmark::DoNotOptimize(line.data());
        }
    }
    state.counters["rows/s"] = benchmark::Counter(
        static_cast<double>(records.size()) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ClassificationFormat)->Arg(0);

void BM_ClassificationRead(benchmark::State& state)
{
    // Counted over all passes, so the rate below needs no factor for the iterations.
    int64_t rows = 0;
    for (auto _ : state) {
        ClassificationReader reader{ClassificationFile(state.range(0))};
        for (const auto& record : reader) {
            benchmark::DoNotOptimize(record.length);
            ++rows;
        }
    }
    state.counters["rows/s"] =
        benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
    state.counters["peakRSS_MiB"] = PeakRssMiB();
}

Junction MakeJunction(int i)
{
    Junction row;
    // Eight junctions to an isoform: i = 10 gives the third junction of PB.1.1.
    row.isoform = "PB." + std::to_string(i / 8) + ".1";
    row.chrom = "chr1";
    row.strand = i % 2 == 0;
    row.junction_number = "junction_" + std::to_string(i % 8 + 1);
    row.genomic_start_coord = 1000 + i * 10;
    row.genomic_end_coord = 1500 + i * 10;
    row.junction_category = i % 3 == 0 ? JunctionCategory::novel : JunctionCategory::known;
    // Both differences lie around zero, from -3 to 3 here and from -2 to 2 below.
    row.diff_to_Ref_start_site = i % 7 - 3;
    row.diff_to_Ref_end_site = i % 5 - 2;
    row.splice_site = "GTAG";
    row.canonical = true;
    row.RTS_junction = false;
    // The same sample name that BM_JunctionTableWriteRead passes to its writer.
    row.coverage[SampleName{"illumina"}] = {i % 40, i % 3};
    return row;
}

void BM_JunctionTableWriteRead(benchmark::State& state)
{
    const auto path = (BenchDir() / "junctions.txt").string();
    const auto samples = ToSampleNames({"illumina"});
    std::vector<Junction> rows;
    for (int i = 0; i < 1000; ++i)
        rows.push_back(MakeJunction(i));
    int64_t count = 0;
    for (auto _ : state) {
        {
            // The inner block ends the writer before the reader opens the same path.
            JunctionWriter writer{path, samples};
            for (int i = 0; i < TableRows; ++i)
                writer.Write(rows[static_cast<size_t>(i % 1000)]);
            writer.Close();
        }
        JunctionReader reader{path};
        for (const auto& row : reader) {
            benchmark::DoNotOptimize(row.genomic_start_coord);
            ++count;
        }
    }
    // A row counts once although it is both written and read, so this is the rate of the round
    // trip.
    state.counters["rows/s (write+read)"] =
        benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsRate);
}

// A reference with 100,000 annotated junctions and 10,000 ten-junction
// isoforms, half of whose junctions are annotated.
struct JunctionRowsData
{
    // Holds the single reference chr1, the name that the isoforms carry.
    SpliceSiteIndex index;
    std::vector<Isoform> isoforms;
    std::string genome;

    JunctionRowsData()
    {
        std::mt19937 random{7};
        // Starts lie below 49,000,000 and introns are at most 20,059 long, so every junction ends
        // before 49,020,059, well within the sequence.
        genome.resize(50000000);
        const char bases[] = {'A', 'C', 'G', 'T'};
        for (auto& base : genome)
            base = bases[random() % 4];
        SpliceSites sites;
        for (int i = 0; i < AnnotatedPairs; ++i) {
            const int32_t start = static_cast<int32_t>(random() % 49000000);
            const int32_t end = start + 60 + static_cast<int32_t>(random() % 20000);
            sites.intronStarts.push_back(start);
            sites.intronEnds.push_back(end);
            sites.junctionPairs.emplace_back(start, end);
        }
        // Sorting has to come first, as std::unique only drops equal neighbours.
        for (auto* list : {&sites.intronStarts, &sites.intronEnds}) {
            std::sort(list->begin(), list->end());
            list->erase(std::unique(list->begin(), list->end()), list->end());
        }
        // Ordered by start and then by end, as the binary search in BM_AnnotatedPairSearch
        // requires. Repeated pairs may remain, since they do not change whether a pair is found.
        std::sort(sites.junctionPairs.begin(), sites.junctionPairs.end());
        for (int n = 0; n < 10000; ++n) {
            Isoform isoform;
            isoform.id = "PB." + std::to_string(n) + ".1";
            isoform.chrom = "chr1";
            isoform.minus = n % 2 == 1;
            for (int j = 0; j < 10; ++j) {
                // Even places take an annotated pair; odd ones get a random intron of length 100,
                // which is annotated only by chance. The junctions of an isoform are therefore not
                // in order along the reference.
                if (j % 2 == 0) {
                    isoform.junctions.push_back(sites.junctionPairs[random() % AnnotatedPairs]);
                } else {
                    const int32_t start = static_cast<int32_t>(random() % 49000000);
                    isoform.junctions.emplace_back(start, start + 100);
                }
            }
            isoforms.push_back(std::move(isoform));
        }
        // Moved last, because the isoforms above still draw from the pairs.
        index["chr1"] = std::move(sites);
    }
};

const JunctionRowsData& RowsData()
{
    static const JunctionRowsData data;
    return data;
}

void BM_JunctionRows(benchmark::State& state)
{
    // Fetched before the timed loop, so building the genome and the sites is not measured.
    const auto& data = RowsData();
    const std::set<std::string> canonical{"GTAG", "GCAG", "ATAC"};
    const JunctionRowMaker maker{data.index, canonical};
    int64_t rows = 0;
    for (auto _ : state) {
        for (const auto& isoform : data.isoforms) {
            const auto made = maker.MakeJunctionRows(isoform, data.genome);
            rows += static_cast<int64_t>(made.size());
        }
    }
    state.counters["rows/s"] =
        benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

// The pair search alone, by bisection and by the plain scan it replaced.
void BM_AnnotatedPairSearch(benchmark::State& state)
{
    const auto& data = RowsData();
    const auto& pairs = data.index.at("chr1").junctionPairs;
    const bool linear = state.range(0) == 1;
    int64_t searches = 0;
    int64_t known = 0;
    // The scan takes long enough that a tenth of the isoforms tells.
    const size_t isoforms = linear ? data.isoforms.size() / 10 : data.isoforms.size();
    for (auto _ : state) {
        for (size_t i = 0; i < isoforms; ++i) {
            for (const auto& junction : data.isoforms[i].junctions) {
                // Adds 1 for a hit. A miss makes the scan walk all 100,000 pairs, where the
                // bisection needs about 17 steps.
                known += linear ? std::find(pairs.begin(), pairs.end(), junction) != pairs.end()
                                : std::binary_search(pairs.begin(), pairs.end(), junction);
                ++searches;
            }
        }
    }
    benchmark::DoNotOptimize(known);
    state.SetLabel(linear ? "linear scan" : "bisection");
    state.counters["searches/s"] =
        benchmark::Counter(static_cast<double>(searches), benchmark::Counter::kIsRate);
}

}  // namespace

// Benchmarks run in the order of registration, which puts writing ahead of the reading that needs
// its files.
BENCHMARK(BM_ClassificationWrite)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ClassificationRead)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_JunctionTableWriteRead)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_JunctionRows)->Unit(benchmark::kMillisecond)->Iterations(3);
// Argument 0 is the bisection and 1 the linear scan.
BENCHMARK(BM_AnnotatedPairSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Needs its own main, as the directory may go only after the last benchmark has used it. If
    // none did, BenchDir creates it here and it is removed at once.
    fs::remove_all(BenchDir());
    return 0;
}
