#pragma once

// Writes the .hxi companion index of one BAM file (its name followed by
// ".hxi"): every record, read in file order, goes to an HxiBuilder with the
// virtual offset where it starts. Reference row ranges are tracked whenever
// the header names reference sequences, and dropped by the first record out
// of coordinate order.
//
// The builder is closed explicitly once the BAM file is closed, so a
// failure while the index is assembled reaches the caller; any failure,
// in reading the BAM file or in writing, leaves no index behind (an index
// from before stays as it was). A record the builder refuses is named in
// the error, by its number in the file (from 1) and its name, with the BAM
// file's name, above the record's own error text.

#include <cstdint>

namespace Helvix {
namespace BAM {

class BamFile;

void BuildHxiForBamFile(const BamFile& file, std::int32_t compressionLevel,
                        std::uint64_t numThreads);

}  // namespace BAM
}  // namespace Helvix
