#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace Helvix {
namespace BAM {

// Version texts of the hxbam sequencing-data library, fixed per release.
std::string BamLibraryVersion();
std::string BamLibraryCommit();
std::string BamLibraryVersionWithCommit();
std::array<int32_t, 3> BamLibraryVersionNumbers();

}  // namespace BAM
}  // namespace Helvix
