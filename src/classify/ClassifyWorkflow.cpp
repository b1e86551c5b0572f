#include "classify/ClassifyWorkflow.h"

#include "ToolInterface.h"

namespace Helvix {
namespace Transcript {

int ClassifyWorkflow::Runner(const CLI_v2::Results&) { ThrowToolNotAvailable(); }

}  // namespace Transcript
}  // namespace Helvix
