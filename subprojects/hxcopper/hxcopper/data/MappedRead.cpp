/*
 * Lays a read's bases, qualities and frame counts out along its CIGAR, finds where the alignment
 * begins and ends on the query, and clips the read to a window. The CIGAR runs in reference order
 * but the series are stored in native order, so reverse-strand data are flipped before both are
 * walked together, and clips are looked up from the opposite CIGAR end. Clipping fills a request
 * from the read, has the CIGAR routines compute a result and applies it through
 * ClipMappedReadFields. A position of -1 marks one that is not set.
 */
#include "MappedRead.h"

#include "BaseComplement.h"

#include <algorithm>
#include <ostream>
#include <stdexcept>
#include <type_traits>

namespace Helvix {
namespace Data {
namespace {

class InvalidMappedReadException : public std::runtime_error
{
public:
    explicit InvalidMappedReadException(const std::string& reason)
        : std::runtime_error{"[hxcopper] mapped read ERROR: " + reason}
    {}
};

// Bases change strand and so are complemented as well as reversed; qualities and frame counts only
// change their order.
template <typename Series>
void Reverse(Series& series)
{
    if constexpr (std::is_same_v<Series, std::string>) {
        ReverseComplement(series);
    } else {
        std::reverse(series.begin(), series.end());
    }
}

// Works on its own copy of the series, so the read is not changed. With aligned and excise both
// set, the forward read ACGTACG with CIGAR 2S3M1D2M gives GTA-CG: the clip drops AC, the deletion
// adds the gap mark.
template <typename Series>
Series Aligned(const MappedRead& read, Series series, Orientation orientation, bool aligned,
               bool excise, typename Series::value_type deletion, typename Series::value_type pad)
{
    // Without a strand or a CIGAR there is nothing to lay out, so the series comes back as stored,
    // whatever orientation was asked for.
    if (read.Strand == Strand::UNMAPPED || read.Cigar.empty()) return series;
    const bool reverse = read.Strand == Strand::REVERSE;
    auto current = Orientation::NATIVE;
    if (aligned || excise) {
        // The CIGAR is in reference order, so a reverse-strand series must be turned before its
        // values can be matched to operations.
        if (reverse) Reverse(series);
        std::size_t needed = 0;
        for (const auto& op : read.Cigar) {
            if (CopiesSeries(op.Type())) needed += op.Length();
        }
        // This check must precede the walk below, which advances p without testing for the end. An
        // empty series fails it too, as soon as the CIGAR has a query position.
        if (series.size() < needed) {
            throw InvalidMappedReadException{"holds " + std::to_string(series.size()) +
                                             " values, fewer than the " + std::to_string(needed) +
                                             " query positions of its CIGAR"};
        }
        Series out;
        auto p = series.begin();
        for (const auto& op : read.Cigar) {
            const auto type = op.Type();
            const auto n = op.Length();
            const auto step = static_cast<std::ptrdiff_t>(n);
            if (type == CigarOperationType::DELETION) {
                if (aligned) out.insert(out.end(), n, deletion);
            } else if (type == CigarOperationType::PADDING) {
                if (aligned) out.insert(out.end(), n, pad);
            } else if (!CopiesSeries(type)) {
                continue;
            } else if (type == CigarOperationType::SOFT_CLIP && excise) {
                // The clipped values are stepped over rather than left in place, so that the next
                // operation starts at its own values.
                p += step;
            } else {
                out.insert(out.end(), p, p + step);
                p += step;
            }
        }
        series = std::move(out);
        current = Orientation::GENOMIC;
    }
    // The walk above leaves genomic order and an untouched series is still native, so one more
    // flip is needed just when that differs from the request. Forward reads have the same order
    // both ways.
    if (reverse && current != orientation) Reverse(series);
    return series;
}

// Missing frames stay missing instead of becoming an empty series. Deleted and padded positions
// get the count 0, which cannot be told from a real 0.
std::optional<Frames> AlignedFrames(const MappedRead& read, const std::optional<Frames>& frames,
                                    Orientation orientation, bool aligned, bool excise)
{
    if (!frames) return std::nullopt;
    return Frames{Aligned(read, frames->Data(), orientation, aligned, excise, 0, 0)};
}

// Query position of the first (or after the last) aligned base, walking
// the clips from one end of the CIGAR.
template <typename Iterator>
std::int32_t PastClips(std::int64_t v, std::int64_t length, Iterator first, Iterator last, int sign)
{
    for (; first != last; ++first) {
        if (first->Type() == CigarOperationType::HARD_CLIP) {
            // A hard clip is accepted while the position is still 0 or equals the base count. From
            // query start 0 with 12 bases, 5H2S10M gives 2, but 2S5H10M meets the hard clip at
            // position 2 and gives -1.
            if (v != 0 && v != length) return -1;
        } else if (first->Type() == CigarOperationType::SOFT_CLIP) {
            v += sign * std::int64_t{first->Length()};
        } else {
            break;
        }
    }
    return static_cast<std::int32_t>(v);
}

// Returns null for a value outside the enumeration, which operator<< turns into an exception.
const char* StrandName(Strand strand)
{
    switch (strand) {
        case Strand::FORWARD:
            return "FORWARD";
        case Strand::REVERSE:
            return "REVERSE";
        case Strand::UNMAPPED:
            return "UNMAPPED";
    }
    return nullptr;
}

}  // namespace

MappedRead::MappedRead(Read read) : Read{std::move(read)} {}

// The CIGAR stays empty here, so the Aligned... accessors return the series as stored.
MappedRead::MappedRead(Read read, Data::Strand strand, std::int32_t templateStart,
                       std::int32_t templateEnd, bool pinStart, bool pinEnd)
    : Read{std::move(read)}
    , Strand{strand}
    , TemplateStart{templateStart}
    , TemplateEnd{templateEnd}
    , PinStart{pinStart}
    , PinEnd{pinEnd}
{}

MappedRead::MappedRead(Read read, Data::Strand strand, std::int32_t templateStart,
                       std::int32_t templateEnd, Data::Cigar cigar, std::uint8_t mapQuality)
    : Read{std::move(read)}
    , Strand{strand}
    , TemplateStart{templateStart}
    , TemplateEnd{templateEnd}
    , Cigar{std::move(cigar)}
    , MapQuality{mapQuality}
{}

// Adds up the operations that consume reference; insertions and clips do not move the end. Start
// 100 with 5S10M2D3I4M gives 100 + 10 + 2 + 4 = 116. The loop has to use the member Cigar, as the
// parameter has already been moved from.
MappedRead::MappedRead(Read read, Data::Strand strand, std::int32_t templateStart,
                       Data::Cigar cigar, std::uint8_t mapQuality)
    : MappedRead{std::move(read), strand, templateStart, -1, std::move(cigar), mapQuality}
{
    if (Cigar.empty()) return;
    std::int64_t end = TemplateStart;
    for (const auto& op : Cigar) {
        switch (op.Type()) {
            case CigarOperationType::ALIGNMENT_MATCH:
            case CigarOperationType::DELETION:
            case CigarOperationType::REFERENCE_SKIP:
            case CigarOperationType::SEQUENCE_MATCH:
            case CigarOperationType::SEQUENCE_MISMATCH:
                end += op.Length();
                break;
            case CigarOperationType::INSERTION:
            case CigarOperationType::SOFT_CLIP:
            case CigarOperationType::HARD_CLIP:
                break;
            default:
                throw InvalidMappedReadException{"encountered unrecognized CIGAR operation"};
        }
    }
    TemplateEnd = static_cast<std::int32_t>(end);
}

std::int32_t MappedRead::RequireTemplateStart() const
{
    if (TemplateStart == -1) {
        throw InvalidMappedReadException{"contains unmapped template start position"};
    }
    return TemplateStart;
}

std::int32_t MappedRead::RequireTemplateEnd() const
{
    if (TemplateEnd == -1)
        throw InvalidMappedReadException{"contains unmapped template end position"};
    return TemplateEnd;
}

// Query positions follow native order, so on the reverse strand the first base belongs to the last
// CIGAR operation and the clips are walked from the back. For 3S10M2S with query start 0 the
// result is 3 on the forward strand and 2 on the reverse.
std::int32_t MappedRead::AlignedStart() const
{
    if (QueryStart == -1)
        throw InvalidMappedReadException{"contains unmapped query start position"};
    if (Strand == Data::Strand::UNMAPPED)
        throw InvalidMappedReadException{"contains unmapped strand"};
    const auto length = static_cast<std::int64_t>(NumBases());
    if (Strand == Data::Strand::FORWARD) {
        return PastClips(QueryStart, length, Cigar.begin(), Cigar.end(), 1);
    }
    return PastClips(QueryStart, length, Cigar.rbegin(), Cigar.rend(), 1);
}

// Mirrors AlignedStart by walking from the other end and subtracting. For 3S10M2S with query end
// 15 the result is 13 on the forward strand and 12 on the reverse.
std::int32_t MappedRead::AlignedEnd() const
{
    if (QueryEnd == -1) throw InvalidMappedReadException{"contains unmapped query end position"};
    if (Strand == Data::Strand::UNMAPPED)
        throw InvalidMappedReadException{"contains unmapped strand"};
    const auto length = static_cast<std::int64_t>(NumBases());
    if (Strand == Data::Strand::FORWARD) {
        return PastClips(QueryEnd, length, Cigar.rbegin(), Cigar.rend(), -1);
    }
    return PastClips(QueryEnd, length, Cigar.begin(), Cigar.end(), -1);
}

std::uint64_t MappedRead::NumMismatches() const
{
    std::uint64_t mismatches = 0;
    for (const auto& op : Cigar) {
        // Only explicit mismatch operations count; an alignment written with M alone reports 0,
        // whatever its bases are.
        if (op.Type() == CigarOperationType::SEQUENCE_MISMATCH) mismatches += op.Length();
    }
    return mismatches;
}

std::string MappedRead::AlignedSequence(Orientation orientation, bool aligned,
                                        bool exciseSoftClips) const
{
    // For a reverse-strand read requested aligned in native orientation, these marks are already
    // in the text when it goes through ReverseComplement.
    return Aligned(*this, Seq, orientation, aligned, exciseSoftClips, '-', '*');
}

QualityValues MappedRead::AlignedQualities(Orientation orientation, bool aligned,
                                           bool exciseSoftClips) const
{
    return Aligned(*this, Qualities, orientation, aligned, exciseSoftClips, QualityValue{0},
                   QualityValue{0});
}

std::optional<Frames> MappedRead::AlignedPulseWidth(Orientation orientation, bool aligned,
                                                    bool exciseSoftClips) const
{
    return AlignedFrames(*this, PulseWidth, orientation, aligned, exciseSoftClips);
}

std::optional<Frames> MappedRead::AlignedIPD(Orientation orientation, bool aligned,
                                             bool exciseSoftClips) const
{
    return AlignedFrames(*this, IPD, orientation, aligned, exciseSoftClips);
}

namespace {

// What a clip of either kind starts from: the read as it stands.
QueryClipRequest ClipRequestOf(const MappedRead& read)
{
    QueryClipRequest request;
    request.OldQueryStart = read.QueryStart;
    request.OldQueryEnd = read.QueryEnd;
    request.OldReferenceStart = read.TemplateStart;
    request.OldStrand = read.Strand;
    request.OldCigar = read.Cigar;
    request.IsMapped = true;
    return request;
}

}  // namespace

void MappedRead::ClipToQuery(std::int32_t start, std::int32_t end)
{
    // A window that contains the whole read changes nothing, so no request is built.
    if (start <= QueryStart && QueryEnd <= end) return;
    QueryClipRequest request = ClipRequestOf(*this);
    request.TargetQueryStart = start;
    request.TargetQueryEnd = end;
    // The CIGAR is only handed over once the clip has succeeded.
    ClipMappedReadFields(*this, ClipCigarToQuery(request));
}

void MappedRead::ClipToReference(std::int32_t start, std::int32_t end,
                                 bool removeFlankingInsertions)
{
    // Both ranges are half-open, so touching is a miss: a read on [100, 200) is emptied by the
    // window [200, 300). An unmapped read, with both template positions at -1, is emptied by any
    // window with a non-negative start.
    if (TemplateStart >= end || TemplateEnd <= start) {
        Seq.clear();
        Qualities.clear();
        if (PulseWidth) PulseWidth->Data().clear();
        if (IPD) IPD->Data().clear();
        // With these at -1, RequireTemplateStart, RequireTemplateEnd, AlignedStart and AlignedEnd
        // throw for the emptied read. Its strand and RefId are kept.
        QueryStart = QueryEnd = TemplateStart = TemplateEnd = -1;
        Cigar.clear();
        MapQuality = 255;
        return;
    }
    // This return comes before removeFlankingInsertions is looked at, so an alignment wholly
    // inside the window keeps its flanking insertions.
    if (start <= TemplateStart && TemplateEnd <= end) return;
    ReferenceClipRequest request{ClipRequestOf(*this), TemplateEnd, start, end,
                                 removeFlankingInsertions};
    ClipMappedReadFields(*this, ClipCigarToReference(request));
}

// The order matters: ClipReadFields receives the complete result, so it runs before the CIGAR is
// moved out, and the template end is derived from the CIGAR and start just stored in the read.
void ClipMappedReadFields(MappedRead& read, CigarClipResult result)
{
    ClipReadFields(read, result, result.QueryStart, result.QueryEnd);
    read.Cigar = std::move(result.NewCigar);
    read.TemplateStart = result.ReferenceStart;
    read.TemplateEnd = read.TemplateStart + static_cast<std::int32_t>(ReferenceLength(read.Cigar));
}

std::ostream& operator<<(std::ostream& out, const MappedRead& read)
{
    // The cast selects the printer for Read; without it this operator would call itself without
    // end.
    out << "MappedRead(" << static_cast<const Read&>(read) << ", RefId=" << read.RefId
        << ", Strand=";
    const char* strand = StrandName(read.Strand);
    // By now the Read part and RefId have been written, so a caller that catches this is left with
    // a partial text in the stream.
    if (strand == nullptr) throw InvalidMappedReadException{"encountered unrecognized strand"};
    // MapQuality is an 8-bit type that a stream would print as a character, hence its conversion
    // to int.
    out << strand << ", TemplateStart=" << read.TemplateStart
        << ", TemplateEnd=" << read.TemplateEnd << ", PinStart=" << read.PinStart
        << ", PinEnd=" << read.PinEnd << ", Cigar=" << read.Cigar
        << ", MapQuality=" << static_cast<int>(read.MapQuality) << ')';
    return out;
}

}  // namespace Data
}  // namespace Helvix
