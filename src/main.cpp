#include "AllocatorTuning.h"
#include "Version.h"
#include "VersionBanner.h"
#include "classify/ClassifySettings.h"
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
#include <hxcopper/publication/InterruptRemoval.h>
#include <hxcopper/utility/Alarm.h>

#include <exception>
#include <iostream>
#include <vector>

namespace {

using namespace Helvix;
using namespace Helvix::Transcript;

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
    tools.push_back({"classify", ClassifySettings::CreateCLI(), &RunClassifyOnSmallPages, 0});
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
    } catch (const Utility::AlarmException& e) {
        // Only reachable when a runner's alarm is let through the run frame;
        // end cleanly with the same kind of line instead of terminating.
        std::cerr << "tarsel ERROR: " << e.Message() << '\n';
    }
    // An interrupt held back during failed moves ends the run once told.
    Utility::RaisePendingInterrupt();
    return 1;
}
