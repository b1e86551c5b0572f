#include "sort/SortWorkflow.h"

#include "ToolInterface.h"

namespace Helvix {
namespace Transcript {

int SortWorkflow::Runner(const CLI_v2::Results&) { ThrowToolNotAvailable(); }

}  // namespace Transcript
}  // namespace Helvix
