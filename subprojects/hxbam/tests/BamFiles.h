#pragma once

// Small BAM files made for a test by samtools from SAM text, for the tests
// of the BAM file handle and of datasets built from BAM files.

#include "Commands.h"
#include "ScratchDir.h"

#include <string>

namespace Helvix {
namespace Testing {

// Two references, a read group with a sample, three mapped records.
inline std::string SortedSam(const std::string& sample = "sampleA", const std::string& id = "rg1")
{
    return "@HD\tVN:1.6\tSO:coordinate\n"
           "@SQ\tSN:chr1\tLN:5000\n"
           "@SQ\tSN:chr2\tLN:3000\n"
           "@RG\tID:" +
           id + "\tSM:" + sample +
           "\n"
           "r1\t0\tchr1\t100\t60\t10M\t*\t0\t0\tACGTACGTAC\t*\tRG:Z:" +
           id +
           "\n"
           "r2\t16\tchr1\t2000\t60\t10M\t*\t0\t0\tACGTACGTAC\t*\tRG:Z:" +
           id +
           "\n"
           "r3\t0\tchr2\t50\t60\t10M\t*\t0\t0\tACGTACGTAC\t*\tRG:Z:" +
           id + "\n";
}

// Carries the maker's format version, as headers to be merged must.
inline std::string UnsortedSam(const std::string& sample = "sampleB", const std::string& id = "rg2")
{
    return "@HD\tVN:1.6\tSO:unknown\thx:3.0.1\n"
           "@RG\tID:" +
           id + "\tSM:" + sample +
           "\n"
           "u1\t4\t*\t0\t0\t*\t*\t0\t0\tACGT\t*\tRG:Z:" +
           id + "\n";
}

// The SAM text written as name.bam in dir by samtools; returns its path.
inline std::string WriteBam(const ScratchDir& dir, const std::string& name, const std::string& sam)
{
    const std::string samPath = dir.Write(name + ".sam", sam);
    const std::string bamPath = dir / (name + ".bam");
    RunCommand("samtools view --no-PG -b -o '" + bamPath + "' '" + samPath + "'");
    return bamPath;
}

}  // namespace Testing
}  // namespace Helvix
