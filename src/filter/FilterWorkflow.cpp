#include "filter/FilterWorkflow.h"

#include "ToolInterface.h"

namespace Helvix {
namespace Transcript {

int FilterWorkflow::Runner(const CLI_v2::Results&) { ThrowToolNotAvailable(); }

}  // namespace Transcript
}  // namespace Helvix
