#include <hxbam/text/ByteOrderMark.h>
#include <hxbam/text/LineReader.h>
#include <hxbam/text/PlainText.h>
#include <hxcopper/utility/FileError.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

namespace Helvix {
namespace BAM {
namespace {

constexpr std::string_view ErrorPrefix{"[hxbam] line reader ERROR: "};

// Reads start small and double up to the buffer size: a reader that takes a
// few lines after a Seek (one reference of an indexed file, of which a
// genome has thousands) reads little, one that reads on reads in large
// blocks.
constexpr std::size_t FirstChunk = 64 * 1024;

}  // namespace

LineReader::LineReader(std::string path, std::size_t bufferSize)
{
    if (!Open(path, bufferSize)) Utility::ThrowFileError(ErrorPrefix, "open file", path, errno);
}

LineReader::~LineReader() { Close(); }

LineReader::LineReader(LineReader&& other) noexcept
    : path_{std::move(other.path_)}
    , fd_{std::exchange(other.fd_, -1)}
    , buffer_{std::move(other.buffer_)}
    , begin_{other.begin_}
    , end_{other.end_}
    , chunk_{other.chunk_}
    , maxChunk_{other.maxChunk_}
    , offset_{other.offset_}
    , lineOffset_{other.lineOffset_}
    , lineNumber_{other.lineNumber_}
    , atFileStart_{other.atFileStart_}
    , numberedFromStart_{other.numberedFromStart_}
{}

LineReader& LineReader::operator=(LineReader&& other) noexcept
{
    if (this != &other) {
        Close();
        path_ = std::move(other.path_);
        fd_ = std::exchange(other.fd_, -1);
        buffer_ = std::move(other.buffer_);
        begin_ = other.begin_;
        end_ = other.end_;
        chunk_ = other.chunk_;
        maxChunk_ = other.maxChunk_;
        offset_ = other.offset_;
        lineOffset_ = other.lineOffset_;
        lineNumber_ = other.lineNumber_;
        atFileStart_ = other.atFileStart_;
        numberedFromStart_ = other.numberedFromStart_;
    }
    return *this;
}

bool LineReader::Open(std::string path, std::size_t bufferSize)
{
    Close();
    path_ = std::move(path);
    begin_ = end_ = 0;
    offset_ = lineOffset_ = lineNumber_ = 0;
    numberedFromStart_ = true;
    // A stale errno from earlier work would otherwise pass for the reason.
    errno = 0;
    do {
        fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) return false;
    maxChunk_ = std::max<std::size_t>(bufferSize, 1);
    chunk_ = std::min(FirstChunk, maxChunk_);
    // Offset() tells where the first line begins from the start. A read
    // that fails here (a directory) fails again, and is reported, in Read.
    atFileStart_ = true;
    const int error = errno;
    SkipByteOrderMark();
    errno = error;
    return true;
}

void LineReader::Close() noexcept
{
    // Nothing was written, so a failed close loses nothing.
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

LineReader::ReadStatus LineReader::Fill()
{
    // The unfinished line moves to the front; a line longer than the buffer
    // grows it.
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (buffer_.size() < end_ + chunk_) buffer_.resize(end_ + chunk_);
    while (true) {
        errno = 0;
        const ssize_t got = ::read(fd_, buffer_.data() + end_, chunk_);
        if (got > 0) {
            end_ += static_cast<std::size_t>(got);
            chunk_ = std::min(chunk_ * 2, maxChunk_);
            return ReadStatus::Line;
        }
        if (got == 0) return ReadStatus::End;
        if (errno != EINTR) return ReadStatus::Failed;
    }
}

LineReader::ReadStatus LineReader::SkipByteOrderMark()
{
    // Only as many bytes as the mark takes: a reader opened to seek
    // elsewhere at once reads no more than that here. Nothing was handed out
    // yet, so the buffer's bytes begin at its start.
    const std::size_t markSize = Utf8ByteOrderMark.size();
    if (buffer_.size() < markSize) buffer_.resize(markSize);
    while (end_ < markSize) {
        errno = 0;
        const ssize_t got = ::read(fd_, buffer_.data() + end_, markSize - end_);
        if (got > 0) {
            end_ += static_cast<std::size_t>(got);
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            return ReadStatus::Failed;
        }
    }
    atFileStart_ = false;
    const std::size_t mark = ByteOrderMarkLength({buffer_.data() + begin_, end_ - begin_});
    begin_ += mark;
    offset_ += static_cast<int64_t>(mark);
    lineOffset_ = offset_;
    return ReadStatus::Line;
}

LineReader::ReadStatus LineReader::Read(std::string& line)
{
    line.clear();
    if (fd_ < 0) return ReadStatus::End;
    if (atFileStart_ && SkipByteOrderMark() == ReadStatus::Failed) return ReadStatus::Failed;
    std::size_t searched = begin_;
    bool newline = true;
    bool judged = false;
    while (true) {
        const char* first = buffer_.data() + searched;
        const auto* found = static_cast<const char*>(std::memchr(first, '\n', end_ - searched));
        if (found != nullptr) {
            const auto at = static_cast<std::size_t>(found - buffer_.data());
            line.assign(buffer_.data() + begin_, at - begin_);
            begin_ = at + 1;
            break;
        }
        // A file whose lines end in CR alone is one line: it is judged on
        // its first buffer, not read whole before it is refused.
        if (!judged && end_ - begin_ >= JudgedLineStart) {
            judged = true;
            const std::string_view start{buffer_.data() + begin_, end_ - begin_};
            if (!IsPlainTextLine(start, offset_ == 0))
                JudgeLine(start, offset_, lineNumber_ + 1, LineEnd::NotYet);
        }
        // Fill moves the unfinished line to the front: the search goes on
        // after what was already searched.
        const std::size_t pending = end_ - begin_;
        const ReadStatus filled = Fill();
        if (filled == ReadStatus::Failed) return filled;
        if (filled == ReadStatus::End) {
            if (pending == 0) return filled;
            line.assign(buffer_.data() + begin_, pending);
            begin_ = end_;
            newline = false;
            break;
        }
        searched = pending;
    }
    lineOffset_ = offset_;
    offset_ += static_cast<int64_t>(line.size()) + (newline ? 1 : 0);
    ++lineNumber_;
    if (!IsPlainTextLine(line, lineOffset_ == 0)) {
        JudgeLine(line, lineOffset_, lineNumber_, newline ? LineEnd::LineFeed : LineEnd::None);
    }
    return ReadStatus::Line;
}

void LineReader::JudgeLine(std::string_view line, int64_t offset, int64_t number, LineEnd end) const
{
    if (numberedFromStart_) {
        CheckTextLine(line, offset == 0, path_, number, end);
        return;
    }
    // After a Seek the line's number in the file is not known. The quick
    // test sends many a good line here (every one that begins with 0xEF, as
    // a fullwidth letter does), so the line is judged first, and only one
    // found at fault has its number counted from the file's start: once,
    // as the error ends the reading.
    try {
        CheckTextLine(line, offset == 0, path_, 0, end);
        return;
    } catch (const PlainTextError&) {}
    const int64_t before = LinesBefore(path_, offset);
    CheckTextLine(line, offset == 0, path_, before < 0 ? 0 : before + 1, end);
}

bool LineReader::GetNext(std::string& line)
{
    const ReadStatus status = Read(line);
    if (status == ReadStatus::Failed) {
        Utility::ThrowFileError(ErrorPrefix, "read file", path_, errno);
    }
    return status == ReadStatus::Line;
}

void LineReader::Seek(int64_t offset)
{
    if (fd_ < 0) return;
    offset = std::max<int64_t>(offset, 0);
    errno = 0;
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
        Utility::ThrowFileError(ErrorPrefix, "seek in file", path_, errno);
    }
    begin_ = end_ = 0;
    chunk_ = std::min(FirstChunk, maxChunk_);
    offset_ = lineOffset_ = offset;
    lineNumber_ = 0;
    atFileStart_ = offset == 0;
    numberedFromStart_ = atFileStart_;
    if (atFileStart_) {
        const int error = errno;
        SkipByteOrderMark();
        errno = error;
    }
}

int64_t LineReader::LinesBefore(const std::string& path, int64_t offset)
{
    LineReader in;
    if (!in.Open(path)) return -1;
    std::string line;
    int64_t count = 0;
    while (in.Offset() < offset) {
        const ReadStatus status = in.Read(line);
        if (status == ReadStatus::Failed) return -1;
        if (status == ReadStatus::End) break;
        ++count;
    }
    return count;
}

}  // namespace BAM
}  // namespace Helvix
