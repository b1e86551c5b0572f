#pragma once

// Text lines kept in memory up to a size, then in a scratch file. Most
// references of a genome are small, and a file of their own (made, moved
// into place, read back and removed) costs more than their rows.

#include <hxbam/text/TextFileWriter.h>
#include <hxcopper/system/ScratchFolder.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace Helvix {
namespace Transcript {

class ScratchLines
{
public:
    // The file, a new numbered file of `folder`, is made only once the held
    // text would pass `memoryLimit` bytes. The folder outlives this object;
    // the file may be made on any thread.
    ScratchLines(System::ScratchFolder& folder, std::size_t memoryLimit);

    // One line, without its newline. Throws naming the file when it fails.
    void Add(std::string_view line);
    // Lines that each end in a newline, as one block.
    void AddLines(std::string_view lines);

    // Every line in the order added (the callback may change the text it
    // is handed). Finishes the file first; throws naming it on failure.
    void ForEach(const std::function<void(std::string& line)>& visit);

    // Drops the lines and removes the file, if one was made.
    void Clear() noexcept;

private:
    void Reserve();
    void Spill();
    void WriteLines(std::string_view lines);

    System::ScratchFolder& folder_;
    std::filesystem::path file_;  // empty until the first spill
    std::size_t memoryLimit_;
    std::string held_;  // lines, each ending in a newline
    std::unique_ptr<BAM::TextFileWriter> writer_;
    bool written_ = false;
    bool madeFile_ = false;
};

}  // namespace Transcript
}  // namespace Helvix
