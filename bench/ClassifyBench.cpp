// Throughput of the per-isoform classification (ClassifyIsoform) on a
// generated transcriptome-like input, from 1 to 8 threads sharing one
// reference's engine, and on a long-gene fixture (one 2 Mb gene with 50
// transcripts); allocations per isoform are counted by a replaced global
// operator new. The shared-bases count is also timed against the array
// over the union span that it replaced.

#include "classify/engine/ClassifyIsoform.h"
#include "classify/engine/ExonChains.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Counted per thread, so threads neither race on it nor see one another's allocations; RunClassify
// takes the difference of two readings around one call.
thread_local uint64_t tlAllocations = 0;

}  // namespace

// Replaces the allocator of the whole process, not just of this benchmark. The library's default
// operator new[] forwards here, so array allocations are counted too, while direct calls to malloc
// are not.
void* operator new(std::size_t size)
{
    ++tlAllocations;
    // malloc(0) may return null, which would be thrown as bad_alloc here, so a request for zero
    // bytes asks for one.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc{};
}
// Memory from the replaced operator new comes from malloc, so both forms of delete must hand it to
// free; the sized form ignores its size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace Helvix::Transcript;
using Exons = std::vector<std::pair<int32_t, int32_t>>;

// Exons are 0-based and half-open and may come in any order, but there must be at least one.
// {100,200} and {300,450} give start 100, end 450, length 250 and the junction (200,300).
Isoform MakeTranscript(const std::string& id, const std::string& gene, bool minus, Exons exons)
{
    Isoform t;
    t.id = id;
    t.chrom = "chr1";
    t.minus = minus;
    t.geneName = gene;
    t.geneId = "ENSG" + gene;
    std::sort(exons.begin(), exons.end());
    t.start = exons.front().first;
    t.end = exons.back().second;
    // Sorting goes by start, so the last exon need not end last: with {10,100} and {20,50},
    // back().second is 50 while the end has to be 100.
    for (const auto& [s, e] : exons) {
        t.length += e - s;
        t.end = std::max(t.end, e);
    }
    for (size_t k = 0; k + 1 < exons.size(); ++k)
        t.junctions.emplace_back(exons[k].second, exons[k + 1].first);
    // Moved only now, since the loops above still read the exons.
    t.exons = std::move(exons);
    return t;
}

// Writes a transcript line followed by its exon lines. GTF counts from 1 and includes the end, so
// only starts are shifted: [100,200) is written as 101 to 200.
std::string ToGtf(const std::vector<Isoform>& transcripts)
{
    std::ostringstream gtf;
    for (const Isoform& t : transcripts) {
        const std::string attributes = "gene_id \"" + t.geneId + "\"; transcript_id \"" + t.id +
                                       "\"; gene_name \"" + t.geneName + "\";";
        const char strand = t.minus ? '-' : '+';
        gtf << t.chrom << "\tbench\ttranscript\t" << t.start + 1 << '\t' << t.end << "\t.\t"
            << strand << "\t.\t" << attributes << '\n';
        for (const auto& [s, e] : t.exons)
            gtf << t.chrom << "\tbench\texon\t" << s + 1 << '\t' << e << "\t.\t" << strand
                << "\t.\t" << attributes << '\n';
    }
    return gtf.str();
}

// One reference: its sequence, annotation, engine and isoforms to classify.
struct Fixture
{
    std::string sequence;
    ReferenceAnnotations annotations;
    std::vector<Isoform> isoforms;
    // These helpers are built from annotations, so Build must fill that first; declared after it,
    // they are also destroyed before it.
    std::unique_ptr<IsoformClassifier> classifier;
    std::unique_ptr<NovelGeneAssigner> novel;
    std::unique_ptr<GeneAssigner> genes;
    std::unique_ptr<PolyAMotifList> motifs;

    // length has to reach past the last exon, including ends that Derive moves outwards. The
    // generator is shared with the caller, so the number of draws made here also decides which
    // isoforms are derived afterwards.
    void Build(const std::vector<Isoform>& transcripts, int32_t length, std::mt19937& rng)
    {
        sequence.resize(static_cast<size_t>(length));
        std::uniform_int_distribution<int> base(0, 3);
        for (char& c : sequence)
            c = "ACGT"[base(rng)];
        // The transcripts go through GTF text and the loader, so the engine works on annotations
        // grouped the way LoadReferenceAnnotations groups them.
        std::istringstream in{ToGtf(transcripts)};
        EnsemblWarningOnce ensemblWarning;
        annotations = LoadReferenceAnnotations(in, "chr1", TviIndexEntry{"chr1", 0, 1}, 200, false,
                                               false, ensemblWarning);
        classifier = std::make_unique<IsoformClassifier>(annotations, ClassifierSettings{});
        novel = std::make_unique<NovelGeneAssigner>(annotations);
        genes = std::make_unique<GeneAssigner>(annotations);
        motifs = std::make_unique<PolyAMotifList>(
            std::vector<std::string>{"AATAAA", "ATTAAA", "AGTAAA", "TATAAA", "CATAAA", "GATAAA",
                                     "AATATA", "AATACA", "AATAGA", "AAAAAG", "ACTAAA", "AAGAAA"},
            50);
    }
};

// Isoforms made from annotation transcripts the way long-read pipelines see
// them: full matches with moved ends, fragments, skipped and retained exons,
// shifted splice sites, antisense copies, single exons, and isoforms far
// from any gene.
Isoform Derive(const Isoform& t, int n, std::mt19937& rng, int32_t genomeEnd)
{
    std::uniform_int_distribution<int> pick(0, 99);
    std::uniform_int_distribution<int> jitter(-60, 60);
    Exons exons = t.exons;
    bool minus = t.minus;
    // One draw from 0 to 99 picks the change. A transcript with too few exons for its branch falls
    // through to a later one: a draw of 40 shifts a splice site if there are two exons, and cuts a
    // fragment out of the exon if there is just one.
    const int kind = pick(rng);
    // Moves the outer ends by up to 60 bases and leaves the junctions alone. An end exon turned
    // empty or inside out becomes 20 bases long. With a single exon both moves hit the same one:
    // 100 to 150 moved by +60 and -60 would be 160 to 90, and becomes 70 to 90.
    const auto clampEnds = [&] {
        exons.front().first = std::max(0, exons.front().first + jitter(rng));
        exons.back().second += jitter(rng);
        if (exons.front().first >= exons.front().second)
            exons.front().first = exons.front().second - 20;
        if (exons.back().second <= exons.back().first)
            exons.back().second = exons.back().first + 20;
    };
    if (kind < 35) {
        clampEnds();
    } else if (kind < 55 && exons.size() > 2) {
        if (pick(rng) % 2)
            exons.erase(exons.begin());
        else
            exons.pop_back();
        clampEnds();
    } else if (kind < 65 && exons.size() > 2) {
        // Picks an inner exon only: with five exons the index is 1 to 3, so the outer ends stay
        // put.
        exons.erase(exons.begin() + 1 + pick(rng) % static_cast<int>(exons.size() - 2));
    } else if (kind < 75 && exons.size() > 1) {
        const size_t k = static_cast<size_t>(pick(rng)) % (exons.size() - 1);
        exons[k].second += 1 + pick(rng) % 9;
        // The end moves 1 to 9 bases into the intron, and the cap leaves at least one intron base
        // so that the two exons never touch.
        if (exons[k].second >= exons[k + 1].first) exons[k].second = exons[k + 1].first - 1;
    } else if (kind < 85 && exons.size() > 2) {
        const size_t k = static_cast<size_t>(pick(rng)) % (exons.size() - 1);
        // Retains the intron after exon k: [100,200) and [300,400) become [100,400). Starting from
        // more than two exons, at least one junction is left.
        exons[k].second = exons[k + 1].second;
        exons.erase(exons.begin() + static_cast<long>(k) + 1);
    } else if (kind < 90) {
        const auto& x = exons[static_cast<size_t>(pick(rng)) % exons.size()];
        // A piece from inside one exon, 5 bases in from either side but at least 20 long. x refers
        // into exons, yet the new list is complete before the assignment replaces them.
        exons = {{x.first + 5, std::max(x.first + 25, x.second - 5)}};
    } else if (kind < 95) {
        minus = !minus;
        clampEnds();
    } else {
        const int32_t start = std::uniform_int_distribution<int32_t>(0, genomeEnd - 5000)(rng);
        // Two 300-base exons around a 900-base intron; the draw above stops 5,000 short of
        // genomeEnd, so they end well before it.
        exons = {{start, start + 300}, {start + 1200, start + 1500}};
    }
    return MakeTranscript("PB." + std::to_string(n), "", minus, std::move(exons));
}

// 3,000 genes over 30 Mb on both strands, some overlapping a neighbour on
// the other strand; 3 to 5 transcripts each (a full chain, an exon skipped,
// the first exon dropped, another last exon, now and then a single exon);
// 40,000 isoforms derived from them.
const Fixture& Transcriptome()
{
    // Built on first use; other benchmark threads arriving meanwhile wait for the static to be
    // initialised, then share it read-only. The fixed seed repeats the same input from run to run.
    static const Fixture fixture = [] {
        Fixture f;
        std::mt19937 rng{42};
        std::uniform_int_distribution<int> exonCount(2, 12);
        std::uniform_int_distribution<int> exonLength(80, 300);
        std::uniform_int_distribution<int> intronLength(200, 2000);
        std::uniform_int_distribution<int> coin(0, 9);
        std::vector<Isoform> transcripts;
        int32_t position = 5000;
        for (int g = 0; g < 3000; ++g) {
            const std::string gene = "G" + std::to_string(g);
            const bool minus = coin(rng) % 2;
            Exons chain;
            // position lies one intron draw plus 2,000 beyond the last exon, so moving back 3,000
            // overlaps the previous chain only if that draw was below 1,000.
            int32_t p = coin(rng) == 0 ? position - 3000 : position;  // now and then overlapping
            const int n = exonCount(rng);
            for (int e = 0; e < n; ++e) {
                const int32_t length = exonLength(rng);
                chain.emplace_back(p, p + length);
                p += length + intronLength(rng);
            }
            position = p + 2000;
            const auto add = [&](Exons exons) {
                transcripts.push_back(
                    MakeTranscript(gene + "." + std::to_string(transcripts.size()), gene, minus,
                                   std::move(exons)));
            };
            add(chain);
            // Chains of two exons skip this step and so yield two or three transcripts; longer
            // ones yield four or five.
            if (chain.size() > 2) {
                Exons skip = chain;
                skip.erase(skip.begin() + 1 + coin(rng) % static_cast<int>(chain.size() - 2));
                add(skip);
                add(Exons(chain.begin() + 1, chain.end()));
            }
            Exons other = chain;
            other.back().second += 400;
            add(other);
            // A single exon that runs 600 bases past the end of the chain's first one, for about
            // one gene in ten.
            if (coin(rng) == 0) add({{chain.front().first, chain.front().second + 600}});
        }
        // The extra 10,000 bases leave room for moved ends. Build draws from rng before the
        // isoforms do, so swapping the two steps would change the input.
        f.Build(transcripts, position + 10000, rng);
        std::uniform_int_distribution<size_t> any(0, transcripts.size() - 1);
        for (int k = 0; k < 40000; ++k)
            f.isoforms.push_back(Derive(transcripts[any(rng)], k, rng, position));
        return f;
    }();
    return fixture;
}

// One gene of 2 Mb: a chain of 60 exons, 50 transcripts each taking a run of
// 20 to 60 of them with some skipped; 2,000 isoforms derived from them.
const Fixture& LongGene()
{
    static const Fixture fixture = [] {
        Fixture f;
        std::mt19937 rng{7};
        Exons chain;
        for (int e = 0; e < 60; ++e) {
            // Starts are 33,000 apart and lengths 150 to 299, so the last exon runs from 1,957,000
            // to 1,957,233, inside the sequence built below.
            const int32_t start = 10000 + e * 33000;
            chain.emplace_back(start, start + 150 + (e * 37) % 150);
        }
        std::uniform_int_distribution<int> runLength(20, 60);
        std::uniform_int_distribution<int> coin(0, 9);
        std::vector<Isoform> transcripts;
        for (int t = 0; t < 50; ++t) {
            const int length = runLength(rng);
            const int first = std::uniform_int_distribution<int>(0, 60 - length)(rng);
            Exons exons;
            for (int e = first; e < first + length; ++e) {
                // The first and last exon of the run are always kept, so skipping never shortens
                // the transcript's span; the others stay nine times out of ten.
                if (e == first || e + 1 == first + length || coin(rng) != 0)
                    exons.push_back(chain[static_cast<size_t>(e)]);
            }
            transcripts.push_back(
                MakeTranscript("LONG." + std::to_string(t), "LONG", false, exons));
        }
        f.Build(transcripts, 2'100'000, rng);
        std::uniform_int_distribution<size_t> any(0, transcripts.size() - 1);
        for (int k = 0; k < 2000; ++k)
            f.isoforms.push_back(Derive(transcripts[any(rng)], k, rng, 2'000'000));
        return f;
    }();
    return fixture;
}

// User plus system time of the calling thread alone, so that the other benchmark threads do not
// add to it.
double ThreadCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Each thread classifies its own stride of the isoforms; the figure is
// isoforms per second of wall time over all threads.
void RunClassify(benchmark::State& state, const Fixture& f)
{
    const size_t threads = static_cast<size_t>(state.threads());
    const size_t thread = static_cast<size_t>(state.thread_index());
    uint64_t isoforms = 0;
    uint64_t allocations = 0;
    const double cpuBefore = ThreadCpuSeconds();
    for (auto _ : state) {
        // With four threads, thread 1 takes isoforms 1, 5, 9 and so on: the strides are disjoint
        // and together cover the whole input.
        for (size_t k = thread; k < f.isoforms.size(); k += threads) {
            // ClassifyIsoform consumes its argument, so the fixture's isoform is copied. The copy
            // is made before the counter is read: its allocations are left out, though its time is
            // measured.
            Isoform copy = f.isoforms[k];
            const uint64_t before = tlAllocations;
            ClassifyResult result = ClassifyIsoform(std::move(copy), f.sequence, *f.classifier,
                                                    *f.novel, *f.genes, nullptr, f.motifs.get());
            allocations += tlAllocations - before;
            benchmark::DoNotOptimize(result);
            ++isoforms;
        }
    }
    const double cpu = ThreadCpuSeconds() - cpuBefore;
    state.SetItemsProcessed(static_cast<int64_t>(isoforms));
    // On a shared machine the wall-clock rate says how much CPU the run was
    // given; the rate per CPU second of each thread says what the code does.
    state.counters["isoforms/cpu_s"] =
        benchmark::Counter(static_cast<double>(isoforms) / cpu, benchmark::Counter::kAvgThreads);
    state.counters["allocs/isoform"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(isoforms),
                           benchmark::Counter::kAvgThreads);
}

void BM_ClassifyTranscriptome(benchmark::State& state) { RunClassify(state, Transcriptome()); }
void BM_ClassifyLongGene(benchmark::State& state) { RunClassify(state, LongGene()); }

// The count as it was made before: an array over the union span, zeroed for
// every candidate.
int32_t SharedExonBasesArray(const Exons& a, const Exons& b)
{
    // The array has one slot per base of the union span, so its cost follows the distance covered,
    // not the number of exons: nearly 2 million counters for a pair spanning the long gene. Both
    // lists must be non-empty and sorted.
    const int32_t origin = std::min(a.front().first, b.front().first);
    const int32_t size = std::max(a.back().second, b.back().second) - origin + 1;
    std::vector<int32_t> cover(static_cast<size_t>(size), 0);
    for (const auto& [s, e] : a)
        for (int32_t p = s; p < e; ++p)
            cover[static_cast<size_t>(p - origin)] = 1;
    // Bases of a stand at 1, so only those also in b reach 2. For {0,10} and {5,15}, positions 5
    // to 9 do, and the result is 5.
    for (const auto& [s, e] : b)
        for (int32_t p = s; p < e; ++p)
            ++cover[static_cast<size_t>(p - origin)];
    return static_cast<int32_t>(
        std::count_if(cover.begin(), cover.end(), [](int32_t c) { return c > 1; }));
}

// Every long-gene isoform against every transcript of the gene.
template <bool Array>
void BM_SharedExonBasesLongGene(benchmark::State& state)
{
    const Fixture& f = LongGene();
    // Pointers into the fixture, which is static and const, so they stay valid throughout the run.
    std::vector<const Isoform*> transcripts;
    for (const auto& [chrom, index] : f.annotations.multiExonTranscripts)
        for (const auto& group : index.groups)
            for (const auto& t : group)
                transcripts.push_back(&t);
    int64_t pairs = 0;
    for (auto _ : state) {
        // The first 200 isoforms are enough here; an iteration makes 200 times as many comparisons
        // as there are transcripts.
        for (size_t k = 0; k < 200; ++k) {
            for (const Isoform* t : transcripts) {
                const Exons& a = f.isoforms[k].exons;
                // Array is a template constant, so the choice costs nothing inside the timed loop.
                benchmark::DoNotOptimize(Array ? SharedExonBasesArray(a, t->exons)
                                               : SharedExonBases(a, t->exons));
                ++pairs;
            }
        }
    }
    state.SetItemsProcessed(pairs);
}

BENCHMARK(BM_ClassifyTranscriptome)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Threads(1)
    ->Threads(2)
    ->Threads(4)
    ->Threads(8);
BENCHMARK(BM_ClassifyLongGene)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Threads(1)
    ->Threads(4);
// false times SharedExonBases, true the array version, over identical pairs, so the two rates
// compare directly.
BENCHMARK_TEMPLATE(BM_SharedExonBasesLongGene, false)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SharedExonBasesLongGene, true)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
