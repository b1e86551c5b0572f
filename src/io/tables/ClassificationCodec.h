#pragma once

// The classification table's columns and their texts, for each of the four
// format versions. A codec turns a Classification into a row map (column
// name to text) and back; it never works with positions, so tables whose
// columns come in another order, or that carry further columns, read the
// same. Every version shares the common columns; the versions differ in the
// columns that follow them. Only the newest version is written.

#include "io/tables/Classification.h"

#include <hxbam/csv/CsvReader.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Helvix {
namespace Transcript {

using ClassificationRow = CSV::CsvRecord;

enum class ClassificationVersion : int32_t
{
    Undetermined = 0,
    V0 = 1,
    V1 = 2,
    V2 = 3,
    V3 = 4,  // the version written
};

// "FL_TPM." followed by the sample name.
std::string FlTpmColumnName(const std::string& sampleName);

// The texts of the flag cells as every table row writes them: "TRUE" or
// "FALSE", and for an absent value "NA", except RTS_stage's "????" (not
// decided); all_canonical reads "canonical" or "noncanonical".
std::string_view FlagCellText(const std::optional<bool>& value);
std::string_view RtsStageCellText(const std::optional<bool>& value);
std::string_view AllCanonicalCellText(const std::optional<bool>& value);
// A decimal cell: "%f" of the value, or "NA" when absent.
void AppendOptionalDecimalCell(std::string& out, const std::optional<float>& value);

class ClassificationCellCache;

// One body serves every version: the versions differ only in the columns
// after the common ones, which the version given to the constructor names.
class ClassificationCodec
{
public:
    virtual ~ClassificationCodec();

    ClassificationCodec(const ClassificationCodec&) = delete;
    ClassificationCodec& operator=(const ClassificationCodec&) = delete;

    // The version's columns in order, for the codec's samples.
    std::vector<std::string> Header() const;

    // Fills the record from the row; fields without a column in this version
    // keep their values. A missing fixed column is added to the row as empty
    // text. Parse failures throw std::invalid_argument or std::out_of_range
    // as a Utility::ConversionError naming the column and text, ending in
    // the conversion's own text ("stoi", "stof", or "map::at" for an unknown
    // name), and leave the record partly filled. Some texts are moved out of the row.
    void Decode(ClassificationRow& row, Classification& record) const;

    // The columns of Header whose empty cell does not read (numbers, the
    // subcategory): a row whose table lacks one of them fails in Decode.
    std::vector<std::string> ColumnsNeedingText() const;

    // Writes every column of the version into the row. May store the joined
    // gene and transcript sets into the record's associated texts.
    void Encode(Classification& record, ClassificationRow& row) const;

    ClassificationVersion Version() const { return version_; }
    // Empty for single-sample tables.
    const std::vector<std::string>& SampleNames() const { return sampleNames_; }

    // The caller's own row, kept as long as the codec and never erased
    // from: its cells are then found through a hash table filled as the
    // columns are first met, instead of a search of the map for every cell
    // of every row. Other rows are looked up in their map as before. A
    // codec with a bound row serves one thread.
    void BindRow(ClassificationRow& row);

protected:
    ClassificationCodec(ClassificationVersion version, std::vector<std::string> sampleNames);

private:
    // The cache of the bound row, when `row` is that row.
    ClassificationCellCache* CacheFor(const ClassificationRow& row) const;

    ClassificationVersion version_;
    std::vector<std::string> sampleNames_;
    const ClassificationRow* boundRow_ = nullptr;
    std::unique_ptr<ClassificationCellCache> cache_;
};

// The four versions by name; each is the common body with its version.
class ClassificationV0Codec : public ClassificationCodec
{
public:
    explicit ClassificationV0Codec(std::vector<std::string> sampleNames);
};

class ClassificationV1Codec : public ClassificationCodec
{
public:
    explicit ClassificationV1Codec(std::vector<std::string> sampleNames);
};

class ClassificationV2Codec : public ClassificationCodec
{
public:
    explicit ClassificationV2Codec(std::vector<std::string> sampleNames);
};

class ClassificationV3Codec : public ClassificationCodec
{
public:
    explicit ClassificationV3Codec(std::vector<std::string> sampleNames);
};

// The version a header belongs to, from three column names alone: no
// "fl_assoc" is V0, a "dist_to_cage_peak" V1, no "polyA_motif_found" V2,
// anything else V3.
ClassificationVersion DetectClassificationVersion(const std::vector<std::string>& header);

// The text after "FL." of every per-sample count column, in header order;
// empty when the header has a single "FL" column.
std::vector<std::string> SampleNamesFromHeader(const std::vector<std::string>& header);

// Throws std::runtime_error("could not determine classification file format
// version") for Undetermined or any value outside the enumeration.
std::unique_ptr<ClassificationCodec> MakeClassificationCodec(ClassificationVersion version,
                                                             std::vector<std::string> sampleNames);

// The codec of an existing table, from its header line (delimiter detected).
std::unique_ptr<ClassificationCodec> OpenClassificationCodec(const std::filesystem::path& path);

}  // namespace Transcript
}  // namespace Helvix
