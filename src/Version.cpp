/*
 * Joins two fixed texts in two ways: "1.3.0 (commit -v1.3.0)" for tool interfaces, and
 * "1.3.0-v1.3.0" without a separator.
 */
#include "Version.h"

namespace Helvix {
namespace Transcript {

std::string ProgramVersion() { return "1.3.0"; }
std::string ProgramCommit() { return "-v1.3.0"; }
std::string VersionWithCommit() { return ProgramVersion() + " (commit " + ProgramCommit() + ")"; }
std::string VersionAndCommit() { return ProgramVersion() + ProgramCommit(); }

}  // namespace Transcript
}  // namespace Helvix
