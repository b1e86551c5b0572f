#pragma once

// The allocator settings of the tarsel program: where its tools' memory
// habits meet the machines it runs on. Only the program links the
// allocator; built without it (the sanitizer builds), every call here does
// nothing. bench/README.md ("Allocator settings") has the figures.

#include <hxcopper/cli2/Results.h>

#include <cstdint>

namespace Helvix {
namespace Transcript {

// For every tool, before anything is allocated: free pages kept a while for
// the next batch, a thread's first segments committed at once, huge pages.
void TuneAllocatorForBatches();

// Runs classify on small pages: its memory is fresh pages batch after
// batch, and a fresh huge page costs more to back than the faults it saves.
int32_t RunClassifyOnSmallPages(const CLI_v2::Results& options);

}  // namespace Transcript
}  // namespace Helvix
