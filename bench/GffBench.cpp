// GFF reading and interval-tree queries.
//
// The GTF (about 3 million lines: 50k genes, 200k transcripts of 14 exons,
// half on the minus strand with exons listed descending as Ensembl does) is
// generated on first use under $TARSEL_BENCH_DIR or the temporary directory,
// never in the source tree. Peak memory is measured in a forked child, so
// that the generator and earlier benchmarks do not count; gffread -T runs on
// the same file in the same way when it is installed.

#include "io/gff/GffReaders.h"
#include "io/gff/QuickIsoformParser.h"
#include "io/intervals/IntervalTree.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace Helvix::Transcript;
namespace fs = std::filesystem;

// Times reading a large generated GTF in several ways, and building and querying an interval tree.
// Gtf() creates the file once and supplies the line count behind the line rates. The in-process
// benchmarks parse within this program, while the child benchmarks go through MeasureCommand and
// InChild, which start a command and collect its wall time and peak memory for Report. One of
// those commands is this same binary, which main turns into a plain reader when it sees
// --read-isoforms.
constexpr int Genes = 50000;
constexpr int TranscriptsPerGene = 4;
constexpr int ExonsPerTranscript = 14;

fs::path BenchDir()
{
    // An unset variable yields null and selects the temporary directory.
    const char* dir = std::getenv("TARSEL_BENCH_DIR");
    return dir ? fs::path{dir} : fs::temp_directory_path();
}

struct GtfFile
{
    fs::path path;
    int64_t lines = 0;
};

const GtfFile& Gtf()
{
    static const GtfFile file = [] {
        GtfFile f;
        f.path = BenchDir() / "tarsel_bench_3M.gtf";
        // Each gene has its own line plus 4 transcripts of 1 + 14 lines, 61 in all, so 50000 genes
        // make 3050000 lines. The count is computed and not read from the file, so it must follow
        // any change to what the generator writes.
        f.lines = int64_t{Genes} * (1 + TranscriptsPerGene * (1 + ExonsPerTranscript));
        // A file left by an earlier run is taken as it is. After changing the constants or the
        // generator, remove it, or the old text will be measured against the new line count.
        if (fs::exists(f.path)) {
            return f;
        }
        // Written under another name and renamed only after closing, so an interrupted run does
        // not leave a partial file that the check above would accept.
        const fs::path temp = f.path.string() + ".tmp";
        std::ofstream out{temp, std::ios::binary};
        std::mt19937 rng{7};
        std::uniform_int_distribution<int> exonLength{60, 400};
        std::uniform_int_distribution<int> intronLength{200, 6000};
        int32_t position = 10000;
        // snprintf cuts what does not fit, which would lose the newline; the lines built here stay
        // under 200 characters.
        char line[512];
        for (int g = 0; g < Genes; ++g) {
            const std::string chrom = "chr" + std::to_string(1 + g * 22 / Genes);
            // Genes are spread evenly over chr1 to chr22: genes 0 to 2272 give 0 and go to chr1,
            // gene 2273 gives 50006 / 50000 = 1 and starts chr2. Positions restart there; a gene
            // advances them by about 77 kb on average, so 50000 genes in one run would overflow
            // int32_t.
            if (g > 0 && (g * 22 / Genes) != ((g - 1) * 22 / Genes)) {
                position = 10000;
            }
            const char strand = g % 2 ? '-' : '+';
            // Exon layout per transcript: each skips a different exon.
            std::vector<std::pair<int32_t, int32_t>> exons;
            int32_t p = position;
            // The gene gets 18 exons, four more than a transcript uses, so that its transcripts
            // can differ.
            for (int e = 0; e < ExonsPerTranscript + TranscriptsPerGene; ++e) {
                const int32_t s = p;
                // Ends are inclusive: a start of 10000 and a length of 100 give 10000-10099, and
                // an intron of 200 puts the next start at 10300.
                p = s + exonLength(rng);
                exons.emplace_back(s, p - 1);
                p += intronLength(rng);
            }
            const int32_t geneEnd = exons.back().second;
            const std::string gid = "ENSG" + std::to_string(100000000 + g);
            const std::string gattr =
                "gene_id \"" + gid + "\"; gene_version \"3\"; gene_name \"GENE" +
                std::to_string(g) + "\"; gene_source \"ensembl\"; gene_biotype \"protein_coding\";";
            std::snprintf(line, sizeof(line), "%s\tensembl\tgene\t%d\t%d\t.\t%c\t.\t%s\n",
                          chrom.c_str(), position, geneEnd, strand, gattr.c_str());
            out << line;
            for (int t = 0; t < TranscriptsPerGene; ++t) {
                std::vector<std::pair<int32_t, int32_t>> chosen;
                for (int e = 0; e < static_cast<int>(exons.size()); ++e) {
                    // Transcript t leaves out the four exons t to t + 3 and keeps the other 14.
                    // For t = 1 these are exon 0 and exons 5 to 17.
                    if (static_cast<int>(chosen.size()) < ExonsPerTranscript &&
                        (e < t || e >= t + TranscriptsPerGene)) {
                        chosen.push_back(exons[e]);
                    }
                }
                while (static_cast<int>(chosen.size()) < ExonsPerTranscript) {
                    chosen.push_back(exons[chosen.size()]);
                }
                // The transcript line takes its span from the first and last entries, and the exon
                // loop relies on ascending order to reverse it for the minus strand.
                std::sort(chosen.begin(), chosen.end());
                chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
                const std::string tid =
                    "ENST" + std::to_string(100000000 + g * TranscriptsPerGene + t);
                const std::string tattr = "gene_id \"" + gid + "\"; transcript_id \"" + tid +
                                          "\"; gene_name \"GENE" + std::to_string(g) +
                                          "\"; transcript_biotype \"protein_coding\";";
                std::snprintf(line, sizeof(line), "%s\tensembl\ttranscript\t%d\t%d\t.\t%c\t.\t%s\n",
                              chrom.c_str(), chosen.front().first, chosen.back().second, strand,
                              tattr.c_str());
                out << line;
                for (std::size_t k = 0; k < chosen.size(); ++k) {
                    // On the minus strand k = 0 picks the last of the ascending exons, so
                    // exon_number 1 has the highest coordinates.
                    const auto& exon = strand == '-' ? chosen[chosen.size() - 1 - k] : chosen[k];
                    std::snprintf(line, sizeof(line),
                                  "%s\tensembl\texon\t%d\t%d\t.\t%c\t.\t%s exon_number \"%zu\";\n",
                                  chrom.c_str(), exon.first, exon.second, strand, tattr.c_str(),
                                  k + 1);
                    out << line;
                }
                // Pad to exactly 14 exon lines so the line count is fixed.
                for (std::size_t k = chosen.size(); k < ExonsPerTranscript; ++k) {
                    std::snprintf(line, sizeof(line), "%s\tensembl\texon\t%d\t%d\t.\t%c\t.\t%s\n",
                                  chrom.c_str(), chosen.front().first, chosen.front().second,
                                  strand, tattr.c_str());
                    out << line;
                }
            }
            position = geneEnd + 20000;
        }
        out.close();
        fs::rename(temp, f.path);
        return f;
    }();
    return file;
}

// Walks all isoforms and returns their total number of exons, which gives the benchmark a result
// to keep and main a sign that something was read.
int64_t ReadIsoforms(const fs::path& path)
{
    GffTranscriptReader2 reader{path.string(), GffGeneNameRequired::NO};
    int64_t exons = 0;
    for (const auto& isoform : reader) {
        exons += static_cast<int64_t>(isoform.exons.size());
    }
    return exons;
}

// What one child run cost. The status is the raw value from wait4, not an exit code: it is 0 only
// if the child exited normally with code 0.
struct ChildRun
{
    double seconds = 0;
    long maxRssKiB = 0;
    int status = 0;
};

// Runs the function (which execs) in a forked child and reports its wall time and peak RSS.
template <typename F>
ChildRun InChild(F&& f)
{
    // The clock starts before the fork, so process creation and program loading are part of the
    // time.
    const auto begin = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        f();
        // Ends the child without running exit handlers or flushing stdio buffers that it inherited
        // from the parent.
        std::_Exit(0);
    }
    ChildRun run;
    // wait4 fills in the usage of this one child, so peaks of earlier children do not show up in
    // it.
    rusage usage{};
    ::wait4(pid, &run.status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    run.maxRssKiB = usage.ru_maxrss;
    return run;
}

// Needs a benchmark registered with UseManualTime, since the time is that of the child. The line
// rate scales with the iterations, whereas the memory counter is overwritten each time and shows
// the last run.
void Report(benchmark::State& state, const ChildRun& run)
{
    state.SetIterationTime(run.seconds);
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(Gtf().lines),
                                                   benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peakRSS_MiB"] = static_cast<double>(run.maxRssKiB) / 1024.0;
}

void BM_GffTranscriptReader2_InProcess(benchmark::State& state)
{
    // Fetched before the loop, so that generating the file is not timed.
    const auto& gtf = Gtf();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ReadIsoforms(gtf.path));
    }
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(gtf.lines),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_GffTranscriptReader2_InProcess)->Unit(benchmark::kMillisecond)->Iterations(3);

// The whole of the file's text.
std::string TextOf(const fs::path& path)
{
    std::string text(fs::file_size(path), '\0');
    std::ifstream in{path, std::ios::binary};
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    return text;
}

// The line parser of indexed pieces and annotations alone on `text`, cut at
// newlines and parsed into isoforms (no file reading).
void ParseQuickly(benchmark::State& state, std::string_view text, int64_t lines)
{
    // Declared outside the loop so that clear() keeps the vector's capacity for later iterations.
    std::vector<Isoform> isoforms;
    for (auto _ : state) {
        isoforms.clear();
        QuickIsoformParser parser{GffGeneNameRequired::NO};
        std::string_view rest = text;
        bool parsed = true;
        while (parsed && !rest.empty()) {
            const std::size_t newline = rest.find('\n');
            parsed = parser.Add(rest.substr(0, newline), isoforms);
            // The last line may lack a newline. Without this break npos + 1 would wrap to 0,
            // nothing would be removed and the loop would parse that line forever.
            if (newline == std::string_view::npos) break;
            rest.remove_prefix(newline + 1);
        }
        // Finish runs only if every line was accepted; a refusal by either marks the benchmark as
        // failed.
        if (!parsed || !parser.Finish(isoforms)) state.SkipWithError("not read quickly");
        benchmark::DoNotOptimize(isoforms.data());
    }
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

void BM_QuickIsoformParser_InMemory(benchmark::State& state)
{
    const auto& gtf = Gtf();
    // The temporary string lives until the call returns, so the view passed on stays valid.
    ParseQuickly(state, TextOf(gtf.path), gtf.lines);
}
BENCHMARK(BM_QuickIsoformParser_InMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same lines as collapsed long-read isoform files write them: each exon
// line carries its transcript's attribute column unchanged (the exon numbers
// dropped).
void BM_QuickIsoformParser_RepeatedAttributes(benchmark::State& state)
{
    const auto& gtf = Gtf();
    const std::string file = TextOf(gtf.path);
    std::string text;
    text.reserve(file.size());
    for (std::string_view rest = file; !rest.empty();) {
        // Clamping npos to the size handles a last line without a newline here and in the removal
        // below.
        const std::size_t newline = std::min(rest.find('\n'), rest.size());
        std::string_view line = rest.substr(0, newline);
        // Cuts from the space before exon_number to the end of the line. Gene and transcript lines
        // have no such field and pass unchanged, so the number of lines stays the same.
        if (const std::size_t number = line.find(" exon_number"); number != line.npos)
            line = line.substr(0, number);
        text.append(line).push_back('\n');
        rest.remove_prefix(std::min(newline + 1, rest.size()));
    }
    ParseQuickly(state, text, gtf.lines);
}
BENCHMARK(BM_QuickIsoformParser_RepeatedAttributes)->Unit(benchmark::kMillisecond)->Iterations(3);

// Runs the command in a child, three times, and reports its time and peak RSS.
void MeasureCommand(benchmark::State& state, std::vector<std::string> command)
{
    // The pointers refer into the strings of `command`, which must stay unchanged while they are
    // in use. execvp needs the closing null pointer.
    std::vector<char*> argv;
    for (auto& word : command) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    for (auto _ : state) {
        const ChildRun run = InChild([&] {
            ::execvp(argv[0], argv.data());
            // Reached only if execvp fails; the nonzero code makes the parent skip the benchmark
            // with an error.
            std::_Exit(127);
        });
        if (run.status != 0) {
            state.SkipWithError((command.front() + " failed").c_str());
            return;
        }
        Report(state, run);
    }
}

void BM_GffTranscriptReader2_Child(benchmark::State& state)
{
    // A fresh process image, so that its peak RSS is the reader's alone.
    MeasureCommand(state, {"/proc/self/exe", "--read-isoforms", Gtf().path.string()});
}
BENCHMARK(BM_GffTranscriptReader2_Child)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_GffreadT_Child(benchmark::State& state)
{
    // The shell also returns nonzero when it cannot find the program, so a missing gffread leads
    // to a skip and not to a failed run.
    if (std::system("gffread --version >/dev/null 2>&1") != 0) {
        state.SkipWithError("gffread not installed");
        return;
    }
    MeasureCommand(state, {"gffread", "-T", "-o", "/dev/null", Gtf().path.string()});
}
BENCHMARK(BM_GffreadT_Child)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// 50k gene-like intervals on one reference; windows of up to 10 kb.
void BM_IntervalTreeQueries(benchmark::State& state)
{
    std::mt19937 rng{11};
    std::uniform_int_distribution<int32_t> start{0, 250000000};
    std::uniform_int_distribution<int32_t> length{500, 100000};
    IntervalTree<int32_t> tree;
    for (int32_t i = 0; i < 50000; ++i) {
        const int32_t s = start(rng);
        tree.Insert(s, s + length(rng), i);
    }
    // Both updates follow the last Insert and precede the first Collect; keep this order when
    // changing the setup.
    tree.UpdateMaxEnd();
    tree.UpdateMinStart();
    std::vector<std::pair<int32_t, int32_t>> windows(4096);
    std::uniform_int_distribution<int32_t> width{1, 10000};
    for (auto& w : windows) {
        w.first = start(rng);
        w.second = w.first + width(rng);
    }
    std::vector<int32_t> out;
    std::size_t found = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        // The mask replaces a modulo and works only because 4096 is a power of two: query 4096
        // uses window 0 again.
        const auto& w = windows[i++ & (windows.size() - 1)];
        out.clear();
        tree.Collect(w.first, w.second, out);
        found += out.size();
    }
    benchmark::DoNotOptimize(found);
    state.counters["queries/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["hits/query"] =
        static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_IntervalTreeQueries);

void BM_IntervalTreeBuild50k(benchmark::State& state)
{
    std::mt19937 rng{11};
    std::uniform_int_distribution<int32_t> start{0, 250000000};
    // Starts are drawn ahead, so the loop times inserting, updating and destroying the tree but no
    // random numbers.
    std::vector<int32_t> starts(50000);
    for (auto& s : starts) {
        s = start(rng);
    }
    for (auto _ : state) {
        IntervalTree<int32_t> tree;
        for (int32_t i = 0; i < 50000; ++i) {
            tree.Insert(starts[i], starts[i] + 1000, i);
        }
        tree.UpdateMaxEnd();
        tree.UpdateMinStart();
        benchmark::DoNotOptimize(tree.Height());
    }
}
BENCHMARK(BM_IntervalTreeBuild50k)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Checked before the benchmark library sees the arguments, as this is the child's mode.
    // Reading no exons or throwing gives exit code 1, which MeasureCommand reports as a failure.
    if (argc == 3 && std::string{argv[1]} == "--read-isoforms") {
        try {
            return ReadIsoforms(argv[2]) > 0 ? 0 : 1;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
