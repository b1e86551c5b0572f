#pragma once

// A file opened once for reading byte ranges from any thread at once
// (pread has no shared position): the pieces of an indexed text file, the
// sequences of a FASTA file. Closed with the object.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace Helvix {
namespace BAM {

class RangeFile
{
public:
    RangeFile() = default;
    ~RangeFile();

    RangeFile(const RangeFile&) = delete;
    RangeFile& operator=(const RangeFile&) = delete;

    // False, with errno as the system left it, when the file cannot be
    // opened. A file already open is closed first.
    bool Open(const std::string& path);
    bool IsOpen() const noexcept { return fd_ >= 0; }

    // Reads up to `size` bytes at `offset` into `out`, fewer only at the end
    // of the file; -1 with errno set on failure.
    ssize_t ReadAt(char* out, std::size_t size, uint64_t offset) const;

private:
    int fd_ = -1;
};

}  // namespace BAM
}  // namespace Helvix
