#include "classify/ScratchLines.h"

#include <hxbam/text/LineReader.h>

#include <system_error>
#include <utility>

namespace Helvix {
namespace Transcript {

ScratchLines::ScratchLines(System::ScratchFolder& folder, std::size_t memoryLimit)
    : folder_{folder}, memoryLimit_{memoryLimit}
{}

void ScratchLines::Reserve()
{
    // Room for every line held up to the limit at once: grown by doubling,
    // the text was copied into fresh memory again and again, and faulting
    // pages in is the dearest part of a copy on the machines tarsel runs on.
    // Pages of the room not written to are never faulted in.
    if (held_.capacity() == 0) held_.reserve(memoryLimit_ + 1);
}

void ScratchLines::Add(std::string_view line)
{
    if (writer_) {
        writer_->Write(line);
        return;
    }
    Reserve();
    held_.append(line);
    held_.push_back('\n');
    if (held_.size() > memoryLimit_) Spill();
}

void ScratchLines::AddLines(std::string_view lines)
{
    if (writer_) {
        WriteLines(lines);
        return;
    }
    Reserve();
    held_.append(lines);
    if (held_.size() > memoryLimit_) Spill();
}

void ScratchLines::Spill()
{
    file_ = folder_.NewFile();
    madeFile_ = true;
    writer_ = std::make_unique<BAM::TextFileWriter>(file_.string());
    WriteLines(held_);
    std::string{}.swap(held_);
}

void ScratchLines::WriteLines(std::string_view lines)
{
    while (!lines.empty()) {
        const std::size_t end = lines.find('\n');
        writer_->Write(lines.substr(0, end));
        lines.remove_prefix(end + 1);
    }
}

void ScratchLines::ForEach(const std::function<void(std::string& line)>& visit)
{
    std::string line;
    if (writer_) {
        writer_->Close();
        writer_.reset();
        written_ = true;
    }
    if (written_) {
        BAM::LineReader in{file_.string()};
        while (in.GetNext(line))
            visit(line);
        return;
    }
    std::string_view rest{held_};
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        line.assign(rest.substr(0, end));
        visit(line);
        rest.remove_prefix(end + 1);
    }
}

void ScratchLines::Clear() noexcept
{
    std::string{}.swap(held_);
    writer_.reset();
    written_ = false;
    if (!madeFile_) return;
    madeFile_ = false;
    // Whatever the writer left, finished or not.
    std::error_code ignored;
    std::filesystem::remove(file_, ignored);
    std::filesystem::remove(file_.string() + ".tmp", ignored);
}

}  // namespace Transcript
}  // namespace Helvix
