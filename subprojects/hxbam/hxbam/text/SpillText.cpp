#include "hxbam/text/SpillText.h"

#include <hxcopper/publication/WriteFully.h>
#include <hxcopper/utility/FileError.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace Helvix {
namespace BAM {
namespace {

// What one read of a spill file asks for: as much as the table writers
// hand the system at once.
constexpr std::size_t kReadBytes = std::size_t{1} << 20;

// A spill file open for reading, closed on every way out; nothing was
// written through it, so a failed close loses nothing.
struct ReadOnlyFile
{
    explicit ReadOnlyFile(int descriptor) : fd{descriptor} {}
    ~ReadOnlyFile()
    {
        if (fd >= 0) ::close(fd);
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    const int fd;
};

// The lines of a block that ends in a newline, without their newlines.
std::string_view WithoutLastNewline(std::string_view block)
{
    if (!block.empty() && block.back() == '\n') block.remove_suffix(1);
    return block;
}

}  // namespace

SpillText::~SpillText() { CloseQuietly(); }

SpillText::SpillText(SpillText&& other) noexcept
    : what_{std::move(other.what_)}
    , blocks_{std::move(other.blocks_)}
    , memoryBytes_{std::exchange(other.memoryBytes_, 0)}
    , file_{std::exchange(other.file_, {})}
    , fileBytes_{std::exchange(other.fileBytes_, 0)}
    , fd_{std::exchange(other.fd_, -1)}
{}

SpillText& SpillText::operator=(SpillText&& other) noexcept
{
    if (this != &other) {
        CloseQuietly();
        what_ = std::move(other.what_);
        blocks_ = std::move(other.blocks_);
        memoryBytes_ = std::exchange(other.memoryBytes_, 0);
        file_ = std::exchange(other.file_, {});
        fileBytes_ = std::exchange(other.fileBytes_, 0);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void SpillText::Fail(std::string_view action, int error) const
{
    Utility::ThrowFileError("", std::string{action} + " " + what_, file_.string(), error);
}

void SpillText::Add(std::string&& block)
{
    if (block.empty()) return;
    memoryBytes_ += block.size();
    blocks_.push_back(std::move(block));
}

void SpillText::AddLine(std::string_view line)
{
    if (blocks_.empty()) blocks_.emplace_back();
    blocks_.back().append(line);
    blocks_.back().push_back('\n');
    memoryBytes_ += line.size() + 1;
}

void SpillText::Spill(System::ScratchFolder& folder)
{
    if (fd_ < 0) {
        // The folder makes the file exclusively, under the next number; a
        // later opening appends to it.
        const bool made = !file_.empty();
        if (!made) file_ = folder.NewFile();
        errno = 0;
        fd_ = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd_ < 0) Fail(made ? "reopen" : "open", errno);
    }
    for (const std::string& block : blocks_) {
        if (Utility::WriteFully(fd_, block) != 0) Fail("write", errno);
    }
    fileBytes_ += memoryBytes_;
    memoryBytes_ = 0;
    // A spilled text's memory goes back at once; a buffer that spills over
    // and over keeps its one block's room.
    if (blocks_.size() == 1) {
        blocks_.front().clear();
    } else {
        std::vector<std::string>{}.swap(blocks_);
    }
}

void SpillText::CloseFile()
{
    if (fd_ < 0) return;
    errno = 0;
    if (::close(std::exchange(fd_, -1)) != 0) Fail("close", errno);
}

void SpillText::CloseQuietly() noexcept
{
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

void SpillText::ReadFile(const std::function<void(std::string_view lines)>& visit) const
{
    if (file_.empty()) return;
    const ReadOnlyFile in{::open(file_.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) Fail("open", errno);
    // No larger than the file: many texts spill a few lines each.
    std::string buffer(std::clamp<std::size_t>(fileBytes_, 1, kReadBytes), '\0');
    // The bytes of a line that the last read began but did not end, kept at
    // the buffer's front.
    std::size_t begun = 0;
    std::size_t read = 0;
    while (true) {
        // A line longer than the buffer: the next read makes room for more.
        if (begun == buffer.size()) buffer.resize(2 * buffer.size());
        const ssize_t got = ::read(in.fd, buffer.data() + begun, buffer.size() - begun);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) Fail("read", errno);
        if (got == 0) break;
        read += static_cast<std::size_t>(got);
        const std::string_view bytes{buffer.data(), begun + static_cast<std::size_t>(got)};
        const std::size_t whole = bytes.rfind('\n') + 1;  // 0 without a newline
        if (whole > 0) visit(bytes.substr(0, whole));
        begun = bytes.size() - whole;
        std::memmove(buffer.data(), buffer.data() + whole, begun);
    }
    // Every read succeeded, yet the file lost or gained bytes (or its last
    // line its newline): no reason the system could give.
    if (read != fileBytes_ || begun != 0) Fail("read", 0);
}

void SpillText::CopyTo(const std::function<void(std::string_view lines)>& write) const
{
    ReadFile([&write](std::string_view lines) { write(WithoutLastNewline(lines)); });
    for (const std::string& block : blocks_) {
        if (!block.empty()) write(WithoutLastNewline(block));
    }
}

void SpillText::ForEachLine(const std::function<void(std::string& line)>& visit) const
{
    std::string line;
    const auto lines = [&](std::string_view rest) {
        while (!rest.empty()) {
            const std::size_t end = rest.find('\n');
            line.assign(rest.substr(0, end));
            visit(line);
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
    };
    ReadFile(lines);
    for (const std::string& block : blocks_)
        lines(block);
}

void SpillText::BlocksTo(std::vector<std::string_view>& out) const
{
    for (const std::string& block : blocks_) {
        if (!block.empty()) out.emplace_back(block);
    }
}

void SpillText::WriteTo(Utility::OutputFile& file, std::size_t offset) const
{
    ReadFile([&file, &offset](std::string_view lines) {
        file.WriteAt(offset, lines);
        offset += lines.size();
    });
    std::vector<std::string_view> blocks;
    BlocksTo(blocks);
    if (!blocks.empty()) file.WriteBlocksAt(offset, blocks);
}

void SpillText::Clear() noexcept
{
    CloseQuietly();
    blocks_.clear();
    memoryBytes_ = 0;
    if (!file_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(file_, ignored);
        file_.clear();
    }
    fileBytes_ = 0;
}

}  // namespace BAM
}  // namespace Helvix
