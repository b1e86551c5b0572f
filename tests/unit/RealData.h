#pragma once

// Where the public real-data sets lie: TARSEL_REALDATA when set (a worktree
// does not sit beside the data), otherwise beside the source tree. Tests
// that use them skip when the file is absent.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace Helvix {
namespace Transcript {

inline std::string RealDataPath(const std::string& relative)
{
    const char* dir = std::getenv("TARSEL_REALDATA");
    const std::filesystem::path root =
        dir ? std::filesystem::path{dir}
            : std::filesystem::path{TARSEL_SOURCE_DIR} / ".." / "shared" / "realdata";
    return (root / relative).string();
}

}  // namespace Transcript
}  // namespace Helvix
