/*
 * Makes a uniquely named folder under gtest's temporary folder and deletes the whole tree on
 * destruction, so a path joined or a file written through the object is usable just while the
 * object lives.
 */
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace Helvix {
namespace Testing {

ScratchDir::ScratchDir()
{
    std::string pattern =
        (std::filesystem::path{::testing::TempDir()} / "tarsel-test-XXXXXX").string();
    // mkdtemp replaces the six X's in the buffer itself, so pattern holds the real folder name
    // after this call and not before.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error{errno, std::generic_category(), "cannot make " + pattern};
    }
    path_ = pattern;
}

ScratchDir::~ScratchDir()
{
    // With an error_code, a failed removal is reported here instead of thrown; an exception
    // leaving a destructor would end the test process.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::operator/(const std::string& name) const { return (path_ / name).string(); }

std::string ScratchDir::Write(const std::string& name, const std::string& text) const
{
    const std::string path = *this / name;
    WriteFile(path, text);
    return path;
}

}  // namespace Testing
}  // namespace Helvix
