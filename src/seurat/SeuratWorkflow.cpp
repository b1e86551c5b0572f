#include "seurat/SeuratWorkflow.h"

#include "ToolInterface.h"

namespace Helvix {
namespace Transcript {

int SeuratWorkflow::Runner(const CLI_v2::Results&) { ThrowToolNotAvailable(); }

}  // namespace Transcript
}  // namespace Helvix
