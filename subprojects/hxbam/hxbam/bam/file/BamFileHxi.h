#pragma once

// The companion indexes (.hxi) beside BAM files, loaded side by side.

#include <hxbam/bam/companion/HxiRawData.h>
#include <hxbam/bam/file/BamFile.h>

#include <vector>

namespace Helvix {
namespace BAM {

// One loaded index per BAM file, in the order given; the first that cannot
// be loaded throws (LoadHxiFile).
HxiRawDataList LoadHxiFiles(const std::vector<BamFile>& files);
HxiRawDataList LoadHxiFiles(const BamFile& file);

}  // namespace BAM
}  // namespace Helvix
