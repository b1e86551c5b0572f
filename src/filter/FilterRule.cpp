#include "filter/FilterRule.h"

#include "filter/FilterSettings.h"

#include <cstdint>
#include <cstdlib>
#include <map>

namespace Helvix {
namespace Transcript {
namespace {

const std::map<FilterReason, std::string> ReasonNames{
    {FilterReason::None, ""},
    {FilterReason::IntraPriming, "IntraPriming"},
    {FilterReason::MonoExonic, "Mono-Exonic"},
    {FilterReason::RTSwitching, "RTSwitching"},
    {FilterReason::LowCoverageNonCanonical, "LowCoverage/Non-Canonical"}};

const std::map<std::string_view, FilterReason> ReasonsByName{
    {"", FilterReason::None},
    {"IntraPriming", FilterReason::IntraPriming},
    {"Mono-Exonic", FilterReason::MonoExonic},
    {"RTSwitching", FilterReason::RTSwitching},
    {"LowCoverage/Non-Canonical", FilterReason::LowCoverageNonCanonical}};

// Upper-case 'A's at the start of the window: the run of adenines right
// after the 3' end. A soft-masked 'a' ends it, as the table records case.
int32_t LeadingAdenines(const std::string& window)
{
    int32_t run = 0;
    for (const char base : window) {
        if (base != 'A') break;
        ++run;
    }
    return run;
}

bool IsIntraPrimed(const Classification& row, const FilterThresholds& thresholds)
{
    if (!row.perc_A_downstream_TTS || !row.seq_A_downstream_TTS) return false;
    const double ratio = static_cast<double>(*row.perc_A_downstream_TTS) / 100.0;
    const bool adenineRich =
        ratio >= thresholds.polyaPercent ||
        LeadingAdenines(*row.seq_A_downstream_TTS) >= thresholds.polyaRunLength;
    if (!adenineRich) return false;
    // Near an annotated gene end the adenines are the real polyA site. The
    // distance is taken in 64 bits: the absolute value of the smallest
    // int32 does not fit an int32.
    if (row.diff_to_gene_TTS &&
        std::abs(int64_t{*row.diff_to_gene_TTS}) <= int64_t{thresholds.maxDistance}) {
        return false;
    }
    return !row.polyA_motif.has_value();
}

}  // namespace

const std::string& FilterReasonName(FilterReason reason) { return ReasonNames.at(reason); }

FilterReason FilterReasonFromName(std::string_view name) { return ReasonsByName.at(name); }

FilterThresholds ThresholdsOf(const FilterSettings& settings)
{
    return FilterThresholds{settings.PolyaPercent, settings.PolyaRunLength, settings.MaxDistance,
                            settings.MinCov, settings.MonoExon};
}

FilterReason ComputeFilterReason(const Classification& row, const FilterThresholds& thresholds)
{
    if (IsIntraPrimed(row, thresholds)) return FilterReason::IntraPriming;
    if (row.exons == 1 && thresholds.monoExon) return FilterReason::MonoExonic;
    if (row.structural_category == StructuralCategory::FullSpliceMatch) return FilterReason::None;
    if (row.RTS_stage.value_or(false)) return FilterReason::RTSwitching;
    if (row.all_canonical.value_or(false)) return FilterReason::None;
    const float coverage = row.min_cov ? static_cast<float>(*row.min_cov) : -1.0F;
    if (static_cast<float>(thresholds.minCov) > coverage) {
        return FilterReason::LowCoverageNonCanonical;
    }
    return FilterReason::None;
}

FilterReason ComputeFilterReason(const Classification& row, const FilterSettings& settings)
{
    return ComputeFilterReason(row, ThresholdsOf(settings));
}

}  // namespace Transcript
}  // namespace Helvix
