#include "io/tables/ClassificationCodec.h"

#include "io/tables/TableNumbers.h"

#include <hxcopper/utility/ConversionError.h>
#include <hxcopper/utility/HashMaps.h>
#include <hxcopper/utility/StringUtils.h>
#include <hxcopper/utility/TextParsing.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <type_traits>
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

// ---- cell texts: writing assigns into the row's existing text, so a row
// map reused across rows keeps its buffers.

void PutOptionalInt(std::string& cell, const std::optional<int32_t>& value)
{
    if (value) {
        AppendInt(cell, *value);
    } else {
        cell = NA;
    }
}

void PutOptionalText(std::string& cell, const std::optional<std::string>& value)
{
    cell = value ? *value : NA;
}

// associated_gene and associated_transcript: the stored text, or else the
// joined set, which is then kept in the record.
void PutAssociated(std::string& cell, std::optional<std::string>& stored,
                   const std::set<std::string>& set)
{
    if (!stored) {
        std::string joined = JoinStrings(set, "_");
        if (!joined.empty()) stored = std::move(joined);
    }
    PutOptionalText(cell, stored);
}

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

// Per-sample columns are looked up without adding them; a missing one is NA.
std::string_view SampleCell(const Cells& row, const std::string& column)
{
    const std::string* cell = row.Find(column);
    return cell ? std::string_view{*cell} : std::string_view{NA};
}

// ---- the columns: each written once, as its name with how the record's
// field becomes the cell's text (`put`, into a cleared cell) and how the
// text becomes the field again (`get`, which may move the text out). Encode,
// Decode and Header walk the same tables, so a column's place, name and
// text cannot differ between them.

// `needsText` says, where the column is made, that its empty cell reads as
// no value (a number, a subcategory, an FSM class letter): a table without
// the column cannot be read, where one without a text column reads it as
// empty.
struct ColumnCodec
{
    using Put = void (*)(Classification& record, std::string& cell);
    using Get = void (*)(Classification& record, std::string& cell, const std::string& column);

    ColumnCodec(const std::string* name_, Put put_, Get get_, bool needsText_ = false)
        : name{name_}, put{put_}, get{get_}, needsText{needsText_}
    {}

    const std::string* name;
    Put put;
    Get get;
    bool needsText;
};

constexpr bool kNeedsText = true;

using C = Classification;

template <int32_t C::*Field>
ColumnCodec IntColumn(const std::string& name)
{
    return {&name, [](C& record, std::string& cell) { AppendInt(cell, record.*Field); },
            [](C& record, std::string& cell, const std::string& column) {
                record.*Field = ReadCell(column, cell, Utility::ToInt32);
            },
            kNeedsText};
}

template <std::optional<int32_t> C::*Field>
ColumnCodec OptionalIntColumn(const std::string& name)
{
    return {&name, [](C& record, std::string& cell) { PutOptionalInt(cell, record.*Field); },
            [](C& record, std::string& cell, const std::string& column) {
                record.*Field = OptionalInt(column, cell);
            },
            kNeedsText};
}

template <std::optional<float> C::*Field>
ColumnCodec OptionalDecimalColumn(const std::string& name)
{
    return {&name,
            [](C& record, std::string& cell) { AppendOptionalDecimalCell(cell, record.*Field); },
            [](C& record, std::string& cell, const std::string& column) {
                record.*Field = OptionalDecimal(column, cell);
            },
            kNeedsText};
}

template <std::optional<bool> C::*Field>
ColumnCodec OptionalFlagColumn(const std::string& name)
{
    return {&name, [](C& record, std::string& cell) { cell = FlagCellText(record.*Field); },
            [](C& record, std::string& cell, const std::string&) {
                record.*Field = OptionalFlag(cell);
            }};
}

template <std::optional<std::string> C::*Field>
ColumnCodec OptionalTextColumn(const std::string& name)
{
    return {&name, [](C& record, std::string& cell) { PutOptionalText(cell, record.*Field); },
            [](C& record, std::string& cell, const std::string&) {
                if (IsNA(cell)) {
                    (record.*Field).reset();
                } else {
                    record.*Field = cell;
                }
            }};
}

// The common columns before the per-sample columns, in header order (so
// that of several bad cells the first one in the file's order is the one
// reported).
const std::vector<ColumnCodec> CommonBefore{
    {&Column::isoform, [](C& record, std::string& cell) { cell = record.isoform; },
     [](C& record, std::string& cell, const std::string&) { record.isoform = std::move(cell); }},
    // Written as an optional text, read back as the text itself.
    {&Column::chrom, [](C& record, std::string& cell) { PutOptionalText(cell, record.chrom); },
     [](C& record, std::string& cell, const std::string&) { record.chrom = std::move(cell); }},
    {&Column::strand,
     [](C& record, std::string& cell) { cell = record.strand ? (*record.strand ? "-" : "+") : NA; },
     [](C& record, std::string& cell, const std::string&) { record.strand = cell != "+"; }},
    IntColumn<&C::length>(Column::length),
    IntColumn<&C::exons>(Column::exons),
    // The unset category has the empty name; "NA" says more in a table and
    // reads back as unset.
    {&Column::structural_category,
     [](C& record, std::string& cell) {
         if (record.structural_category == StructuralCategory::None) {
             cell = NA;
         } else {
             cell = StructuralCategoryName(record.structural_category);
         }
     },
     [](C& record, std::string& cell, const std::string& column) {
         record.structural_category = IsNA(cell)
                                          ? StructuralCategory::None
                                          : ReadCell(column, cell, StructuralCategoryFromName);
     }},
    {&Column::associated_gene,
     [](C& record, std::string& cell) {
         PutAssociated(cell, record.associated_gene, record.associated_genes);
     },
     [](C& record, std::string& cell, const std::string&) {
         record.associated_gene = std::move(cell);
     }},
    {&Column::associated_transcript,
     [](C& record, std::string& cell) {
         PutAssociated(cell, record.associated_transcript, record.associated_transcripts);
     },
     [](C& record, std::string& cell, const std::string&) {
         record.associated_transcript = std::move(cell);
     }},
    OptionalIntColumn<&C::ref_length>(Column::ref_length),
    OptionalIntColumn<&C::ref_exons>(Column::ref_exons),
    OptionalIntColumn<&C::diff_to_TSS>(Column::diff_to_TSS),
    OptionalIntColumn<&C::diff_to_TTS>(Column::diff_to_TTS),
    OptionalIntColumn<&C::diff_to_gene_TSS>(Column::diff_to_gene_TSS),
    OptionalIntColumn<&C::diff_to_gene_TTS>(Column::diff_to_gene_TTS),
    {&Column::subcategory,
     [](C& record, std::string& cell) { cell = SubcategoryName(record.subcategory); },
     [](C& record, std::string& cell, const std::string& column) {
         record.subcategory = ReadCell(column, cell, SubcategoryFromName);
     },
     kNeedsText},
    {&Column::RTS_stage,
     [](C& record, std::string& cell) { cell = RtsStageCellText(record.RTS_stage); },
     [](C& record, std::string& cell, const std::string&) {
         if (cell == RtsUndecided) {
             record.RTS_stage.reset();
         } else {
             record.RTS_stage = OptionalFlag(cell);
         }
     }},
    {&Column::all_canonical,
     [](C& record, std::string& cell) { cell = AllCanonicalCellText(record.all_canonical); },
     [](C& record, std::string& cell, const std::string&) {
         if (IsNA(cell)) {
             record.all_canonical.reset();
         } else {
             record.all_canonical = cell == "canonical";
         }
     }},
    OptionalIntColumn<&C::min_sample_cov>(Column::min_sample_cov),
    OptionalIntColumn<&C::min_cov>(Column::min_cov),
    OptionalTextColumn<&C::min_cov_pos>(Column::min_cov_pos),
    OptionalDecimalColumn<&C::sd_cov>(Column::sd_cov),
};

// The common columns after the per-sample columns.
const std::vector<ColumnCodec> CommonAfter{
    OptionalIntColumn<&C::n_indels>(Column::n_indels),
    OptionalIntColumn<&C::n_indels_junc>(Column::n_indels_junc),
    OptionalFlagColumn<&C::bite>(Column::bite),
    OptionalDecimalColumn<&C::iso_exp>(Column::iso_exp),
    OptionalDecimalColumn<&C::gene_exp>(Column::gene_exp),
    OptionalDecimalColumn<&C::ratio_exp>(Column::ratio_exp),
    {&Column::FSM_class,
     [](C& record, std::string& cell) {
         if (record.FSM_class) {
             cell = FsmClassLetter(*record.FSM_class);
         } else {
             cell = NA;
         }
     },
     [](C& record, std::string& cell, const std::string& column) {
         if (IsNA(cell)) {
             record.FSM_class.reset();
         } else {
             record.FSM_class = ReadCell(column, cell, FsmClassFromLetter);
         }
     },
     kNeedsText},
    {&Column::coding,
     [](C& record, std::string& cell) { cell = record.coding ? "coding" : "non_coding"; },
     [](C& record, std::string& cell, const std::string&) {
         record.coding = EqualsIgnoringCase(cell, "coding");
     }},
    OptionalIntColumn<&C::ORF_length>(Column::ORF_length),
    OptionalIntColumn<&C::CDS_length>(Column::CDS_length),
    OptionalIntColumn<&C::CDS_start>(Column::CDS_start),
    OptionalIntColumn<&C::CDS_end>(Column::CDS_end),
    OptionalIntColumn<&C::CDS_genomic_start>(Column::CDS_genomic_start),
    OptionalIntColumn<&C::CDS_genomic_end>(Column::CDS_genomic_end),
    OptionalFlagColumn<&C::predicted_NMD>(Column::predicted_NMD),
    OptionalDecimalColumn<&C::perc_A_downstream_TTS>(Column::perc_A_downstream_TTS),
    OptionalTextColumn<&C::seq_A_downstream_TTS>(Column::seq_A_downstream_TTS),
};

// The columns after the common ones, as the layout has them.
std::vector<ColumnCodec> ExtraColumns(const ExtraLayout& layout)
{
    const SiteNames& sites = SitesOf(layout);
    std::vector<ColumnCodec> columns{
        OptionalIntColumn<&C::dist_to_CAGE_peak>(sites.distCage),
        OptionalFlagColumn<&C::within_CAGE_peak>(sites.withinCage),
        OptionalIntColumn<&C::dist_to_polyA_site>(sites.distPolyA),
        OptionalFlagColumn<&C::within_polyA_site>(sites.withinPolyA),
        OptionalTextColumn<&C::polyA_motif>(PolyAMotif),
        OptionalIntColumn<&C::polyA_dist>(PolyADist),
    };
    if (layout.motifFound) {
        columns.push_back(OptionalFlagColumn<&C::polyA_motif_found>(PolyAMotifFound));
    }
    columns.push_back(OptionalTextColumn<&C::ORF_seq>(OrfSeq));
    columns.push_back(OptionalDecimalColumn<&C::ratio_TSS>(RatioTss));
    if (layout.flAssoc) {
        columns.push_back(OptionalIntColumn<&C::fl_assoc>(FlAssoc));
        // Read without the blanks around them, as the number cells are: a
        // blank left after "NA" would make a cell of barcode "NA ", and a
        // bulk table a single-cell one.
        columns.push_back(
            {&CellBarcodes,
             [](C& record, std::string& cell) { PutOptionalText(cell, record.cell_barcodes); },
             [](C& record, std::string& cell, const std::string&) {
                 const std::string_view barcodes = Utility::Trim(cell);
                 if (IsNA(barcodes)) {
                     record.cell_barcodes.reset();
                 } else {
                     record.cell_barcodes = std::string{barcodes};
                 }
             }});
    }
    return columns;
}

const std::vector<ColumnCodec>& ExtrasOf(ClassificationVersion version)
{
    static const std::vector<ColumnCodec> v0 = ExtraColumns(LayoutV0);
    static const std::vector<ColumnCodec> v1 = ExtraColumns(LayoutV1);
    static const std::vector<ColumnCodec> v2 = ExtraColumns(LayoutV2);
    static const std::vector<ColumnCodec> v3 = ExtraColumns(LayoutV3);
    switch (version) {
        case ClassificationVersion::V0:
            return v0;
        case ClassificationVersion::V1:
            return v1;
        case ClassificationVersion::V2:
            return v2;
        default:
            return v3;
    }
}

// Writes the columns' cells, each cleared first.
void PutColumns(const std::vector<ColumnCodec>& columns, Classification& record, Cells& row)
{
    for (const ColumnCodec& column : columns) {
        std::string& cell = row[*column.name];
        cell.clear();
        column.put(record, cell);
    }
}

// Reads the columns' cells; a missing one is added to the row and reads as
// empty text.
void GetColumns(const std::vector<ColumnCodec>& columns, Cells& row, Classification& record)
{
    for (const ColumnCodec& column : columns)
        column.get(record, row[*column.name], *column.name);
}

void AppendNames(std::vector<std::string>& header, const std::vector<ColumnCodec>& columns)
{
    for (const ColumnCodec& column : columns)
        header.push_back(*column.name);
}

void AppendNamesNeedingText(std::vector<std::string>& names,
                            const std::vector<ColumnCodec>& columns)
{
    for (const ColumnCodec& column : columns) {
        if (column.needsText) names.push_back(*column.name);
    }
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

// The per-sample columns: "FL" alone for a single sample, else a count, a
// TPM and its log10 per sample.
void PutSamples(const std::vector<std::string>& sampleNames, Classification& record, Cells& row)
{
    if (sampleNames.empty()) {
        std::string& cell = row[SingleSampleFL];
        cell.clear();
        PutOptionalInt(cell, record.FL);
        return;
    }
    // The sample's entry of a per-sample map, absent when the map or the
    // entry is.
    const auto entry = [](const auto& map, const std::string& sample) {
        std::remove_cvref_t<decltype(map->begin()->second)> value;
        if (map) {
            const auto it = map->find(sample);
            if (it != map->end()) value = it->second;
        }
        return value;
    };
    for (const auto& sample : sampleNames) {
        std::string& count = row["FL." + sample];
        count.clear();
        PutOptionalInt(count, entry(record.FL_by_sample, sample));
        const auto tpmColumn = FlTpmColumnName(sample);
        std::string& tpm = row[tpmColumn];
        tpm.clear();
        AppendOptionalDecimalCell(tpm, entry(record.FL_TPM_by_sample, sample));
        std::string& log10 = row[tpmColumn + "_log10"];
        log10.clear();
        AppendOptionalDecimalCell(log10, entry(record.FL_TPM_log10_by_sample, sample));
    }
}

void GetSamples(const std::vector<std::string>& sampleNames, Cells& row, Classification& record)
{
    if (sampleNames.empty()) {
        record.FL = OptionalInt(SingleSampleFL, row[SingleSampleFL]);
        return;
    }
    record.FL_by_sample.emplace();
    record.FL_TPM_by_sample.emplace();
    record.FL_TPM_log10_by_sample.emplace();
    for (const auto& sample : sampleNames) {
        const auto countColumn = "FL." + sample;
        const auto tpmColumn = FlTpmColumnName(sample);
        const auto logColumn = tpmColumn + "_log10";
        record.FL_by_sample->emplace(sample,
                                     OptionalInt(countColumn, SampleCell(row, countColumn)));
        record.FL_TPM_by_sample->emplace(sample,
                                         OptionalDecimal(tpmColumn, SampleCell(row, tpmColumn)));
        record.FL_TPM_log10_by_sample->emplace(
            sample, OptionalDecimal(logColumn, SampleCell(row, logColumn)));
    }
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
    std::vector<std::string> header;
    AppendNames(header, CommonBefore);
    if (sampleNames_.empty()) {
        header.push_back(SingleSampleFL);
    } else {
        for (const auto& sample : sampleNames_) {
            header.push_back("FL." + sample);
            header.push_back(FlTpmColumnName(sample));
            header.push_back(FlTpmColumnName(sample) + "_log10");
        }
    }
    AppendNames(header, CommonAfter);
    AppendNames(header, ExtrasOf(version_));
    return header;
}

std::vector<std::string> ClassificationCodec::ColumnsNeedingText() const
{
    std::vector<std::string> names;
    AppendNamesNeedingText(names, CommonBefore);
    if (sampleNames_.empty()) names.push_back(SingleSampleFL);
    AppendNamesNeedingText(names, CommonAfter);
    AppendNamesNeedingText(names, ExtrasOf(version_));
    return names;
}

void ClassificationCodec::Decode(ClassificationRow& row, Classification& record) const
{
    Cells cells{row, CacheFor(row)};
    GetColumns(CommonBefore, cells, record);
    GetSamples(sampleNames_, cells, record);
    GetColumns(CommonAfter, cells, record);
    GetColumns(ExtrasOf(version_), cells, record);
}

void ClassificationCodec::Encode(Classification& record, ClassificationRow& row) const
{
    Cells cells{row, CacheFor(row)};
    PutColumns(CommonBefore, record, cells);
    PutSamples(sampleNames_, record, cells);
    PutColumns(CommonAfter, record, cells);
    PutColumns(ExtrasOf(version_), record, cells);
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
            Utility::Quoted(path.string(), '"')};
    }
    return MakeClassificationCodec(version, SampleNamesFromHeader(header));
}

}  // namespace Transcript
}  // namespace Helvix
