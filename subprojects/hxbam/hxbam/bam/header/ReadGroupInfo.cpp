/*
 * Implements the ReadGroupInfo members that do more than store or return a field, and its
 * equality. Setters return the object so that calls can be chained. Codec setters also write to
 * the base feature map, barcode getters depend on one shared flag, and the barcode sequence lives
 * among the custom tags.
 */
#include <hxbam/bam/header/ReadGroupInfo.h>

#include <stdexcept>
#include <tuple>

namespace Helvix {
namespace BAM {
namespace {

[[noreturn]] void ThrowMissing(const std::string& what)
{
    throw std::runtime_error{"[hxbam] read group ERROR: " + what};
}

}  // namespace

ReadGroupInfo::ReadGroupInfo() = default;

// Moves from value, which in the kit and version setters is their own by-value parameter, so the
// caller's string is untouched. Setting an equal value keeps the cached chemistry name; a
// different one clears it, since the name was looked up from the old input.
ReadGroupInfo& ReadGroupInfo::SetChemistryInput(std::string& field, std::string& value)
{
    if (field == value) return *this;
    field = std::move(value);
    sequencingChemistry_.clear();
    return *this;
}

// Also registers the IPD feature, so HasBaseFeature finds it afterwards. The tag is written on
// each call: after a call with tag "xx", one without a tag sets it back to "ip".
ReadGroupInfo& ReadGroupInfo::IpdCodec(FrameCodec codec, const std::string& tag)
{
    ipdCodec_ = codec;
    baseFeatures_[BaseFeature::IPD] = tag.empty() ? "ip" : tag;
    return *this;
}

ReadGroupInfo& ReadGroupInfo::PulseWidthCodec(FrameCodec codec, const std::string& tag)
{
    pulseWidthCodec_ = codec;
    baseFeatures_[BaseFeature::PULSE_WIDTH] = tag.empty() ? "pw" : tag;
    return *this;
}

// An empty result means either no entry or an entry stored with an empty tag; HasBaseFeature tells
// them apart.
std::string ReadGroupInfo::BaseFeatureTag(BaseFeature feature) const
{
    const auto found = baseFeatures_.find(feature);
    return found == baseFeatures_.end() ? std::string{} : found->second;
}

ReadGroupInfo& ReadGroupInfo::BaseFeatureTag(BaseFeature feature, std::string tag)
{
    baseFeatures_[feature] = std::move(tag);
    return *this;
}

// Removing an absent feature does nothing. The codec kind for IPD or pulse width stays set.
ReadGroupInfo& ReadGroupInfo::RemoveBaseFeature(BaseFeature feature)
{
    baseFeatures_.erase(feature);
    return *this;
}

ReadGroupInfo& ReadGroupInfo::ClearBaseFeatures()
{
    baseFeatures_.clear();
    return *this;
}

ReadGroupInfo& ReadGroupInfo::BarcodeData(std::string file, std::string hash, uint64_t count,
                                          BarcodeModeType mode, BarcodeQualityType quality)
{
    barcodeFile_ = std::move(file);
    barcodeHash_ = std::move(hash);
    barcodeCount_ = count;
    barcodeMode_ = mode;
    barcodeQuality_ = quality;
    hasBarcodeData_ = true;
    return *this;
}

// The flag decides, not the text: an empty file name given to BarcodeData is returned as it is.
std::string ReadGroupInfo::BarcodeFile() const
{
    if (!hasBarcodeData_) ThrowMissing("barcode file field is missing");
    return barcodeFile_;
}

std::string ReadGroupInfo::BarcodeHash() const
{
    if (!hasBarcodeData_) ThrowMissing("barcode hash field is missing");
    return barcodeHash_;
}

uint64_t ReadGroupInfo::BarcodeCount() const
{
    if (!hasBarcodeData_) ThrowMissing("barcode count requested but barcode data is missing");
    return barcodeCount_;
}

BarcodeModeType ReadGroupInfo::BarcodeMode() const
{
    if (!hasBarcodeData_) ThrowMissing("barcode mode field is missing");
    return barcodeMode_;
}

BarcodeQualityType ReadGroupInfo::BarcodeQuality() const
{
    if (!hasBarcodeData_) ThrowMissing("barcode quality field is missing");
    return barcodeQuality_;
}

ReadGroupInfo& ReadGroupInfo::ClearBarcodeData()
{
    barcodeFile_.clear();
    barcodeHash_.clear();
    hasBarcodeData_ = false;
    return *this;
}

// Zero is a valid index, so absence is reported as nullopt.
std::optional<uint16_t> ReadGroupInfo::BarcodeForward() const
{
    if (!barcodes_) return std::nullopt;
    return barcodes_->first;
}

std::optional<uint16_t> ReadGroupInfo::BarcodeReverse() const
{
    if (!barcodes_) return std::nullopt;
    return barcodes_->second;
}

std::string ReadGroupInfo::BarcodeSequence() const
{
    const auto found = customTags_.find("BC");
    return found == customTags_.end() ? std::string{} : found->second;
}

// Replacing the whole map through CustomTags also replaces or removes this sequence.
ReadGroupInfo& ReadGroupInfo::BarcodeSequence(std::string sequence)
{
    customTags_["BC"] = std::move(sequence);
    return *this;
}

bool operator==(const ReadGroupInfo& a, const ReadGroupInfo& b)
{
    // std::tie makes a tuple of references, so nothing is copied, and comparison stops at the
    // first difference. A new member takes part in equality only once it is listed here.
    const auto values = [](const ReadGroupInfo& r) {
        return std::tie(r.id_, r.sequencingCenter_, r.date_, r.flowOrder_, r.keySequence_,
                        r.library_, r.programs_, r.platformModel_, r.predictedInsertSize_,
                        r.movieName_, r.sample_, r.readType_, r.bindingKit_, r.sequencingKit_,
                        r.cellKit_, r.cellId_, r.runId_, r.basecallerVersion_, r.icsVersion_,
                        r.movieLength_, r.frameRateHz_, r.control_, r.ipdCodec_, r.pulseWidthCodec_,
                        r.hasBarcodeData_, r.barcodeFile_, r.barcodeHash_, r.barcodeCount_,
                        r.barcodeMode_, r.barcodeQuality_, r.baseFeatures_, r.customTags_);
    };
    return values(a) == values(b);
}

}  // namespace BAM
}  // namespace Helvix
