#pragma once

#include "io/index/TviIndex.h"
#include "io/intervals/IntervalTree.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace Helvix {
namespace Transcript {

// One CAGE peak: its representative position (the summit, used for
// distances) and its [start, end) interval. Records order by position first
// so that query hits come out sorted along the reference.
struct PeakRecord
{
    int32_t position = 0;
    int32_t start = 0;
    int32_t end = 0;

    friend auto operator<=>(const PeakRecord&, const PeakRecord&) = default;
};

struct PeakHit
{
    bool within = false;
    std::optional<int32_t> distance;

    friend bool operator==(const PeakHit&, const PeakHit&) = default;
};

// The CAGE peaks of one reference sequence, one interval tree per strand.
// Built once from the reference's lines of a BED file; read-only afterwards,
// so any number of threads may query it at once.
class PeakSites
{
public:
    // Reads the entry's lines of the BED file (columns 2, 3, 6 and 7).
    PeakSites(const std::string& bedFile, const TviIndexEntry& entry);

    // The peak nearest to position p on the given strand (true = minus)
    // among the peaks that overlap [p - window, p + window) and do not lie
    // wholly on the wrong side of p. The distance is signed: positive when
    // the peak's summit lies upstream of p in the strand's direction.
    PeakHit Query(bool minus, int32_t position, int32_t window) const;

private:
    std::map<bool, IntervalTree<PeakRecord>> trees_;
};

// What a whole peak file holds that its reader takes without a word, for
// one warning each: peaks whose peak position (column 7) lies outside their
// own [start, end) (how many, and the line of the first), and peaks of
// strand "." (how many), which the reader takes for minus-strand peaks.
// Lines that do not read as a peak are passed over here; the peak reader
// refuses them when it meets them.
struct PeakFileSurvey
{
    int64_t outside = 0;
    int64_t firstOutsideLine = 0;
    int64_t dotStrand = 0;
};
PeakFileSurvey SurveyPeakFile(const std::string& bedFile);

}  // namespace Transcript
}  // namespace Helvix
