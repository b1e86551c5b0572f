/*
 * Pins both version texts, which differ only in spacing and parentheses.
 */
#include "Version.h"

#include <gtest/gtest.h>

TEST(Version, ProgramTextsAreFixed)
{
    using namespace Helvix::Transcript;
    EXPECT_EQ(VersionWithCommit(), "1.3.0 (commit -v1.3.0)");
    EXPECT_EQ(VersionAndCommit(), "1.3.0-v1.3.0");
}
