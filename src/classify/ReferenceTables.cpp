/*
 * Keeps blocks of table text in memory until they are spilled to a scratch file, then gives the
 * text back by line, by block or as bytes at a file offset. Whether file_ is empty decides which
 * copy the readers use, so all blocks are added before the spill. Clearing removes the file and
 * readies the object for new blocks.
 */
#include "classify/ReferenceTables.h"

#include <hxbam/text/LineReader.h>
#include <hxbam/text/TextFileWriter.h>
#include <hxcopper/utility/FileError.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>

namespace Helvix {
namespace Transcript {
namespace {

// The lines of a block that ends in a newline, without their newlines.
std::string_view WithoutLastNewline(std::string_view block)
{
    if (!block.empty() && block.back() == '\n') block.remove_suffix(1);
    return block;
}

}  // namespace

void ReferenceText::Add(std::string&& block)
{
    if (block.empty()) return;
    bytes_ += block.size();
    blocks_.push_back(std::move(block));
}

void ReferenceText::Spill(System::ScratchFolder& folder)
{
    if (blocks_.empty()) return;
    file_ = folder.NewFile();
    // Plain, because WriteTo copies the file's bytes unchanged.
    BAM::TextFileWriter out{file_.string(), BAM::TextFileWriter::Compression::PLAIN};
    for (const std::string& block : blocks_)
        out.Write(WithoutLastNewline(block));
    out.Close();
    // The byte count stays as it was: it measures the text, wherever it is held.
    blocks_.clear();
    blocks_.shrink_to_fit();
}

// From memory a call gets a whole block of lines, from the file a single line; neither ends in a
// newline.
void ReferenceText::CopyTo(const std::function<void(std::string_view lines)>& write) const
{
    if (file_.empty()) {
        for (const std::string& block : blocks_)
            write(WithoutLastNewline(block));
        return;
    }
    ForEachLine([&write](std::string& line) { write(line); });
}

void ReferenceText::ForEachLine(const std::function<void(std::string& line)>& visit) const
{
    std::string line;
    if (!file_.empty()) {
        BAM::LineReader in;
        if (!in.Open(file_.string()))
            Utility::ThrowFileError("", "open scratch table", file_.string(), errno);
        while (in.GetNext(line))
            visit(line);
        in.Close();
        return;
    }
    for (const std::string& block : blocks_) {
        std::string_view rest = block;
        while (!rest.empty()) {
            const std::size_t end = rest.find('\n');
            line.assign(rest.substr(0, end));
            visit(line);
            // An unended last line stops here: npos + 1 wraps to 0, which would remove nothing and
            // loop forever.
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
    }
}

// The views last only until the blocks next change; after a spill there are none.
void ReferenceText::BlocksTo(std::vector<std::string_view>& out) const
{
    for (const std::string& block : blocks_)
        out.emplace_back(block);
}

void ReferenceText::WriteTo(Utility::OutputFile& file, std::size_t offset) const
{
    if (file_.empty()) {
        std::vector<std::string_view> blocks;
        BlocksTo(blocks);
        file.WriteBlocksAt(offset, blocks);
        return;
    }
    std::ifstream in{file_, std::ios::binary};
    if (!in) Utility::ThrowFileError("", "open scratch table", file_.string(), errno);
    std::string buffer(std::size_t{1} << 20, '\0');
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read usually falls short and fails the stream, yet its bytes count: 2.5 MiB
        // goes out as 1, 1 and 0.5 MiB.
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0) break;
        file.WriteAt(offset, std::string_view{buffer.data(), got});
        offset += got;
    }
    if (in.bad()) Utility::ThrowFileError("", "read scratch table", file_.string(), errno);
}

void ReferenceText::Clear() noexcept
{
    blocks_.clear();
    if (!file_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(file_, ignored);
        file_.clear();
    }
    bytes_ = 0;
}

}  // namespace Transcript
}  // namespace Helvix
