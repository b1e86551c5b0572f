// Clipping a record to a window of query or reference positions, with every
// per-base and per-pulse tag cut to the same kept bases.

#include "BamRecord.h"
#include "BaseModifications.h"
#include "SubreadPileup.h"

#include <boost/dynamic_bitset.hpp>

#include <algorithm>
#include <stdexcept>
#include <type_traits>
#include <variant>

namespace Helvix {
namespace BAM {
namespace {

// Cuts a record down to a window of query or reference positions. Clip hands over to ClipToQuery
// or ClipToReference, which leave a record already inside the window as it is and refuse a window
// they cannot apply. Otherwise they check that query range, CIGAR and bases agree, then have the
// CIGAR clipped, which yields an offset and a length counted in bases as sequenced.
// ClipSequenceAndTags applies those two numbers to bases, qualities and, through ClippedTags, to
// the tags. The cutting is done on copies, so a series or tag that is too short or of the wrong
// type throws before the record is written to.
const std::string ClipPrefix{"[hxbam] BAM record ERROR: "};

std::string Range(std::uint64_t start, std::uint64_t end)
{
    return "[" + std::to_string(start) + ", " + std::to_string(end) + ")";
}

// The values of a text or array tag, counted in the width they are stored in.
std::size_t Count(const Tag& tag)
{
    // A single-valued tag counts as 0, just like an empty array. ClippedTags therefore runs
    // CheckStored first, so that a scalar under a listed name throws instead of passing as
    // "nothing stored".
    return std::visit(
        [](const auto& value) -> std::size_t {
            if constexpr (requires { value.size(); }) {
                return value.size();
            } else {
                return 0;
            }
        },
        tag.Data());
}

// The stored values [begin, end) in the type they were stored in, so a
// clipped tag never changes its width or coding.
Tag Slice(const Tag& tag, std::size_t begin, std::size_t end)
{
    // The bounds are not checked here: the caller must have made sure that begin <= end <=
    // Count(tag). Slicing the text "ACGT" with 1 and 3 gives "CG".
    return std::visit(
        [&](const auto& value) -> Tag {
            using V = std::decay_t<decltype(value)>;
            if constexpr (requires { value.size(); }) {
                return Tag{V(value.begin() + static_cast<std::ptrdiff_t>(begin),
                             value.begin() + static_cast<std::ptrdiff_t>(end))};
            } else {
                return tag;
            }
        },
        tag.Data());
}

// The storage forms a listed tag may have. FRAMES is the one that accepts two array widths; Slice
// keeps whichever width it finds.
enum class Stored
{
    TEXT,
    FRAMES,  // 8-bit codes or 16-bit counts
    UINT8S,
    UINT16S,
    UINT32S,
};

// Throws when the tag's type is not the one expected for its name. It has to run before the tag is
// counted, sliced or converted, since those steps rely on the type.
void CheckStored(const Tag& tag, const std::string& name, Stored stored)
{
    switch (stored) {
        case Stored::TEXT:
            if (!tag.IsString())
                throw std::runtime_error{ClipPrefix + "tag '" + name + "' does not hold text"};
            return;
        case Stored::FRAMES:
            if (!tag.IsUInt8Array() && !tag.IsUInt16Array()) {
                throw std::runtime_error{ClipPrefix + "tag '" + name +
                                         "' holds neither 8-bit frame codes nor 16-bit frame "
                                         "counts"};
            }
            return;
        case Stored::UINT8S:
            if (!tag.IsUInt8Array()) {
                throw std::runtime_error{ClipPrefix +
                                         "tag data are not a std::uint8_t array, tag " + name};
            }
            return;
        case Stored::UINT16S:
            if (!tag.IsUInt16Array()) {
                throw std::runtime_error{ClipPrefix +
                                         "tag data are not a std::uint16_t array, tag " + name};
            }
            return;
        case Stored::UINT32S:
            if (!tag.IsUInt32Array()) {
                throw std::runtime_error{ClipPrefix +
                                         "tag data are not a std::uint32_t array, tag " + name};
            }
            return;
    }
}

// One row of the tables below: a tag name and the form its values must have. ClippedTags walks the
// tables, so a per-base or per-pulse tag missing from them is carried over uncut.
struct Series
{
    const char* name;
    Stored stored;
};

// One value per base, as sequenced.
constexpr Series PerBase[] = {
    {"dq", Stored::TEXT},   {"iq", Stored::TEXT},   {"mq", Stored::TEXT},   {"sq", Stored::TEXT},
    {"dt", Stored::TEXT},   {"st", Stored::TEXT},   {"ip", Stored::FRAMES}, {"pw", Stored::FRAMES},
    {"fi", Stored::FRAMES}, {"fp", Stored::FRAMES},
};
// One value per base, stored from the read's last base to its first.
constexpr Series PerBaseReversed[] = {{"ri", Stored::FRAMES}, {"rp", Stored::FRAMES}};
// One value per pulse.
constexpr Series PerPulse[] = {
    {"pv", Stored::TEXT},    {"pq", Stored::TEXT},    {"pg", Stored::TEXT},
    {"pt", Stored::TEXT},    {"pc", Stored::TEXT},    {"pa", Stored::UINT16S},
    {"ps", Stored::UINT16S}, {"pm", Stored::UINT16S}, {"pi", Stored::UINT16S},
    {"pd", Stored::FRAMES},  {"px", Stored::FRAMES},  {"sf", Stored::UINT32S},
    {"pe", Stored::UINT8S},
};

// The pointer leads into the caller's map, so assigning through it replaces the tag in place; it
// is null when the tag is absent.
Tag* Find(TagMap& tags, const std::string& name)
{
    const auto it = tags.find(name);
    return it == tags.end() ? nullptr : &it->second;
}

// The pulses [first, last] from the offset-th base call to the (offset +
// length - 1)-th, with the non-call pulses between them; none when no base
// is kept.
std::pair<std::size_t, std::size_t> KeptPulses(const std::string& calls, std::size_t offset,
                                               std::size_t length)
{
    // An empty window needs its own answer: in the loop rank is raised before it is compared, so
    // with offset 0 it would never equal 0 and the search would end in the exception.
    if (length == 0) return {0, 0};
    const std::size_t wanted = offset + length;
    std::size_t rank = 0;
    std::size_t first = 0;
    // For calls "AcGtTA", offset 1 and length 2, wanted is 3. G at index 2 is call number 1 and
    // sets first to 2; T at index 4 raises rank to 3, so the result is {2, 5}, the pulses "GtT".
    // The lowercase t between the two calls is kept, while the c before the first one is dropped.
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i] < 'A' || calls[i] > 'Z') continue;
        // Compared before the increment, when rank is still the zero-based number of this base
        // call.
        if (rank == offset) first = i;
        if (++rank == wanted) return {first, i + 1};
    }
    throw std::runtime_error{ClipPrefix + "tag 'pc' holds " + std::to_string(rank) +
                             " base calls, fewer than the " + std::to_string(wanted) +
                             " the kept bases need"};
}

// The query positions (hard clips included) and the stored bases a CIGAR
// covers.
std::pair<std::int64_t, std::int64_t> CigarQuery(const Data::Cigar& cigar)
{
    // For 5H3S10=2D4I the stored bases are 3 + 10 + 4 = 17 and the positions 5 more, 22. The
    // deletion adds to neither.
    std::int64_t positions = 0;
    std::int64_t bases = 0;
    for (const auto& op : cigar) {
        if (Data::ConsumesQuery(op.Type())) {
            positions += op.Length();
            bases += op.Length();
        } else if (op.Type() == Data::CigarOperationType::HARD_CLIP) {
            positions += op.Length();
        }
    }
    return {positions, bases};
}

// Refuses, before anything is cut, a record whose query range, CIGAR and
// bases disagree: it would be cut into one htslib refuses to read back. The
// range spans the CIGAR's query positions with its hard clips, or without
// them (the hard-clipped bases then lie outside it); the bases are those
// the CIGAR stores, or none (SEQ "*").
void CheckClippable(const BamRecord& record, std::pair<std::int32_t, std::int32_t> range,
                    Data::CigarCheck check)
{
    const auto bases = record.Raw().SequenceLength();
    // Widened to 64 bits before subtracting, so extreme range ends cannot overflow.
    const auto span = std::int64_t{range.second} - range.first;
    // This is the whole test for an unmapped record, whose CIGAR is not consulted; a mapped one
    // replaces the result below.
    bool agree = bases == 0 || bases == span;
    std::string cigarText;
    if (record.IsMapped()) {
        const auto [positions, cigarBases] = CigarQuery(record.Raw().CigarData(check));
        // With 5H10= the CIGAR gives 15 positions and 10 bases: a query range 15 or 10 wide
        // passes, one of 12 is refused, and the record must store 10 bases or none.
        agree = (span == positions || span == cigarBases) && (bases == 0 || bases == cigarBases);
        cigarText = ", its CIGAR covers " + std::to_string(positions) + " (" +
                    std::to_string(positions - cigarBases) + " of them hard-clipped)";
    }
    if (!agree) {
        throw std::out_of_range{ClipPrefix + "'" + record.FullName() +
                                "' cannot be clipped: its query range [" +
                                std::to_string(range.first) + ", " + std::to_string(range.second) +
                                ") holds " + std::to_string(span) + " positions" + cigarText +
                                ", it stores " + std::to_string(bases) + " bases"};
    }
}

}  // namespace

std::pair<std::int32_t, std::int32_t> BamRecord::ClipQueryRange() const
{
    // These types are counted from 0 over the bases stored now, not from their query tags. One of
    // 100 bases clipped to [20, 60) has the range [0, 40) afterwards, so a second clip counts from
    // the start of what is left.
    if (IsCcsOrTranscript(Type())) {
        return {0, static_cast<std::int32_t>(raw_.SequenceLength())};
    }
    return {QueryStart(), QueryEnd()};
}

// Returns a cut copy of the tags and leaves the record alone. It reads the record's bases and
// their number, so it must run while the record still holds the uncut sequence.
TagMap BamRecord::ClippedTags(std::size_t offset, std::size_t length) const
{
    auto tags = raw_.Tags();
    const std::size_t kept = offset + length;
    const auto tooShort = [&](const std::string& name, std::size_t count, std::size_t needed,
                              const std::string& unit) {
        return std::runtime_error{ClipPrefix + "tag '" + name + "' holds " + std::to_string(count) +
                                  " values, fewer than the " + std::to_string(needed) + " " + unit};
    };

    for (const auto& [name, stored] : PerBase) {
        auto* tag = Find(tags, name);
        if (tag == nullptr) continue;
        CheckStored(*tag, name, stored);
        const auto count = Count(*tag);
        if (count == 0) continue;  // nothing stored, nothing to cut
        // Only a shortage is an error; values beyond the kept bases are dropped. This is also the
        // bounds check that Slice leaves to its caller.
        if (count < kept) throw tooShort(name, count, kept, "the kept bases need");
        *tag = Slice(*tag, offset, kept);
    }
    for (const auto& [name, stored] : PerBaseReversed) {
        auto* tag = Find(tags, name);
        if (tag == nullptr) continue;
        CheckStored(*tag, name, stored);
        const auto count = Count(*tag);
        if (count == 0) continue;  // nothing stored, nothing to cut
        // The window is mirrored because storage runs backwards. With 10 values, offset 2 and
        // length 3, kept is 5 and the slice is [5, 8): base 2 sits at index 7 and base 4 at index
        // 5. The check also keeps the unsigned count - kept from wrapping.
        if (count < kept) throw tooShort(name, count, kept, "the kept bases need");
        *tag = Slice(*tag, count - kept, count - offset);
    }

    // MM decides whether modifications are clipped: with it ML is required, while an ML on its own
    // is carried over unchanged.
    if (const auto* mm = Find(tags, "MM")) {
        const auto* ml = Find(tags, "ML");
        if (ml == nullptr) {
            throw std::runtime_error{ClipPrefix +
                                     "cannot clip 'Mm' tag without a corresponding 'Ml' tag."};
        }
        CheckStored(*mm, "MM", Stored::TEXT);
        CheckStored(*ml, "ML", Stored::UINT8S);
        // The full sequence is passed in native orientation because offset and length count bases
        // as sequenced, whatever strand the record is mapped to.
        const auto clip =
            ClipBaseModificationTags(Sequence(Data::Orientation::NATIVE), mm->ToString(),
                                     ml->ToUInt8Array(), offset, length);
        tags["MM"] = BaseModificationText(clip);
        tags["ML"] = BaseModificationProbabilities(clip);
    }

    const auto* sa = Find(tags, "sa");
    const auto* sm = Find(tags, "sm");
    const auto* sx = Find(tags, "sx");
    // The three pileup tags are clipped together, so as soon as one is present the other two must
    // be as well.
    if (sa != nullptr || sm != nullptr || sx != nullptr) {
        for (const auto& [name, tag] :
             {std::pair{"sa", sa}, std::pair{"sm", sm}, std::pair{"sx", sx}}) {
            if (tag == nullptr) {
                throw std::runtime_error{ClipPrefix + "cannot clip subread pileup tags without '" +
                                         name + "' tag. "};
            }
        }
        CheckStored(*sa, "sa", Stored::UINT32S);
        CheckStored(*sm, "sm", Stored::UINT8S);
        CheckStored(*sx, "sx", Stored::UINT8S);
        // The length passed is that of the unclipped sequence, another reason for the bases to be
        // cut after the tags.
        auto pileup =
            ClipSubreadPileup(static_cast<std::size_t>(raw_.SequenceLength()), sa->ToUInt32Array(),
                              sm->ToUInt8Array(), sx->ToUInt8Array(), offset, length);
        tags["sa"] = std::move(pileup.Sa);
        tags["sm"] = std::move(pileup.Sm);
        tags["sx"] = std::move(pileup.Sx);
    }

    const auto* pc = Find(tags, "pc");
    if (pc != nullptr) CheckStored(*pc, "pc", Stored::TEXT);
    // Tag pc is what links bases to pulses. When it is absent or empty there is no pulse window,
    // and the per-pulse tags stay as they are.
    if (pc != nullptr && Count(*pc) > 0) {
        // A copy is needed because pc is itself in PerPulse: the loop shortens it, yet the tags
        // after it must still be compared with the original number of pulses.
        const auto calls = pc->ToString();
        const auto [first, end] = KeptPulses(calls, offset, length);
        for (const auto& [name, stored] : PerPulse) {
            auto* tag = Find(tags, name);
            if (tag == nullptr) continue;
            CheckStored(*tag, name, stored);
            const auto count = Count(*tag);
            if (count == 0) continue;
            // Stricter than for per-base tags: first and end are indexes into pc, so they fit
            // another tag only if it has exactly one value per pulse.
            if (count != calls.size()) {
                throw std::runtime_error{ClipPrefix + "tag '" + name + "' holds " +
                                         std::to_string(count) + " values, but tag 'pc' holds " +
                                         std::to_string(calls.size()) + " pulses"};
            }
            *tag = Slice(*tag, first, end);
        }
    }
    return tags;
}

// Cuts the tags alone; bases, qualities, CIGAR and the query range tags are not adjusted to match.
BamRecord& BamRecord::ClipTags(std::size_t offset, std::size_t length)
{
    // Finished before SetTags, so an exception leaves the record with its old tags.
    const auto tags = ClippedTags(offset, length);
    raw_.SetTags(tags);
    // Tag pc may have changed under the cache.
    pulseCache_.Reset();
    return *this;
}

// Writes the result of a clip into the record. A null cigar stands for an unmapped record: CIGAR
// and position are then left alone and position is ignored.
void BamRecord::ClipSequenceAndTags(const Data::Cigar* cigar, std::int32_t position,
                                    std::size_t offset, std::size_t length, std::int32_t queryStart,
                                    std::int32_t queryEnd)
{
    // Bases and qualities are stored along the reference: on the reverse
    // strand the kept bases as sequenced are the stored ones counted from the
    // end, and are cut there without being complemented twice.
    auto bases = raw_.Sequence();
    auto qualities = raw_.Qualities().Fastq();
    const std::size_t kept = offset + length;
    for (auto* series : {&bases, &qualities}) {
        // A record may come without bases or without qualities; the missing series stays empty.
        if (series->empty()) continue;
        if (series->size() < kept) {
            throw std::out_of_range{
                ClipPrefix + "'" + FullName() + "' holds " + std::to_string(series->size()) +
                (series == &bases ? " bases" : " qualities") +
                ", fewer than the kept query positions " + Range(offset, kept) + " need"};
        }
        // With 10 stored bases, offset 2 and length 3, the forward strand starts at 2 and the
        // reverse strand at 10 - 5 = 5, which covers stored bases 5 to 7. The size check above
        // keeps this subtraction from wrapping.
        const std::size_t start = IsReverseStrand() ? series->size() - kept : offset;
        *series = series->substr(start, length);
    }

    // Must come before the writes to raw_ below, because ClippedTags still needs the uncut bases;
    // it is also the last step that checks the tags.
    auto tags = ClippedTags(offset, length);
    tags["qs"] = Tag{queryStart};
    tags["qe"] = Tag{queryEnd};
    // A CG tag holds the CIGAR of a long alignment, which no longer applies.
    if (cigar != nullptr) tags.erase("CG");

    if (cigar != nullptr) {
        raw_.SetCigarData(*cigar);
        raw_.SetPosition(position);
    }
    raw_.SetSequenceAndQualities(bases, qualities);
    raw_.SetTags(tags);
    // Both caches hold values derived from what was just replaced and would otherwise keep
    // describing the unclipped record.
    pulseCache_.Reset();
    ResetCachedPositions();
}

BamRecord& BamRecord::ClipToQuery(std::int32_t start, std::int32_t end, Data::CigarCheck check)
{
    const auto [queryStart, queryEnd] = ClipQueryRange();
    // Tested before the range check, so a window reaching past both ends is no error. For a read
    // at [100, 200), the window [50, 250) returns the record unchanged, whereas [50, 150) throws.
    if (start <= queryStart && end >= queryEnd) return *this;
    if (start < queryStart || start > end || end > queryEnd) {
        throw std::out_of_range{ClipPrefix + "'" + FullName() +
                                "' cannot be clipped to query window [" + std::to_string(start) +
                                ", " + std::to_string(end) +
                                "): it reaches outside the read's query range [" +
                                std::to_string(queryStart) + ", " + std::to_string(queryEnd) + ")"};
    }
    CheckClippable(*this, {queryStart, queryEnd}, check);
    Data::QueryClipRequest request{
        queryStart,
        queryEnd,
        start,
        end,
        static_cast<std::int32_t>(raw_.Position()),
        IsReverseStrand() ? Data::Strand::REVERSE : Data::Strand::FORWARD,
        raw_.CigarData(check),
        IsMapped()};
    const auto result = Data::ClipCigarToQuery(request);
    // The window itself becomes the new query range, as it was given in query positions.
    ClipSequenceAndTags(IsMapped() ? &result.NewCigar : nullptr, result.ReferenceStart,
                        static_cast<std::size_t>(result.ClipOffset),
                        static_cast<std::size_t>(result.KeptBases), start, end);
    return *this;
}

BamRecord& BamRecord::ClipToReference(std::int32_t start, std::int32_t end,
                                      bool removeFlankingInsertions, Data::CigarCheck check)
{
    // Without an alignment there is no reference window to apply, so the record is returned
    // unchanged instead of being refused.
    if (!IsMapped()) return *this;
    const auto [queryStart, queryEnd] = ClipQueryRange();
    const auto referenceStart = ReferenceStart();
    const auto referenceEnd = ReferenceEnd();
    // An alignment already inside the window is returned untouched, so removeFlankingInsertions
    // has no effect on it.
    if (referenceStart >= start && referenceEnd <= end) return *this;
    // The intersection of window and alignment must not be empty. An alignment at [100, 200) and a
    // window at [200, 300) give 200 >= 200 and throw, since half-open ranges that merely touch
    // share no base.
    if (std::max(start, referenceStart) >= std::min(end, referenceEnd)) {
        throw std::out_of_range{
            ClipPrefix + "'" + FullName() + "' cannot be clipped to reference window [" +
            std::to_string(start) + ", " + std::to_string(end) +
            "): it shares no base with the alignment [" + std::to_string(referenceStart) + ", " +
            std::to_string(referenceEnd) + ")"};
    }
    CheckClippable(*this, {queryStart, queryEnd}, check);
    Data::QueryClipRequest query{queryStart,
                                 queryEnd,
                                 start,
                                 end,
                                 static_cast<std::int32_t>(raw_.Position()),
                                 IsReverseStrand() ? Data::Strand::REVERSE : Data::Strand::FORWARD,
                                 raw_.CigarData(check),
                                 true};
    Data::ReferenceClipRequest request{std::move(query), referenceEnd, start, end,
                                       removeFlankingInsertions};
    const auto result = Data::ClipCigarToReference(request);
    // Here the new query range comes from the clip result, because start and end are reference
    // positions.
    ClipSequenceAndTags(
        &result.NewCigar, result.ReferenceStart, static_cast<std::size_t>(result.ClipOffset),
        static_cast<std::size_t>(result.KeptBases), result.QueryStart, result.QueryEnd);
    return *this;
}

BamRecord& BamRecord::Clip(ClipType type, std::int32_t start, std::int32_t end,
                           bool removeFlankingInsertions, Data::CigarCheck check)
{
    // Each listed type returns from the switch, so the exception below is left for a value outside
    // them. removeFlankingInsertions matters for reference clipping only.
    switch (type) {
        case ClipType::CLIP_NONE:
            return *this;
        case ClipType::CLIP_TO_QUERY:
            return ClipToQuery(start, end, check);
        case ClipType::CLIP_TO_REFERENCE:
            return ClipToReference(start, end, removeFlankingInsertions, check);
    }
    throw std::runtime_error{ClipPrefix + "unsupported clip type requested"};
}

BamRecord BamRecord::Clipped(const BamRecord& record, ClipType type, std::int32_t start,
                             std::int32_t end, bool removeFlankingInsertions,
                             Data::CigarCheck check)
{
    // The clip runs on the copy, so the caller's record stays whole even when clipping throws.
    BamRecord copy{record};
    copy.Clip(type, start, end, removeFlankingInsertions, check);
    return copy;
}

}  // namespace BAM
}  // namespace Helvix
