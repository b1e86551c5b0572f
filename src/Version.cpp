#include "Version.h"

namespace Helvix {
namespace Transcript {

std::string ProgramVersion() { return "1.3.0"; }
std::string ProgramCommit() { return "-v1.3.0"; }
std::string VersionWithCommit() { return ProgramVersion() + " (commit " + ProgramCommit() + ")"; }
std::string VersionAndCommit() { return ProgramVersion() + ProgramCommit(); }
std::array<int32_t, 3> ProgramVersionNumbers() { return {1, 3, 0}; }

}  // namespace Transcript
}  // namespace Helvix
