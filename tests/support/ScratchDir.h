#pragma once

// The one way a test gets files of its own: a fresh directory that is
// removed with everything in it when the test ends. Tests of one suite run
// as parallel processes in one temporary folder, so every directory gets a
// unique name from mkdtemp instead of a name made of the process id or the
// test name.

#include "FileText.h"

#include <filesystem>
#include <string>

namespace Helvix {
namespace Testing {

class ScratchDir
{
public:
    ScratchDir();
    ~ScratchDir();

    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }

    // The path of name inside the directory.
    std::string operator/(const std::string& name) const;

    // Writes text (as bytes) to name inside the directory and returns its path.
    std::string Write(const std::string& name, const std::string& text) const;

private:
    std::filesystem::path path_;
};

// One input file in a scratch directory of its own: for the many tests that
// need a single small file. The name is "input" plus the suffix unless given.
class ScratchFile
{
public:
    ScratchFile(const std::string& text, const std::string& suffix)
        : path_{dir_.Write("input" + suffix, text)}
    {}

    const std::string& Path() const { return path_; }
    const ScratchDir& Dir() const { return dir_; }

private:
    ScratchDir dir_;
    std::string path_;
};

}  // namespace Testing
}  // namespace Helvix
