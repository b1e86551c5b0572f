#include "AllocatorTuning.h"

#include "classify/ClassifyWorkflow.h"

#if defined(TARSEL_WITH_MIMALLOC)
#include <mimalloc.h>
#endif

namespace Helvix {
namespace Transcript {

// Fresh memory is dear on the virtual machines tarsel runs on (the host
// backs every new page), and its tools touch memory batch after batch. So
// the allocator is told what suits that whatever the environment says, so
// that every run behaves alike: pages that fall free are kept half a second
// for the next batch (never returning them ran no faster and held more at
// the peak), a thread's first segments are committed at once, and huge
// pages bring in 2 MiB per fault.
void TuneAllocatorForBatches()
{
#if defined(TARSEL_WITH_MIMALLOC)
    mi_option_set(mi_option_decommit_delay, 500);
    mi_option_enable(mi_option_large_os_pages);
    mi_option_set(mi_option_eager_commit_delay, 0);
#endif
}

// A run a user starts comes after a pause, its freed memory gone back to
// the host: zeroing fresh huge pages then cost classify more system time
// than faulting small ones, at every -j. Segments taken from here on follow
// the setting; the few the start-up took keep huge pages.
int32_t RunClassifyOnSmallPages(const CLI_v2::Results& options)
{
#if defined(TARSEL_WITH_MIMALLOC)
    mi_option_disable(mi_option_large_os_pages);
#endif
    return ClassifyWorkflow::Runner(options);
}

}  // namespace Transcript
}  // namespace Helvix
