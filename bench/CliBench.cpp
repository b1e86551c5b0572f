// Start-up and command-line costs that every run of tarsel pays: building
// the seven tool Interfaces (done before the command line is looked at),
// parsing a typical command line, and building a tool's help text.
#include "classify/ClassifySettings.h"
#include "filter/FilterSettings.h"
#include "index/IndexWorkflow.h"
#include "prepare/PrepareSettings.h"
#include "report/ReportSettings.h"
#include "seurat/SeuratSettings.h"
#include "sort/SortSettings.h"

#include <hxcopper/cli2/CommandLineParser.h>
#include <hxcopper/cli2/ToolHelpPrinter.h>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace Helvix;
using namespace Helvix::Transcript;

static void BM_BuildSevenInterfaces(benchmark::State& state)
{
    // The vector starts empty in each iteration, so its growth and the destruction of the seven
    // interfaces are timed along with their creation.
    for (auto _ : state) {
        std::vector<CLI_v2::Interface> interfaces;
        interfaces.push_back(SortSettings::CreateCLI());
        interfaces.push_back(IndexWorkflow::CreateCLI());
        interfaces.push_back(PrepareSettings::CreateCLI());
        interfaces.push_back(ClassifySettings::CreateCLI());
        interfaces.push_back(FilterSettings::CreateCLI());
        interfaces.push_back(ReportSettings::CreateCLI());
        interfaces.push_back(MakeSeuratInterface());
        // Keeps the compiler from dropping interfaces that nothing else reads.
        benchmark::DoNotOptimize(interfaces);
    }
}
BENCHMARK(BM_BuildSevenInterfaces)->Unit(benchmark::kMicrosecond);

static void BM_ParseClassifyCommandLine(benchmark::State& state)
{
    // Built once outside the loop, so the figure covers making the parser and parsing, not
    // creating the interface, which BM_BuildSevenInterfaces measures.
    const CLI_v2::Interface classify = ClassifySettings::CreateCLI();
    // The tool's name comes first, then the three input files, then options followed by their
    // values. The files are only named here; this benchmark does not create them.
    const std::vector<std::string> arguments{
        "classify",    "isoforms.gff", "annotation.gtf", "genome.fa", "-j",       "8",
        "--fl",        "counts.csv",   "--cage-peak",    "peaks.bed", "--poly-a", "motifs.txt",
        "--log-level", "INFO",         "--log-file",     "run.log"};
    for (auto _ : state) {
        const CLI_v2::CommandLineParser parser{classify};
        benchmark::DoNotOptimize(parser.Parse(arguments));
    }
}
BENCHMARK(BM_ParseClassifyCommandLine)->Unit(benchmark::kMicrosecond);

static void BM_ClassifyHelpText(benchmark::State& state)
{
    const CLI_v2::Interface classify = ClassifySettings::CreateCLI();
    // The printer is made anew in each iteration, so laying out the text is paid for every time
    // and nothing carries over from the iteration before.
    for (auto _ : state)
        benchmark::DoNotOptimize(CLI_v2::ToolHelpPrinter{classify.Data(), 79, 0}.Text());
}
BENCHMARK(BM_ClassifyHelpText)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
