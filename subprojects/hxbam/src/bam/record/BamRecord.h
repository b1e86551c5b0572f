#pragma once

// One BAM alignment record as the rest of the library sees it: the raw
// record with its tag index, two cached aligned positions and a cache of
// per-pulse data, with typed access to the tags the record knows by role
// (KnownTag) and the CIGAR counts the companion index reads.
//
// Getters of tags that must be there throw "[hxbam] BAM record ERROR: ...
// was requested but is missing"; setters add the tag or replace it (the
// replaced tag moves to the end of the block) and return the record, so
// calls chain. A failing call leaves the record as it was.

#include <hxbam/bam/record/RawBamRecord.h>
#include <hxcopper/data/Cigar.h>
#include <hxcopper/data/QualityValues.h>
#include <hxcopper/data/ReadAccuracy.h>

#include <boost/dynamic_bitset.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Helvix {
namespace BAM {

// A read's local-context bits, kept in tag cx.
using LocalContextFlags = std::uint8_t;

class BamRecord
{
public:
    BamRecord();
    explicit BamRecord(RawBamRecord raw);

    // Copies duplicate the htslib record and keep the aligned positions; the
    // pulse cache is never copied.
    BamRecord(const BamRecord& other);
    BamRecord(BamRecord&& other) noexcept;
    BamRecord& operator=(const BamRecord& other);
    BamRecord& operator=(BamRecord&& other) noexcept;
    virtual ~BamRecord();

    const RawBamRecord& Raw() const { return raw_; }
    RawBamRecord& Raw() { return raw_; }

    std::string FullName() const { return raw_.Name(); }
    bool IsMapped() const { return raw_.IsMapped(); }
    bool IsReverseStrand() const { return raw_.IsReverseStrand(); }
    std::uint8_t MapQuality() const { return raw_.MapQuality(); }
    std::int32_t ReferenceId() const { return raw_.ReferenceId(); }
    std::int32_t ReferenceStart() const;
    // htslib's end position for a mapped record, -1 otherwise.
    std::int32_t ReferenceEnd() const;

    void ResetCachedPositions() const;
    void ResetCachedPositions();

    // With exciseSoftClips, S and H operations are left out.
    Data::Cigar CigarData(bool exciseSoftClips = false) const;

    // Counts straight from the packed CIGAR words, without validation.
    std::pair<std::uint64_t, std::uint64_t> IndelOperationCounts() const;
    std::uint64_t NumInsertionOperations() const { return IndelOperationCounts().first; }
    std::uint64_t NumDeletionOperations() const { return IndelOperationCounts().second; }
    std::pair<std::uint64_t, std::uint64_t> IndelBaseCounts() const;
    std::uint64_t NumInsertedBases() const { return IndelBaseCounts().first; }
    std::uint64_t NumDeletedBases() const { return IndelBaseCounts().second; }
    std::pair<std::uint64_t, std::uint64_t> MatchMismatchCounts() const;
    std::uint64_t NumMatches() const { return MatchMismatchCounts().first; }
    std::uint64_t NumMismatches() const { return MatchMismatchCounts().second; }

    std::int32_t EstimatedBytesUsed() const;

    // EditTag when the record has the tag, else AddTag.
    static void CreateOrEdit(KnownTag which, const Tag& value, RawBamRecord& raw);

    // Per-base and per-pulse quality and base tags, stored as FASTQ text or
    // as text.
    bool HasAltLabelQV() const { return raw_.HasTag(KnownTag::pv); }
    BamRecord& AltLabelQV(const Data::QualityValues& values);
    bool HasAltLabelTag() const { return raw_.HasTag(KnownTag::pt); }
    BamRecord& AltLabelTag(const std::string& tags);
    bool HasDeletionQV() const { return raw_.HasTag(KnownTag::dq); }
    BamRecord& DeletionQV(const Data::QualityValues& values);
    bool HasDeletionTag() const { return raw_.HasTag(KnownTag::dt); }
    BamRecord& DeletionTag(const std::string& tags);
    bool HasInsertionQV() const { return raw_.HasTag(KnownTag::iq); }
    BamRecord& InsertionQV(const Data::QualityValues& values);
    bool HasLabelQV() const { return raw_.HasTag(KnownTag::pq); }
    BamRecord& LabelQV(const Data::QualityValues& values);
    bool HasMergeQV() const { return raw_.HasTag(KnownTag::mq); }
    BamRecord& MergeQV(const Data::QualityValues& values);
    bool HasPulseMergeQV() const { return raw_.HasTag(KnownTag::pg); }
    BamRecord& PulseMergeQV(const Data::QualityValues& values);
    bool HasSubstitutionQV() const { return raw_.HasTag(KnownTag::sq); }
    BamRecord& SubstitutionQV(const Data::QualityValues& values);
    bool HasSubstitutionTag() const { return raw_.HasTag(KnownTag::st); }
    BamRecord& SubstitutionTag(const std::string& tags);

    // Barcodes.
    bool HasBarcodeQuality() const { return raw_.HasTag(KnownTag::bq); }
    std::uint8_t BarcodeQuality() const;
    BamRecord& SetBarcodeQuality(std::uint8_t quality);
    bool HasBarcodes() const { return raw_.HasTag(KnownTag::bc); }
    // Stored as an unsigned 16-bit pair; values beyond the signed range
    // throw Boost's overflow errors.
    std::pair<std::int16_t, std::int16_t> Barcodes() const;
    std::int16_t BarcodeForward() const { return Barcodes().first; }
    std::int16_t BarcodeReverse() const { return Barcodes().second; }
    BamRecord& SetBarcodes(const std::pair<std::int16_t, std::int16_t>& barcodes);

    bool HasLocalContextFlags() const { return raw_.HasTag(KnownTag::cx); }
    BamRecord& SetLocalContextFlags(LocalContextFlags flags);

    // Segment reads.
    bool HasSegmentLeftAdapter() const { return raw_.HasTag(KnownTag::dl); }
    std::int32_t SegmentLeftAdapter() const;
    BamRecord& SetSegmentLeftAdapter(std::int32_t index);
    bool HasSegmentRightAdapter() const { return raw_.HasTag(KnownTag::dr); }
    std::int32_t SegmentRightAdapter() const;
    BamRecord& SetSegmentRightAdapter(std::int32_t index);
    bool HasSegmentIndex() const { return raw_.HasTag(KnownTag::di); }
    std::int32_t SegmentIndex() const;
    BamRecord& SetSegmentIndex(std::int32_t index);
    bool HasSegmentSupplementalData() const { return raw_.HasTag(KnownTag::ds); }

    bool HasHoleNumber() const { return HasValue(KnownTag::zm); }
    BamRecord& SetHoleNumber(std::int32_t holeNumber);

    // Frame data; their getters and setters need the read group's codec.
    bool HasForwardIPD() const { return HasValue(KnownTag::fi); }
    bool HasForwardPulseWidth() const { return HasValue(KnownTag::fp); }
    bool HasReverseIPD() const { return HasValue(KnownTag::ri); }
    bool HasReversePulseWidth() const { return HasValue(KnownTag::rp); }
    bool HasIPD() const { return raw_.HasTag(KnownTag::ip); }
    bool HasPulseWidth() const { return raw_.HasTag(KnownTag::pw); }
    bool HasPrePulseFrames() const { return raw_.HasTag(KnownTag::pd); }
    bool HasPulseCallWidth() const { return raw_.HasTag(KnownTag::px); }

    bool HasNumPasses() const { return raw_.HasTag(KnownTag::np); }
    // A missing tag throws the tag's conversion error (from no value).
    std::int32_t NumPasses() const;
    BamRecord& NumPasses(std::int32_t passes);

    bool HasEffectiveCoverage() const { return raw_.HasTag(KnownTag::ec); }
    BamRecord& SetEffectiveCoverage(float coverage);

    // Photon values, kept as ten times the value in 16 bits.
    bool HasPkmean() const { return raw_.HasTag(KnownTag::pa); }
    BamRecord& Pkmean(const std::vector<std::uint16_t>& photons);
    BamRecord& Pkmean(const std::vector<float>& photons);
    bool HasPkmean2() const { return raw_.HasTag(KnownTag::ps); }
    BamRecord& Pkmean2(const std::vector<std::uint16_t>& photons);
    BamRecord& Pkmean2(const std::vector<float>& photons);
    bool HasPkmid() const { return raw_.HasTag(KnownTag::pm); }
    BamRecord& Pkmid(const std::vector<std::uint16_t>& photons);
    BamRecord& Pkmid(const std::vector<float>& photons);
    bool HasPkmid2() const { return raw_.HasTag(KnownTag::pi); }
    BamRecord& Pkmid2(const std::vector<std::uint16_t>& photons);
    BamRecord& Pkmid2(const std::vector<float>& photons);

    // Each photon value times ten, truncated toward zero and saturated to
    // 0..65535 (NaN to 0): a value outside what 16 bits hold keeps its
    // nearest bound instead of wrapping.
    static std::vector<std::uint16_t> EncodePhotons(const std::vector<float>& photons);

    bool HasPulseCall() const { return HasValue(KnownTag::pc); }
    BamRecord& SetPulseCall(const std::string& calls);
    bool HasPulseExclusion() const { return raw_.HasTag(KnownTag::pe); }
    BamRecord& PulseExclusionReason(const std::vector<std::uint8_t>& reasons);

    bool HasQueryEnd() const { return raw_.HasTag(KnownTag::qe); }
    bool HasQueryStart() const { return raw_.HasTag(KnownTag::qs); }
    bool HasQueryEndFrameNumber() const { return raw_.HasTag(KnownTag::we); }
    // 0 when the tag is missing.
    std::int32_t QueryEndFrameNumber() const;
    BamRecord& QueryEndFrameNumber(std::int32_t frame);
    bool HasQueryStartFrameNumber() const { return raw_.HasTag(KnownTag::ws); }
    std::int32_t QueryStartFrameNumber() const;
    BamRecord& QueryStartFrameNumber(std::int32_t frame);

    bool HasReadAccuracy() const { return HasValue(KnownTag::rq); }
    // A missing tag throws std::bad_variant_access.
    Data::ReadAccuracy ReadAccuracy() const;
    BamRecord& SetReadAccuracy(const Data::ReadAccuracy& accuracy);

    // A scrap type given as a number is kept in 8 bits, given as a
    // character as a 32-bit number.
    bool HasScrapRegionType() const { return HasValue(KnownTag::sc); }
    BamRecord& SetScrapRegionType(std::uint8_t type);
    BamRecord& SetScrapRegionType(char type);
    bool HasScrapZmwType() const { return HasValue(KnownTag::sz); }
    BamRecord& SetScrapZmwType(std::uint8_t type);
    BamRecord& SetScrapZmwType(char type);

    bool HasSignalToNoise() const { return raw_.HasTag(KnownTag::sn); }
    BamRecord& SetSignalToNoise(const std::vector<float>& snr);

    bool HasStartFrame() const { return raw_.HasTag(KnownTag::sf); }
    BamRecord& StartFrame(const std::vector<std::uint32_t>& frames);

    bool HasFailFlag() const { return raw_.HasTag(KnownTag::ff); }
    std::int32_t FailFlag() const;
    BamRecord& SetFailFlag(std::int32_t flag);

private:
    bool HasValue(KnownTag which) const;
    BamRecord& Store(KnownTag which, const Tag& value);

    RawBamRecord raw_;
    // Cached by the identity operations, reset with ResetCachedPositions.
    mutable std::int32_t alignedStart_ = -1;
    mutable std::int32_t alignedEnd_ = -1;
    // One bit per pulse, built on demand from tag pc.
    mutable std::unique_ptr<boost::dynamic_bitset<>> pulseCache_;
};

}  // namespace BAM
}  // namespace Helvix
