/*
 * Gives typed access to a BAM record by wrapping a raw record and its header. Tag setters convert
 * their value to a Tag and go through Store, which edits or adds it in the raw record; getters
 * read it back from there. Beside the raw data the object keeps two cached aligned positions and a
 * pulse cache, all derived from the record. Code that changes the raw data underneath must
 * therefore drop them, through Refresh or the narrower resets.
 */
#include "BamRecord.h"

#include <boost/dynamic_bitset.hpp>
#include <boost/numeric/conversion/cast.hpp>
#include <htslib/sam.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace Helvix {
namespace BAM {
namespace {

const std::string Prefix{"[hxbam] BAM record ERROR: "};

// Walks the packed CIGAR words and sums what `add` picks from each.
template <typename Add>
std::pair<std::uint64_t, std::uint64_t> CountCigar(const RawBamRecord& raw, Add add)
{
    std::pair<std::uint64_t, std::uint64_t> counts{0, 0};
    const auto* record = raw.HtslibRecord();
    const auto* words = bam_get_cigar(record);
    for (std::uint32_t i = 0; i < record->core.n_cigar; ++i) {
        std::uint32_t word = 0;
        std::memcpy(&word, words + i, sizeof word);
        add(word & 0xFU, std::uint64_t{word >> 4}, counts);
    }
    return counts;
}

Tag Fastq(const Data::QualityValues& values) { return Tag{values.Fastq()}; }

// V1 stores the encoded form of the frames; another codec value stores the frame numbers as they
// are.
Tag FramesTag(const Data::Frames& frames, FrameCodec codec)
{
    if (codec == FrameCodec::V1) return Tag{frames.Encode()};
    return Tag{frames.Data()};
}

}  // namespace

BamRecord::BamRecord() = default;

BamRecord::BamRecord(BamHeader header) : header_{std::move(header)} {}

BamRecord::BamRecord(RawBamRecord raw) : raw_{std::move(raw)} {}

// Atomics cannot be copied, so their values are loaded by hand; relaxed order is enough because
// each is a plain number that publishes no other data. The pulse cache is not copied, and the new
// record starts without one.
BamRecord::BamRecord(const BamRecord& other)
    : raw_{other.raw_}
    , header_{other.header_}
    , alignedStart_{other.alignedStart_.load(std::memory_order_relaxed)}
    , alignedEnd_{other.alignedEnd_.load(std::memory_order_relaxed)}
{}

// Unlike a copy, a move takes the pulse cache along, since the raw record it was derived from
// moves too.
BamRecord::BamRecord(BamRecord&& other) noexcept
    : raw_{std::move(other.raw_)}
    , header_{std::move(other.header_)}
    , alignedStart_{other.alignedStart_.load(std::memory_order_relaxed)}
    , alignedEnd_{other.alignedEnd_.load(std::memory_order_relaxed)}
    , pulseCache_{std::move(other.pulseCache_)}
{}

BamRecord& BamRecord::operator=(const BamRecord& other)
{
    if (this == &other) return *this;
    raw_ = other.raw_;
    header_ = other.header_;
    alignedStart_.store(other.alignedStart_.load(std::memory_order_relaxed),
                        std::memory_order_relaxed);
    alignedEnd_.store(other.alignedEnd_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    // The old cache describes the record just overwritten and must go, or pulse queries would
    // answer for the wrong data.
    pulseCache_.Reset();
    return *this;
}

BamRecord& BamRecord::operator=(BamRecord&& other) noexcept
{
    if (this == &other) return *this;
    raw_ = std::move(other.raw_);
    header_ = std::move(other.header_);
    alignedStart_.store(other.alignedStart_.load(std::memory_order_relaxed),
                        std::memory_order_relaxed);
    alignedEnd_.store(other.alignedEnd_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    pulseCache_ = std::move(other.pulseCache_);
    return *this;
}

BamRecord::~BamRecord() = default;

std::int32_t BamRecord::ReferenceStart() const
{
    return static_cast<std::int32_t>(raw_.Position());
}

// The end is exclusive: a record at position 100 with CIGAR 10M2D5M ends at 117, as deletions use
// up reference and insertions do not. Unmapped records are sorted out first, because bam_endpos
// would give them the position plus one instead of -1.
std::int32_t BamRecord::ReferenceEnd() const
{
    const auto* record = raw_.HtslibRecord();
    if (record == nullptr || !raw_.IsMapped()) return -1;
    return static_cast<std::int32_t>(bam_endpos(record));
}

std::string BamRecord::ReferenceName() const
{
    // An unmapped record is refused before its reference id is used to ask the header for a name.
    if (!IsMapped()) {
        throw std::runtime_error{Prefix + "unmapped record has no associated reference name"};
    }
    return header_.SequenceName(ReferenceId());
}

// Can be const because it touches nothing but the cached numbers; the record itself stays as it
// is. Both are set to -1 as the mark of a position not held.
void BamRecord::ResetCachedPositions() const
{
    alignedStart_.store(-1, std::memory_order_relaxed);
    alignedEnd_.store(-1, std::memory_order_relaxed);
}

// The cast picks the const overload; a plain call would choose this one again and recurse without
// end.
void BamRecord::ResetCachedPositions() { std::as_const(*this).ResetCachedPositions(); }

// To be called after the raw record was changed from outside. It rebuilds the tag offsets and
// drops the values derived from the old contents.
void BamRecord::Refresh()
{
    raw_.UpdateTagOffsets();
    ResetCachedPositions();
    pulseCache_.Reset();
}

// Despite the parameter's name, hard clips are removed along with soft ones: 5H10S100=3S becomes
// 100=. The filter works on a local list, so the record keeps its clips.
Data::Cigar BamRecord::CigarData(bool exciseSoftClips, Data::CigarCheck check) const
{
    auto cigar = raw_.CigarData(check);
    if (exciseSoftClips) {
        std::erase_if(cigar, [](const Data::CigarOperation& op) {
            return op.Type() == Data::CigarOperationType::SOFT_CLIP ||
                   op.Type() == Data::CigarOperationType::HARD_CLIP;
        });
    }
    return cigar;
}

// Counts operations, not bases: 10=3I5=2D gives 1 and 1 here, and 3 and 2 from IndelBaseCounts.
// Insertions come first in both.
std::pair<std::uint64_t, std::uint64_t> BamRecord::IndelOperationCounts() const
{
    return CountCigar(raw_, [](std::uint32_t type, std::uint64_t, auto& counts) {
        if (type == BAM_CINS) ++counts.first;
        if (type == BAM_CDEL) ++counts.second;
    });
}

std::pair<std::uint64_t, std::uint64_t> BamRecord::IndelBaseCounts() const
{
    return CountCigar(raw_, [](std::uint32_t type, std::uint64_t length, auto& counts) {
        if (type == BAM_CINS) counts.first += length;
        if (type == BAM_CDEL) counts.second += length;
    });
}

// Sums the = and X operations alone. An M does not say whether bases agree, so it adds to neither:
// 10=1X5M gives 10 and 1.
std::pair<std::uint64_t, std::uint64_t> BamRecord::MatchMismatchCounts() const
{
    return CountCigar(raw_, [](std::uint32_t type, std::uint64_t length, auto& counts) {
        if (type == BAM_CEQUAL) counts.first += length;
        if (type == BAM_CDIFF) counts.second += length;
    });
}

// Adds up in 64 bits and caps the result at INT32_MAX, so a huge record cannot turn into a
// negative size. Pulse bits count by whole blocks, and just when the cache is filled.
std::int32_t BamRecord::EstimatedBytesUsed() const
{
    std::int64_t bytes = std::int64_t{raw_.EstimatedBytesUsed()} + 32;
    if (const auto* pulses = pulseCache_.Get()) {
        bytes += 32 + static_cast<std::int64_t>(pulses->num_blocks() *
                                                sizeof(boost::dynamic_bitset<>::block_type));
    }
    return static_cast<std::int32_t>(std::min<std::int64_t>(bytes, INT32_MAX));
}

// Choosing between edit and add keeps a tag that is set twice from being entered twice.
void BamRecord::CreateOrEdit(KnownTag which, const Tag& value, RawBamRecord& raw)
{
    if (raw.HasTag(which)) {
        raw.EditTag(which, value);
    } else {
        raw.AddTag(which, value);
    }
}

std::vector<std::uint32_t> BamRecord::CigarWords() const
{
    const auto* record = raw_.HtslibRecord();
    std::vector<std::uint32_t> words(record->core.n_cigar);
    // The words may sit at any alignment inside the record's data.
    if (!words.empty())
        std::memcpy(words.data(), bam_get_cigar(record), words.size() * sizeof(std::uint32_t));
    return words;
}

// A tag that is present but holds a null value counts as having none.
bool BamRecord::HasValue(KnownTag which) const
{
    return raw_.HasTag(which) && !raw_.TagValue(which).IsNull();
}

// Common path of the tag setters; returning the record lets calls be chained. It resets no cache,
// so a setter whose tag feeds one has to do that itself, as SetPulseCall does.
BamRecord& BamRecord::Store(KnownTag which, const Tag& value)
{
    CreateOrEdit(which, value, raw_);
    return *this;
}

BamRecord& BamRecord::AltLabelQV(const Data::QualityValues& values)
{
    return Store(KnownTag::pv, Fastq(values));
}
BamRecord& BamRecord::AltLabelTag(const std::string& tags) { return Store(KnownTag::pt, tags); }
BamRecord& BamRecord::DeletionQV(const Data::QualityValues& values)
{
    return Store(KnownTag::dq, Fastq(values));
}
BamRecord& BamRecord::DeletionTag(const std::string& tags) { return Store(KnownTag::dt, tags); }
BamRecord& BamRecord::InsertionQV(const Data::QualityValues& values)
{
    return Store(KnownTag::iq, Fastq(values));
}
BamRecord& BamRecord::LabelQV(const Data::QualityValues& values)
{
    return Store(KnownTag::pq, Fastq(values));
}
BamRecord& BamRecord::MergeQV(const Data::QualityValues& values)
{
    return Store(KnownTag::mq, Fastq(values));
}
BamRecord& BamRecord::PulseMergeQV(const Data::QualityValues& values)
{
    return Store(KnownTag::pg, Fastq(values));
}
BamRecord& BamRecord::SubstitutionQV(const Data::QualityValues& values)
{
    return Store(KnownTag::sq, Fastq(values));
}
BamRecord& BamRecord::SubstitutionTag(const std::string& tags) { return Store(KnownTag::st, tags); }

std::uint8_t BamRecord::BarcodeQuality() const
{
    if (!HasBarcodeQuality()) {
        throw std::runtime_error{Prefix + "barcode tag (bq) was requested but is missing"};
    }
    return raw_.TagValue(KnownTag::bq).ToUInt8();
}

BamRecord& BamRecord::SetBarcodeQuality(std::uint8_t quality)
{
    return Store(KnownTag::bq, quality);
}

// Tells a missing tag from a malformed one. The type and size are checked before the two elements
// are read, as a shorter array would be read past its end.
std::pair<std::uint16_t, std::uint16_t> BamRecord::BarcodeNumbers() const
{
    if (!HasBarcodes()) {
        throw std::runtime_error{Prefix + "barcode tag (bc) was requested but is missing"};
    }
    const auto value = raw_.TagValue(KnownTag::bc);
    if (!value.IsUInt16Array() || value.ToUInt16Array().size() != 2) {
        throw std::runtime_error{
            Prefix + "barcode tag (bc) is malformed: should be a std::uint16_t array of size==2."};
    }
    const auto pair = value.ToUInt16Array();
    return {pair[0], pair[1]};
}

// Throws for a number above 32767, where a plain cast would turn 40000 into -25536. BarcodeNumbers
// gives the full unsigned range.
std::pair<std::int16_t, std::int16_t> BamRecord::Barcodes() const
{
    const auto [forward, reverse] = BarcodeNumbers();
    return {boost::numeric_cast<std::int16_t>(forward), boost::numeric_cast<std::int16_t>(reverse)};
}

BamRecord& BamRecord::SetBarcodes(const std::pair<std::int16_t, std::int16_t>& barcodes)
{
    // A negative barcode throws here, before the record is touched, instead of wrapping to a large
    // unsigned number.
    const std::vector<std::uint16_t> pair{boost::numeric_cast<std::uint16_t>(barcodes.first),
                                          boost::numeric_cast<std::uint16_t>(barcodes.second)};
    return Store(KnownTag::bc, pair);
}

BamRecord& BamRecord::SetLocalContextFlags(BAM::LocalContextFlags flags)
{
    return Store(KnownTag::cx, static_cast<std::uint8_t>(flags));
}

namespace {

// Turns a missing tag into an error with the caller's own text, so that an absent index is not
// mistaken for a real one.
std::int32_t RequiredInt32(const RawBamRecord& raw, KnownTag which, const char* missing)
{
    if (!raw.HasTag(which)) throw std::runtime_error{Prefix + missing};
    return raw.TagValue(which).ToInt32();
}

}  // namespace

std::int32_t BamRecord::SegmentLeftAdapter() const
{
    return RequiredInt32(raw_, KnownTag::dl,
                         "segment read's left adapter tag (dl) was requested but is missing");
}
BamRecord& BamRecord::SetSegmentLeftAdapter(std::int32_t index)
{
    return Store(KnownTag::dl, index);
}
std::int32_t BamRecord::SegmentRightAdapter() const
{
    return RequiredInt32(raw_, KnownTag::dr,
                         "segment read's right adapter tag (dr) was requested but is missing");
}
BamRecord& BamRecord::SetSegmentRightAdapter(std::int32_t index)
{
    return Store(KnownTag::dr, index);
}
std::int32_t BamRecord::SegmentIndex() const
{
    return RequiredInt32(raw_, KnownTag::di,
                         "segment read's index tag (di) was requested but is missing");
}
BamRecord& BamRecord::SetSegmentIndex(std::int32_t index) { return Store(KnownTag::di, index); }

BamRecord& BamRecord::SetHoleNumber(std::int32_t holeNumber)
{
    return Store(KnownTag::zm, holeNumber);
}

std::int32_t BamRecord::NumPasses() const { return raw_.TagValue(KnownTag::np).ToInt32(); }
BamRecord& BamRecord::NumPasses(std::int32_t passes) { return Store(KnownTag::np, passes); }

BamRecord& BamRecord::SetEffectiveCoverage(float coverage) { return Store(KnownTag::ec, coverage); }

// Stores tenths, cut and not rounded: 12.34 becomes 123, and 0.05 becomes 0. Values from 6553.5 up
// are held at 65535.
std::vector<std::uint16_t> BamRecord::EncodePhotons(const std::vector<float>& photons)
{
    std::vector<std::uint16_t> encoded;
    encoded.reserve(photons.size());
    for (const float photon : photons) {
        const float scaled = photon * 10.0F;
        // Written as a negated comparison because NaN fails every comparison and would slip
        // through a test for <= 0. Both bounds are settled before the cast, which is undefined for
        // a float outside the target's range.
        if (!(scaled > 0.0F)) {
            encoded.push_back(0);  // negative, zero or NaN
        } else if (scaled >= 65535.0F) {
            encoded.push_back(65535);
        } else {
            encoded.push_back(static_cast<std::uint16_t>(scaled));
        }
    }
    return encoded;
}

// Integer photons are stored as given, so they must already be in tenths; the float overload
// encodes them first. The other photon setters follow the same split.
BamRecord& BamRecord::Pkmean(const std::vector<std::uint16_t>& photons)
{
    return Store(KnownTag::pa, photons);
}
BamRecord& BamRecord::Pkmean(const std::vector<float>& photons)
{
    return Store(KnownTag::pa, EncodePhotons(photons));
}
BamRecord& BamRecord::Pkmean2(const std::vector<std::uint16_t>& photons)
{
    return Store(KnownTag::ps, photons);
}
BamRecord& BamRecord::Pkmean2(const std::vector<float>& photons)
{
    return Store(KnownTag::ps, EncodePhotons(photons));
}
BamRecord& BamRecord::Pkmid(const std::vector<std::uint16_t>& photons)
{
    return Store(KnownTag::pm, photons);
}
BamRecord& BamRecord::Pkmid(const std::vector<float>& photons)
{
    return Store(KnownTag::pm, EncodePhotons(photons));
}
BamRecord& BamRecord::Pkmid2(const std::vector<std::uint16_t>& photons)
{
    return Store(KnownTag::pi, photons);
}
BamRecord& BamRecord::Pkmid2(const std::vector<float>& photons)
{
    return Store(KnownTag::pi, EncodePhotons(photons));
}

BamRecord& BamRecord::PrePulseFrames(const Data::Frames& frames, FrameCodec codec)
{
    return Store(KnownTag::pd, FramesTag(frames, codec));
}
// True picks the plain frame numbers, false the V1 encoding. PulseCallWidth maps its flag the same
// way.
BamRecord& BamRecord::PrePulseFrames(const Data::Frames& frames, bool lossless)
{
    return PrePulseFrames(frames, lossless ? FrameCodec::FRAMES : FrameCodec::V1);
}
BamRecord& BamRecord::PulseCallWidth(const Data::Frames& frames, FrameCodec codec)
{
    return Store(KnownTag::px, FramesTag(frames, codec));
}
BamRecord& BamRecord::PulseCallWidth(const Data::Frames& frames, bool lossless)
{
    return PulseCallWidth(frames, lossless ? FrameCodec::FRAMES : FrameCodec::V1);
}

BamRecord& BamRecord::SetPulseCall(const std::string& calls)
{
    // The base-call bits were read from the old calls.
    pulseCache_.Reset();
    return Store(KnownTag::pc, calls);
}

BamRecord& BamRecord::PulseExclusionReason(const std::vector<std::uint8_t>& reasons)
{
    return Store(KnownTag::pe, reasons);
}

// A missing tag reads as 0, so the result alone does not tell it from a stored 0;
// HasQueryEndFrameNumber does. The start frame behaves alike.
std::int32_t BamRecord::QueryEndFrameNumber() const
{
    return HasQueryEndFrameNumber() ? raw_.TagValue(KnownTag::we).ToInt32() : 0;
}
BamRecord& BamRecord::QueryEndFrameNumber(std::int32_t frame) { return Store(KnownTag::we, frame); }
std::int32_t BamRecord::QueryStartFrameNumber() const
{
    return HasQueryStartFrameNumber() ? raw_.TagValue(KnownTag::ws).ToInt32() : 0;
}
BamRecord& BamRecord::QueryStartFrameNumber(std::int32_t frame)
{
    return Store(KnownTag::ws, frame);
}

Data::ReadAccuracy BamRecord::ReadAccuracy() const
{
    return Data::ReadAccuracy{raw_.TagValue(KnownTag::rq).ToFloat()};
}

BamRecord& BamRecord::SetReadAccuracy(const Data::ReadAccuracy& accuracy)
{
    return Store(KnownTag::rq, accuracy.Value());
}

BamRecord& BamRecord::SetScrapRegionType(std::uint8_t type) { return Store(KnownTag::sc, type); }
// The character is stored as its code in a 32-bit integer, 'A' as 65, while the overload above
// stores an 8-bit number. The argument's type decides which one runs, and SetScrapZmwType is split
// the same way.
BamRecord& BamRecord::SetScrapRegionType(char type)
{
    return Store(KnownTag::sc, static_cast<std::int32_t>(type));
}
BamRecord& BamRecord::SetScrapZmwType(std::uint8_t type) { return Store(KnownTag::sz, type); }
BamRecord& BamRecord::SetScrapZmwType(char type)
{
    return Store(KnownTag::sz, static_cast<std::int32_t>(type));
}

BamRecord& BamRecord::SetSignalToNoise(const std::vector<float>& snr)
{
    return Store(KnownTag::sn, snr);
}

BamRecord& BamRecord::StartFrame(const std::vector<std::uint32_t>& frames)
{
    return Store(KnownTag::sf, frames);
}

// Throws when the tag is missing instead of giving 0, so a record without the flag is not taken
// for one whose flag is 0.
std::int32_t BamRecord::FailFlag() const
{
    if (!HasFailFlag()) {
        throw std::runtime_error{Prefix + "fail flag tag (ff) requested but is missing"};
    }
    return raw_.TagValue(KnownTag::ff).ToInt32();
}

BamRecord& BamRecord::SetFailFlag(std::int32_t flag) { return Store(KnownTag::ff, flag); }

}  // namespace BAM
}  // namespace Helvix
