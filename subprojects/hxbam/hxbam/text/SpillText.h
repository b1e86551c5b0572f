#pragma once

// Lines of text kept in order, in memory or, once spilled, in a file of a
// System::ScratchFolder: a reference's table rows waiting for their turn in
// classify, a reference's lines waiting for their group's turn in sort and
// prepare. The owner decides when to spill (a budget over many texts, a
// buffer size); the text is read back the same whichever way it is held.
//
// Blocks come whole: every line of a block ends in a newline. Spill moves
// what memory holds to the end of the file, which the folder makes (by
// number, exclusively) on the first spill; the file stays open for further
// spills until CloseFile, so that the owner can bound how many texts hold a
// file open at once. The readers read the file, then what memory holds.
//
// Failures throw std::runtime_error in the words of Utility::ThrowFileError,
// the action ("write", "open", "read", ...) followed by the text's `what`
// ("scratch table", "temporary file of reference 'chr1'") and the file. A
// file read back must hold exactly the bytes spilled to it: one cut short
// (lost lines, though every read succeeded) or grown fails as a read.
// One owner at a time; the folder outlives the text, and removes its file
// when it goes if Clear has not.

#include <hxcopper/publication/OutputFile.h>
#include <hxcopper/system/ScratchFolder.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Helvix {
namespace BAM {

class SpillText
{
public:
    explicit SpillText(std::string what = "scratch text") : what_{std::move(what)} {}
    ~SpillText();

    SpillText(SpillText&& other) noexcept;
    SpillText& operator=(SpillText&& other) noexcept;
    SpillText(const SpillText&) = delete;
    SpillText& operator=(const SpillText&) = delete;

    // Every byte of the text, in memory and in the file.
    std::size_t Bytes() const { return memoryBytes_ + fileBytes_; }
    // The bytes memory holds.
    std::size_t MemoryBytes() const { return memoryBytes_; }
    // True while nothing was spilled.
    bool InMemory() const { return file_.empty(); }
    bool FileOpen() const { return fd_ >= 0; }
    // The spill file; empty while nothing was spilled.
    const std::filesystem::path& File() const { return file_; }

    // A block of whole lines.
    void Add(std::string&& block);
    // One line, without its newline.
    void AddLine(std::string_view line);

    // Appends what memory holds to the file, making it in `folder` on the
    // first call (even when memory holds nothing), and leaves it open.
    void Spill(System::ScratchFolder& folder);
    // Closes the file, reporting a write that failed late (NFS, a full
    // disk); nothing when it is not open.
    void CloseFile();

    // Hands every line on to `write`, a block of whole lines at a time
    // without the last newline (as a line writer takes one line).
    void CopyTo(const std::function<void(std::string_view lines)>& write) const;
    // Every line, without its newline, in order.
    void ForEachLine(const std::function<void(std::string& line)>& visit) const;
    // Appends the blocks memory holds (every line with its newline), which
    // stay valid until the text changes.
    void BlocksTo(std::vector<std::string_view>& out) const;
    // Writes the whole text into `file` from `offset` on.
    void WriteTo(Utility::OutputFile& file, std::size_t offset) const;

    // Drops the text, its file included.
    void Clear() noexcept;

private:
    [[noreturn]] void Fail(std::string_view action, int error) const;
    // The one way the file is read back: hands `visit` its bytes a block of
    // whole lines (each with its newline) at a time, then checks that it
    // held exactly the bytes spilled to it; nothing before the first spill.
    void ReadFile(const std::function<void(std::string_view lines)>& visit) const;
    void CloseQuietly() noexcept;

    std::string what_;
    std::vector<std::string> blocks_;
    std::size_t memoryBytes_ = 0;
    std::filesystem::path file_;  // empty unless spilled
    std::size_t fileBytes_ = 0;
    int fd_ = -1;
};

}  // namespace BAM
}  // namespace Helvix
