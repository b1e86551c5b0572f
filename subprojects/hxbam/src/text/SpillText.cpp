/*
 * Collects text in memory blocks and, when told to spill, appends them to a scratch file and goes
 * on collecting. The whole text is therefore the file's content followed by the blocks, and
 * readers visit them in that order. memoryBytes_ counts what the blocks hold and fileBytes_ what
 * was spilled, which lets the readers notice a file whose length has changed. Destruction closes
 * the descriptor but leaves the file; Clear removes it.
 */
#include "hxbam/text/SpillText.h"

#include "hxbam/text/LineReader.h"

#include <hxcopper/utility/FileError.h>
#include <hxcopper/utility/WriteFully.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <system_error>
#include <utility>

namespace Helvix {
namespace BAM {
namespace {

// The lines of a block that ends in a newline, without their newlines.
std::string_view WithoutLastNewline(std::string_view block)
{
    // Just one newline goes: "a\n\n" becomes "a\n", which still stands for the line "a" and an
    // empty one.
    if (!block.empty() && block.back() == '\n') block.remove_suffix(1);
    return block;
}

}  // namespace

SpillText::~SpillText() { CloseQuietly(); }

// The source is left without descriptor or file name, so its destructor closes nothing and its
// Clear removes nothing that now belongs here.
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
    // The line joins the last block, even one handed to Add, so that block must end in a newline
    // or the two texts run together.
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
    // fd_ becomes -1 before the result is known, so a failed close is not repeated by the
    // destructor on a number that may by then belong to another file.
    if (::close(std::exchange(fd_, -1)) != 0) Fail("close", errno);
}

void SpillText::CloseQuietly() noexcept
{
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

void SpillText::CopyTo(const std::function<void(std::string_view lines)>& write) const
{
    if (!file_.empty()) {
        // ForEachLine also visits the blocks still in memory, hence the return. A spilled text
        // arrives line by line, one in memory a block at a time.
        ForEachLine([&write](std::string& line) { write(line); });
        return;
    }
    for (const std::string& block : blocks_) {
        if (!block.empty()) write(WithoutLastNewline(block));
    }
}

void SpillText::ForEachLine(const std::function<void(std::string& line)>& visit) const
{
    std::string line;
    if (!file_.empty()) {
        LineReader in;
        if (!in.Open(file_.string())) Fail("open", errno);
        LineReader::ReadStatus status;
        while ((status = in.Read(line)) == LineReader::ReadStatus::Line)
            visit(line);
        if (status == LineReader::ReadStatus::Failed) Fail("read", errno);
        // Every read succeeded, yet the file lost or gained bytes: no reason
        // the system could give.
        if (static_cast<std::size_t>(in.Offset()) != fileBytes_) Fail("read", 0);
        in.Close();
    }
    for (const std::string& block : blocks_) {
        std::string_view rest = block;
        while (!rest.empty()) {
            const std::size_t end = rest.find('\n');
            line.assign(rest.substr(0, end));
            visit(line);
            // Text without a final newline ends here; npos + 1 would wrap to 0 and the loop would
            // never advance. With "a\nb\n" the rest runs empty after "b", so no extra empty line
            // is visited.
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
    }
}

void SpillText::BlocksTo(std::vector<std::string_view>& out) const
{
    // The views point into the blocks and hold only until the text is next changed; spilled bytes
    // are not among them.
    for (const std::string& block : blocks_) {
        if (!block.empty()) out.emplace_back(block);
    }
}

void SpillText::WriteTo(Utility::OutputFile& file, std::size_t offset) const
{
    if (!file_.empty()) {
        std::ifstream in{file_, std::ios::binary};
        if (!in) Fail("open", errno);
        std::string buffer(std::size_t{1} << 20, '\0');
        const std::size_t start = offset;
        while (in) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            const auto got = static_cast<std::size_t>(in.gcount());
            // A short last read sets the stream's fail state but its bytes are still written; a
            // file of exactly 1 MiB ends here on a second read of nothing.
            if (got == 0) break;
            file.WriteAt(offset, std::string_view{buffer.data(), got});
            offset += got;
        }
        if (in.bad()) Fail("read", errno);
        if (offset - start != fileBytes_) Fail("read", 0);
    }
    std::vector<std::string_view> blocks;
    BlocksTo(blocks);
    // offset has moved past the file's bytes: starting at 100 with 50 spilled, the blocks go to
    // 150.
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
        // With the name gone, the next Spill asks the folder for a new file.
        file_.clear();
    }
    fileBytes_ = 0;
}

}  // namespace BAM
}  // namespace Helvix
