#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace Helvix {

// Version texts of the hxcopper support library, fixed per release.
std::string SupportLibraryVersion();
std::string SupportLibraryCommit();
std::array<int32_t, 3> SupportLibraryVersionNumbers();

}  // namespace Helvix
