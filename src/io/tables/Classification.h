#pragma once

// The classification of one isoform, one row of the classification table,
// and the result a classification thread hands to the writer.

#include "io/gff/Isoform.h"
#include "io/tables/CategoryNames.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace Helvix {
namespace Transcript {

// A plain value. The fields that are table columns carry the column names;
// an empty optional is an absent value, written "NA".
struct Classification
{
    std::string isoform;
    std::optional<std::string> chrom;
    std::optional<bool> strand;  // true = minus
    int32_t length = 0;
    int32_t exons = 0;
    StructuralCategory structural_category = StructuralCategory::None;
    // The gene and transcript columns as one text each, when a table gave
    // them so; otherwise the encoder joins the sets below.
    std::optional<std::string> associated_gene;
    std::optional<std::string> associated_transcript;
    std::optional<int32_t> ref_length;
    std::optional<int32_t> ref_exons;
    std::optional<int32_t> diff_to_TSS;
    std::optional<int32_t> diff_to_TTS;
    std::optional<int32_t> diff_to_gene_TSS;
    std::optional<int32_t> diff_to_gene_TTS;
    Subcategory subcategory = Subcategory::NoSubcategory;
    std::optional<bool> RTS_stage;
    std::optional<bool> all_canonical;
    std::optional<int32_t> min_sample_cov;
    std::optional<int32_t> min_cov;
    std::optional<std::string> min_cov_pos;
    std::optional<float> sd_cov;
    std::optional<int32_t> FL;
    std::optional<std::map<std::string, std::optional<int32_t>>> FL_by_sample;
    std::optional<std::map<std::string, std::optional<float>>> FL_TPM_by_sample;
    std::optional<std::map<std::string, std::optional<float>>> FL_TPM_log10_by_sample;
    std::optional<int32_t> n_indels;
    std::optional<int32_t> n_indels_junc;
    std::optional<bool> bite;
    std::optional<float> iso_exp;
    std::optional<float> gene_exp;
    std::optional<float> ratio_exp;
    std::optional<FsmClass> FSM_class;
    bool coding = false;
    std::optional<int32_t> ORF_length;
    std::optional<int32_t> CDS_length;
    std::optional<int32_t> CDS_start;
    std::optional<int32_t> CDS_end;
    std::optional<int32_t> CDS_genomic_start;
    std::optional<int32_t> CDS_genomic_end;
    std::optional<bool> predicted_NMD;
    std::optional<float> perc_A_downstream_TTS;
    std::optional<std::string> seq_A_downstream_TTS;
    std::optional<int32_t> dist_to_CAGE_peak;
    std::optional<bool> within_CAGE_peak;
    std::optional<int32_t> dist_to_polyA_site;
    std::optional<bool> within_polyA_site;
    std::optional<std::string> polyA_motif;
    std::optional<int32_t> polyA_dist;
    std::optional<bool> polyA_motif_found;
    std::optional<std::string> ORF_seq;
    std::optional<float> ratio_TSS;
    std::optional<int32_t> fl_assoc;
    std::optional<std::string> cell_barcodes;

    // Not columns: the classifier's working state and the gene sets.
    int32_t shared_boundaries = 0;  // exon boundaries shared with the matched reference
    int32_t shared_bases = 0;       // exonic bases shared with the matched reference
    int32_t ref_start = -1;         // span of the matched reference (multi-exon only)
    int32_t ref_end = -1;
    std::set<std::string> associated_genes;        // gene keys
    std::set<std::string> associated_transcripts;  // reference ids, or "novel"
    std::set<std::string> antisense_genes;         // gene keys on the opposite strand

    // Forgets the match: distances, reference size and span, category,
    // subcategory, counters and the three sets. Identity, the downstream
    // window and the evidence fields stay.
    void Reset();

    // |diff_to_TSS| + |diff_to_TTS|; throws std::bad_optional_access when
    // either is absent.
    int32_t TotalEndDistance() const;

    // The sets joined with "_" (empty when the set is empty). The gene text
    // is also the key under which isoforms of the same genes are counted.
    std::string AssociatedGenes() const;
    std::string AssociatedTranscripts() const;

    // Adds one more matching reference transcript: its id and gene join the
    // sets (earlier matches stay), and its end differences and size replace
    // the current ones. Category and subcategory are left alone.
    void AddMatch(std::string transcriptId, std::string geneKey, std::optional<int32_t> tssDiff,
                  std::optional<int32_t> ttsDiff, int32_t refLength, int32_t refExons);
};

// "novelGene_<number>": the gene of the run's novel gene of that number,
// as the tables name it.
std::string NovelGeneName(int32_t number);
// "novelGene_<gene>_AS": the gene of a novel isoform antisense to `gene`.
std::string AntisenseNovelGeneName(std::string_view gene);

// The members in set order with the delimiter between neighbours; "" for
// an empty set.
std::string JoinStrings(const std::set<std::string>& texts, std::string_view delimiter);

// One classified isoform on its way from a classification thread to the
// writer. Moved along, never copied; an empty optional of it marks the end
// of a reference in the queue.
struct ClassifyResult
{
    Isoform isoform;
    Classification classification;
};

}  // namespace Transcript
}  // namespace Helvix
