#pragma once

// The one way a test finds the public real-data sets: the folder named by
// the environment variable TARSEL_REALDATA when set, otherwise the folder
// the build was configured with (the CMake cache variable
// TARSEL_REALDATA_DIR, by default the shared folder beside the source
// tree). Tests that use it skip when the file they need is absent.

#include <filesystem>
#include <string>

namespace Helvix {
namespace Testing {

std::filesystem::path RealDataDir();

// The path of a file below the real-data folder.
std::string RealDataPath(const std::string& relative);

}  // namespace Testing
}  // namespace Helvix
