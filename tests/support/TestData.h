#pragma once

// The fixtures of the running suite: each suite's build defines
// TARSEL_TEST_DATA as its own data folder (tests/data for the tool and
// hxbam, subprojects/hxcopper/tests/fixtures for hxcopper, whose tests/data
// holds the tests of its data area).

#include <string>

namespace Helvix {
namespace Testing {

inline std::string TestDataPath(const std::string& name)
{
    return std::string{TARSEL_TEST_DATA} + "/" + name;
}

}  // namespace Testing
}  // namespace Helvix
