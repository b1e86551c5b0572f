#include "io/tables/ClassificationCodec.h"

#include "io/tables/TableNumbers.h"

#include <hxcopper/utility/ConversionError.h>
#include <hxcopper/utility/HashMaps.h>
#include <hxcopper/utility/TextParsing.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace Helvix {
namespace Transcript {

namespace {

// The one text of an absent value; RTS_stage alone has its own.
const std::string NA = "NA";
const std::string RtsUndecided = "????";

// Every common column by its name in the table, so that the code that
// fills or reads a cell names the column it means.
namespace Column {
const std::string isoform = "isoform";
const std::string chrom = "chrom";
const std::string strand = "strand";
const std::string length = "length";
const std::string exons = "exons";
const std::string structural_category = "structural_category";
const std::string associated_gene = "associated_gene";
const std::string associated_transcript = "associated_transcript";
const std::string ref_length = "ref_length";
const std::string ref_exons = "ref_exons";
const std::string diff_to_TSS = "diff_to_TSS";
const std::string diff_to_TTS = "diff_to_TTS";
const std::string diff_to_gene_TSS = "diff_to_gene_TSS";
const std::string diff_to_gene_TTS = "diff_to_gene_TTS";
const std::string subcategory = "subcategory";
const std::string RTS_stage = "RTS_stage";
const std::string all_canonical = "all_canonical";
const std::string min_sample_cov = "min_sample_cov";
const std::string min_cov = "min_cov";
const std::string min_cov_pos = "min_cov_pos";
const std::string sd_cov = "sd_cov";
const std::string n_indels = "n_indels";
const std::string n_indels_junc = "n_indels_junc";
const std::string bite = "bite";
const std::string iso_exp = "iso_exp";
const std::string gene_exp = "gene_exp";
const std::string ratio_exp = "ratio_exp";
const std::string FSM_class = "FSM_class";
const std::string coding = "coding";
const std::string ORF_length = "ORF_length";
const std::string CDS_length = "CDS_length";
const std::string CDS_start = "CDS_start";
const std::string CDS_end = "CDS_end";
const std::string CDS_genomic_start = "CDS_genomic_start";
const std::string CDS_genomic_end = "CDS_genomic_end";
const std::string predicted_NMD = "predicted_NMD";
const std::string perc_A_downstream_TTS = "perc_A_downstream_TTS";
const std::string seq_A_downstream_TTS = "seq_A_downstream_TTS";
}  // namespace Column

// Common columns before the per-sample columns, then after them.
const std::vector<std::string> CommonBefore{Column::isoform,
                                            Column::chrom,
                                            Column::strand,
                                            Column::length,
                                            Column::exons,
                                            Column::structural_category,
                                            Column::associated_gene,
                                            Column::associated_transcript,
                                            Column::ref_length,
                                            Column::ref_exons,
                                            Column::diff_to_TSS,
                                            Column::diff_to_TTS,
                                            Column::diff_to_gene_TSS,
                                            Column::diff_to_gene_TTS,
                                            Column::subcategory,
                                            Column::RTS_stage,
                                            Column::all_canonical,
                                            Column::min_sample_cov,
                                            Column::min_cov,
                                            Column::min_cov_pos,
                                            Column::sd_cov};
const std::vector<std::string> CommonAfter{Column::n_indels,
                                           Column::n_indels_junc,
                                           Column::bite,
                                           Column::iso_exp,
                                           Column::gene_exp,
                                           Column::ratio_exp,
                                           Column::FSM_class,
                                           Column::coding,
                                           Column::ORF_length,
                                           Column::CDS_length,
                                           Column::CDS_start,
                                           Column::CDS_end,
                                           Column::CDS_genomic_start,
                                           Column::CDS_genomic_end,
                                           Column::predicted_NMD,
                                           Column::perc_A_downstream_TTS,
                                           Column::seq_A_downstream_TTS};
const std::string SingleSampleFL = "FL";

// The version-specific columns: the CAGE and polyA-site names were lower
// case up to version 1, version 1 added the full-length association and the
// barcodes, version 3 whether a polyA motif was found.
struct ExtraLayout
{
    bool lowerCaseSites;
    bool motifFound;
    bool flAssoc;
};

constexpr ExtraLayout LayoutV0{true, false, false};
constexpr ExtraLayout LayoutV1{true, false, true};
constexpr ExtraLayout LayoutV2{false, false, true};
constexpr ExtraLayout LayoutV3{false, true, true};

const ExtraLayout& LayoutOf(ClassificationVersion version)
{
    switch (version) {
        case ClassificationVersion::V0:
            return LayoutV0;
        case ClassificationVersion::V1:
            return LayoutV1;
        case ClassificationVersion::V2:
            return LayoutV2;
        default:
            return LayoutV3;
    }
}

struct SiteNames
{
    std::string distCage;
    std::string withinCage;
    std::string distPolyA;
    std::string withinPolyA;
};

const SiteNames LowerCaseSites{"dist_to_cage_peak", "within_cage_peak", "dist_to_polya_site",
                               "within_polya_site"};
const SiteNames CapitalSites{"dist_to_CAGE_peak", "within_CAGE_peak", "dist_to_polyA_site",
                             "within_polyA_site"};

const std::string PolyAMotif = "polyA_motif";
const std::string PolyADist = "polyA_dist";
const std::string PolyAMotifFound = "polyA_motif_found";
const std::string OrfSeq = "ORF_seq";
const std::string RatioTss = "ratio_TSS";
const std::string FlAssoc = "fl_assoc";
const std::string CellBarcodes = "cell_barcodes";

const SiteNames& SitesOf(const ExtraLayout& layout)
{
    return layout.lowerCaseSites ? LowerCaseSites : CapitalSites;
}

std::vector<std::string> ExtraHeader(const ExtraLayout& layout)
{
    const auto& sites = SitesOf(layout);
    std::vector<std::string> names{sites.distCage,    sites.withinCage, sites.distPolyA,
                                   sites.withinPolyA, PolyAMotif,       PolyADist};
    if (layout.motifFound) names.push_back(PolyAMotifFound);
    names.push_back(OrfSeq);
    names.push_back(RatioTss);
    if (layout.flAssoc) {
        names.push_back(FlAssoc);
        names.push_back(CellBarcodes);
    }
    return names;
}

// The cells of a row by column name: through the codec's cache when the row
// is the one bound to it, else by a search of the row's map.
class Cells
{
public:
    Cells(ClassificationRow& row, ClassificationCellCache* cache);

    // Adds an empty cell for a column the row lacks.
    std::string& operator[](const std::string& column);
    // Nothing for a column the row lacks (and nothing is added).
    const std::string* Find(const std::string& column) const;

private:
    ClassificationRow& row_;
    ClassificationCellCache* cache_;
};

// ---- writing: each form assigns into the row's existing text, so a row map
// reused across rows keeps its buffers.

std::string& Cell(Cells& row, const std::string& column)
{
    std::string& cell = row[column];
    cell.clear();
    return cell;
}

void PutInt(Cells& row, const std::string& column, int32_t value)
{
    AppendInt(Cell(row, column), value);
}

void PutOptionalInt(Cells& row, const std::string& column, const std::optional<int32_t>& value)
{
    auto& cell = Cell(row, column);
    if (value) {
        AppendInt(cell, *value);
    } else {
        cell = NA;
    }
}

void PutOptionalDecimal(Cells& row, const std::string& column, const std::optional<float>& value)
{
    AppendOptionalDecimalCell(Cell(row, column), value);
}

void PutOptionalFlag(Cells& row, const std::string& column, const std::optional<bool>& value)
{
    Cell(row, column) = FlagCellText(value);
}

void PutOptionalText(Cells& row, const std::string& column, const std::optional<std::string>& value)
{
    Cell(row, column) = value ? *value : NA;
}

// associated_gene and associated_transcript: the stored text, or else the
// joined set, which is then kept in the record.
void PutAssociated(Cells& row, const std::string& column, std::optional<std::string>& stored,
                   const std::set<std::string>& set)
{
    if (!stored) {
        std::string joined = JoinStrings(set, "_");
        if (!joined.empty()) stored = std::move(joined);
    }
    PutOptionalText(row, column, stored);
}

// ---- reading

// Fixed columns: a missing one is added to the row and reads as empty text.
std::string& FixedCell(Cells& row, const std::string& column) { return row[column]; }

bool IsNA(std::string_view text) { return text == NA; }

bool EqualsIgnoringCase(std::string_view text, std::string_view lowerCase)
{
    return std::equal(text.begin(), text.end(), lowerCase.begin(), lowerCase.end(),
                      [](char a, char b) {
                          return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
                      });
}

// A cell's own conversion error ("stoi", "stof", "map::at") names neither
// the cell nor its column; the column and text are added here and the file
// and line by the reader (ClassificationReader).
template <typename Convert>
auto ReadCell(const std::string& column, std::string_view text, Convert convert)
    -> decltype(convert(text))
{
    try {
        return convert(text);
    } catch (const std::logic_error&) {
        Utility::RethrowConversionError(text, Utility::CellOrigin(column));
    }
}

std::optional<int32_t> OptionalInt(const std::string& column, std::string_view text)
{
    if (IsNA(text)) return std::nullopt;
    return ReadCell(column, text, Utility::ToInt32);
}

std::optional<float> OptionalDecimal(const std::string& column, std::string_view text)
{
    if (IsNA(text)) return std::nullopt;
    return ReadCell(column, text, Utility::ToFloat);
}

std::optional<bool> OptionalFlag(std::string_view text)
{
    if (IsNA(text)) return std::nullopt;
    return EqualsIgnoringCase(text, "true");
}

void GetInt(Cells& row, const std::string& column, int32_t& field)
{
    field = ReadCell(column, FixedCell(row, column), Utility::ToInt32);
}

void GetOptionalInt(Cells& row, const std::string& column, std::optional<int32_t>& field)
{
    field = OptionalInt(column, FixedCell(row, column));
}

void GetOptionalDecimal(Cells& row, const std::string& column, std::optional<float>& field)
{
    field = OptionalDecimal(column, FixedCell(row, column));
}

void GetOptionalFlag(Cells& row, const std::string& column, std::optional<bool>& field)
{
    field = OptionalFlag(FixedCell(row, column));
}

void GetOptionalText(Cells& row, const std::string& column, std::optional<std::string>& field)
{
    auto& cell = FixedCell(row, column);
    if (IsNA(cell)) {
        field.reset();
    } else {
        field = cell;
    }
}

// Per-sample columns are looked up without adding them; a missing one is NA.
std::string_view SampleCell(const Cells& row, const std::string& column)
{
    const std::string* cell = row.Find(column);
    return cell ? std::string_view{*cell} : std::string_view{NA};
}

void EncodeExtras(const ExtraLayout& layout, Classification& record, Cells& row)
{
    const auto& sites = SitesOf(layout);
    PutOptionalInt(row, sites.distCage, record.dist_to_CAGE_peak);
    PutOptionalFlag(row, sites.withinCage, record.within_CAGE_peak);
    PutOptionalInt(row, sites.distPolyA, record.dist_to_polyA_site);
    PutOptionalFlag(row, sites.withinPolyA, record.within_polyA_site);
    PutOptionalText(row, PolyAMotif, record.polyA_motif);
    PutOptionalInt(row, PolyADist, record.polyA_dist);
    if (layout.motifFound) PutOptionalFlag(row, PolyAMotifFound, record.polyA_motif_found);
    PutOptionalText(row, OrfSeq, record.ORF_seq);
    PutOptionalDecimal(row, RatioTss, record.ratio_TSS);
    if (layout.flAssoc) {
        PutOptionalInt(row, FlAssoc, record.fl_assoc);
        PutOptionalText(row, CellBarcodes, record.cell_barcodes);
    }
}

void DecodeExtras(const ExtraLayout& layout, Cells& row, Classification& record)
{
    const auto& sites = SitesOf(layout);
    GetOptionalInt(row, sites.distCage, record.dist_to_CAGE_peak);
    GetOptionalFlag(row, sites.withinCage, record.within_CAGE_peak);
    GetOptionalInt(row, sites.distPolyA, record.dist_to_polyA_site);
    GetOptionalFlag(row, sites.withinPolyA, record.within_polyA_site);
    GetOptionalText(row, PolyAMotif, record.polyA_motif);
    GetOptionalInt(row, PolyADist, record.polyA_dist);
    if (layout.motifFound) GetOptionalFlag(row, PolyAMotifFound, record.polyA_motif_found);
    GetOptionalText(row, OrfSeq, record.ORF_seq);
    GetOptionalDecimal(row, RatioTss, record.ratio_TSS);
    if (layout.flAssoc) {
        GetOptionalInt(row, FlAssoc, record.fl_assoc);
        GetOptionalText(row, CellBarcodes, record.cell_barcodes);
    }
}

std::vector<std::string> Concatenate(std::vector<std::string> first,
                                     const std::vector<std::string>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// A path in double quotes, with a backslash before every backslash and
// double quote in it.
std::string Quoted(const std::string& text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

}  // namespace

class ClassificationCellCache
{
public:
    Utility::unordered_flat_map<std::string, std::string*> cells;
    // The cells in the order the first pass through a row asked for them:
    // every later row asks in that order too, and the expected name costs
    // one comparison where the map hashed it. The names come from the
    // codec's own constants, so the name's address settles it before its
    // text is compared.
    struct Expected
    {
        std::string name;
        const std::string* address;
        std::string* cell;
    };
    std::vector<Expected> order;
    std::size_t next = 0;  // where this pass is in order
};

namespace {

Cells::Cells(ClassificationRow& row, ClassificationCellCache* cache) : row_{row}, cache_{cache}
{
    if (cache_) cache_->next = 0;
}

std::string& Cells::operator[](const std::string& column)
{
    if (!cache_) return row_[column];
    auto& order = cache_->order;
    std::size_t& next = cache_->next;
    if (next < order.size() && (order[next].address == &column || order[next].name == column)) {
        return *order[next++].cell;
    }
    std::string* cell = nullptr;
    if (const auto found = cache_->cells.find(column); found != cache_->cells.end()) {
        cell = found->second;
    } else {
        cell = &row_[column];
        cache_->cells.emplace(column, cell);
    }
    // Learnt on the first pass only: a pass that strays from it (another
    // version's layout, reading instead of writing) goes through the map.
    if (next == order.size()) {
        order.push_back({column, &column, cell});
        ++next;
    } else {
        next = order.size() + 1;
    }
    return *cell;
}

const std::string* Cells::Find(const std::string& column) const
{
    if (cache_) {
        if (const auto found = cache_->cells.find(column); found != cache_->cells.end())
            return found->second;
    }
    const auto it = row_.find(column);
    if (it == row_.end()) return nullptr;
    if (cache_) cache_->cells.emplace(column, &it->second);
    return &it->second;
}

}  // namespace

std::string FlTpmColumnName(const std::string& sampleName) { return "FL_TPM." + sampleName; }

std::string_view FlagCellText(const std::optional<bool>& value)
{
    if (!value) return NA;
    return *value ? "TRUE" : "FALSE";
}

std::string_view RtsStageCellText(const std::optional<bool>& value)
{
    return value ? FlagCellText(value) : std::string_view{RtsUndecided};
}

void AppendOptionalDecimalCell(std::string& out, const std::optional<float>& value)
{
    if (value) {
        AppendFixed(out, *value);
    } else {
        out += NA;
    }
}

std::string_view AllCanonicalCellText(const std::optional<bool>& value)
{
    if (!value) return NA;
    return *value ? "canonical" : "noncanonical";
}

namespace {

std::vector<std::string> CommonHeader(const std::vector<std::string>& sampleNames)
{
    std::vector<std::string> header = CommonBefore;
    if (sampleNames.empty()) {
        header.push_back(SingleSampleFL);
    } else {
        for (const auto& sample : sampleNames) {
            header.push_back("FL." + sample);
            header.push_back(FlTpmColumnName(sample));
            header.push_back(FlTpmColumnName(sample) + "_log10");
        }
    }
    header.insert(header.end(), CommonAfter.begin(), CommonAfter.end());
    return header;
}

void EncodeCommon(const std::vector<std::string>& sampleNames, Classification& record, Cells& row)
{
    Cell(row, Column::isoform) = record.isoform;
    PutOptionalText(row, Column::chrom, record.chrom);
    {
        auto& cell = Cell(row, Column::strand);
        cell = record.strand ? (*record.strand ? "-" : "+") : NA;
    }
    PutInt(row, Column::length, record.length);
    PutInt(row, Column::exons, record.exons);
    {
        // The unset category has the empty name; "NA" says more in a table
        // and reads back as unset.
        auto& cell = Cell(row, Column::structural_category);
        if (record.structural_category == StructuralCategory::None) {
            cell = NA;
        } else {
            cell = StructuralCategoryName(record.structural_category);
        }
    }
    PutAssociated(row, Column::associated_gene, record.associated_gene, record.associated_genes);
    PutAssociated(row, Column::associated_transcript, record.associated_transcript,
                  record.associated_transcripts);
    PutOptionalInt(row, Column::ref_length, record.ref_length);
    PutOptionalInt(row, Column::ref_exons, record.ref_exons);
    PutOptionalInt(row, Column::diff_to_TSS, record.diff_to_TSS);
    PutOptionalInt(row, Column::diff_to_TTS, record.diff_to_TTS);
    PutOptionalInt(row, Column::diff_to_gene_TSS, record.diff_to_gene_TSS);
    PutOptionalInt(row, Column::diff_to_gene_TTS, record.diff_to_gene_TTS);
    Cell(row, Column::subcategory) = SubcategoryName(record.subcategory);
    Cell(row, Column::RTS_stage) = RtsStageCellText(record.RTS_stage);
    Cell(row, Column::all_canonical) = AllCanonicalCellText(record.all_canonical);
    PutOptionalInt(row, Column::min_sample_cov, record.min_sample_cov);
    PutOptionalInt(row, Column::min_cov, record.min_cov);
    PutOptionalText(row, Column::min_cov_pos, record.min_cov_pos);
    PutOptionalDecimal(row, Column::sd_cov, record.sd_cov);

    if (sampleNames.empty()) {
        PutOptionalInt(row, SingleSampleFL, record.FL);
    } else {
        for (const auto& sample : sampleNames) {
            std::optional<int32_t> count;
            if (record.FL_by_sample) {
                const auto it = record.FL_by_sample->find(sample);
                if (it != record.FL_by_sample->end()) count = it->second;
            }
            PutOptionalInt(row, "FL." + sample, count);
            const auto tpmColumn = FlTpmColumnName(sample);
            std::optional<float> tpm;
            if (record.FL_TPM_by_sample) {
                const auto it = record.FL_TPM_by_sample->find(sample);
                if (it != record.FL_TPM_by_sample->end()) tpm = it->second;
            }
            PutOptionalDecimal(row, tpmColumn, tpm);
            std::optional<float> log10;
            if (record.FL_TPM_log10_by_sample) {
                const auto it = record.FL_TPM_log10_by_sample->find(sample);
                if (it != record.FL_TPM_log10_by_sample->end()) log10 = it->second;
            }
            PutOptionalDecimal(row, tpmColumn + "_log10", log10);
        }
    }

    PutOptionalInt(row, Column::n_indels, record.n_indels);
    PutOptionalInt(row, Column::n_indels_junc, record.n_indels_junc);
    PutOptionalFlag(row, Column::bite, record.bite);
    PutOptionalDecimal(row, Column::iso_exp, record.iso_exp);
    PutOptionalDecimal(row, Column::gene_exp, record.gene_exp);
    PutOptionalDecimal(row, Column::ratio_exp, record.ratio_exp);
    {
        auto& cell = Cell(row, Column::FSM_class);
        if (record.FSM_class) {
            cell = FsmClassLetter(*record.FSM_class);
        } else {
            cell = NA;
        }
    }
    Cell(row, Column::coding) = record.coding ? "coding" : "non_coding";
    PutOptionalInt(row, Column::ORF_length, record.ORF_length);
    PutOptionalInt(row, Column::CDS_length, record.CDS_length);
    PutOptionalInt(row, Column::CDS_start, record.CDS_start);
    PutOptionalInt(row, Column::CDS_end, record.CDS_end);
    PutOptionalInt(row, Column::CDS_genomic_start, record.CDS_genomic_start);
    PutOptionalInt(row, Column::CDS_genomic_end, record.CDS_genomic_end);
    PutOptionalFlag(row, Column::predicted_NMD, record.predicted_NMD);
    PutOptionalDecimal(row, Column::perc_A_downstream_TTS, record.perc_A_downstream_TTS);
    PutOptionalText(row, Column::seq_A_downstream_TTS, record.seq_A_downstream_TTS);
}

void DecodeCommon(const std::vector<std::string>& sampleNames, Cells& row, Classification& record)
{
    // Header order throughout, so that of several bad cells the first one
    // in the file's order is the one reported.
    record.isoform = std::move(FixedCell(row, Column::isoform));
    record.chrom = std::move(FixedCell(row, Column::chrom));
    record.strand = FixedCell(row, Column::strand) != "+";
    GetInt(row, Column::length, record.length);
    GetInt(row, Column::exons, record.exons);
    {
        // Written for an unset category, so it must read back as one.
        const auto& cell = FixedCell(row, Column::structural_category);
        record.structural_category =
            IsNA(cell) ? StructuralCategory::None
                       : ReadCell(Column::structural_category, cell, StructuralCategoryFromName);
    }
    record.associated_gene = std::move(FixedCell(row, Column::associated_gene));
    record.associated_transcript = std::move(FixedCell(row, Column::associated_transcript));
    GetOptionalInt(row, Column::ref_length, record.ref_length);
    GetOptionalInt(row, Column::ref_exons, record.ref_exons);
    GetOptionalInt(row, Column::diff_to_TSS, record.diff_to_TSS);
    GetOptionalInt(row, Column::diff_to_TTS, record.diff_to_TTS);
    GetOptionalInt(row, Column::diff_to_gene_TSS, record.diff_to_gene_TSS);
    GetOptionalInt(row, Column::diff_to_gene_TTS, record.diff_to_gene_TTS);
    record.subcategory =
        ReadCell(Column::subcategory, FixedCell(row, Column::subcategory), SubcategoryFromName);
    {
        const auto& cell = FixedCell(row, Column::RTS_stage);
        if (cell == RtsUndecided) {
            record.RTS_stage.reset();
        } else {
            record.RTS_stage = OptionalFlag(cell);
        }
    }
    {
        const auto& cell = FixedCell(row, Column::all_canonical);
        if (IsNA(cell)) {
            record.all_canonical.reset();
        } else {
            record.all_canonical = cell == "canonical";
        }
    }
    GetOptionalInt(row, Column::min_sample_cov, record.min_sample_cov);
    GetOptionalInt(row, Column::min_cov, record.min_cov);
    GetOptionalText(row, Column::min_cov_pos, record.min_cov_pos);
    GetOptionalDecimal(row, Column::sd_cov, record.sd_cov);

    if (sampleNames.empty()) {
        GetOptionalInt(row, SingleSampleFL, record.FL);
    } else {
        record.FL_by_sample.emplace();
        record.FL_TPM_by_sample.emplace();
        record.FL_TPM_log10_by_sample.emplace();
        for (const auto& sample : sampleNames) {
            const auto countColumn = "FL." + sample;
            const auto tpmColumn = FlTpmColumnName(sample);
            const auto logColumn = tpmColumn + "_log10";
            record.FL_by_sample->emplace(sample,
                                         OptionalInt(countColumn, SampleCell(row, countColumn)));
            record.FL_TPM_by_sample->emplace(
                sample, OptionalDecimal(tpmColumn, SampleCell(row, tpmColumn)));
            record.FL_TPM_log10_by_sample->emplace(
                sample, OptionalDecimal(logColumn, SampleCell(row, logColumn)));
        }
    }

    GetOptionalInt(row, Column::n_indels, record.n_indels);
    GetOptionalInt(row, Column::n_indels_junc, record.n_indels_junc);
    GetOptionalFlag(row, Column::bite, record.bite);
    GetOptionalDecimal(row, Column::iso_exp, record.iso_exp);
    GetOptionalDecimal(row, Column::gene_exp, record.gene_exp);
    GetOptionalDecimal(row, Column::ratio_exp, record.ratio_exp);
    {
        const auto& cell = FixedCell(row, Column::FSM_class);
        if (IsNA(cell)) {
            record.FSM_class.reset();
        } else {
            record.FSM_class = ReadCell(Column::FSM_class, cell, FsmClassFromLetter);
        }
    }
    record.coding = EqualsIgnoringCase(FixedCell(row, Column::coding), "coding");
    GetOptionalInt(row, Column::ORF_length, record.ORF_length);
    GetOptionalInt(row, Column::CDS_length, record.CDS_length);
    GetOptionalInt(row, Column::CDS_start, record.CDS_start);
    GetOptionalInt(row, Column::CDS_end, record.CDS_end);
    GetOptionalInt(row, Column::CDS_genomic_start, record.CDS_genomic_start);
    GetOptionalInt(row, Column::CDS_genomic_end, record.CDS_genomic_end);
    GetOptionalFlag(row, Column::predicted_NMD, record.predicted_NMD);
    GetOptionalDecimal(row, Column::perc_A_downstream_TTS, record.perc_A_downstream_TTS);
    GetOptionalText(row, Column::seq_A_downstream_TTS, record.seq_A_downstream_TTS);
}

}  // namespace

ClassificationCodec::ClassificationCodec(ClassificationVersion version,
                                         std::vector<std::string> sampleNames)
    : version_{version}, sampleNames_{std::move(sampleNames)}
{}

ClassificationCodec::~ClassificationCodec() = default;

void ClassificationCodec::BindRow(ClassificationRow& row)
{
    boundRow_ = &row;
    cache_ = std::make_unique<ClassificationCellCache>();
}

ClassificationCellCache* ClassificationCodec::CacheFor(const ClassificationRow& row) const
{
    return &row == boundRow_ ? cache_.get() : nullptr;
}

std::vector<std::string> ClassificationCodec::Header() const
{
    return Concatenate(CommonHeader(sampleNames_), ExtraHeader(LayoutOf(version_)));
}

void ClassificationCodec::Decode(ClassificationRow& row, Classification& record) const
{
    Cells cells{row, CacheFor(row)};
    DecodeCommon(sampleNames_, cells, record);
    DecodeExtras(LayoutOf(version_), cells, record);
}

void ClassificationCodec::Encode(Classification& record, ClassificationRow& row) const
{
    Cells cells{row, CacheFor(row)};
    EncodeCommon(sampleNames_, record, cells);
    EncodeExtras(LayoutOf(version_), record, cells);
}

ClassificationV0Codec::ClassificationV0Codec(std::vector<std::string> sampleNames)
    : ClassificationCodec{ClassificationVersion::V0, std::move(sampleNames)}
{}

ClassificationV1Codec::ClassificationV1Codec(std::vector<std::string> sampleNames)
    : ClassificationCodec{ClassificationVersion::V1, std::move(sampleNames)}
{}

ClassificationV2Codec::ClassificationV2Codec(std::vector<std::string> sampleNames)
    : ClassificationCodec{ClassificationVersion::V2, std::move(sampleNames)}
{}

ClassificationV3Codec::ClassificationV3Codec(std::vector<std::string> sampleNames)
    : ClassificationCodec{ClassificationVersion::V3, std::move(sampleNames)}
{}

ClassificationVersion DetectClassificationVersion(const std::vector<std::string>& header)
{
    const auto has = [&header](std::string_view name) {
        return std::find(header.begin(), header.end(), name) != header.end();
    };
    if (!has("fl_assoc")) return ClassificationVersion::V0;
    if (has("dist_to_cage_peak")) return ClassificationVersion::V1;
    if (!has("polyA_motif_found")) return ClassificationVersion::V2;
    return ClassificationVersion::V3;
}

std::vector<std::string> SampleNamesFromHeader(const std::vector<std::string>& header)
{
    std::vector<std::string> names;
    if (std::find(header.begin(), header.end(), SingleSampleFL) != header.end()) {
        return names;
    }
    for (const auto& column : header) {
        if (column.size() > 2 && column.starts_with("FL.")) {
            names.push_back(column.substr(3));
        }
    }
    return names;
}

std::unique_ptr<ClassificationCodec> MakeClassificationCodec(ClassificationVersion version,
                                                             std::vector<std::string> sampleNames)
{
    switch (version) {
        case ClassificationVersion::V0:
            return std::make_unique<ClassificationV0Codec>(std::move(sampleNames));
        case ClassificationVersion::V1:
            return std::make_unique<ClassificationV1Codec>(std::move(sampleNames));
        case ClassificationVersion::V2:
            return std::make_unique<ClassificationV2Codec>(std::move(sampleNames));
        case ClassificationVersion::V3:
            return std::make_unique<ClassificationV3Codec>(std::move(sampleNames));
        default:
            break;
    }
    throw std::runtime_error{"could not determine classification file format version"};
}

std::unique_ptr<ClassificationCodec> OpenClassificationCodec(const std::filesystem::path& path)
{
    std::vector<std::string> header;
    {
        CSV::CsvReader reader{path};
        header = reader.Header();
    }
    const auto version = DetectClassificationVersion(header);
    if (version == ClassificationVersion::Undetermined) {
        throw std::runtime_error{
            "could not determine classification file format version\n  file : " +
            Quoted(path.string())};
    }
    return MakeClassificationCodec(version, SampleNamesFromHeader(header));
}

}  // namespace Transcript
}  // namespace Helvix
