#include "VersionBanner.h"

#include <hxbam/Version.h>
#include <hxcopper/Version.h>

#include <boost/algorithm/string/replace.hpp>
#include <boost/version.hpp>
#include <htslib/hts.h>
#include <zlib.h>

#include <iostream>
#include <string>

namespace Helvix {
namespace Transcript {
namespace {

void WriteBanner(const std::string& name, const std::string& version)
{
    const std::string bam = BAM::BamLibraryVersionWithCommit();
    const std::string support =
        SupportLibraryVersion() + " (commit " + SupportLibraryCommit() + ")";
    // Boost names its version "1_81"; every underscore becomes a full stop.
    const std::string boost =
        boost::algorithm::replace_all_copy(std::string{BOOST_LIB_VERSION}, "_", ".");
    // htslib is asked at run time, so the banner names the library actually
    // loaded; zlib's text is that of the headers this build was made with.
    const std::string htslib = hts_version();
    const std::string zlib = ZLIB_VERSION;

    std::cout << name << ' ' << version << '\n'
              << '\n'
              << "Using:\n"
              << "  hxbam     : " << bam << '\n'
              << "  hxcopper  : " << support << '\n'
              << "  boost     : " << boost << '\n'
              << "  htslib    : " << htslib << '\n'
              << "  zlib      : " << zlib << '\n';
}

}  // namespace

void PrintVersionBanner(const CLI_v2::Interface& interface)
{
    WriteBanner(interface.Name(), interface.Version());
}

void PrintVersionBanner(const CLI_v2::MultiToolInterface& multiTool)
{
    WriteBanner(multiTool.Name(), multiTool.Version());
}

void PrintInterfaceVersion(const CLI_v2::Interface& interface) { PrintVersionBanner(interface); }

void PrintMultiToolVersion(const CLI_v2::MultiToolInterface& multiTool)
{
    PrintVersionBanner(multiTool);
}

}  // namespace Transcript
}  // namespace Helvix
