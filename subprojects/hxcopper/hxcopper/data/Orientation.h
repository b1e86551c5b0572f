#pragma once

// Which way a per-base series runs: as the instrument read the molecule
// (NATIVE) or along the reference's forward strand (GENOMIC). The two agree
// for a forward-strand read; for a reverse-strand read one is the other
// reversed, and complemented when it is text.

#include <cstdint>

namespace Helvix {
namespace Data {

enum class Orientation : std::int32_t
{
    NATIVE = 0,
    GENOMIC = 1,
};

}  // namespace Data
}  // namespace Helvix
