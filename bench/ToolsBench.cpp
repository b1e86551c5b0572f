// sort, prepare and report as users run them: the built tarsel in its own
// process on generated inputs, beside the tools users would pick instead
// (`sort -k1,1 -s`, `gffread --sort-alpha`). Each iteration runs one
// process; the counter peak_rss_MB is that process's peak resident size.

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs the command line through /bin/sh, standard output to `out` (or
// nowhere), and returns the child's peak resident size in MB.
double RunProcess(const std::string& command)
{
    // Forks and lets the shell run the command while the parent blocks in wait4, so the time an
    // iteration takes covers the start of the shell as well as the tool.
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        // Reached only if the shell could not be started. _exit skips the static destructors; a
        // plain exit would destroy the child's copy of Inputs and delete the scratch folder the
        // parent still uses.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child and the descendants it waited for, so an earlier,
    // larger command cannot raise the figure. WIFEXITED has to be tested before WEXITSTATUS, which
    // means nothing for a child ended by a signal.
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        throw std::runtime_error{"command failed: " + command};
    }
    // Linux reports kilobytes.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Owns a scratch folder with the generated inputs. The commands write their results there too, so
// the destructor's remove_all clears both.
class Inputs
{
public:
    Inputs()
    {
        // A writable array, because mkdtemp replaces the X characters in place with the name it
        // picked.
        char pattern[] = "/tmp/tarsel_toolsbench_XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error{"no scratch folder"};
        // Must be set before the two writers run, since both build their file paths from dir_.
        dir_ = pattern;
        WriteGtf();
        WriteClassification();
    }
    ~Inputs() { fs::remove_all(dir_); }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

private:
    // About 3 M lines: genes with two transcripts of five exons (13 lines
    // each) on 25 chromosomes and 2,000 scaffolds, in random reference
    // order, so that every reference is scattered through the file.
    void WriteGtf()
    {
        std::ofstream out{dir_ / "genes.gtf"};
        // A fixed seed, with plain remainders instead of library distributions, gives the same
        // file on every run, so timings can be compared.
        std::mt19937 random{1};
        std::vector<std::string> references;
        for (int i = 1; i <= 25; ++i)
            references.push_back("chr" + std::to_string(i));
        // Scaffolds take indexes 25 to 2024, after the chromosomes at 0 to 24; the choice of
        // reference below relies on this layout.
        for (int i = 0; i < 2000; ++i)
            references.push_back("scaffold_" + std::to_string(i));
        // Integer division gives 230,769 genes, and at 13 lines each that makes 2,999,997 lines.
        const int genes = 3'000'000 / 13;
        for (int g = 0; g < genes; ++g) {
            // Nine genes in ten on the chromosomes.
            const std::string& ref =
                random() % 10 ? references[random() % 25] : references[25 + random() % 2000];
            const int start = 1000 + static_cast<int>(random() % 100'000'000);
            const std::string gene =
                "gene_id \"G" + std::to_string(g) + "\"; gene_name \"N" + std::to_string(g) + "\";";
            out << ref << "\tbench\tgene\t" << start << '\t' << start + 5000 << "\t.\t+\t.\t"
                << gene << '\n';
            for (int t = 0; t < 2; ++t) {
                const std::string ids = "gene_id \"G" + std::to_string(g) +
                                        "\"; transcript_id \"T" + std::to_string(g) + "." +
                                        std::to_string(t) + "\"; gene_name \"N" +
                                        std::to_string(g) + "\";";
                out << ref << "\tbench\ttranscript\t" << start << '\t' << start + 5000
                    << "\t.\t+\t.\t" << ids << '\n';
                // Exons start 1000 apart and end 200 after their start. With start 5000 they run
                // from 5000-5200 to 9000-9200, inside the gene's 5000-10000.
                for (int e = 0; e < 5; ++e) {
                    out << ref << "\tbench\texon\t" << start + e * 1000 << '\t'
                        << start + e * 1000 + 200 << "\t.\t+\t.\t" << ids << '\n';
                }
            }
        }
    }

    // 200,000 isoform rows of 50 reads: 10 M reads.
    void WriteClassification()
    {
        const char* header =
            "isoform\tchrom\tstrand\tlength\texons\tstructural_category\tassociated_gene\t"
            "associated_transcript\tref_length\tref_exons\tdiff_to_TSS\tdiff_to_TTS\t"
            "diff_to_gene_TSS\tdiff_to_gene_TTS\tsubcategory\tRTS_stage\tall_canonical\t"
            "min_sample_cov\tmin_cov\tmin_cov_pos\tsd_cov\tFL\tn_indels\tn_indels_junc\tbite\t"
            "iso_exp\tgene_exp\tratio_exp\tFSM_class\tcoding\tORF_length\tCDS_length\tCDS_start\t"
            "CDS_end\tCDS_genomic_start\tCDS_genomic_end\tpredicted_NMD\tperc_A_downstream_TTS\t"
            "seq_A_downstream_TTS\tdist_to_CAGE_peak\twithin_CAGE_peak\tdist_to_polyA_site\t"
            "within_polyA_site\tpolyA_motif\tpolyA_dist\tpolyA_motif_found\tORF_seq\tratio_TSS\t"
            "fl_assoc\tcell_barcodes";
        std::ofstream out{dir_ / "classification.txt"};
        out << header << '\n';
        std::mt19937 random{2};
        for (int i = 0; i < 200'000; ++i) {
            const unsigned gene = random() % 20'000;
            const bool novel = random() % 4 == 0;
            // Gene numbers divisible by ten get the novel form: 40 becomes novelGene_40, while 41
            // becomes GENE41.
            const std::string geneName =
                gene % 10 ? "GENE" + std::to_string(gene) : "novelGene_" + std::to_string(gene);
            const std::string transcript =
                novel ? "novel"
                      : "ENST" + std::to_string(gene) + "." + std::to_string(random() % 4);
            // Values follow the header's column order; the 50 after four NA fields falls under FL,
            // the 22nd column, and is the read count of the row.
            out << "PB." << i << ".1\tchr1\t+\t1500\t3\tfull-splice_match\t" << geneName << '\t'
                << transcript << "\t1490\t3\t-5\t5\t-5\t5\treference_match\tFALSE\tcanonical"
                << "\tNA\tNA\tNA\tNA\t50\tNA\tNA\tFALSE\tNA\tNA\tNA\tA\tnon_coding\tNA\tNA\tNA\tNA"
                << "\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\n";
        }
    }

    fs::path dir_;
};

const Inputs& Data()
{
    // Built on the first call and shared by all the benchmarks after that; destroyed at normal
    // program exit, which removes the folder.
    static const Inputs inputs;
    return inputs;
}

void RunCommand(benchmark::State& state, const std::string& command)
{
    double rss = 0;
    // A failed command throws out of this loop, so its time is never reported as a result. The
    // counter keeps the value of the last iteration, not a mean or a maximum.
    for (auto _ : state) {
        rss = RunProcess(command);
    }
    state.counters["peak_rss_MB"] = rss;
}

void BM_TarselSortGtf(benchmark::State& state)
{
    // Fetched before the timed loop starts, so generating the inputs is not counted in whichever
    // benchmark runs first.
    const Inputs& d = Data();
    RunCommand(state, std::string{TARSEL_BINARY} + " sort " + d.Path("genes.gtf") + " -o " +
                          d.Path("sorted.gtf"));
}

void BM_TarselPrepareGtf(benchmark::State& state)
{
    const Inputs& d = Data();
    RunCommand(state, std::string{TARSEL_BINARY} + " prepare " + d.Path("genes.gtf"));
}

void BM_CoreutilsSortFirstField(benchmark::State& state)
{
    const Inputs& d = Data();
    // The C++ escape puts a real tab between the shell's single quotes. LC_ALL=C compares bytes
    // instead of locale order, and -s keeps lines of the same reference in file order.
    RunCommand(state, "LC_ALL=C sort -t '\t' -k1,1 -s " + d.Path("genes.gtf") + " -o " +
                          d.Path("coreutils.gtf"));
}

void BM_GffreadSortAlpha(benchmark::State& state)
{
    const Inputs& d = Data();
    // gffread is looked up on the PATH; if it is absent the shell exits with 127 and RunProcess
    // throws. -T asks for GTF output.
    RunCommand(state,
               "gffread --sort-alpha -T " + d.Path("genes.gtf") + " -o " + d.Path("gffread.gtf"));
}

void BM_TarselReport10MReads(benchmark::State& state)
{
    const Inputs& d = Data();
    RunCommand(state, std::string{TARSEL_BINARY} + " report " + d.Path("classification.txt") + " " +
                          d.Path("saturation.txt"));
}

// Real time is used because the work happens in a child process, leaving almost no CPU time in
// this one. The fixed count of two stops the library from choosing its own number of long runs.
BENCHMARK(BM_TarselSortGtf)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_TarselPrepareGtf)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_CoreutilsSortFirstField)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_GffreadSortAlpha)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_TarselReport10MReads)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
