#pragma once

// Where the public real-data sets lie: TARSEL_REALDATA when set (a worktree
// does not sit beside the data), otherwise beside the source tree. Tests
// that use them skip when the file is absent.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace Helvix {
namespace Transcript {

inline std::filesystem::path RealDataDir()
{
    if (const char* dir = std::getenv("TARSEL_REALDATA")) {
        return dir;
    }
    return std::filesystem::path{TARSEL_SOURCE_DIR} / ".." / "shared" / "realdata";
}

inline std::string RealDataPath(const std::string& relative)
{
    return (RealDataDir() / relative).string();
}

}  // namespace Transcript
}  // namespace Helvix
