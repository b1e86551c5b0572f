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

// Common columns before the per-sample columns, then after them.
const std::vector<std::string> CommonBefore{"isoform",
                                            "chrom",
                                            "strand",
                                            "length",
                                            "exons",
                                            "structural_category",
                                            "associated_gene",
                                            "associated_transcript",
                                            "ref_length",
                                            "ref_exons",
                                            "diff_to_TSS",
                                            "diff_to_TTS",
                                            "diff_to_gene_TSS",
                                            "diff_to_gene_TTS",
                                            "subcategory",
                                            "RTS_stage",
                                            "all_canonical",
                                            "min_sample_cov",
                                            "min_cov",
                                            "min_cov_pos",
                                            "sd_cov"};
const std::vector<std::string> CommonAfter{"n_indels",
                                           "n_indels_junc",
                                           "bite",
                                           "iso_exp",
                                           "gene_exp",
                                           "ratio_exp",
                                           "FSM_class",
                                           "coding",
                                           "ORF_length",
                                           "CDS_length",
                                           "CDS_start",
                                           "CDS_end",
                                           "CDS_genomic_start",
                                           "CDS_genomic_end",
                                           "predicted_NMD",
                                           "perc_A_downstream_TTS",
                                           "seq_A_downstream_TTS"};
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
    Cells(ClassificationRow& row, ClassificationCellCache* cache) : row_{row}, cache_{cache} {}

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
    auto& cell = Cell(row, column);
    if (value) {
        AppendFixed(cell, *value);
    } else {
        cell = NA;
    }
}

void PutOptionalFlag(Cells& row, const std::string& column, const std::optional<bool>& value,
                     const std::string& absent = NA)
{
    auto& cell = Cell(row, column);
    if (value) {
        cell = *value ? "TRUE" : "FALSE";
    } else {
        cell = absent;
    }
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
};

namespace {

std::string& Cells::operator[](const std::string& column)
{
    if (!cache_) return row_[column];
    if (const auto found = cache_->cells.find(column); found != cache_->cells.end())
        return *found->second;
    std::string& cell = row_[column];
    cache_->cells.emplace(column, &cell);
    return cell;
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

ClassificationCodec::ClassificationCodec(std::vector<std::string> sampleNames)
    : sampleNames_{std::move(sampleNames)}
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

std::vector<std::string> ClassificationCodec::CommonHeader() const
{
    std::vector<std::string> header = CommonBefore;
    if (sampleNames_.empty()) {
        header.push_back(SingleSampleFL);
    } else {
        for (const auto& sample : sampleNames_) {
            header.push_back("FL." + sample);
            header.push_back(FlTpmColumnName(sample));
            header.push_back(FlTpmColumnName(sample) + "_log10");
        }
    }
    header.insert(header.end(), CommonAfter.begin(), CommonAfter.end());
    return header;
}

void ClassificationCodec::EncodeCommon(Classification& record, ClassificationRow& table) const
{
    Cells row{table, CacheFor(table)};
    Cell(row, CommonBefore[0]) = record.isoform;
    PutOptionalText(row, CommonBefore[1], record.chrom);
    {
        auto& cell = Cell(row, CommonBefore[2]);
        cell = record.strand ? (*record.strand ? "-" : "+") : NA;
    }
    PutInt(row, CommonBefore[3], record.length);
    PutInt(row, CommonBefore[4], record.exons);
    {
        // The unset category has the empty name; "NA" says more in a table
        // and reads back as unset.
        auto& cell = Cell(row, CommonBefore[5]);
        if (record.structural_category == StructuralCategory::None) {
            cell = NA;
        } else {
            cell = StructuralCategoryName(record.structural_category);
        }
    }
    PutAssociated(row, CommonBefore[6], record.associated_gene, record.associated_genes);
    PutAssociated(row, CommonBefore[7], record.associated_transcript,
                  record.associated_transcripts);
    PutOptionalInt(row, CommonBefore[8], record.ref_length);
    PutOptionalInt(row, CommonBefore[9], record.ref_exons);
    PutOptionalInt(row, CommonBefore[10], record.diff_to_TSS);
    PutOptionalInt(row, CommonBefore[11], record.diff_to_TTS);
    PutOptionalInt(row, CommonBefore[12], record.diff_to_gene_TSS);
    PutOptionalInt(row, CommonBefore[13], record.diff_to_gene_TTS);
    Cell(row, CommonBefore[14]) = SubcategoryName(record.subcategory);
    PutOptionalFlag(row, CommonBefore[15], record.RTS_stage, RtsUndecided);
    {
        auto& cell = Cell(row, CommonBefore[16]);
        cell = record.all_canonical ? (*record.all_canonical ? "canonical" : "noncanonical") : NA;
    }
    PutOptionalInt(row, CommonBefore[17], record.min_sample_cov);
    PutOptionalInt(row, CommonBefore[18], record.min_cov);
    PutOptionalText(row, CommonBefore[19], record.min_cov_pos);
    PutOptionalDecimal(row, CommonBefore[20], record.sd_cov);

    if (sampleNames_.empty()) {
        PutOptionalInt(row, SingleSampleFL, record.FL);
    } else {
        for (const auto& sample : sampleNames_) {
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

    PutOptionalInt(row, CommonAfter[0], record.n_indels);
    PutOptionalInt(row, CommonAfter[1], record.n_indels_junc);
    PutOptionalFlag(row, CommonAfter[2], record.bite);
    PutOptionalDecimal(row, CommonAfter[3], record.iso_exp);
    PutOptionalDecimal(row, CommonAfter[4], record.gene_exp);
    PutOptionalDecimal(row, CommonAfter[5], record.ratio_exp);
    {
        auto& cell = Cell(row, CommonAfter[6]);
        if (record.FSM_class) {
            cell = FsmClassLetter(*record.FSM_class);
        } else {
            cell = NA;
        }
    }
    Cell(row, CommonAfter[7]) = record.coding ? "coding" : "non_coding";
    PutOptionalInt(row, CommonAfter[8], record.ORF_length);
    PutOptionalInt(row, CommonAfter[9], record.CDS_length);
    PutOptionalInt(row, CommonAfter[10], record.CDS_start);
    PutOptionalInt(row, CommonAfter[11], record.CDS_end);
    PutOptionalInt(row, CommonAfter[12], record.CDS_genomic_start);
    PutOptionalInt(row, CommonAfter[13], record.CDS_genomic_end);
    PutOptionalFlag(row, CommonAfter[14], record.predicted_NMD);
    PutOptionalDecimal(row, CommonAfter[15], record.perc_A_downstream_TTS);
    PutOptionalText(row, CommonAfter[16], record.seq_A_downstream_TTS);
}

void ClassificationCodec::DecodeCommon(ClassificationRow& table, Classification& record) const
{
    Cells row{table, CacheFor(table)};
    // Header order throughout, so that of several bad cells the first one
    // in the file's order is the one reported.
    record.isoform = std::move(FixedCell(row, CommonBefore[0]));
    record.chrom = std::move(FixedCell(row, CommonBefore[1]));
    record.strand = FixedCell(row, CommonBefore[2]) != "+";
    GetInt(row, CommonBefore[3], record.length);
    GetInt(row, CommonBefore[4], record.exons);
    {
        // Written for an unset category, so it must read back as one.
        const auto& cell = FixedCell(row, CommonBefore[5]);
        record.structural_category =
            IsNA(cell) ? StructuralCategory::None
                       : ReadCell(CommonBefore[5], cell, StructuralCategoryFromName);
    }
    record.associated_gene = std::move(FixedCell(row, CommonBefore[6]));
    record.associated_transcript = std::move(FixedCell(row, CommonBefore[7]));
    GetOptionalInt(row, CommonBefore[8], record.ref_length);
    GetOptionalInt(row, CommonBefore[9], record.ref_exons);
    GetOptionalInt(row, CommonBefore[10], record.diff_to_TSS);
    GetOptionalInt(row, CommonBefore[11], record.diff_to_TTS);
    GetOptionalInt(row, CommonBefore[12], record.diff_to_gene_TSS);
    GetOptionalInt(row, CommonBefore[13], record.diff_to_gene_TTS);
    record.subcategory =
        ReadCell(CommonBefore[14], FixedCell(row, CommonBefore[14]), SubcategoryFromName);
    {
        const auto& cell = FixedCell(row, CommonBefore[15]);
        if (cell == RtsUndecided) {
            record.RTS_stage.reset();
        } else {
            record.RTS_stage = OptionalFlag(cell);
        }
    }
    {
        const auto& cell = FixedCell(row, CommonBefore[16]);
        if (IsNA(cell)) {
            record.all_canonical.reset();
        } else {
            record.all_canonical = cell == "canonical";
        }
    }
    GetOptionalInt(row, CommonBefore[17], record.min_sample_cov);
    GetOptionalInt(row, CommonBefore[18], record.min_cov);
    GetOptionalText(row, CommonBefore[19], record.min_cov_pos);
    GetOptionalDecimal(row, CommonBefore[20], record.sd_cov);

    if (sampleNames_.empty()) {
        GetOptionalInt(row, SingleSampleFL, record.FL);
    } else {
        record.FL_by_sample.emplace();
        record.FL_TPM_by_sample.emplace();
        record.FL_TPM_log10_by_sample.emplace();
        for (const auto& sample : sampleNames_) {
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

    GetOptionalInt(row, CommonAfter[0], record.n_indels);
    GetOptionalInt(row, CommonAfter[1], record.n_indels_junc);
    GetOptionalFlag(row, CommonAfter[2], record.bite);
    GetOptionalDecimal(row, CommonAfter[3], record.iso_exp);
    GetOptionalDecimal(row, CommonAfter[4], record.gene_exp);
    GetOptionalDecimal(row, CommonAfter[5], record.ratio_exp);
    {
        const auto& cell = FixedCell(row, CommonAfter[6]);
        if (IsNA(cell)) {
            record.FSM_class.reset();
        } else {
            record.FSM_class = ReadCell(CommonAfter[6], cell, FsmClassFromLetter);
        }
    }
    record.coding = EqualsIgnoringCase(FixedCell(row, CommonAfter[7]), "coding");
    GetOptionalInt(row, CommonAfter[8], record.ORF_length);
    GetOptionalInt(row, CommonAfter[9], record.CDS_length);
    GetOptionalInt(row, CommonAfter[10], record.CDS_start);
    GetOptionalInt(row, CommonAfter[11], record.CDS_end);
    GetOptionalInt(row, CommonAfter[12], record.CDS_genomic_start);
    GetOptionalInt(row, CommonAfter[13], record.CDS_genomic_end);
    GetOptionalFlag(row, CommonAfter[14], record.predicted_NMD);
    GetOptionalDecimal(row, CommonAfter[15], record.perc_A_downstream_TTS);
    GetOptionalText(row, CommonAfter[16], record.seq_A_downstream_TTS);
}

ClassificationV0Codec::ClassificationV0Codec(std::vector<std::string> sampleNames)
    : ClassificationCodec{std::move(sampleNames)}
{}

std::vector<std::string> ClassificationV0Codec::Header() const
{
    return Concatenate(CommonHeader(), ExtraHeader(LayoutV0));
}

void ClassificationV0Codec::Decode(ClassificationRow& row, Classification& record) const
{
    DecodeCommon(row, record);
    Cells cells{row, CacheFor(row)};
    DecodeExtras(LayoutV0, cells, record);
}

void ClassificationV0Codec::Encode(Classification& record, ClassificationRow& row) const
{
    EncodeCommon(record, row);
    Cells cells{row, CacheFor(row)};
    EncodeExtras(LayoutV0, record, cells);
}

ClassificationV1Codec::ClassificationV1Codec(std::vector<std::string> sampleNames)
    : ClassificationCodec{std::move(sampleNames)}
{}

std::vector<std::string> ClassificationV1Codec::Header() const
{
    return Concatenate(CommonHeader(), ExtraHeader(LayoutV1));
}

void ClassificationV1Codec::Decode(ClassificationRow& row, Classification& record) const
{
    DecodeCommon(row, record);
    Cells cells{row, CacheFor(row)};
    DecodeExtras(LayoutV1, cells, record);
}

void ClassificationV1Codec::Encode(Classification& record, ClassificationRow& row) const
{
    EncodeCommon(record, row);
    Cells cells{row, CacheFor(row)};
    EncodeExtras(LayoutV1, record, cells);
}

ClassificationV2Codec::ClassificationV2Codec(std::vector<std::string> sampleNames)
    : ClassificationCodec{std::move(sampleNames)}
{}

std::vector<std::string> ClassificationV2Codec::Header() const
{
    return Concatenate(CommonHeader(), ExtraHeader(LayoutV2));
}

void ClassificationV2Codec::Decode(ClassificationRow& row, Classification& record) const
{
    DecodeCommon(row, record);
    Cells cells{row, CacheFor(row)};
    DecodeExtras(LayoutV2, cells, record);
}

void ClassificationV2Codec::Encode(Classification& record, ClassificationRow& row) const
{
    EncodeCommon(record, row);
    Cells cells{row, CacheFor(row)};
    EncodeExtras(LayoutV2, record, cells);
}

ClassificationV3Codec::ClassificationV3Codec(std::vector<std::string> sampleNames)
    : ClassificationCodec{std::move(sampleNames)}
{}

std::vector<std::string> ClassificationV3Codec::Header() const
{
    return Concatenate(CommonHeader(), ExtraHeader(LayoutV3));
}

void ClassificationV3Codec::Decode(ClassificationRow& row, Classification& record) const
{
    DecodeCommon(row, record);
    Cells cells{row, CacheFor(row)};
    DecodeExtras(LayoutV3, cells, record);
}

void ClassificationV3Codec::Encode(Classification& record, ClassificationRow& row) const
{
    EncodeCommon(record, row);
    Cells cells{row, CacheFor(row)};
    EncodeExtras(LayoutV3, record, cells);
}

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
