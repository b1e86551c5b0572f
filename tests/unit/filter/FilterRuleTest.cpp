/*
 * Checks how a classified row is given its filter reason, how those reasons are named, and how a
 * report counts them. Each rule case starts from the same passing row and the default thresholds,
 * changes a few fields, and compares the one reason returned. The report tests hand in a reason
 * for each removed row and a classification for each kept one, then compare the rendered text.
 * Percentages come in two formats, one of four significant digits and one of two fixed decimals.
 */
#include "filter/FilterReport.h"
#include "filter/FilterRule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace Helvix {
namespace Transcript {
namespace {

using SC = StructuralCategory;

// A novel multi-exon row that passes the default rule: all canonical, no
// adenine-rich window.
Classification PassingRow()
{
    Classification row;
    row.isoform = "PB.1.1";
    row.exons = 3;
    // A full-splice match is let through where a novel row is not, so the cases for template
    // switching and splice sites need a novel category to start from. Coverage, motif and gene-end
    // distance stay unset, and several cases rely on that.
    row.structural_category = SC::NovelNotInCatalog;
    row.RTS_stage = false;
    row.all_canonical = true;
    row.perc_A_downstream_TTS = 10.0F;
    row.seq_A_downstream_TTS = "GGCTAGGCTTACGTACGTAC";
    return row;
}

struct RuleCase
{
    const char* name;
    // Gets the loop's own row and thresholds by reference, so an edit takes effect there and goes
    // no further than its case.
    std::function<void(Classification&, FilterThresholds&)> change;
    FilterReason expected;
};

// The cases also fix which check wins when several could apply. Intra-priming and the mono-exon
// switch hold for a full-splice match too, while template switching does not remove one.
TEST(FilterRule, DecidesInTheRuleOrder)
{
    using R = FilterReason;
    const std::vector<RuleCase> cases{
        {"passing row", [](auto&, auto&) {}, R::None},
        {"60 percent adenines is rich (equality counts)",
         [](auto& r, auto&) { r.perc_A_downstream_TTS = 60.0F; }, R::IntraPriming},
        {"59.9 percent is not", [](auto& r, auto&) { r.perc_A_downstream_TTS = 59.9F; }, R::None},
        {"run of six A", [](auto& r, auto&) { r.seq_A_downstream_TTS = "AAAAAAGCCC"; },
         R::IntraPriming},
        {"run of five A then more", [](auto& r, auto&) { r.seq_A_downstream_TTS = "AAAAAGAAAA"; },
         R::None},
        {"lower-case a make no run", [](auto& r, auto&) { r.seq_A_downstream_TTS = "aaaaaaaaaa"; },
         R::None},
        {"absent percentage never intra-primed",
         [](auto& r, auto&) {
             r.perc_A_downstream_TTS.reset();
             // Ten adenines would count as a run, so only the absent percentage can explain the
             // pass.
             r.seq_A_downstream_TTS = "AAAAAAAAAA";
         },
         R::None},
        {"absent window never intra-primed",
         [](auto& r, auto&) {
             r.perc_A_downstream_TTS = 90.0F;
             r.seq_A_downstream_TTS.reset();
         },
         R::None},
        {"rich but 50 from the gene end is a real end",
         [](auto& r, auto&) {
             r.perc_A_downstream_TTS = 90.0F;
             // The sign is ignored and the default limit is inclusive: a distance of 50 is near
             // enough, 51 is not.
             r.diff_to_gene_TTS = -50;
         },
         R::None},
        {"rich and 51 from the gene end",
         [](auto& r, auto&) {
             r.perc_A_downstream_TTS = 90.0F;
             r.diff_to_gene_TTS = -51;
         },
         R::IntraPriming},
        {"the farthest distance an int32 holds is far, not undefined",
         [](auto& r, auto&) {
             r.perc_A_downstream_TTS = 90.0F;
             // The size of this value, 2147483648, does not fit in an int32_t, so taking the
             // absolute value in that type would overflow, which is undefined.
             r.diff_to_gene_TTS = std::numeric_limits<int32_t>::min();
         },
         R::IntraPriming},
        {"the same with the largest distance allowed",
         [](auto& r, auto& s) {
             r.perc_A_downstream_TTS = 90.0F;
             r.diff_to_gene_TTS = std::numeric_limits<int32_t>::min();
             // The limit is now 2147483647, still one less than the distance of 2147483648, so the
             // row stays too far away.
             s.maxDistance = std::numeric_limits<int32_t>::max();
         },
         R::IntraPriming},
        {"a polyA motif clears intra-priming",
         [](auto& r, auto&) {
             r.perc_A_downstream_TTS = 90.0F;
             r.polyA_motif = "AATAAA";
         },
         R::None},
        {"intra-priming outranks a full-splice match",
         [](auto& r, auto&) {
             r.perc_A_downstream_TTS = 90.0F;
             r.structural_category = SC::FullSpliceMatch;
         },
         R::IntraPriming},
        {"mono-exonic full-splice match passes by default",
         [](auto& r, auto&) {
             r.exons = 1;
             r.structural_category = SC::FullSpliceMatch;
         },
         R::None},
        {"mono-exonic with the switch",
         [](auto& r, auto& t) {
             r.exons = 1;
             r.structural_category = SC::FullSpliceMatch;
             t.monoExon = true;
         },
         R::MonoExonic},
        {"template switching on a full-splice match passes",
         [](auto& r, auto&) {
             r.RTS_stage = true;
             r.structural_category = SC::FullSpliceMatch;
         },
         R::None},
        {"template switching even when all canonical", [](auto& r, auto&) { r.RTS_stage = true; },
         R::RTSwitching},
        {"non-canonical with coverage at the minimum",
         [](auto& r, auto&) {
             r.all_canonical = false;
             // The default minimum is itself enough: 3 passes here and 2 fails in the next case.
             r.min_cov = 3;
         },
         R::None},
        {"non-canonical below the minimum",
         [](auto& r, auto&) {
             r.all_canonical = false;
             r.min_cov = 2;
         },
         R::LowCoverageNonCanonical},
        {"non-canonical without coverage", [](auto& r, auto&) { r.all_canonical = false; },
         R::LowCoverageNonCanonical},
        {"without coverage under a minimum of 0",
         [](auto& r, auto& t) {
             r.all_canonical = false;
             // Absent coverage acts like -1: it is below a minimum of 0 and the row goes, but it
             // is not below the -1 of the next case and the row stays.
             t.minCov = 0;
         },
         R::LowCoverageNonCanonical},
        {"without coverage under a minimum of -1",
         [](auto& r, auto& t) {
             r.all_canonical = false;
             t.minCov = -1;
         },
         R::None},
        {"absent canonical flag counts as not canonical",
         [](auto& r, auto&) { r.all_canonical.reset(); }, R::LowCoverageNonCanonical},
    };
    for (const RuleCase& c : cases) {
        // Built anew for each case, so that no change carries over to the next.
        Classification row = PassingRow();
        FilterThresholds thresholds;
        c.change(row, thresholds);
        EXPECT_EQ(ComputeFilterReason(row, thresholds), c.expected) << c.name;
    }
}

TEST(FilterRule, ReasonNamesAndLookups)
{
    EXPECT_EQ(FilterReasonName(FilterReason::None), "");
    EXPECT_EQ(FilterReasonName(FilterReason::IntraPriming), "IntraPriming");
    EXPECT_EQ(FilterReasonName(FilterReason::MonoExonic), "Mono-Exonic");
    EXPECT_EQ(FilterReasonName(FilterReason::RTSwitching), "RTSwitching");
    EXPECT_EQ(FilterReasonName(FilterReason::LowCoverageNonCanonical), "LowCoverage/Non-Canonical");
    EXPECT_EQ(FilterReasonFromName("LowCoverage/Non-Canonical"),
              FilterReason::LowCoverageNonCanonical);
    // A value without a name throws instead of giving an empty text, which would read as None.
    EXPECT_THROW(FilterReasonName(static_cast<FilterReason>(5)), std::out_of_range);
    // The lookup minds case: the name is written with a capital E.
    EXPECT_THROW(FilterReasonFromName("Mono-exonic"), std::out_of_range);
}

TEST(FilterReport, FilterPercentHasFourSignificantDigits)
{
    // Trailing zeros are dropped, so 1 of 2 gives 50% and 1 of 3 gives 33.33%. With a total of 0
    // there is nothing to divide by, and the count is shown as 0 as well, even when 4 was passed.
    const std::vector<std::tuple<int32_t, int32_t, std::string>> cases{
        {1, 3, "1 (33.33%)"}, {1, 2, "1 (50%)"},         {1, 8, "1 (12.5%)"},
        {3, 3, "3 (100%)"},   {1, 100000, "1 (0.001%)"}, {6, 7, "6 (85.71%)"},
        {0, 5, "0 (0%)"},     {4, 0, "0 (0%)"},          {0, 0, "0 (0%)"}};
    for (const auto& [count, total, text] : cases) {
        EXPECT_EQ(FormatFilterPercent(count, total), text) << count << "/" << total;
    }
}

TEST(FilterReport, SummaryCountsRemovedRowsByReason)
{
    FilterReport report{false, false, {}};
    // Three and one removed rows with the six kept below make an input of 10. The removed share is
    // 4 of 10, while each reason's share is taken of the 4 removed: 3 of 4 is 75.00%.
    for (int i = 0; i < 3; ++i)
        report.AddFilterReason(FilterReason::IntraPriming);
    report.AddFilterReason(FilterReason::MonoExonic);
    for (int i = 0; i < 6; ++i) {
        Classification row = PassingRow();
        row.isoform = "PB." + std::to_string(i);
        row.FL = 1;
        report.AddClassification(row);
    }
    const std::string text = report.SummaryText();
    // The middle of the text is not compared word for word, so the line count is what notices a
    // line added or lost there.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 51);
    EXPECT_EQ(text.substr(0, text.find("Unique genes")),
              "Classifications\n-------------\nInput   : 10\nPassed  : 6 (60.00%)\n"
              "Removed : 4 (40.00%)\n\n");
    // Runs to the end of the text, so nothing may follow the reasons. If the heading were missing,
    // substr would throw and the test would fail.
    EXPECT_EQ(text.substr(text.find("\n\nFilter reasons")),
              "\n\nFilter reasons\n----------------\n"
              "Intrapriming               : 3 (75.00%)\n"
              "Monoexonic                 : 1 (25.00%)\n"
              "RT switching               : 0 (0.00%)\n"
              "Low coverage/non-canonical : 0 (0.00%)\n");

    // Without rows or removals every share would be 0 divided by 0, so NA stands in its place.
    const std::string nothingRemoved = FilterReport{true, true, {}}.SummaryText();
    EXPECT_NE(nothingRemoved.find("Input   : 0\nPassed  : NA\nRemoved : NA\n"), std::string::npos);
    EXPECT_NE(nothingRemoved.find("Intrapriming               : NA\n"), std::string::npos);
}

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
