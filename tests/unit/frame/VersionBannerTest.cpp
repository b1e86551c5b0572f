/*
 * Captures what a single tool and a multi-tool program print as their version, and compares it
 * with the expected text. Both must end in the same library block, built here from the headers and
 * the loaded htslib, so a library upgrade needs no edit for those lines.
 */
#include "Version.h"
#include "VersionBanner.h"

#include <boost/version.hpp>
#include <gtest/gtest.h>
#include <htslib/hts.h>
#include <zlib.h>

#include <algorithm>
#include <string>

using namespace Helvix;

namespace {

std::string LibraryLines()
{
    std::string boost = BOOST_LIB_VERSION;
    // Boost's macro puts underscores between the numbers, where the banner has dots.
    for (auto& c : boost)
        if (c == '_') c = '.';
    return "\nUsing:\n"
           "  hxbam     : 2.7.0 (commit v2.7.0)\n"
           "  hxcopper  : 2.6.0 (commit v2.6.0)\n"
           "  boost     : " +
           boost +
           "\n"
           "  htslib    : " +
           std::string{hts_version()} +
           "\n"
           "  zlib      : " +
           std::string{ZLIB_VERSION} + "\n";
}

}  // namespace

TEST(VersionBanner, ToolAndMultiToolShareTheLibraryLines)
{
    CLI_v2::Interface tool{"tarsel make-seurat", "d", Transcript::VersionWithCommit()};
    tool.SetVersionPrinter(&Transcript::PrintInterfaceVersion);
    testing::internal::CaptureStdout();
    tool.PrintVersion();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "tarsel make-seurat 1.3.0 (commit -v1.3.0)\n" + LibraryLines());

    CLI_v2::MultiToolInterface multi{"tarsel", "d", Transcript::VersionWithCommit()};
    multi.SetVersionPrinter(&Transcript::PrintMultiToolVersion);
    testing::internal::CaptureStdout();
    multi.PrintVersion();
    const std::string banner = testing::internal::GetCapturedStdout();
    EXPECT_EQ(banner, "tarsel 1.3.0 (commit -v1.3.0)\n" + LibraryLines());
    // One version line, one blank line, the Using line and five libraries make 8.
    EXPECT_EQ(std::count(banner.begin(), banner.end(), '\n'), 8);
    EXPECT_EQ(banner.find('_'), std::string::npos);
}
