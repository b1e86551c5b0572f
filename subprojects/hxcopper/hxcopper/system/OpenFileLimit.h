#pragma once

// The process's limit on open files, for work that keeps many files open at
// once (one spill file per reference while a file is regrouped).

#include <cstddef>
#include <cstdint>

namespace Helvix {
namespace System {

// Raises the soft limit on open files to the hard limit (failures are
// ignored: the limit then stays) and returns the soft limit in force,
// UINT64_MAX when there is none, 0 when it cannot be read.
uint64_t RaiseOpenFileLimit();

// The file descriptors the process holds open right now.
std::size_t OpenFileDescriptors();

}  // namespace System
}  // namespace Helvix
