#pragma once

// Bytes of a file around the offsets a start-up check of an index looks
// at, read with one read and kept for the entries that lie inside them.
// Such a check reads little around each offset: the files are whole
// genomes and transcriptomes, and whole-file reading is the readers' task.
// The check walks its entries in file order and asks for each one's
// neighbourhood; entries close together share one read.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace Helvix {
namespace BAM {

class FileWindow
{
public:
    // Reads up to `size` bytes at `offset` into `out`, fewer only at the
    // end; -1 on failure.
    using ReadAt = std::function<ssize_t(char* out, std::size_t size, uint64_t offset)>;

    // Over `size` bytes of text read through `read`.
    FileWindow(ReadAt read, int64_t size) : read_{std::move(read)}, size_{size} {}

    int64_t Size() const { return size_; }
    int64_t Begin() const { return begin_; }
    int64_t End() const { return begin_ + static_cast<int64_t>(bytes_.size()); }
    bool Holds(int64_t from, int64_t to) const { return from >= Begin() && to <= End(); }

    // Holds at least [from, to), cut to the file; false when it cannot be
    // read. A window growing forward reads only the bytes past what it
    // holds.
    bool Hold(int64_t from, int64_t to);

    std::string_view View(int64_t from, int64_t to) const
    {
        return std::string_view{bytes_}.substr(static_cast<std::size_t>(from - begin_),
                                               static_cast<std::size_t>(to - from));
    }
    char At(int64_t at) const { return bytes_[static_cast<std::size_t>(at - begin_)]; }

    // The end (before its newline) of the line that starts at `from`,
    // growing the window forward only when the line is longer than what is
    // held; -1 when it cannot be read or runs past kLongest.
    int64_t LineEnd(int64_t from);

    // Brings [offset - kSide, offset + kSide) into the window unless it is
    // there, reaching on to the neighbourhoods of the offsets after it
    // (`later`, ascending) that fit within kSpan, so that one read serves
    // them all; false when it cannot be read. The bytes before the
    // neighbourhood are let go, so that a walk through the file holds a
    // neighbourhood at a time, not the file.
    template <typename Offsets>
    bool HoldAround(int64_t offset, const Offsets& later)
    {
        const int64_t from = offset - kSide;
        if (Holds(from < 0 ? 0 : from, offset + kSide < size_ ? offset + kSide : size_))
            return true;
        int64_t to = offset + kSide;
        for (const int64_t next : later) {
            if (next + kSide - from > kSpan) break;
            to = next + kSide;
        }
        LetGoBefore(from);
        return Hold(from, to);
    }

    // Read before and after each offset at first, and the most a window
    // spans when it serves entries close together.
    static constexpr int64_t kSide = 4096;
    static constexpr int64_t kSpan = int64_t{64} << 10;
    // How far back a line before an offset, and how far on a line, is looked
    // for.
    static constexpr int64_t kLongest = int64_t{4} << 20;

private:
    void LetGoBefore(int64_t from);

    ReadAt read_;
    int64_t size_ = 0;
    int64_t begin_ = 0;
    std::string bytes_;
};

}  // namespace BAM
}  // namespace Helvix
