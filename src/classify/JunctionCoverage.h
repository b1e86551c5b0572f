#pragma once

// Short-read support for the junctions of one reference: the uniquely and
// multi-mapped read counts of a splice-junction table (STAR's SJ.out.tab
// layout) whose lines are grouped by reference and indexed with a ".tvi".
// Every junction row of the reference gets its counts under the file's
// name, which becomes a sample of the junction table.

#include "io/index/TviIndex.h"
#include "io/tables/Junction.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

namespace Helvix {
namespace Transcript {

class JunctionCoverage
{
public:
    // Reads the entry's lines at once: whitespace-trimmed, fields split at
    // every single tab or blank; field 2 and 3 are the first and last intron
    // base (1-based), field 4 the strand ("1" plus, "2" minus, any other code
    // both), fields 7 and 8 the unique and multi-mapped counts. The first
    // line of a junction and strand wins.
    //
    // Numbers are read as the standard conversion reads them, from the
    // digits they begin with (12.5 reads as 12, +5 as 5), and one written
    // with an exponent by its value (1e+02 is 100); the motif, annotated and
    // overhang fields are not read.
    //
    // A file that cannot be opened throws an AlarmException naming it (kind
    // FileNotFoundError); a line of fewer than 8 fields, one whose fields 2,
    // 3, 7 or 8 begin with no number or hold one out of range, a negative
    // count, a BED junction line (a name where the strand code goes, a
    // strand sign in field 6), or a line whose last number runs into
    // another line (a file without its last line feed joined to another),
    // one of kind FileFormatError, "invalid format in junction coverage
    // file: '<path>'" with the reason and the line.
    JunctionCoverage(const std::filesystem::path& path, const TviIndexEntry& entry);

    // Zero counts for a junction the file does not hold on that strand.
    SampleCoverage Coverage(int32_t start, int32_t end, bool minus) const;
    SampleCoverage CoverageOf(const Junction& row) const;

    // Stores the row's counts in its coverage under Name(), replacing what
    // was stored there.
    void AddTo(Junction& row) const;

    // The file name without its last extension: sr_junctions.tab gives
    // sr_junctions.
    const std::string& Name() const { return name_; }

private:
    using Counts = std::map<std::pair<int32_t, int32_t>, SampleCoverage>;

    Counts plus_;
    Counts minus_;
    std::string name_;
};

}  // namespace Transcript
}  // namespace Helvix
