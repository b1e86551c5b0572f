#pragma once

// One read group of a BAM file's SAM header: the fields of its @RG line, the
// values packed into that line's DS (description) text, and the two frame
// codecs that say how its kinetics tags are compressed.
//
// The ID is derived, not chosen: an MD5 of the movie name and read type
// (ReadGroupId.h), optionally with a "/<forward>--<reverse>" barcode suffix;
// SetId keeps the base id and the barcode indices in step with it. The
// chemistry name is looked up from the kits and the basecaller version on
// first request and cached (SequencingChemistry.h); changing any of the three
// through its setter empties the cache.
//
// A value: copies are deep and clone both frame codecs. Not synchronised,
// and SequencingChemistry fills its cache from a const call, so one read
// group belongs to one thread at a time.

#include <hxcopper/data/FrameEncoder.h>
#include <hxcopper/data/Strand.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace Helvix {
namespace BAM {

// The instrument model, written as PM. Any value is stored; only these can
// be written.
enum class PlatformModel : int32_t
{
    ORBEX = 0,
    QJ = 1,
    KOVRAN = 2,
    KOVRANII = 3,
    ZELTA = 4,
    MIRU = 5,
};

// A per-base or per-pulse data series; the DS text names each by its
// feature name (ReadGroupInfo::EncodeSamDescription). UNNAMED has no DS
// name: it can be stored but not written.
enum class BaseFeature : int32_t
{
    DELETION_QV = 0,
    DELETION_TAG = 1,
    INSERTION_QV = 2,
    MERGE_QV = 3,
    SUBSTITUTION_QV = 4,
    SUBSTITUTION_TAG = 5,
    IPD = 6,
    PULSE_WIDTH = 7,
    PKMID = 8,
    PKMEAN = 9,
    PKMID2 = 10,
    PKMEAN2 = 11,
    UNNAMED = 12,
    LABEL_QV = 13,
    ALT_LABEL = 14,
    ALT_LABEL_QV = 15,
    PULSE_MERGE_QV = 16,
    PULSE_CALL = 17,
    PRE_PULSE_FRAMES = 18,
    PULSE_CALL_WIDTH = 19,
    START_FRAME = 20,
    PULSE_EXCLUSION = 21,
};

// How a kinetics series is stored in records: raw 16-bit counts, or one
// byte per count through the V1 or a V2 frame codec.
enum class FrameCodec : int32_t
{
    FRAMES = 0,
    V1 = 1,
    V2 = 2,
};

enum class BarcodeModeType : int32_t
{
    NONE = 0,
    SYMMETRIC = 1,
    ASYMMETRIC = 2,
    TAILED = 3,
};

enum class BarcodeQualityType : int32_t
{
    NONE = 0,
    SCORE = 1,
    PROBABILITY = 2,
};

// What the general constructor derives a read group from.
struct ReadGroupInfoConfig
{
    std::string movieName;
    std::string readType;
    std::optional<BAM::PlatformModel> platformModel;
    std::optional<std::pair<int16_t, int16_t>> barcodes;
    std::optional<Data::Strand> strand;
};

class ReadGroupInfo
{
public:
    ReadGroupInfo();
    // SetId(id).
    explicit ReadGroupInfo(std::string id);
    // ID from the stranded makers of ReadGroupId.h.
    explicit ReadGroupInfo(ReadGroupInfoConfig config);
    ReadGroupInfo(std::string movieName, std::string readType);
    ReadGroupInfo(std::string movieName, std::string readType,
                  const std::pair<int16_t, int16_t>& barcodes);
    ReadGroupInfo(std::string movieName, std::string readType, BAM::PlatformModel platform);
    ReadGroupInfo(std::string movieName, std::string readType, BAM::PlatformModel platform,
                  const std::pair<int16_t, int16_t>& barcodes);
    // ID = baseId + "/" + forward + "--" + reverse (unsigned decimal); the
    // base id is stored as given.
    ReadGroupInfo(std::string baseId, const std::pair<uint16_t, uint16_t>& barcodes);

    ReadGroupInfo(const ReadGroupInfo&) = default;
    ReadGroupInfo(ReadGroupInfo&&) noexcept = default;
    ReadGroupInfo& operator=(const ReadGroupInfo&) = default;
    ReadGroupInfo& operator=(ReadGroupInfo&&) noexcept = default;
    ~ReadGroupInfo() = default;

    // --- @RG line (the ID through SetId, DS through DecodeSamDescription)

    // One "@RG" line without its line end; the record code is not checked.
    static ReadGroupInfo FromSam(const std::string& line);
    // ID, PL:HELVIX, DS, CN DT FO KS LB PG PI PU SM when not empty, PM, then
    // the custom tags by name. Throws when a value could not be written
    // (SamHeaderField.h) or the platform model has no name.
    std::string ToSam() const;

    // --- DS text: KEY=value entries separated by ";"
    std::string EncodeSamDescription() const;
    ReadGroupInfo& DecodeSamDescription(const std::string& description);

    // --- identity
    std::string Id() const { return id_; }
    bool HasId() const { return !id_.empty(); }
    // Stores id, derives the base id (text before the first "/") and the
    // barcodes from a "/<forward>--<reverse>" suffix. Throws, changing
    // nothing, on a malformed suffix or an index beyond 16 bits.
    ReadGroupInfo& SetId(std::string id);
    // SetId(MakeReadGroupId(movieName, readType)); the movie name and read
    // type fields stay as they are.
    ReadGroupInfo& Id(const std::string& movieName, const std::string& readType);
    std::string BaseId() const { return baseId_; }

    std::optional<std::pair<uint16_t, uint16_t>> Barcodes() const { return barcodes_; }
    std::optional<uint16_t> BarcodeForward() const;
    std::optional<uint16_t> BarcodeReverse() const;

    // Read type "SEGMENT", remembering the read type it was made from, and
    // a new ID; RevertFromSegment undoes it (and throws when nothing is
    // remembered).
    ReadGroupInfo& ConvertToSegment();
    ReadGroupInfo& RevertFromSegment();
    bool IsSegment() const { return readType_ == "SEGMENT"; }
    std::optional<std::string> SourceReadType() const { return sourceReadType_; }

    static std::string Platform() { return "HELVIX"; }

    // --- @RG fields
    std::string SequencingCenter() const { return sequencingCenter_; }
    ReadGroupInfo& SequencingCenter(std::string value) { return Set(sequencingCenter_, value); }
    std::string Date() const { return date_; }
    ReadGroupInfo& Date(std::string value) { return Set(date_, value); }
    std::string FlowOrder() const { return flowOrder_; }
    ReadGroupInfo& FlowOrder(std::string value) { return Set(flowOrder_, value); }
    std::string KeySequence() const { return keySequence_; }
    ReadGroupInfo& KeySequence(std::string value) { return Set(keySequence_, value); }
    std::string Library() const { return library_; }
    ReadGroupInfo& Library(std::string value) { return Set(library_, value); }
    std::string Programs() const { return programs_; }
    ReadGroupInfo& Programs(std::string value) { return Set(programs_, value); }
    std::string PredictedInsertSize() const { return predictedInsertSize_; }
    ReadGroupInfo& PredictedInsertSize(std::string value)
    {
        return Set(predictedInsertSize_, value);
    }
    std::string MovieName() const { return movieName_; }
    ReadGroupInfo& MovieName(std::string value) { return Set(movieName_, value); }
    std::string Sample() const { return sample_; }
    ReadGroupInfo& Sample(std::string value) { return Set(sample_, value); }
    BAM::PlatformModel PlatformModel() const { return platformModel_; }
    ReadGroupInfo& PlatformModel(BAM::PlatformModel model)
    {
        platformModel_ = model;
        return *this;
    }

    // --- DS values
    std::string ReadType() const { return readType_; }
    ReadGroupInfo& ReadType(std::string value) { return Set(readType_, value); }
    std::string BindingKit() const { return bindingKit_; }
    ReadGroupInfo& BindingKit(std::string value) { return SetChemistryInput(bindingKit_, value); }
    std::string SequencingKit() const { return sequencingKit_; }
    ReadGroupInfo& SequencingKit(std::string value)
    {
        return SetChemistryInput(sequencingKit_, value);
    }
    std::string BasecallerVersion() const { return basecallerVersion_; }
    ReadGroupInfo& BasecallerVersion(std::string value)
    {
        return SetChemistryInput(basecallerVersion_, value);
    }
    std::string CellKit() const { return cellKit_; }
    ReadGroupInfo& CellKit(std::string value) { return Set(cellKit_, value); }
    std::string CellId() const { return cellId_; }
    ReadGroupInfo& CellId(std::string value) { return Set(cellId_, value); }
    std::string RunId() const { return runId_; }
    ReadGroupInfo& RunId(std::string value) { return Set(runId_, value); }
    std::string IcsVersion() const { return icsVersion_; }
    ReadGroupInfo& IcsVersion(std::string value) { return Set(icsVersion_, value); }
    std::string MovieLength() const { return movieLength_; }
    ReadGroupInfo& MovieLength(std::string value) { return Set(movieLength_, value); }
    std::string FrameRateHz() const { return frameRateHz_; }
    ReadGroupInfo& FrameRateHz(std::string value) { return Set(frameRateHz_, value); }
    bool Control() const { return control_; }
    ReadGroupInfo& Control(bool control)
    {
        control_ = control;
        return *this;
    }
    std::optional<Data::Strand> Strand() const { return strand_; }
    ReadGroupInfo& Strand(Data::Strand strand)
    {
        strand_ = strand;
        return *this;
    }

    // The chemistry of the kits and basecaller version, looked up on first
    // request (SequencingChemistry.h); a failed lookup throws and caches
    // nothing.
    std::string SequencingChemistry() const;

    // --- kinetics codecs: the kind, and the tag of the feature (default ip
    // and pw); the encoder objects change only through their own setters or
    // DS decoding.
    FrameCodec IpdCodec() const { return ipdCodec_; }
    ReadGroupInfo& IpdCodec(FrameCodec codec, const std::string& tag = {});
    FrameCodec PulseWidthCodec() const { return pulseWidthCodec_; }
    ReadGroupInfo& PulseWidthCodec(FrameCodec codec, const std::string& tag = {});
    Data::FrameEncoder IpdFrameEncoder() const { return ipdEncoder_; }
    ReadGroupInfo& IpdFrameEncoder(Data::FrameEncoder encoder)
    {
        ipdEncoder_ = std::move(encoder);
        return *this;
    }
    Data::FrameEncoder PulseWidthFrameEncoder() const { return pulseWidthEncoder_; }
    ReadGroupInfo& PulseWidthFrameEncoder(Data::FrameEncoder encoder)
    {
        pulseWidthEncoder_ = std::move(encoder);
        return *this;
    }

    // --- base features: the BAM tag that holds each series
    std::string BaseFeatureTag(BaseFeature feature) const;
    ReadGroupInfo& BaseFeatureTag(BaseFeature feature, std::string tag);
    bool HasBaseFeature(BaseFeature feature) const { return baseFeatures_.contains(feature); }
    ReadGroupInfo& RemoveBaseFeature(BaseFeature feature);
    ReadGroupInfo& ClearBaseFeatures();

    // --- barcode data; the getters throw when there is none
    ReadGroupInfo& BarcodeData(std::string file, std::string hash, uint64_t count,
                               BarcodeModeType mode, BarcodeQualityType quality);
    bool HasBarcodeData() const { return hasBarcodeData_; }
    std::string BarcodeFile() const;
    std::string BarcodeHash() const;
    uint64_t BarcodeCount() const;
    BarcodeModeType BarcodeMode() const;
    BarcodeQualityType BarcodeQuality() const;
    // Forgets file and hash; count, mode and quality keep their values but
    // cannot be read until BarcodeData is given again.
    ReadGroupInfo& ClearBarcodeData();

    // The custom tag BC.
    std::string BarcodeSequence() const;
    ReadGroupInfo& BarcodeSequence(std::string sequence);

    // Every other @RG tag, by name.
    std::map<std::string, std::string> CustomTags() const { return customTags_; }
    ReadGroupInfo& CustomTags(std::map<std::string, std::string> tags)
    {
        customTags_ = std::move(tags);
        return *this;
    }

    // Every header and DS value, codec kinds, barcode data, base features and
    // custom tags; not the source read type, strand, barcode indices, base
    // id, chemistry cache or encoder objects.
    friend bool operator==(const ReadGroupInfo& a, const ReadGroupInfo& b);

private:
    ReadGroupInfo& Set(std::string& field, std::string& value)
    {
        field = std::move(value);
        return *this;
    }
    ReadGroupInfo& SetChemistryInput(std::string& field, std::string& value);
    // The ID of the stranded makers for the movie, strand and barcodes of
    // this read group with the given read type.
    std::string StrandedId(const std::string& readType) const;

    std::string id_;
    std::string sequencingCenter_;
    std::string date_;
    std::string flowOrder_;
    std::string keySequence_;
    std::string library_;
    std::string programs_;
    std::string predictedInsertSize_;
    std::string movieName_;
    std::string sample_;
    BAM::PlatformModel platformModel_ = BAM::PlatformModel::KOVRAN;
    std::string readType_{"UNKNOWN"};
    std::optional<std::string> sourceReadType_;
    std::string bindingKit_;
    std::string sequencingKit_;
    std::string basecallerVersion_;
    std::string cellKit_;
    std::string cellId_;
    std::string runId_;
    std::string icsVersion_;
    std::string movieLength_;
    mutable std::string sequencingChemistry_;
    std::string frameRateHz_;
    bool control_ = false;
    FrameCodec ipdCodec_ = FrameCodec::V1;
    FrameCodec pulseWidthCodec_ = FrameCodec::V1;
    bool hasBarcodeData_ = false;
    std::string barcodeFile_;
    std::string barcodeHash_;
    uint64_t barcodeCount_ = 0;
    BarcodeModeType barcodeMode_ = BarcodeModeType::NONE;
    BarcodeQualityType barcodeQuality_ = BarcodeQualityType::NONE;
    std::map<BaseFeature, std::string> baseFeatures_;
    std::optional<Data::Strand> strand_;
    std::optional<std::pair<uint16_t, uint16_t>> barcodes_;
    std::string baseId_;
    Data::FrameEncoder ipdEncoder_{Data::V1FrameEncoder{}};
    Data::FrameEncoder pulseWidthEncoder_{Data::V1FrameEncoder{}};
    std::map<std::string, std::string> customTags_;
};

// ReadGroupInfo::ToSam of the read group.
std::string ToSam(const ReadGroupInfo& readGroup);

// "Frames", "CodecV1", or the V2 encoder's own name ("CodecV2/3/5").
std::string FrameCodecName(FrameCodec codec, const Data::FrameEncoder& encoder);
// "Frames", "CodecV1" or any name beginning "CodecV2".
FrameCodec FrameCodecFromName(const std::string& name);
// A V2 encoder for "CodecV2/<exponent bits>/<mantissa bits>", a V1 encoder
// for every other name.
Data::FrameEncoder MakeFrameEncoder(const std::string& name);

}  // namespace BAM
}  // namespace Helvix
