/*
 * Keeps the version in three separate literals, which a release must change together: text, commit
 * and number triple.
 */
#include <hxbam/Version.h>

namespace Helvix {
namespace BAM {

std::string BamLibraryVersion() { return "2.7.0"; }
std::string BamLibraryCommit() { return "v2.7.0"; }
std::string BamLibraryVersionWithCommit()
{
    return BamLibraryVersion() + " (commit " + BamLibraryCommit() + ")";
}
std::array<int32_t, 3> BamLibraryVersionNumbers() { return {2, 7, 0}; }

}  // namespace BAM
}  // namespace Helvix
