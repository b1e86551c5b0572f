#include "Version.h"
#include "VersionBanner.h"
#include "classify/ClassifySettings.h"
#include "classify/ClassifyWorkflow.h"
#include "filter/FilterSettings.h"
#include "filter/FilterWorkflow.h"
#include "index/IndexWorkflow.h"
#include "prepare/PrepareSettings.h"
#include "prepare/PrepareWorkflow.h"
#include "report/ReportSettings.h"
#include "report/ReportWorkflow.h"
#include "seurat/SeuratSettings.h"
#include "seurat/SeuratWorkflow.h"
#include "sort/SortSettings.h"
#include "sort/SortWorkflow.h"

#include <hxcopper/cli2/Interface.h>
#include <hxcopper/cli2/MultiToolInterface.h>
#include <hxcopper/cli2/Run.h>
#include <hxcopper/utility/Alarm.h>

#include <cstdint>
#include <exception>
#include <iostream>
#include <vector>

#if defined(TARSEL_WITH_MIMALLOC)
#include <mimalloc.h>
#endif

namespace {

using namespace Helvix;
using namespace Helvix::Transcript;

// Fresh memory is dear on the virtual machines tarsel runs on (the host
// backs every new page), and a classify run touches its memory batch after
// batch. So mimalloc is told three things here, whatever the environment
// says, so that every run of the tool behaves alike:
// - keep pages that fall free for half a second instead of 25 ms, so the
//   next batch reuses them (never returning them ran no faster and held
//   about a third more memory at the peak);
// - commit a thread's first segments at once rather than page by page;
// - ask for transparent huge pages: one fault then brings in 2 MiB instead
//   of 4 KiB. Measured on classify runs made straight after each other, a
//   genome-sized run went from 24 k faults to 1 k and took a fifth less
//   time; measured as a user's run comes, after a pause, classify is faster
//   with small pages, and takes them (RunClassify). The other tools keep
//   huge pages.
void TuneAllocatorForBatches()
{
#if defined(TARSEL_WITH_MIMALLOC)
    mi_option_set(mi_option_decommit_delay, 500);
    mi_option_enable(mi_option_large_os_pages);
    mi_option_set(mi_option_eager_commit_delay, 0);
#endif
}

// Classify takes small pages all the same. Its memory is fresh pages batch
// after batch, and on these machines a fresh page costs what the host takes
// to back it: a run started a few seconds after the last (the freed memory
// gone back to the host, as for any run a user starts) spent far more
// system time zeroing huge pages than faulting small ones. Side by side,
// each run after a pause of 3 s, small pages took 0.93x the time at -j 1,
// 0.91x at -j 2 and 0.72x at -j 8 on a genome of 24 references, 0.93x and
// about the same on one four times larger, 0.58x and 0.53x on one reference
// of 96 Mb. (Runs straight after each other, reusing what the last one
// freed, favoured huge pages at -j 1 and -j 2 by 5-9 %.) Segments taken from
// here on follow the setting; the few the start-up took keep huge pages.
int32_t RunClassify(const CLI_v2::Results& options)
{
#if defined(TARSEL_WITH_MIMALLOC)
    mi_option_disable(mi_option_large_os_pages);
#endif
    return ClassifyWorkflow::Runner(options);
}

// The one place that knows all sub-tools. Every tool's Interface is built
// here at every start, so a broken definition fails every command line.
CLI_v2::MultiToolInterface CreateMultiToolInterface()
{
    CLI_v2::MultiToolInterface multiTool{"tarsel", "Transcript Analysis Toolkit",
                                         VersionWithCommit()};
    std::vector<CLI_v2::Tool> tools;
    tools.push_back({"sort", SortSettings::CreateCLI(), &SortWorkflow::Runner, 0});
    tools.push_back({"index", IndexWorkflow::CreateCLI(), &IndexWorkflow::Runner, 0});
    tools.push_back({"prepare", PrepareSettings::CreateCLI(), &PrepareWorkflow::Runner, 0});
    tools.push_back({"classify", ClassifySettings::CreateCLI(), &RunClassify, 0});
    tools.push_back({"filter", FilterSettings::CreateCLI(), &FilterWorkflow::Runner, 0});
    tools.push_back({"report", ReportSettings::CreateCLI(), &ReportWorkflow::Runner, 0});
    tools.push_back({"make-seurat", MakeSeuratInterface(), &SeuratWorkflow::Runner, 0});
    multiTool.AddTools(std::move(tools));
    multiTool.SetVersionPrinter(&PrintMultiToolVersion);
    return multiTool;
}

}  // namespace

int main(int argc, char* argv[])
{
    TuneAllocatorForBatches();
    try {
        const CLI_v2::MultiToolInterface multiTool = CreateMultiToolInterface();
        return CLI_v2::Run(argc, argv, multiTool);
    } catch (const std::exception& e) {
        std::cerr << "tarsel ERROR: " << e.what() << '\n';
        return 1;
    } catch (const Utility::AlarmException& e) {
        // Only reachable when a runner's alarm is let through the run frame;
        // end cleanly with the same kind of line instead of terminating.
        std::cerr << "tarsel ERROR: " << e.Message() << '\n';
        return 1;
    }
}
