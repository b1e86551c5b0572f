#pragma once

// BAM files read and written straight through htslib, bypassing our own file
// layer, so that the record tests compare our records with what htslib and
// pysam see and nothing else.

#include <hxbam/bam/record/BamRecord.h>
#include <hxbam/text/HtslibHandles.h>

#include <htslib/sam.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Helvix {
namespace BAM {
namespace Testing {

using SamHeader = SamHeaderHandle;

// Calls `visit` with every record of the file in file order, its tag index
// built the way the BAM reader builds it; returns the file's header.
SamHeader ForEachRecord(const std::string& path, const std::function<void(RawBamRecord&&)>& visit);

// Writes the records as a BAM file under the given header.
void WriteRecords(const std::string& path, const sam_hdr_t* header,
                  const std::vector<BamRecord>& records);
// The same under a header of one 100 kb chr1.
void WriteRecords(const std::string& path, const std::vector<BamRecord>& records);

}  // namespace Testing
}  // namespace BAM
}  // namespace Helvix
