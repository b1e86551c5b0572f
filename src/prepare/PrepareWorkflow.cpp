#include "prepare/PrepareWorkflow.h"

#include "ToolInterface.h"

namespace Helvix {
namespace Transcript {

int PrepareWorkflow::Runner(const CLI_v2::Results&) { ThrowToolNotAvailable(); }

}  // namespace Transcript
}  // namespace Helvix
