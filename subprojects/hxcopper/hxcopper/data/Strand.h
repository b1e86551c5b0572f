#pragma once

// Which strand of the reference something lies on: a read group's, a clip
// request's, a mapped read's. Stored as one byte in the records that carry it.

#include <cstdint>

namespace Helvix {
namespace Data {

enum class Strand : std::uint8_t
{
    FORWARD = 0,
    REVERSE = 1,
    UNMAPPED = 2,
};

}  // namespace Data
}  // namespace Helvix
