#include "report/ReportWorkflow.h"

#include "ToolInterface.h"

namespace Helvix {
namespace Transcript {

int ReportWorkflow::Runner(const CLI_v2::Results&) { ThrowToolNotAvailable(); }

}  // namespace Transcript
}  // namespace Helvix
