/*
 * Returns the support library's release as text, tag and numbers; the literals change together.
 */
#include <hxcopper/Version.h>

namespace Helvix {

std::string SupportLibraryVersion() { return "2.6.0"; }
std::string SupportLibraryCommit() { return "v2.6.0"; }
std::array<int32_t, 3> SupportLibraryVersionNumbers() { return {2, 6, 0}; }

}  // namespace Helvix
