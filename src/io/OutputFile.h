#pragma once

// An output file that appears under its final name only when complete: the
// data go to the name plus ".tmp", and Commit() flushes, checks every step
// and renames. Unlike a quiet rename on destruction, every failure here is
// reported, naming the file, so a full disk cannot pass for success.

#include <filesystem>
#include <fstream>
#include <string>

namespace Helvix {
namespace Transcript {

class OutputFile
{
public:
    // Opens path + ".tmp" for writing; throws std::runtime_error naming the
    // file when it cannot be created. `what` names the writer in messages.
    OutputFile(std::filesystem::path path, std::string what);

    // Without Commit() the temporary file is removed, except that a file
    // dropped outside of any exception is still committed (quietly).
    ~OutputFile();

    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::ostream& Stream() { return out_; }

    // Throws when an earlier write or the stream state shows a failure.
    void Check();

    // Flushes, closes and renames onto the final name; throws on failure.
    void Commit();

    const std::filesystem::path& Path() const { return path_; }

private:
    [[noreturn]] void Fail(const std::string& action);

    std::filesystem::path path_;
    std::filesystem::path tempPath_;
    std::string what_;
    std::ofstream out_;
    bool done_ = false;
};

}  // namespace Transcript
}  // namespace Helvix
