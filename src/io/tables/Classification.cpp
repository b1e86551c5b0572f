/*
 * Keeps the running match of one isoform against reference transcripts and turns it into table
 * text. AddMatch gathers ids and gene keys in sets, Reset empties them between matches, and
 * JoinStrings flattens them for the two Associated methods.
 */
#include "io/tables/Classification.h"

#include <cstdlib>
#include <utility>

namespace Helvix {
namespace Transcript {

void Classification::Reset()
{
    diff_to_TSS.reset();
    diff_to_TTS.reset();
    diff_to_gene_TSS.reset();
    diff_to_gene_TTS.reset();
    ref_length.reset();
    ref_exons.reset();
    structural_category = StructuralCategory::None;
    subcategory = Subcategory::NoSubcategory;
    shared_boundaries = 0;
    shared_bases = 0;
    // -1 marks no span, as in a fresh record.
    ref_start = -1;
    ref_end = -1;
    associated_genes.clear();
    associated_transcripts.clear();
    antisense_genes.clear();
}

int32_t Classification::TotalEndDistance() const
{
    // Signs are dropped before adding, so -5 and 3 give 8, not -2.
    return std::abs(diff_to_TSS.value()) + std::abs(diff_to_TTS.value());
}

std::string Classification::AssociatedGenes() const { return JoinStrings(associated_genes, "_"); }

std::string Classification::AssociatedTranscripts() const
{
    return JoinStrings(associated_transcripts, "_");
}

void Classification::AddMatch(std::string transcriptId, std::string geneKey,
                              std::optional<int32_t> tssDiff, std::optional<int32_t> ttsDiff,
                              int32_t refLength, int32_t refExons)
{
    // Sets keep a repeated id once and sort by text, not by match order. Encode stores the joined
    // text, so later matches no longer reach the table.
    associated_transcripts.insert(std::move(transcriptId));
    associated_genes.insert(std::move(geneKey));
    diff_to_TSS = tssDiff;
    diff_to_TTS = ttsDiff;
    ref_length = refLength;
    ref_exons = refExons;
}

std::string JoinStrings(const std::set<std::string>& texts, std::string_view delimiter)
{
    std::string joined;
    bool first = true;
    for (const std::string& text : texts) {
        // A flag, not joined.empty(), so an empty first member still gets its delimiter: {"", "a"}
        // gives "_a".
        if (!first) joined += delimiter;
        joined += text;
        first = false;
    }
    return joined;
}

namespace {
constexpr std::string_view kNovelGene = "novelGene_";
}  // namespace

std::string NovelGeneName(int32_t number)
{
    return std::string{kNovelGene} + std::to_string(number);
}

std::string AntisenseNovelGeneName(std::string_view gene)
{
    std::string name{kNovelGene};
    name += gene;
    name += "_AS";
    return name;
}

}  // namespace Transcript
}  // namespace Helvix
