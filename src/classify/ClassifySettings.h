#pragma once

#include <hxcopper/cli2/Interface.h>

namespace Helvix {
namespace Transcript {

// Command line of "tarsel classify": isoforms, reference annotation and
// reference FASTA (or a ReferenceSet dataset), the optional evidence inputs,
// the output location and the algorithm's thresholds.
struct ClassifySettings
{
    static CLI_v2::Interface CreateCLI();
};

}  // namespace Transcript
}  // namespace Helvix
