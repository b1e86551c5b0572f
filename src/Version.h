#pragma once

#include <string>

namespace Helvix {
namespace Transcript {

// Version texts of the tarsel program, fixed per release.
std::string ProgramVersion();
std::string ProgramCommit();
std::string VersionWithCommit();
std::string VersionAndCommit();

}  // namespace Transcript
}  // namespace Helvix
