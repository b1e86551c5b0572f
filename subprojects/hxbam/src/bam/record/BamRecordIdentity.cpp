// Which read a record is: hole number, query range, read group, type,
// movie and the names built from them, with the aligned query range.

#include "BamRecord.h"

#include <hxbam/bam/header/ReadGroupId.h>
#include <hxcopper/utility/StringUtils.h>

#include <htslib/sam.h>

#include <cctype>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace Helvix {
namespace BAM {
namespace {

const std::string Prefix{"[hxbam] BAM record ERROR: "};

std::runtime_error MissingTag(KnownTag which)
{
    return std::runtime_error{Prefix + "tag " + KnownTagLookup(which).Label +
                              " was requested but is missing"};
}

// Leading blanks, an optional sign, then digits; whatever follows the digits
// is ignored. Nothing when there is no digit or the value leaves 32 bits.
std::optional<std::int32_t> LeadingInt32(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0)
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const auto firstDigit = i;
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // The magnitude may reach 2147483648 here because that is valid after a minus sign; the
        // check below turns it away when positive. Leaving the loop at once also keeps the 64-bit
        // value from overflowing on long digit runs.
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return {};
    }
    if (i == firstDigit) return {};
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int32_t>::max()) return {};
    return static_cast<std::int32_t>(value);
}

std::runtime_error MalformedName(const std::string& name)
{
    return std::runtime_error{Prefix + "malformed record name: " + name};
}

// The "<start>_<end>" last field of a name with at least three fields.
std::pair<std::int32_t, std::int32_t> QueryRangeFromName(const std::string& name)
{
    const auto fields = Utility::Split(name, '/');
    if (fields.size() <= 2) throw MalformedName(name);
    const auto pieces = Utility::Split(fields.back(), '_');
    if (pieces.size() != 2) throw MalformedName(name);
    const auto start = LeadingInt32(pieces[0]);
    const auto end = LeadingInt32(pieces[1]);
    if (!start || !end) throw MalformedName(name);
    return {*start, *end};
}

bool Contains(const std::string& text, std::string_view part)
{
    return text.find(part) != std::string::npos;
}

}  // namespace

// The zm tag wins over the name; without it the second name field is used, so "movie/42/ccs" gives
// 42.
std::int32_t BamRecord::HoleNumber() const
{
    if (HasHoleNumber()) return raw_.TagValue(KnownTag::zm).ToInt32();
    const auto name = FullName();
    const auto fields = Utility::Split(name, '/');
    if (fields.size() < 2) throw MalformedName(name);
    const auto number = LeadingInt32(fields[1]);
    if (!number) throw std::runtime_error{Prefix + "invalid hole number: '" + fields[1] + "'"};
    return *number;
}

// The qs tag is returned whatever the read type. Only without it does the type matter: CCS and
// transcript names carry no range to fall back on, so these throw instead of having their names
// parsed.
std::int32_t BamRecord::QueryStart() const
{
    if (HasQueryStart()) return raw_.TagValue(KnownTag::qs).ToInt32();
    const auto type = Type();
    if (type == RecordType::CCS) {
        throw std::runtime_error{Prefix + "no query start is available for CCS read type"};
    }
    if (type == RecordType::TRANSCRIPT) {
        throw std::runtime_error{Prefix + "no query start is available for transcript read type"};
    }
    return QueryRangeFromName(FullName()).first;
}

std::int32_t BamRecord::QueryEnd() const
{
    if (HasQueryEnd()) return raw_.TagValue(KnownTag::qe).ToInt32();
    const auto type = Type();
    if (type == RecordType::CCS) {
        throw std::runtime_error{Prefix + "no query end is available for CCS read type"};
    }
    if (type == RecordType::TRANSCRIPT) {
        throw std::runtime_error{Prefix + "no query end is available for transcript read type"};
    }
    return QueryRangeFromName(FullName()).second;
}

// The tag is stored first because UpdateName builds the new name from the tags.
BamRecord& BamRecord::SetQueryStart(std::int32_t start)
{
    CreateOrEdit(KnownTag::qs, start, raw_);
    return UpdateName();
}

BamRecord& BamRecord::SetQueryEnd(std::int32_t end)
{
    CreateOrEdit(KnownTag::qe, end, raw_);
    return UpdateName();
}

std::string BamRecord::ReadGroupId() const
{
    if (!raw_.HasTag(KnownTag::RG)) throw MissingTag(KnownTag::RG);
    return raw_.TagValue(KnownTag::RG).ToString();
}

ReadGroupInfo BamRecord::ReadGroup() const { return header_.ReadGroup(ReadGroupId()); }

std::string BamRecord::ReadGroupBaseId() const { return ReadGroup().BaseId(); }

std::int32_t BamRecord::ReadGroupNumericId() const { return ReadGroupIdToInt(ReadGroupBaseId()); }

bool BamRecord::IsSegment() const { return ReadGroup().IsSegment(); }

BamRecord& BamRecord::SetReadGroup(const ReadGroupInfo& readGroup)
{
    return SetReadGroupId(readGroup.Id());
}

// The new id must be in place before UpdateName, which looks up the read type and movie name
// through it.
BamRecord& BamRecord::SetReadGroupId(const std::string& id)
{
    CreateOrEdit(KnownTag::RG, id, raw_);
    return UpdateName();
}

// The read group decides when it can be found, and the name is consulted only otherwise. Since
// setters that change the name depend on this result, the name patterns here must match what
// UpdateName writes.
RecordType BamRecord::Type() const
{
    std::optional<std::string> readType;
    try {
        readType = ReadGroup().ReadType();
    } catch (const std::exception&) {
        // A record whose read group cannot be found still says in its name
        // what it is.
    }
    // Stands outside the try block, so an error raised for the read type itself would reach the
    // caller instead of being replaced by a guess from the name.
    if (readType) return RecordTypeFromName(*readType);

    const auto name = FullName();
    if (name.starts_with("transcript")) return RecordType::TRANSCRIPT;
    if (!Contains(name, "ccs")) return RecordType::UNKNOWN;
    if (name.ends_with("ccs") || name.ends_with("fwd") || name.ends_with("rev")) {
        return RecordType::CCS;
    }
    // The name contains "ccs" but ends in something else, normally a query range:
    // "movie/42/ccs/0_100" is a segment, while "movie/42/ccs/fwd" is CCS.
    return RecordType::SEGMENT;
}

// Only an RG tag with an empty value leads to the name's first field. A missing tag throws in
// ReadGroupId, and the header lookup's errors are passed on.
std::string BamRecord::MovieName() const
{
    const auto id = ReadGroupId();
    if (!id.empty()) return header_.ReadGroup(id).MovieName();
    const auto name = FullName();
    const auto fields = Utility::Split(name, '/');
    if (fields.empty()) throw std::runtime_error{Prefix + "has malformed name: '" + name + "'"};
    return fields.front();
}

LocalContextFlags BamRecord::LocalContextFlags() const
{
    if (!raw_.HasTag(KnownTag::cx)) throw MissingTag(KnownTag::cx);
    return raw_.TagValue(KnownTag::cx).ToUInt8();
}

// The tag holds a character code. A code not listed gives UNKNOWN, whereas a missing tag throws,
// so callers can tell the two apart.
ScrapRegionType BamRecord::ScrapRegionType() const
{
    if (!raw_.HasTag(KnownTag::sc)) throw MissingTag(KnownTag::sc);
    switch (raw_.TagValue(KnownTag::sc).ToUInt8()) {
        case 'A':
            return ScrapRegionType::ADAPTER;
        case 'B':
            return ScrapRegionType::BARCODE;
        case 'H':
            return ScrapRegionType::HQREGION;
        case 'F':
            return ScrapRegionType::FILTERED;
        case 'L':
            return ScrapRegionType::LQREGION;
        default:
            return ScrapRegionType::UNKNOWN;
    }
}

ScrapZmwType BamRecord::ScrapZmwType() const
{
    if (!raw_.HasTag(KnownTag::sz)) throw MissingTag(KnownTag::sz);
    switch (raw_.TagValue(KnownTag::sz).ToUInt8()) {
        case 'C':
            return ScrapZmwType::CONTROL;
        case 'M':
            return ScrapZmwType::MALFORMED;
        case 'N':
            return ScrapZmwType::NON_SEQUENCING;
        case 'S':
            return ScrapZmwType::SENTINEL;
        default:
            return ScrapZmwType::UNKNOWN;
    }
}

std::vector<float> BamRecord::SignalToNoise() const
{
    if (!raw_.HasTag(KnownTag::sn)) throw MissingTag(KnownTag::sn);
    return raw_.TagValue(KnownTag::sn).ToFloatArray();
}

float BamRecord::EffectiveCoverage() const
{
    // The type is checked before the tag, so a record of another type throws even when it carries
    // ec.
    const auto type = Type();
    if (type != RecordType::CCS && type != RecordType::SEGMENT) {
        throw std::runtime_error{Prefix +
                                 "effective coverage tag (ec) was requested but is not "
                                 "available for read type: " +
                                 RecordTypeName(type)};
    }
    if (!HasEffectiveCoverage()) {
        throw std::runtime_error{Prefix +
                                 "effective coverage tag (ec) was requested but is missing"};
    }
    return raw_.TagValue(KnownTag::ec).ToFloat();
}

std::int32_t BamRecord::AlignedStart() const
{
    // -1 means not calculated. One calculation fills both positions, so AlignedEnd normally finds
    // its value cached; a record whose positions cannot be determined stays at -1 and is tried
    // again on each call.
    if (alignedStart_ == -1) CalculateAlignedPositions();
    return alignedStart_;
}

std::int32_t BamRecord::AlignedEnd() const
{
    if (alignedEnd_ == -1) CalculateAlignedPositions();
    return alignedEnd_;
}

// Trims the soft clips off the query range. For n = 100, query 1000 to 1100 and CIGAR 10S85M5S,
// lead is 10 and tail is 95: the forward strand gives 1010 to 1095, the reverse strand 1005 to
// 1090.
void BamRecord::CalculateAlignedPositions() const
{
    // Every early return below relies on this reset to leave both positions at -1.
    ResetCachedPositions();
    if (!IsMapped()) return;

    const auto n = raw_.SequenceLength();
    std::int64_t queryStart = 0;
    std::int64_t queryEnd = n;
    // CCS and transcript reads span 0 to n; asking them for a query start would throw when the tag
    // is missing.
    if (!IsCcsOrTranscript(Type())) {
        queryStart = QueryStart();
        queryEnd = QueryEnd();
    }
    if (queryStart == -1 || queryEnd == -1) return;

    // The CIGAR runs in reference order, so on the reverse strand its
    // leading clip belongs to the end of the read. A hard clip may only
    // stand outside the soft clips, where it covers nothing of the query.
    const auto cigar = CigarWords();
    // A packed CIGAR word keeps the operation in its low four bits and the length above them: 10S
    // is 164, which splits into 4 and 10.
    const auto type = [](std::uint32_t word) { return word & 0xFU; };
    const auto length = [](std::uint32_t word) { return std::int64_t{word >> 4}; };
    std::int64_t lead = 0;
    for (const auto word : cigar) {
        if (type(word) == BAM_CSOFT_CLIP) {
            lead += length(word);
        } else if (type(word) == BAM_CHARD_CLIP) {
            // A hard clip after some soft clipping is misplaced, and the positions stay unset.
            // When lead equals n the whole read is soft-clipped, as in 100S5H, and this is the
            // valid clip at the far end.
            if (lead != 0 && lead != n) return;
        } else {
            break;
        }
    }
    std::int64_t tail = n;
    for (auto word = cigar.rbegin(); word != cigar.rend(); ++word) {
        if (type(*word) == BAM_CSOFT_CLIP) {
            tail -= length(*word);
        } else if (type(*word) == BAM_CHARD_CLIP) {
            if (tail != 0 && tail != n) return;
        } else {
            break;
        }
    }
    // A fully soft-clipped read has brought tail down to 0 and lead up to n. Counting its clip on
    // one side only gives an empty range, start equal to end, where counting it twice would put
    // the end before the start.
    if (tail == 0) tail = n;

    std::int64_t start = 0;
    std::int64_t end = 0;
    if (IsReverseStrand()) {
        start = queryStart + (n - tail);
        end = queryEnd - lead;
    } else {
        start = queryStart + lead;
        end = queryEnd - (n - tail);
    }
    alignedStart_ = static_cast<std::int32_t>(start);
    alignedEnd_ = static_cast<std::int32_t>(end);
}

// Rebuilds the name from type, movie, hole number and query range: "transcript/42",
// "movie/42/ccs", "movie/42/ccs/fwd/0_100" for a segment, or "movie/42/100_250" for other types.
BamRecord& BamRecord::UpdateName()
{
    // Found before the name is replaced, because without a usable read group Type reads the old
    // name.
    const auto type = Type();
    // Only tags count here: a number that stood in the old name but not in zm becomes "?", and the
    // query range below is treated likewise.
    const std::string zmw = HasHoleNumber() ? std::to_string(HoleNumber()) : "?";
    std::string name;
    if (type == RecordType::TRANSCRIPT) {
        name = "transcript/" + zmw;
    } else {
        name = MovieName() + "/" + zmw;
        if (type == RecordType::CCS || type == RecordType::SEGMENT) {
            // The strand suffix is carried over from the old name, the only place this method
            // looks for it.
            const auto old = FullName();
            name += "/ccs";
            if (Contains(old, "/fwd")) {
                name += "/fwd";
            } else if (Contains(old, "/rev")) {
                name += "/rev";
            }
        }
        if (type != RecordType::CCS) {
            name += "/";
            name += HasQueryStart() ? std::to_string(QueryStart()) : "?";
            name += "_";
            name += HasQueryEnd() ? std::to_string(QueryEnd()) : "?";
        }
    }
    raw_.SetName(name);
    return *this;
}

}  // namespace BAM
}  // namespace Helvix
