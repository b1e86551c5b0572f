#pragma once

// The one way the library opens a BAM file for reading, for BamFile and
// BamReader alike: htslib's hts_open, then the checks that the input really
// is BAM, so that neither class ever hands htslib's record reader something
// else. The checks are made once, here; each class words what they found
// in its own error texts, and decides when to raise them (a reader sets up
// its decompression threads before it looks at the format).
//
// What is refused:
// - no handle, or one without a stream: the file cannot be opened
//   (errno tells why, and is cleared first so that it speaks of this open);
// - no BGZF stream: an empty input, or text that is not BGZF-compressed,
//   which htslib opens as a plain stream;
// - BGZF that holds no BAM (a bgzipped SAM), and CRAM, which htslib keeps
//   in the same union as a BGZF stream and so is asked for first.

#include <hxbam/text/HtslibHandles.h>

#include <string>

namespace Helvix {
namespace BAM {

enum class BamOpenFault
{
    None,
    CannotOpen,
    NotBgzf,
    NotBam,
};

struct OpenedBam
{
    HtsFileHandle file;  // null when the fault is CannotOpen
    BamOpenFault fault = BamOpenFault::None;
};

// "-" is standard input.
OpenedBam OpenBam(const std::string& filename);

}  // namespace BAM
}  // namespace Helvix
