#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace Helvix {
namespace Transcript {

// Version texts of the tarsel program, fixed per release.
std::string ProgramVersion();
std::string ProgramCommit();
std::string VersionWithCommit();
std::string VersionAndCommit();
std::array<int32_t, 3> ProgramVersionNumbers();

}  // namespace Transcript
}  // namespace Helvix
