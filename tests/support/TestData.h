#pragma once

// The fixtures of the running suite: each suite's build defines
// TARSEL_TEST_DATA as its own data folder (tests/data for the tool,
// subprojects/<lib>/tests/data for a library).

#include <string>

namespace Helvix {
namespace Testing {

inline std::string TestDataPath(const std::string& name)
{
    return std::string{TARSEL_TEST_DATA} + "/" + name;
}

}  // namespace Testing
}  // namespace Helvix
