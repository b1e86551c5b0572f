/*
 * Keeps one contiguous stretch of a file in memory: bytes_ holds the text from offset begin_ on,
 * and Hold, LetGoBefore and LineEnd must keep the two in step.
 */
#include <hxbam/text/FileWindow.h>

#include <algorithm>

namespace Helvix {
namespace BAM {

bool FileWindow::Hold(int64_t from, int64_t to)
{
    from = std::max<int64_t>(from, 0);
    to = std::min(to, size_);
    if (Holds(from, to)) return true;
    int64_t read = from;
    // Holding [0, 8192) and asked for [4096, 12288), it keeps begin_ at 0 and reads just the 4096
    // bytes at 8192.
    if (from >= Begin() && from <= End()) {
        read = End();
    } else {
        bytes_.clear();
        begin_ = from;
    }
    bytes_.resize(static_cast<std::size_t>(to - begin_));
    const auto size = static_cast<std::size_t>(to - read);
    if (read_(bytes_.data() + (read - begin_), size, static_cast<uint64_t>(read)) !=
        static_cast<ssize_t>(size)) {
        // A short read counts as failure too; clearing keeps unfilled bytes from passing for text.
        bytes_.clear();
        return false;
    }
    return true;
}

void FileWindow::LetGoBefore(int64_t from)
{
    if (from <= begin_) return;
    if (from >= End()) {
        bytes_.clear();
    } else {
        bytes_.erase(0, static_cast<std::size_t>(from - begin_));
    }
    begin_ = from;
}

int64_t FileWindow::LineEnd(int64_t from)
{
    // Looks 8192 bytes ahead, then 32768, four times as far each round.
    for (int64_t reach = 2 * kSide;; reach *= 4) {
        if (!Hold(from, from + 1) && from < size_) return -1;
        const auto at = static_cast<std::size_t>(from - begin_);
        const std::size_t newline = bytes_.find('\n', at);
        if (newline != std::string::npos) return begin_ + static_cast<int64_t>(newline);
        if (End() == size_) return size_;
        if (reach > kLongest || !Hold(Begin(), from + reach)) return -1;
    }
}

}  // namespace BAM
}  // namespace Helvix
