#pragma once

#include <hxcopper/cli2/Interface.h>

namespace Helvix {
namespace Transcript {

// Command line of "tarsel make-seurat": single-cell molecules, their
// collapse groups and the filtered classifications in, gene and isoform
// count matrices out.
CLI_v2::Interface MakeSeuratInterface();

}  // namespace Transcript
}  // namespace Helvix
