#pragma once

// The one loop that writes a whole buffer through a file descriptor. A
// write(2) may take fewer bytes than asked (a pipe, a signal arriving
// midway, a file limit reached), and fails with EINTR when a signal arrives
// before any byte is taken: both go on with what is left, until every byte
// is written or a call fails.
//
// On failure the value returned is the failing call's errno, or EIO when a
// call took no byte without naming an error; errno is then that call's
// errno, or 0 in the second case (callers that word errno themselves keep
// their "unknown" for it). Bytes written before a failure stay written.

#include <cstddef>
#include <string>
#include <string_view>

namespace Helvix {
namespace Utility {

// Every byte at the descriptor's offset, which moves past them; 0 once all
// are written.
int WriteFully(int fd, std::string_view bytes) noexcept;

// Every byte at `offset` (pwrite), the descriptor's own offset untouched; 0
// once all are written.
int WriteFullyAt(int fd, std::string_view bytes, std::size_t offset) noexcept;

// Every byte of the file from its start (pread), as far as it can be read.
std::string ReadWhole(int fd);

}  // namespace Utility
}  // namespace Helvix
