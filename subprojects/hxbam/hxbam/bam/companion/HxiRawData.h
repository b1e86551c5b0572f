#pragma once

// The companion index held in memory, column by column: the index of one
// BAM file loaded from its .hxi, or the indexes of a dataset's BAM files one
// after the other (dataset/DataSetHxi.h). The bytes are in HxiFormat.h.
//
// What it guards against:
// - A truncated or damaged file never loads as zeros: every read must
//   deliver all its bytes, a short header or column fails naming the file,
//   and columns are read in bounded pieces that grow only as data arrives,
//   so a damaged read count of 0xFFFFFFFF cannot reserve gigabytes before
//   the first short read.
// - A failed load leaves the object it was loading into as it was.
// - Saving writes a temporary file beside the target and moves it onto the
//   name only when every column was written and the stream closed cleanly;
//   on any failure the temporary file is removed and a good index from
//   before stays. Columns whose length differs from the read count, and a
//   version that disagrees with the presence of the indel columns, are
//   refused before they can make a file no reader would take.

#include <hxbam/bam/companion/HxiFormat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// htslib's stream type, as its own header declares it.
struct BGZF;

namespace Helvix {
namespace Utility {
class Publication;
}
namespace BAM {

class BamRecord;

// The column sets, named as the sections they are stored in. They live in
// a namespace of their own so that HxiRawData can offer accessors of the
// same names.
namespace Hxi {

struct BasicData
{
    BasicData() = default;
    // Empty columns with room for that many rows.
    explicit BasicData(std::uint32_t rows);

    // Appends one row: the record's values (HxiRecordValues.h), the given
    // BGZF virtual offset and file number 0. A throwing accessor appends
    // nothing.
    void AddRecord(const BamRecord& record, std::int64_t fileOffset);

    std::vector<std::int32_t> rgId;
    std::vector<std::int32_t> qStart;
    std::vector<std::int32_t> qEnd;
    std::vector<std::int32_t> holeNumber;
    std::vector<float> readQual;
    std::vector<std::uint8_t> ctxt_flag;
    std::vector<std::int64_t> fileOffset;
    // Which BAM file of a dataset each row came from; in memory only,
    // never written, empty after loading a single file.
    std::vector<std::int16_t> fileNumber;
};

struct MappedData
{
    MappedData() = default;
    explicit MappedData(std::uint32_t rows);

    // Appends all eleven values, mapped record or not, whatever
    // hasIndelOps says. A throwing accessor appends nothing.
    void AddRecord(const BamRecord& record);

    // Bases the alignment of a row deletes from and inserts into the
    // reference: (tEnd - tStart) - nM - nMM and (aEnd - aStart) - nM - nMM
    // in 32-bit unsigned arithmetic (wrapping as the stored values do).
    // std::out_of_range for a row past the end of any column read.
    std::pair<std::uint32_t, std::uint32_t> IndelBasesAt(std::uint64_t row) const;
    std::uint32_t DeletedBasesAt(std::uint64_t row) const { return IndelBasesAt(row).first; }
    std::uint32_t InsertedBasesAt(std::uint64_t row) const { return IndelBasesAt(row).second; }

    std::vector<std::int32_t> tId;
    std::vector<std::uint32_t> tStart;
    std::vector<std::uint32_t> tEnd;
    std::vector<std::uint32_t> aStart;
    std::vector<std::uint32_t> aEnd;
    std::vector<std::uint8_t> revStrand;
    std::vector<std::uint32_t> nM;
    std::vector<std::uint32_t> nMM;
    std::vector<std::uint8_t> mapQV;
    std::vector<std::uint32_t> nInsOps;
    std::vector<std::uint32_t> nDelOps;
    // False for data from an index older than the indel columns.
    bool hasIndelOps = true;
};

struct BarcodeData
{
    BarcodeData() = default;
    explicit BarcodeData(std::uint32_t rows);

    // Appends the record's barcodes when it has both a bc and a bq tag and
    // neither bc value is 65535 ("no barcode"), else -1, -1, -1. A bc value
    // from 32768 to 65534 or a quality above 127 does not fit its column:
    // either throws boost::numeric::positive_overflow ("bad numeric
    // conversion: positive overflow", for a bc value followed by ": bc value
    // N does not fit the barcode column (0 to 32767; 65535 means no
    // barcode)") and appends nothing. Stricter than the builder, which keeps
    // a record with one "no barcode" value.
    void AddRecord(const BamRecord& record);

    std::vector<std::int16_t> bc_forward;
    std::vector<std::int16_t> bc_reverse;
    std::vector<std::int8_t> bc_qual;
};

struct ReferenceData
{
    ReferenceData() = default;
    // An empty list with room for that many entries.
    explicit ReferenceData(std::uint32_t entries);

    std::vector<HxiReferenceEntry> entries;
};

}  // namespace Hxi

class HxiRawData
{
public:
    // An empty index: no file name, the current version, no sections, no
    // rows.
    HxiRawData();
    // Loads the file (LoadHxiFile).
    explicit HxiRawData(std::string filename);

    HxiRawData(const HxiRawData&) = default;
    HxiRawData& operator=(const HxiRawData&) = default;
    HxiRawData(HxiRawData&&) noexcept = default;
    HxiRawData& operator=(HxiRawData&&) noexcept = default;
    ~HxiRawData() = default;

    // The index file it was loaded from; empty otherwise.
    std::string Filename() const { return filename_; }

    std::uint32_t Version() const { return version_; }
    HxiRawData& SetVersion(std::uint32_t version);
    std::uint16_t Sections() const { return sections_; }
    HxiRawData& SetSections(std::uint16_t sections);
    std::uint32_t ReadCount() const { return readCount_; }
    HxiRawData& SetReadCount(std::uint32_t count);

    bool HasSection(std::uint16_t flag) const { return (sections_ & flag) != 0; }
    bool HasMappedData() const { return HasSection(HxiSections::Mapped); }
    bool HasReferenceData() const { return HasSection(HxiSections::Reference); }
    bool HasBarcodeData() const { return HasSection(HxiSections::Barcode); }

    Hxi::BasicData& BasicData() { return basicData_; }
    const Hxi::BasicData& BasicData() const { return basicData_; }
    Hxi::MappedData& MappedData() { return mappedData_; }
    const Hxi::MappedData& MappedData() const { return mappedData_; }
    Hxi::ReferenceData& ReferenceData() { return referenceData_; }
    const Hxi::ReferenceData& ReferenceData() const { return referenceData_; }
    Hxi::BarcodeData& BarcodeData() { return barcodeData_; }
    const Hxi::BarcodeData& BarcodeData() const { return barcodeData_; }

private:
    friend int LoadHxiFile(const std::string& filename, HxiRawData& data);

    std::string filename_;
    std::uint32_t version_ = HxiCurrentVersion;
    std::uint16_t sections_ = 0;
    std::uint32_t readCount_ = 0;
    Hxi::BarcodeData barcodeData_;
    Hxi::MappedData mappedData_;
    Hxi::ReferenceData referenceData_;
    Hxi::BasicData basicData_;
};

// One loaded index per BAM file, in the order of the files.
using HxiRawDataList = std::shared_ptr<std::vector<std::shared_ptr<HxiRawData>>>;

// Reads the index file into data and returns 0 (the status of the closed
// stream). The name must end in ".hxi", in any letter case. Throws
// std::runtime_error "[hxbam] HXI index I/O ERROR: ..." for another
// extension, a file that cannot be opened, one that is not an index
// ("expected HXI file, found unknown format instead") and one that is
// truncated or damaged; data is then left as it was. With a read count of
// 0 nothing after the header is read.
int LoadHxiFile(const std::string& filename, HxiRawData& data);

// Reads the 32-byte header from an open stream into data's version,
// sections and read count (hasIndelOps false below the version that added
// the indel columns). Throws as LoadHxiFile, naming data's file name.
void ReadHxiHeader(HxiRawData& data, BGZF* stream);

// Throws "[hxbam] HXI index I/O ERROR: expected <expected> records in
// <name> field, but found <observed> instead" when the counts differ.
void CheckHxiColumnLength(const std::string& name, std::uint64_t expected, std::uint64_t observed);

// Appends the index of one BAM file of a dataset, the one at position in
// its list, to a merge (dataset/DataSetHxi.h): BasicData with `position` as
// every row's fileNumber, MappedData and BarcodeData, or their defaults
// when the file lacks them (-1 positions, mapQV 255, 0 counts; -1
// barcodes); ReferenceData is not merged. The first file (position 0) sets
// the merged version; a later file on the other side of the version that
// added the indel columns throws. Throws too when position does not fit
// fileNumber (above 32767) or the rows would pass 2^32 - 1 in all; merged
// is unchanged when it throws.
void AppendHxiRawData(HxiRawData& merged, const HxiRawData& one, std::size_t position);

// Writes data as an index file under filename (any name; htslib's default
// compression level) and returns 0. The file appears only when it was
// written completely; a special file (/dev/full, a pipe) is written in
// place. Throws std::runtime_error for a column whose length differs from
// the read count, a version that disagrees with hasIndelOps, a file that
// cannot be opened, and a write or close that fails. When the run's
// publication (may be null) lists filename, the finished file is handed to
// it instead of moved onto the name.
int SaveHxiFile(const HxiRawData& data, const std::string& filename,
                Utility::Publication* publication = nullptr);

}  // namespace BAM
}  // namespace Helvix
