/*
 * Resolves paths below a data folder looked up afresh on each call.
 */
#include "RealData.h"

#include <cstdlib>

namespace Helvix {
namespace Testing {

std::filesystem::path RealDataDir()
{
    // A variable set but empty counts as unset.
    if (const char* dir = std::getenv("TARSEL_REALDATA"); dir != nullptr && *dir != '\0') {
        return dir;
    }
    return TARSEL_REALDATA_DIR;
}

std::string RealDataPath(const std::string& relative)
{
    return (RealDataDir() / relative).string();
}

}  // namespace Testing
}  // namespace Helvix
