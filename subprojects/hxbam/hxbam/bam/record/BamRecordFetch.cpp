// Per-base and per-pulse series of a record: fetched from the BAM fields or
// a tag, reduced to base calls, oriented and laid along the CIGAR.

#include "BamRecord.h"

#include <boost/dynamic_bitset.hpp>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <type_traits>

namespace Helvix {
namespace BAM {
namespace {

using Data::CigarOperationType;
using Data::Orientation;

// Turns what a BAM record stores per base or per pulse into the series a caller asks for. An
// accessor names a tag, a Fetch...Raw method checks that it is present and decodes it, and Arrange
// drops pulses that are no base calls, lays the values along the CIGAR and orients them, in that
// order. SEQ and QUAL enter Arrange in genomic order and tags in native order, which decides when
// a reverse-strand series is flipped. The pulse filter rests on a bitset kept in pulseCache_. The
// setters go the other way, using the same encoder choice as the readers.
const std::string FetchPrefix{"[hxbam] BAM record ERROR: "};

// Complement of bases, as IUPAC codes. "=" (base code 0, "same as the
// reference") is its own complement; a byte that is no base becomes N, so a
// complemented sequence always stores back as bases.
constexpr std::array<char, 256> MakeBaseComplement()
{
    std::array<char, 256> table{};
    for (auto& c : table)
        c = 'N';
    constexpr std::string_view from{"ACGTUNBVDHKMRYSW"};
    constexpr std::string_view to{"TGCAANVBHDMKYRSW"};
    // Both cases of a letter map to the upper-case complement, so 'a' and 'A' both give 'T'. U
    // gives A, but A gives T, so complementing twice turns U into T.
    for (std::size_t i = 0; i < from.size(); ++i) {
        table[static_cast<unsigned char>(from[i])] = to[i];
        table[static_cast<unsigned char>(from[i] - 'A' + 'a')] = to[i];
    }
    // Gap and pad characters must survive, because Arrange may complement a string that AlongCigar
    // has already filled with them.
    for (const char same : {'-', '*', '='})
        table[static_cast<unsigned char>(same)] = same;
    return table;
}

// Pulse calls keep their case: lower case marks a pulse that is no base call.
constexpr std::array<char, 256> MakePulseComplement()
{
    std::array<char, 256> table{};
    for (auto& c : table)
        c = '\x04';
    constexpr std::string_view from{"ACGTUNacgtun"};
    constexpr std::string_view to{"TGCAANtgcaan"};
    // Each case has its own entries, so 'a' gives 't' and 'A' gives 'T'. The two strings must stay
    // the same length and in step, as they are paired by index.
    for (std::size_t i = 0; i < from.size(); ++i) {
        table[static_cast<unsigned char>(from[i])] = to[i];
    }
    for (const char same : {' ', '*', '-'})
        table[static_cast<unsigned char>(same)] = same;
    return table;
}

constexpr auto BaseComplement = MakeBaseComplement();
constexpr auto PulseComplement = MakePulseComplement();

// Tells Arrange which order a series starts in: SEQ and QUAL are held in genomic order, while
// every other tag is taken to be in native order.
bool StoredGenomic(KnownTag which) { return which == KnownTag::SEQ || which == KnownTag::QUAL; }

std::string SeriesName(KnownTag which)
{
    if (which == KnownTag::SEQ) return "the sequence";
    if (which == KnownTag::QUAL) return "the qualities";
    return "tag '" + KnownTagLookup(which).Label + "'";
}

template <typename Series>
void Reverse(Series& series, KnownTag which)
{
    // Strings are reversed and then complemented, while qualities, frames and numbers are only
    // reversed. "ACg" becomes "CGT" with the base table, but "cGT" for pt and pc, whose table
    // keeps the case.
    std::reverse(series.begin(), series.end());
    if constexpr (std::is_same_v<Series, std::string>) {
        const auto& table =
            (which == KnownTag::pt || which == KnownTag::pc) ? PulseComplement : BaseComplement;
        for (auto& c : series)
            c = table[static_cast<unsigned char>(c)];
    }
}

template <typename Series>
auto Filler(bool deletion)
{
    // The return type follows the series: a character for strings, otherwise the element type's
    // value-initialised value, which is 0 for frames, photons and integers. Only strings can tell
    // a deletion from a pad.
    if constexpr (std::is_same_v<Series, std::string>) {
        return deletion ? '-' : '*';
    } else {
        return typename Series::value_type{};
    }
}

CigarOperationType TypeOf(std::uint32_t word)
{
    // A CIGAR word holds the operation in its low four bits and the length in the bits above. The
    // word 50 is 3 * 16 + 2, so operation 2 with length 3.
    return static_cast<CigarOperationType>(word & 0xFU);
}

// The series laid along the CIGAR: deletions and pads filled when aligned,
// soft clips left out when excised.
template <typename Series>
Series AlongCigar(const Series& in, const std::vector<std::uint32_t>& cigar, KnownTag which,
                  bool aligned, bool exciseSoftClips)
{
    // The first pass only counts: consumed is how many input values the CIGAR walks over, length
    // how many the result will hold. For 2S3M1D2M consumed is 7; aligned and with soft clips
    // excised, length is 3 + 1 + 2 = 6.
    std::size_t consumed = 0;
    std::size_t length = 0;
    for (const auto word : cigar) {
        const auto type = TypeOf(word);
        const std::size_t n = word >> 4;
        if (CopiesSeries(type)) {
            // Soft clips count as consumed even when excised, since the copying pass must still
            // step over their values.
            consumed += n;
            if (type != CigarOperationType::SOFT_CLIP || !exciseSoftClips) length += n;
        } else if (aligned &&
                   (type == CigarOperationType::DELETION || type == CigarOperationType::PADDING)) {
            length += n;
        }
    }
    // Must come before the copying pass, which moves an iterator by CIGAR lengths and would
    // otherwise run past the end of the input. A longer series is accepted, and its values beyond
    // the last query position are not copied.
    if (in.size() < consumed) {
        throw std::runtime_error{FetchPrefix + SeriesName(which) + " holds " +
                                 std::to_string(in.size()) + " values, fewer than the " +
                                 std::to_string(consumed) + " query positions of the CIGAR"};
    }

    Series out;
    out.reserve(length);
    auto p = in.begin();
    for (const auto word : cigar) {
        const auto type = TypeOf(word);
        const std::size_t n = word >> 4;
        const auto step = static_cast<std::ptrdiff_t>(n);
        // Deletions and pads have no value in the input, so p stays where it is and only the
        // output grows, and that only when aligned.
        if (type == CigarOperationType::DELETION || type == CigarOperationType::PADDING) {
            if (aligned)
                out.insert(out.end(), n, Filler<Series>(type == CigarOperationType::DELETION));
        } else if (!CopiesSeries(type)) {
            // The remaining operations neither take input nor produce output.
            continue;
        } else if (type == CigarOperationType::SOFT_CLIP && exciseSoftClips) {
            // Excised clips are skipped in the input, so that the next operation starts at its own
            // first value.
            p += step;
        } else {
            out.insert(out.end(), p, p + step);
            p += step;
        }
    }
    return out;
}

Data::Frames Oriented(std::vector<std::uint16_t> values, bool reverse)
{
    // Frame values have no complement, so reversing their order is all a change of strand needs.
    if (reverse) std::reverse(values.begin(), values.end());
    return Data::Frames{std::move(values)};
}

}  // namespace

char BamRecord::ComplementBase(char base)
{
    // Gives upper case whatever the case of the input. The cast keeps a negative char from
    // becoming an index outside the table.
    return BaseComplement[static_cast<unsigned char>(base)];
}

template <typename Series>
Series BamRecord::Arrange(Series series, KnownTag which, Orientation orientation, bool aligned,
                          bool exciseSoftClips, PulseBehavior pulses) const
{
    // Tracks the order the series is in at this moment. Every flip below compares against it or
    // updates it, so a new step that reorders the values must keep it true.
    auto current = StoredGenomic(which) ? Orientation::GENOMIC : Orientation::NATIVE;

    // For a tag that is not marked as a pulse series, the pulses argument has no effect.
    if (KnownTagLookup(which).IsPulse) {
        if (pulses == PulseBehavior::BASECALLS_ONLY) {
            // The bits follow the stored order of 'pc', so filtering has to happen while the
            // series is still in native order, before any flip.
            const auto& calls = PulseBits();
            // Guards the index into the bits. A series shorter than 'pc' passes here, and if the
            // result is then laid along a CIGAR, AlongCigar checks its length.
            if (series.size() > calls.size()) {
                throw std::runtime_error{FetchPrefix + SeriesName(which) + " holds " +
                                         std::to_string(series.size()) + " pulses, more than the " +
                                         std::to_string(calls.size()) + " of tag 'pc'"};
            }
            // With 'pc' "AcGt" the bits are 1, 0, 1, 0, so the series 5, 6, 7, 8 is reduced to 5,
            // 7, one value for each base call.
            Series kept;
            for (std::size_t i = 0; i < series.size(); ++i) {
                if (calls[i]) kept.push_back(series[i]);
            }
            series = std::move(kept);
        } else if (aligned || exciseSoftClips) {
            // The CIGAR counts bases, not pulses, so a series that still has all its pulses cannot
            // be matched to it.
            throw std::runtime_error{
                FetchPrefix +
                "cannot return data at all pulses when gapping and/or soft-clipping are "
                "requested. Use PulseBehavior::BASECALLS_ONLY instead."};
        }
    }

    if (aligned || exciseSoftClips) {
        // The CIGAR runs in reference order, so a native series on the reverse strand must be
        // flipped before it is laid out, even if the caller wants native order in the end.
        if (IsReverseStrand() && current == Orientation::NATIVE) Reverse(series, which);
        // A record stored without bases or qualities ("*") has none to lay
        // out, whatever its CIGAR says.
        const bool nothing = StoredGenomic(which) && series.empty();
        // An unmapped record keeps its series as it is, even when gaps or clipping were asked for.
        // The exemption for empty data covers SEQ and QUAL only: an empty tag series goes on to
        // AlongCigar and throws if the CIGAR has query positions.
        if (IsMapped() && !nothing) {
            series = AlongCigar(series, CigarWords(), which, aligned, exciseSoftClips);
        }
        current = Orientation::GENOMIC;
    }

    // On the forward strand both orders are the same, so nothing is done. A reverse-strand tag
    // asked for as native and aligned is flipped a second time here, taking its gaps along.
    if (orientation != current && IsReverseStrand()) Reverse(series, which);
    return series;
}

std::string BamRecord::FetchBasesRaw(KnownTag which) const
{
    // A missing tag throws instead of giving an empty string, so callers can tell it from a tag
    // that is present but empty.
    if (!raw_.HasTag(which)) {
        throw std::runtime_error{FetchPrefix + SeriesName(which) + " was requested but is missing"};
    }
    return raw_.TagValue(which).ToString();
}

Data::QualityValues BamRecord::FetchQualitiesRaw(KnownTag which) const
{
    // Quality tags are text in FASTQ encoding, so the string fetch, with its check for a missing
    // tag, serves them too.
    return Data::QualityValues::FromFastq(FetchBasesRaw(which));
}

Data::Frames BamRecord::FetchFramesRaw(KnownTag which) const
{
    if (!raw_.HasTag(which)) {
        throw std::runtime_error{FetchPrefix + SeriesName(which) + " was requested but is missing"};
    }
    const auto value = raw_.TagValue(which);
    // The array type tells how the frames were stored: 8-bit values are codes that need an encoder
    // to turn them back into frames, while 16-bit values are the frame counts themselves.
    if (value.IsUInt8Array()) {
        // These three tags decode with the IPD encoder and every other frame tag with the pulse
        // width encoder. A new IPD-like tag has to be added here, or it is decoded with the wrong
        // one.
        const bool ipd = which == KnownTag::ip || which == KnownTag::fi || which == KnownTag::ri;
        const auto encoder = ipd ? IpdFrameEncoder() : PulseWidthFrameEncoder();
        return encoder.Decode(value.ToUInt8Array());
    }
    return Data::Frames{value.ToUInt16Array()};
}

std::vector<float> BamRecord::FetchPhotonsRaw(KnownTag which) const
{
    if (!raw_.HasTag(which)) {
        throw std::runtime_error{FetchPrefix + SeriesName(which) + " was requested but is missing"};
    }
    const auto value = raw_.TagValue(which);
    const auto& label = KnownTagLookup(which).Label;
    if (!value.IsUInt16Array()) {
        throw std::runtime_error{FetchPrefix + "photons are not a std::uint16_t array, tag " +
                                 label};
    }
    std::vector<float> photons;
    // Photons are stored in tenths, so a stored 123 is returned as 12.3.
    for (const auto v : value.ToUInt16Array())
        photons.push_back(static_cast<float>(v) / 10.0F);
    return photons;
}

std::vector<std::uint32_t> BamRecord::FetchUInt32sRaw(KnownTag which) const
{
    const auto& label = KnownTagLookup(which).Label;
    if (!raw_.HasTag(which)) {
        throw std::runtime_error{FetchPrefix + "tag " + label + " was requested but is missing"};
    }
    const auto value = raw_.TagValue(which);
    // The element type must match exactly; an array of another width is refused, not converted.
    if (!value.IsUInt32Array()) {
        throw std::runtime_error{FetchPrefix + "tag data are not a std::uint32_t array, tag " +
                                 label};
    }
    return value.ToUInt32Array();
}

std::vector<std::uint8_t> BamRecord::FetchUInt8sRaw(KnownTag which) const
{
    const auto& label = KnownTagLookup(which).Label;
    if (!raw_.HasTag(which)) {
        throw std::runtime_error{FetchPrefix + "tag " + label + " was requested but is missing"};
    }
    const auto value = raw_.TagValue(which);
    // As with the 32-bit fetch, only the exact element type is accepted.
    if (!value.IsUInt8Array()) {
        throw std::runtime_error{FetchPrefix + "tag data are not a std::uint8_t array, tag " +
                                 label};
    }
    return value.ToUInt8Array();
}

// Fills the cache ahead of use and drops the result. Like PulseBits, it throws when there is
// neither a cached value nor a 'pc' tag.
void BamRecord::CalculatePulse2BaseCache() const { PulseBits(); }

const boost::dynamic_bitset<>& BamRecord::PulseBits() const
{
    // The cached bits are returned without looking at 'pc' again, so a change to that tag shows
    // here only once pulseCache_ has been emptied.
    if (const auto* cached = pulseCache_.Get()) return *cached;
    if (!HasPulseCall()) {
        throw std::runtime_error{FetchPrefix +
                                 "cannot calculate pulse2base mapping without 'pc' tag."};
    }
    const auto calls = FetchBasesRaw(KnownTag::pc);
    auto cache = std::make_unique<boost::dynamic_bitset<>>(calls.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // Upper case marks a base call. The plain range test does not depend on the locale, and
        // other characters leave their bit at 0.
        if (calls[i] >= 'A' && calls[i] <= 'Z') cache->set(i);
    }
    return pulseCache_.Offer(std::move(cache));
}

Data::FrameEncoder BamRecord::IpdFrameEncoder() const
{
    // Without an RG tag the V1 encoder is the fallback. With an RG tag whose group the header does
    // not hold, ReadGroupRef throws and there is no fallback.
    if (!raw_.HasTag(KnownTag::RG)) return Data::V1FrameEncoder{};
    return ReadGroupRef().IpdFrameEncoder();
}

Data::FrameEncoder BamRecord::PulseWidthFrameEncoder() const
{
    // Same fallback rule as IpdFrameEncoder, but the read group may name a different encoder for
    // pulse widths.
    if (!raw_.HasTag(KnownTag::RG)) return Data::V1FrameEncoder{};
    return ReadGroupRef().PulseWidthFrameEncoder();
}

// --- the accessors, one tag each

std::string BamRecord::Sequence(Orientation o, bool aligned, bool excise) const
{
    // Passing PulseBehavior::ALL means no pulse filter is applied; accessors without a pulses
    // parameter all do the same.
    return Arrange(raw_.Sequence(), KnownTag::SEQ, o, aligned, excise, PulseBehavior::ALL);
}

Data::QualityValues BamRecord::Qualities(Orientation o, bool aligned, bool excise) const
{
    return Arrange(raw_.Qualities(), KnownTag::QUAL, o, aligned, excise, PulseBehavior::ALL);
}

std::string BamRecord::DeletionTag(Orientation o, bool aligned, bool excise) const
{
    return Arrange(FetchBasesRaw(KnownTag::dt), KnownTag::dt, o, aligned, excise,
                   PulseBehavior::ALL);
}
std::string BamRecord::SubstitutionTag(Orientation o, bool aligned, bool excise) const
{
    return Arrange(FetchBasesRaw(KnownTag::st), KnownTag::st, o, aligned, excise,
                   PulseBehavior::ALL);
}
std::string BamRecord::AltLabelTag(Orientation o, bool aligned, bool excise,
                                   PulseBehavior pulses) const
{
    // Callers asking for gaps or excised clips must pass BASECALLS_ONLY, or Arrange throws for a
    // pulse series. This holds for every accessor that takes a pulses argument.
    return Arrange(FetchBasesRaw(KnownTag::pt), KnownTag::pt, o, aligned, excise, pulses);
}
std::string BamRecord::PulseCall(Orientation o, bool aligned, bool excise,
                                 PulseBehavior pulses) const
{
    return Arrange(FetchBasesRaw(KnownTag::pc), KnownTag::pc, o, aligned, excise, pulses);
}

Data::QualityValues BamRecord::DeletionQV(Orientation o, bool aligned, bool excise) const
{
    return Arrange(FetchQualitiesRaw(KnownTag::dq), KnownTag::dq, o, aligned, excise,
                   PulseBehavior::ALL);
}
Data::QualityValues BamRecord::InsertionQV(Orientation o, bool aligned, bool excise) const
{
    return Arrange(FetchQualitiesRaw(KnownTag::iq), KnownTag::iq, o, aligned, excise,
                   PulseBehavior::ALL);
}
Data::QualityValues BamRecord::MergeQV(Orientation o, bool aligned, bool excise) const
{
    return Arrange(FetchQualitiesRaw(KnownTag::mq), KnownTag::mq, o, aligned, excise,
                   PulseBehavior::ALL);
}
Data::QualityValues BamRecord::SubstitutionQV(Orientation o, bool aligned, bool excise) const
{
    return Arrange(FetchQualitiesRaw(KnownTag::sq), KnownTag::sq, o, aligned, excise,
                   PulseBehavior::ALL);
}
Data::QualityValues BamRecord::AltLabelQV(Orientation o, bool aligned, bool excise,
                                          PulseBehavior pulses) const
{
    return Arrange(FetchQualitiesRaw(KnownTag::pv), KnownTag::pv, o, aligned, excise, pulses);
}
Data::QualityValues BamRecord::LabelQV(Orientation o, bool aligned, bool excise,
                                       PulseBehavior pulses) const
{
    return Arrange(FetchQualitiesRaw(KnownTag::pq), KnownTag::pq, o, aligned, excise, pulses);
}
Data::QualityValues BamRecord::PulseMergeQV(Orientation o, bool aligned, bool excise,
                                            PulseBehavior pulses) const
{
    return Arrange(FetchQualitiesRaw(KnownTag::pg), KnownTag::pg, o, aligned, excise, pulses);
}

namespace {

// Arrange works on plain vectors, so the frame accessors unwrap Frames with Data() and wrap the
// result again here. Arrange takes its series by value, so nothing refers to the temporary Frames
// afterwards.
Data::Frames AsFrames(std::vector<std::uint16_t> values) { return Data::Frames{std::move(values)}; }

}  // namespace

Data::Frames BamRecord::IPD(Orientation o, bool aligned, bool excise) const
{
    // Gaps in an aligned result are frames of 0 and look the same as a stored 0.
    return AsFrames(Arrange(FetchFramesRaw(KnownTag::ip).Data(), KnownTag::ip, o, aligned, excise,
                            PulseBehavior::ALL));
}
Data::Frames BamRecord::PulseWidth(Orientation o, bool aligned, bool excise) const
{
    return AsFrames(Arrange(FetchFramesRaw(KnownTag::pw).Data(), KnownTag::pw, o, aligned, excise,
                            PulseBehavior::ALL));
}
Data::Frames BamRecord::ForwardIPD(Orientation o, bool aligned, bool excise) const
{
    return AsFrames(Arrange(FetchFramesRaw(KnownTag::fi).Data(), KnownTag::fi, o, aligned, excise,
                            PulseBehavior::ALL));
}
Data::Frames BamRecord::ForwardPulseWidth(Orientation o, bool aligned, bool excise) const
{
    return AsFrames(Arrange(FetchFramesRaw(KnownTag::fp).Data(), KnownTag::fp, o, aligned, excise,
                            PulseBehavior::ALL));
}
Data::Frames BamRecord::ReverseIPD(Orientation o, bool aligned, bool excise) const
{
    return AsFrames(Arrange(FetchFramesRaw(KnownTag::ri).Data(), KnownTag::ri, o, aligned, excise,
                            PulseBehavior::ALL));
}
Data::Frames BamRecord::ReversePulseWidth(Orientation o, bool aligned, bool excise) const
{
    return AsFrames(Arrange(FetchFramesRaw(KnownTag::rp).Data(), KnownTag::rp, o, aligned, excise,
                            PulseBehavior::ALL));
}
Data::Frames BamRecord::PrePulseFrames(Orientation o, bool aligned, bool excise,
                                       PulseBehavior pulses) const
{
    return AsFrames(
        Arrange(FetchFramesRaw(KnownTag::pd).Data(), KnownTag::pd, o, aligned, excise, pulses));
}
Data::Frames BamRecord::PulseCallWidth(Orientation o, bool aligned, bool excise,
                                       PulseBehavior pulses) const
{
    return AsFrames(
        Arrange(FetchFramesRaw(KnownTag::px).Data(), KnownTag::px, o, aligned, excise, pulses));
}

std::vector<float> BamRecord::PkMean(Orientation o, bool aligned, bool excise,
                                     PulseBehavior pulses) const
{
    return Arrange(FetchPhotonsRaw(KnownTag::pa), KnownTag::pa, o, aligned, excise, pulses);
}
std::vector<float> BamRecord::PkMid(Orientation o, bool aligned, bool excise,
                                    PulseBehavior pulses) const
{
    return Arrange(FetchPhotonsRaw(KnownTag::pm), KnownTag::pm, o, aligned, excise, pulses);
}
std::vector<float> BamRecord::PkMean2(Orientation o, bool aligned, bool excise,
                                      PulseBehavior pulses) const
{
    return Arrange(FetchPhotonsRaw(KnownTag::ps), KnownTag::ps, o, aligned, excise, pulses);
}
std::vector<float> BamRecord::PkMid2(Orientation o, bool aligned, bool excise,
                                     PulseBehavior pulses) const
{
    return Arrange(FetchPhotonsRaw(KnownTag::pi), KnownTag::pi, o, aligned, excise, pulses);
}
std::vector<std::uint32_t> BamRecord::StartFrame(Orientation o, bool aligned, bool excise,
                                                 PulseBehavior pulses) const
{
    // As with frames, a deletion or pad shows up as 0 in an aligned result.
    return Arrange(FetchUInt32sRaw(KnownTag::sf), KnownTag::sf, o, aligned, excise, pulses);
}
std::vector<std::uint8_t> BamRecord::PulseExclusionReason(Orientation o, bool aligned, bool excise,
                                                          PulseBehavior pulses) const
{
    return Arrange(FetchUInt8sRaw(KnownTag::pe), KnownTag::pe, o, aligned, excise, pulses);
}

namespace {

Data::Frames RawFrames(const RawBamRecord& raw, KnownTag which, bool reverse)
{
    if (!raw.HasTag(which)) {
        throw std::runtime_error{FetchPrefix + "tag " + KnownTagLookup(which).Label +
                                 " was requested but is missing"};
    }
    const auto value = raw.TagValue(which);
    if (value.IsUInt8Array()) {
        const auto codes = value.ToUInt8Array();
        // The 8-bit codes are only widened, not decoded: a code of 200 stays 200 here, while IPD()
        // would pass it through the encoder.
        return Oriented(std::vector<std::uint16_t>(codes.begin(), codes.end()), reverse);
    }
    return Oriented(value.ToUInt16Array(), reverse);
}

}  // namespace

Data::Frames BamRecord::IPDRaw(Orientation o) const
{
    // Tags are in native order, so only a genomic request on the reverse strand needs a flip.
    // Clips and gaps are not handled on this path.
    return RawFrames(raw_, KnownTag::ip, o == Orientation::GENOMIC && IsReverseStrand());
}

Data::Frames BamRecord::PulseWidthRaw(Orientation o) const
{
    return RawFrames(raw_, KnownTag::pw, o == Orientation::GENOMIC && IsReverseStrand());
}

namespace {

Tag EncodedFrames(const Data::Frames& frames, FrameCodec codec, const Data::FrameEncoder& encoder)
{
    // FRAMES keeps the 16-bit counts. Any other codec stores what the given encoder produces, and
    // FetchFramesRaw tells the two apart by the array type.
    if (codec == FrameCodec::FRAMES) return Tag{frames.Data()};
    return Tag{encoder.Encode(frames)};
}

}  // namespace

BamRecord& BamRecord::SetIPD(const Data::Frames& frames, FrameCodec codec)
{
    // The frames are stored in the order given, so they must be in native order, as the readers
    // expect. The encoder is looked up even for FRAMES, so an RG tag unknown to the header throws
    // for either codec.
    return Store(KnownTag::ip, EncodedFrames(frames, codec, IpdFrameEncoder()));
}
BamRecord& BamRecord::SetIPD(const Data::Frames& frames, FrameEncodingType encoding)
{
    // A lossy request needs the read group to choose the codec, so it throws without an RG tag,
    // unlike the codec overload, which falls back to V1. A lossless one skips that question.
    return SetIPD(frames, encoding == FrameEncodingType::LOSSLESS ? FrameCodec::FRAMES
                                                                  : ReadGroupRef().IpdCodec());
}
BamRecord& BamRecord::SetPulseWidth(const Data::Frames& frames, FrameCodec codec)
{
    return Store(KnownTag::pw, EncodedFrames(frames, codec, PulseWidthFrameEncoder()));
}
BamRecord& BamRecord::SetPulseWidth(const Data::Frames& frames, FrameEncodingType encoding)
{
    return SetPulseWidth(frames, encoding == FrameEncodingType::LOSSLESS
                                     ? FrameCodec::FRAMES
                                     : ReadGroupRef().PulseWidthCodec());
}
BamRecord& BamRecord::SetForwardIPD(const Data::Frames& frames, FrameCodec codec)
{
    // Must use the IPD encoder, because FetchFramesRaw decodes 'fi' and 'ri' with it; 'fp' and
    // 'rp' pair with the pulse width encoder in the same way.
    return Store(KnownTag::fi, EncodedFrames(frames, codec, IpdFrameEncoder()));
}
BamRecord& BamRecord::SetForwardPulseWidth(const Data::Frames& frames, FrameCodec codec)
{
    return Store(KnownTag::fp, EncodedFrames(frames, codec, PulseWidthFrameEncoder()));
}
BamRecord& BamRecord::SetReverseIPD(const Data::Frames& frames, FrameCodec codec)
{
    return Store(KnownTag::ri, EncodedFrames(frames, codec, IpdFrameEncoder()));
}
BamRecord& BamRecord::SetReversePulseWidth(const Data::Frames& frames, FrameCodec codec)
{
    return Store(KnownTag::rp, EncodedFrames(frames, codec, PulseWidthFrameEncoder()));
}

}  // namespace BAM
}  // namespace Helvix
