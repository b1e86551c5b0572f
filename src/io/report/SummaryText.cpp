/*
 * Renders a SummaryCounts block as the shared text sections: unique totals, isoforms and reads by
 * category, junction classes, and known against novel genes. SummaryCountsText first takes the
 * totals that serve as denominators, then appends the lines in output order. AppendCategories
 * writes both category sections, so their labels and order stay the same. The block is read
 * without a lock, so updates must have ended before the call.
 */
#include "io/report/SummaryText.h"

#include <cstdint>
#include <utility>

namespace Helvix {
namespace Transcript {
namespace {

using SC = StructuralCategory;

// The categories in the order the summaries list them; "Other" takes the
// rest (fusion and the transient codes).
constexpr std::pair<SC, const char*> kCategoryLines[] = {
    {SC::FullSpliceMatch, "Full splice match       : "},
    {SC::IncompleteSpliceMatch, "Incomplete splice match : "},
    {SC::NovelInCatalog, "Novel in catalog        : "},
    {SC::NovelNotInCatalog, "Novel not in catalog    : "},
    {SC::Antisense, "Antisense               : "},
    {SC::GenicIntron, "Genic intron            : "},
    {SC::Genic, "Genic genomic           : "},
    {SC::Intergenic, "Intergenic              : "},
};

// The total must cover the listed categories, or the last line turns negative. Count is int32_t
// for isoforms and int64_t for reads.
template <typename Count>
void AppendCategories(std::string& text, const std::map<SC, Count>& byCategory, int64_t total)
{
    int64_t listed = 0;
    for (const auto& [category, label] : kCategoryLines) {
        // Throws if the category has no entry. The eight listed ones are exactly those the
        // SummaryCounts constructor seeds, so an empty block prints 0 for them.
        const int64_t count = byCategory.at(category);
        listed += count;
        text += label + FormatCountPercent(count, total) + '\n';
    }
    // Found by subtraction, so a category missing from the table still shows up here: with a total
    // of 10 and 8 listed, the line reads "2 (20.00%)".
    text += "Other                   : " + FormatCountPercent(total - listed, total) + '\n';
}

}  // namespace

std::string SummaryCountsText(const SummaryCounts& counts)
{
    const int32_t isoforms = counts.isoforms;
    const int64_t reads = counts.TotalReads();
    const int32_t genes = counts.UniqueGenes();
    const auto knownGenes = static_cast<int32_t>(counts.KnownGenes());
    // The four classes are their own denominator, so their shares add up to 100% apart from
    // rounding; without junctions each line shows "NA".
    const int32_t junctions = counts.knownCanonicalJunctions + counts.knownNonCanonicalJunctions +
                              counts.novelCanonicalJunctions + counts.novelNonCanonicalJunctions;

    std::string text;
    text += "Unique genes       : " + std::to_string(genes) + '\n';
    text += "Unique transcripts : " + std::to_string(counts.UniqueTranscripts()) + '\n';
    text += "\nClassifications, by isoform\n-------------\n";
    AppendCategories(text, counts.isoformsByCategory, isoforms);
    text += "\nClassifications, by read\n-------------\n";
    AppendCategories(text, counts.readsByCategory, reads);
    text += "\nJunctions\n-----------\n";
    text +=
        "Known canonical     : " + FormatCountPercent(counts.knownCanonicalJunctions, junctions) +
        '\n';
    text += "Known non-canonical : " +
            FormatCountPercent(counts.knownNonCanonicalJunctions, junctions) + '\n';
    text +=
        "Novel canonical     : " + FormatCountPercent(counts.novelCanonicalJunctions, junctions) +
        '\n';
    text += "Novel non-canonical : " +
            FormatCountPercent(counts.novelNonCanonicalJunctions, junctions) + '\n';
    text += "\nGenes\n-------\n";
    text += "Known : " + FormatCountPercent(knownGenes, genes) + '\n';
    // Novel genes are what remains of the unique genes after the known ones, so the two lines add
    // up to the total printed at the top.
    text += "Novel : " + FormatCountPercent(genes - knownGenes, genes) + '\n';
    return text;
}

}  // namespace Transcript
}  // namespace Helvix
