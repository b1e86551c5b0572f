#pragma once

// BAM files read and written straight through htslib, bypassing our own file
// layer, so that the record tests compare our records with what htslib and
// pysam see and nothing else.

#include <hxbam/bam/record/BamRecord.h>

#include <functional>
#include <string>
#include <vector>

namespace Helvix {
namespace BAM {
namespace Testing {

// Calls `visit` with every record of the file in file order, its tag index
// built the way the BAM reader builds it.
void ForEachRecord(const std::string& path, const std::function<void(RawBamRecord&&)>& visit);

// Writes the records as a BAM file with a header of one 100 kb chr1.
void WriteRecords(const std::string& path, const std::vector<BamRecord>& records);

}  // namespace Testing
}  // namespace BAM
}  // namespace Helvix
