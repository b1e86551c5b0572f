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
//
// Threads: every const member may be called on one record from several
// threads at once while no thread changes the record; the two caches a
// const read fills (the aligned positions and the pulse cache) are filled
// through atomics, each thread computing the same values. Anything not
// const, and ResetCachedPositions, is a change.

#include <hxbam/bam/header/BamHeader.h>
#include <hxbam/bam/record/RawBamRecord.h>
#include <hxbam/bam/record/RecordType.h>
#include <hxcopper/data/Cigar.h>
#include <hxcopper/data/CigarClipping.h>
#include <hxcopper/data/FrameEncoder.h>
#include <hxcopper/data/Frames.h>
#include <hxcopper/data/LocalContextFlags.h>
#include <hxcopper/data/MappedRead.h>
#include <hxcopper/data/Orientation.h>
#include <hxcopper/data/QualityValues.h>
#include <hxcopper/data/Read.h>
#include <hxcopper/data/ReadAccuracy.h>
#include <hxcopper/data/Strand.h>
#include <hxcopper/parallel/PublishedOnce.h>

#include <boost/dynamic_bitset_fwd.hpp>
#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Helvix {
namespace BAM {

// A read's local-context bits, kept in tag cx.
using LocalContextFlags = Data::LocalContextFlags;

// What a scrap record holds, kept as one character in tag sc (sz); each
// value is the character's code, and a character not listed reads as 0.
enum class ScrapRegionType : std::int32_t
{
    UNKNOWN = 0,
    ADAPTER = 'A',
    BARCODE = 'B',
    HQREGION = 'H',
    FILTERED = 'F',
    LQREGION = 'L',
};

enum class ScrapZmwType : std::uint8_t
{
    UNKNOWN = 0,
    CONTROL = 'C',
    MALFORMED = 'M',
    NON_SEQUENCING = 'N',
    SENTINEL = 'S',
};

// For a series kept once per pulse: every pulse, or only the pulses that
// became base calls (the upper-case letters of tag pc).
enum class PulseBehavior : std::int32_t
{
    BASECALLS_ONLY = 0,
    ALL = 1,
};

// How kinetics are written: through the read group's codec, or as 16-bit
// counts.
enum class FrameEncodingType : std::int32_t
{
    LOSSY = 0,
    LOSSLESS = 1,
};

// How BamRecord::Clip cuts a record: not at all, to a window of query
// positions, or to a window of reference positions.
enum class ClipType : std::int32_t
{
    CLIP_NONE = 0,
    CLIP_TO_QUERY = 1,
    CLIP_TO_REFERENCE = 2,
};

class BamRecord
{
public:
    BamRecord();
    // A new record that belongs to the file of `header`.
    explicit BamRecord(BamHeader header);
    explicit BamRecord(RawBamRecord raw);

    // Copies duplicate the htslib record and keep the aligned positions; the
    // pulse cache is never copied.
    BamRecord(const BamRecord& other);
    BamRecord(BamRecord&& other) noexcept;
    BamRecord& operator=(const BamRecord& other);
    BamRecord& operator=(BamRecord&& other) noexcept;
    virtual ~BamRecord();

    // A handle sharing the header of the record's file.
    BamHeader Header() const { return header_; }
    // Makes the record one of the file of `header`, as a reader does with
    // every record it fills; the header is shared, not copied.
    void SetHeader(BamHeader header) { header_ = std::move(header); }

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
    // The header's name for ReferenceId(); an unmapped record has none.
    std::string ReferenceName() const;

    void ResetCachedPositions() const;
    void ResetCachedPositions();
    // After the htslib record was filled or changed in place (as a reader
    // does with every record it reads): rebuilds the tag index and drops
    // everything cached from the earlier contents, the aligned positions
    // and the pulse cache.
    void Refresh();

    // --- Identity and naming. Each value comes from its tag first; without
    // it the read name or the read group supplies it.

    // Tag zm, else the second "/"-field of the name.
    std::int32_t HoleNumber() const;
    // Tags qs and qe, else the "<start>_<end>" last field of the name. CCS
    // and transcript reads have no range in their names and throw; so does
    // a name without a readable range.
    std::int32_t QueryStart() const;
    std::int32_t QueryEnd() const;
    BamRecord& SetQueryStart(std::int32_t start);
    BamRecord& SetQueryEnd(std::int32_t end);

    // Tag RG, which must hold text.
    std::string ReadGroupId() const;
    // The header's read group named by tag RG.
    ReadGroupInfo ReadGroup() const;
    std::string ReadGroupBaseId() const;
    std::int32_t ReadGroupNumericId() const;
    bool IsSegment() const;
    BamRecord& SetReadGroup(const ReadGroupInfo& readGroup);
    BamRecord& SetReadGroupId(const std::string& id);

    // The read group's read type; without a read group found, guessed from
    // the name (transcript..., ...ccs/fwd/rev, ...ccs... for segments).
    RecordType Type() const;
    // The read group's movie; with an empty tag RG, the first "/"-field of
    // the name. Throws without tag RG.
    std::string MovieName() const;

    BAM::LocalContextFlags LocalContextFlags() const;
    BAM::ScrapRegionType ScrapRegionType() const;
    BAM::ScrapZmwType ScrapZmwType() const;
    std::vector<float> SignalToNoise() const;
    // CCS and segment reads only.
    float EffectiveCoverage() const;

    // The query range the alignment covers (clips left out), computed once
    // and cached until ResetCachedPositions; -1 for an unmapped record or
    // one whose hard clips sit inside its soft clips.
    std::int32_t AlignedStart() const;
    std::int32_t AlignedEnd() const;
    void CalculateAlignedPositions() const;

    // Rewrites the name from movie, hole number and query range, each "?"
    // when its tag is absent.
    BamRecord& UpdateName();

    // --- Per-base and per-pulse series. Each fetch gives the series in the
    // orientation asked for; `aligned` lays it along the reference with
    // deletions ("-", or 0) and pads ("*", or 0) filled in, `exciseSoftClips`
    // leaves soft-clipped positions out. A per-pulse series can only be
    // aligned or excised once reduced to its base calls (BASECALLS_ONLY).
    // A series that does not fit the CIGAR, or a per-pulse one longer than
    // tag pc, throws rather than being read past its end.
    using O = Data::Orientation;

    std::string Sequence(O orientation = O::NATIVE, bool aligned = false,
                         bool exciseSoftClips = false) const;
    Data::QualityValues Qualities(O orientation = O::NATIVE, bool aligned = false,
                                  bool exciseSoftClips = false) const;
    std::string DeletionTag(O orientation = O::NATIVE, bool aligned = false,
                            bool exciseSoftClips = false) const;
    std::string SubstitutionTag(O orientation = O::NATIVE, bool aligned = false,
                                bool exciseSoftClips = false) const;
    std::string AltLabelTag(O orientation = O::NATIVE, bool aligned = false,
                            bool exciseSoftClips = false,
                            PulseBehavior pulses = PulseBehavior::ALL) const;
    std::string PulseCall(O orientation = O::NATIVE, bool aligned = false,
                          bool exciseSoftClips = false,
                          PulseBehavior pulses = PulseBehavior::ALL) const;
    Data::QualityValues DeletionQV(O orientation = O::NATIVE, bool aligned = false,
                                   bool exciseSoftClips = false) const;
    Data::QualityValues InsertionQV(O orientation = O::NATIVE, bool aligned = false,
                                    bool exciseSoftClips = false) const;
    Data::QualityValues MergeQV(O orientation = O::NATIVE, bool aligned = false,
                                bool exciseSoftClips = false) const;
    Data::QualityValues SubstitutionQV(O orientation = O::NATIVE, bool aligned = false,
                                       bool exciseSoftClips = false) const;
    Data::QualityValues AltLabelQV(O orientation = O::NATIVE, bool aligned = false,
                                   bool exciseSoftClips = false,
                                   PulseBehavior pulses = PulseBehavior::ALL) const;
    Data::QualityValues LabelQV(O orientation = O::NATIVE, bool aligned = false,
                                bool exciseSoftClips = false,
                                PulseBehavior pulses = PulseBehavior::ALL) const;
    Data::QualityValues PulseMergeQV(O orientation = O::NATIVE, bool aligned = false,
                                     bool exciseSoftClips = false,
                                     PulseBehavior pulses = PulseBehavior::ALL) const;
    Data::Frames IPD(O orientation = O::NATIVE, bool aligned = false,
                     bool exciseSoftClips = false) const;
    Data::Frames PulseWidth(O orientation = O::NATIVE, bool aligned = false,
                            bool exciseSoftClips = false) const;
    Data::Frames ForwardIPD(O orientation = O::NATIVE, bool aligned = false,
                            bool exciseSoftClips = false) const;
    Data::Frames ForwardPulseWidth(O orientation = O::NATIVE, bool aligned = false,
                                   bool exciseSoftClips = false) const;
    Data::Frames ReverseIPD(O orientation = O::NATIVE, bool aligned = false,
                            bool exciseSoftClips = false) const;
    Data::Frames ReversePulseWidth(O orientation = O::NATIVE, bool aligned = false,
                                   bool exciseSoftClips = false) const;
    Data::Frames PrePulseFrames(O orientation = O::NATIVE, bool aligned = false,
                                bool exciseSoftClips = false,
                                PulseBehavior pulses = PulseBehavior::ALL) const;
    Data::Frames PulseCallWidth(O orientation = O::NATIVE, bool aligned = false,
                                bool exciseSoftClips = false,
                                PulseBehavior pulses = PulseBehavior::ALL) const;
    std::vector<float> PkMean(O orientation = O::NATIVE, bool aligned = false,
                              bool exciseSoftClips = false,
                              PulseBehavior pulses = PulseBehavior::ALL) const;
    std::vector<float> PkMid(O orientation = O::NATIVE, bool aligned = false,
                             bool exciseSoftClips = false,
                             PulseBehavior pulses = PulseBehavior::ALL) const;
    std::vector<float> PkMean2(O orientation = O::NATIVE, bool aligned = false,
                               bool exciseSoftClips = false,
                               PulseBehavior pulses = PulseBehavior::ALL) const;
    std::vector<float> PkMid2(O orientation = O::NATIVE, bool aligned = false,
                              bool exciseSoftClips = false,
                              PulseBehavior pulses = PulseBehavior::ALL) const;
    std::vector<std::uint32_t> StartFrame(O orientation = O::NATIVE, bool aligned = false,
                                          bool exciseSoftClips = false,
                                          PulseBehavior pulses = PulseBehavior::ALL) const;
    std::vector<std::uint8_t> PulseExclusionReason(O orientation = O::NATIVE, bool aligned = false,
                                                   bool exciseSoftClips = false,
                                                   PulseBehavior pulses = PulseBehavior::ALL) const;

    // The stored codes of ip (pw), widened to 16 bits but not decoded.
    Data::Frames IPDRaw(O orientation = O::NATIVE) const;
    Data::Frames PulseWidthRaw(O orientation = O::NATIVE) const;

    // The read group's codecs. A record without tag RG uses the V1 codec,
    // as a read group that says nothing would; a tag RG naming a read group
    // the header lacks throws, since guessing the codec would decode V2
    // kinetics into wrong numbers.
    Data::FrameEncoder IpdFrameEncoder() const;
    Data::FrameEncoder PulseWidthFrameEncoder() const;

    // Any codec but FRAMES codes one byte per value with the read group's
    // encoder; FRAMES stores 16-bit counts. LOSSY takes the read group's
    // codec, LOSSLESS stores counts.
    BamRecord& SetIPD(const Data::Frames& frames, FrameCodec codec);
    BamRecord& SetIPD(const Data::Frames& frames, FrameEncodingType encoding);
    BamRecord& SetPulseWidth(const Data::Frames& frames, FrameCodec codec);
    BamRecord& SetPulseWidth(const Data::Frames& frames, FrameEncodingType encoding);
    BamRecord& SetForwardIPD(const Data::Frames& frames, FrameCodec codec);
    BamRecord& SetForwardPulseWidth(const Data::Frames& frames, FrameCodec codec);
    BamRecord& SetReverseIPD(const Data::Frames& frames, FrameCodec codec);
    BamRecord& SetReversePulseWidth(const Data::Frames& frames, FrameCodec codec);

    // One bit per character of tag pc, set for the base calls. Kept until
    // the record is assigned or refreshed, or tag pc is written through
    // SetPulseCall.
    void CalculatePulse2BaseCache() const;

    // The series of one tag as stored, decoded but not reoriented.
    std::string FetchBasesRaw(KnownTag which) const;
    Data::QualityValues FetchQualitiesRaw(KnownTag which) const;
    Data::Frames FetchFramesRaw(KnownTag which) const;
    std::vector<float> FetchPhotonsRaw(KnownTag which) const;
    std::vector<std::uint32_t> FetchUInt32sRaw(KnownTag which) const;
    std::vector<std::uint8_t> FetchUInt8sRaw(KnownTag which) const;

    // The base complement of one character: IUPAC codes to their complement
    // (upper case), "=" "-" "*" to themselves, anything else to "N".
    static char ComplementBase(char base);

    // With exciseSoftClips, S and H operations are left out. An M throws
    // unless `check` accepts it.
    Data::Cigar CigarData(bool exciseSoftClips = false,
                          Data::CigarCheck check = Data::CigarCheck::RefuseM) const;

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

    // --- Clipping. A record is cut to a window of its query positions (as
    // sequenced) or of reference positions; CIGAR, position, bases,
    // qualities and every per-base and per-pulse tag are cut alike, and tags
    // qs and qe name the kept query range. A window that covers the whole
    // read (or alignment) changes nothing. The query range is [0, bases) for
    // CCS and transcript records, tags qs/qe (or the name) for the others.
    //
    // Each call works out the whole clipped record before it changes
    // anything, so a failure leaves the record as it was. Windows the read
    // cannot be cut to throw std::out_of_range: a query window reaching
    // outside the query range on either side or ending before it starts,
    // and a reference window sharing no reference base with the alignment;
    // so does any cut of a record whose query range, CIGAR and bases
    // disagree. Hard clips count in the query range when it spans them
    // (m/1/0_100 aligned as 30H70=); a range as long as the stored bases
    // leaves them outside. A CIGAR with M throws unless `check` accepts it.
    BamRecord& ClipToQuery(std::int32_t start, std::int32_t end,
                           Data::CigarCheck check = Data::CigarCheck::RefuseM);
    // An unmapped record is left as it is.
    BamRecord& ClipToReference(std::int32_t start, std::int32_t end, bool removeFlankingInsertions,
                               Data::CigarCheck check = Data::CigarCheck::RefuseM);
    // Any type but the three throws "[hxbam] BAM record ERROR: unsupported
    // clip type requested".
    BamRecord& Clip(ClipType type, std::int32_t start, std::int32_t end,
                    bool removeFlankingInsertions,
                    Data::CigarCheck check = Data::CigarCheck::RefuseM);
    static BamRecord Clipped(const BamRecord& record, ClipType type, std::int32_t start,
                             std::int32_t end, bool removeFlankingInsertions,
                             Data::CigarCheck check = Data::CigarCheck::RefuseM);

    // Cuts the per-base and per-pulse tags to the bases [offset, offset +
    // length) as sequenced, leaving bases and qualities alone. Values keep
    // the width they were stored in (kinetics codes stay codes, counts stay
    // counts). Per-pulse tags keep the pulses from the offset-th base call
    // to the last kept one, or none for a length of 0. Empty series stay
    // empty. The whole tag block is written once at the end (in tag-name
    // order). Series shorter than the kept range, per-pulse tags not as long
    // as tag pc and sa runs that do not add up to the bases throw before
    // anything is changed.
    BamRecord& ClipTags(std::size_t offset, std::size_t length);

    // --- Conversions.

    // Places an unmapped record, its bases still as sequenced, on the
    // reference. REVERSE stores bases and qualities in the BAM reverse-strand
    // form; UNMAPPED is not a place to map to and throws before anything
    // changes. Aligned positions are reset; tags and the pulse cache stay.
    BamRecord& Map(std::int32_t referenceId, std::int32_t position, Data::Strand strand,
                   const Data::Cigar& cigar, std::uint8_t mappingQuality);
    static BamRecord Mapped(const BamRecord& record, std::int32_t referenceId,
                            std::int32_t position, Data::Strand strand, const Data::Cigar& cigar,
                            std::uint8_t mappingQuality);

    // The record as a read: bases and qualities native, then turned along
    // the reference for a mapped reverse-strand record, while kinetics stay
    // as sequenced. Needs tag sn with four values, tag rq, and tag cx for
    // any but CCS records.
    Data::Read ToRead(std::string model) const;
    // As ToRead, with the alignment; template positions are shifted back by
    // `offset`. An unmapped record throws, and so does a CIGAR with M unless
    // `check` accepts it.
    Data::MappedRead ToMappedRead(std::string model, std::int32_t offset, bool pinStart,
                                  bool pinEnd,
                                  Data::CigarCheck check = Data::CigarCheck::RefuseM) const;

    // Tag ds: one JSON value as MessagePack bytes, read back unchanged.
    BamRecord& SetSegmentSupplementalData(const nlohmann::json& value);
    nlohmann::json SegmentSupplementalData() const;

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
    // The same pair as stored, with the malformed-tag errors of Barcodes;
    // 65535 is the number writers give a read without a barcode.
    std::pair<std::uint16_t, std::uint16_t> BarcodeNumbers() const;
    std::int16_t BarcodeForward() const { return Barcodes().first; }
    std::int16_t BarcodeReverse() const { return Barcodes().second; }
    BamRecord& SetBarcodes(const std::pair<std::int16_t, std::int16_t>& barcodes);

    bool HasLocalContextFlags() const { return raw_.HasTag(KnownTag::cx); }
    BamRecord& SetLocalContextFlags(BAM::LocalContextFlags flags);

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
    // V1 stores one V1 code per value; any other codec the 16-bit counts.
    BamRecord& PrePulseFrames(const Data::Frames& frames, FrameCodec codec);
    BamRecord& PrePulseFrames(const Data::Frames& frames, bool lossless);
    BamRecord& PulseCallWidth(const Data::Frames& frames, FrameCodec codec);
    BamRecord& PulseCallWidth(const Data::Frames& frames, bool lossless);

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
    // The header's read group named by tag RG, in place: what ReadGroup()
    // returns, without the copy the per-record accessors cannot afford.
    const ReadGroupInfo& ReadGroupRef() const;
    // The packed CIGAR words (length << 4 | type), read without the checks
    // of CigarData, so records from any aligner (M included) can be walked.
    std::vector<std::uint32_t> CigarWords() const;
    // Orients, reduces and aligns a series fetched from `which`.
    template <typename Series>
    Series Arrange(Series series, KnownTag which, Data::Orientation orientation, bool aligned,
                   bool exciseSoftClips, PulseBehavior pulses) const;
    BamRecord& Store(KnownTag which, const Tag& value);
    // The query range clipping works in.
    std::pair<std::int32_t, std::int32_t> ClipQueryRange() const;
    // The record's tags with the per-base and per-pulse ones cut as ClipTags
    // says.
    TagMap ClippedTags(std::size_t offset, std::size_t length) const;
    // Cuts bases, qualities and tags to [offset, offset + length) as
    // sequenced, stores the new CIGAR and position when given one, and
    // records the kept query range in tags qs and qe.
    void ClipSequenceAndTags(const Data::Cigar* cigar, std::int32_t position, std::size_t offset,
                             std::size_t length, std::int32_t queryStart, std::int32_t queryEnd);
    // Computes the aligned positions, stores them and returns them, so a
    // caller need not read them back while another thread may be storing.
    std::pair<std::int32_t, std::int32_t> CacheAlignedPositions() const;
    // The pulse cache, built first when absent.
    const boost::dynamic_bitset<>& PulseBits() const;

    RawBamRecord raw_;
    // Shared with every record of the same file.
    BamHeader header_;
    // Cached by the identity operations, reset with ResetCachedPositions.
    // Atomics (relaxed: each is a value of its own, recomputed when -1) so
    // that const reads on several threads may fill them.
    mutable std::atomic<std::int32_t> alignedStart_{-1};
    mutable std::atomic<std::int32_t> alignedEnd_{-1};
    // One bit per pulse, built on demand from tag pc.
    Parallel::PublishedOnce<boost::dynamic_bitset<>> pulseCache_;
};

}  // namespace BAM
}  // namespace Helvix
