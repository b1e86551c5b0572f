#pragma once

// The artifact rule of the filter: why one classification is removed, or
// that it passes.

#include "io/tables/Classification.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace Helvix {
namespace Transcript {

struct FilterSettings;

enum class FilterReason : int32_t
{
    None = 0,
    IntraPriming = 1,
    MonoExonic = 2,
    RTSwitching = 3,
    LowCoverageNonCanonical = 4
};

// "" for None, "IntraPriming", "Mono-Exonic", "RTSwitching",
// "LowCoverage/Non-Canonical"; another value throws std::out_of_range.
const std::string& FilterReasonName(FilterReason reason);
FilterReason FilterReasonFromName(std::string_view name);

// The thresholds the rule reads, taken from the settings so the rule can be
// tried without a command line.
struct FilterThresholds
{
    double polyaPercent = 0.6;
    int32_t polyaRunLength = 6;
    int32_t maxDistance = 50;
    int32_t minCov = 3;
    bool monoExon = false;
};

FilterThresholds ThresholdsOf(const FilterSettings& settings);

// Pure: reads only its arguments; never throws.
FilterReason ComputeFilterReason(const Classification& row, const FilterThresholds& thresholds);
FilterReason ComputeFilterReason(const Classification& row, const FilterSettings& settings);

}  // namespace Transcript
}  // namespace Helvix
