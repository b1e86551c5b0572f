// Which read a record is: hole number, query range, read group, type,
// movie and the names built from them, with the aligned query range.

#include "BamRecord.h"

#include <hxbam/bam/header/ReadGroupId.h>

#include <htslib/sam.h>

#include <cctype>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace Helvix {
namespace BAM {
namespace {

// Answers which read a record is and which part of it is aligned. Most questions go to a tag or
// the read group first and fall back on parsing the record name, which is read in place as a
// string_view. The setters work in the opposite direction: they write a tag and then call
// UpdateName, which rebuilds the name from the tags and the read group. The aligned range is
// derived from the query range and the clips at the ends of the CIGAR, then kept in two atomics
// where -1 stands for not known.
const std::string IdentityPrefix{"[hxbam] BAM record ERROR: "};

// Builds the exception without throwing it, so the throw stays visible at the call site.
std::runtime_error MissingTag(KnownTag which)
{
    return std::runtime_error{IdentityPrefix + "tag " + KnownTagLookup(which).Label +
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
        // Checked after each digit, so the 64-bit value cannot overflow however long the text is.
        // The limit is one above the largest int32 so that "-2147483648" still passes; the
        // positive 2147483648 is refused after the sign is applied.
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return {};
    }
    if (i == firstDigit) return {};
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int32_t>::max()) return {};
    return static_cast<std::int32_t>(value);
}

std::runtime_error MalformedName(std::string_view name)
{
    return std::runtime_error{IdentityPrefix + "malformed record name: " + std::string{name}};
}

// The record's name where it is stored, so that reading a field of it
// copies nothing.
std::string_view NameOf(const RawBamRecord& raw)
{
    const auto* record = raw.HtslibRecord();
    const char* name = bam_get_qname(record);
    // The length field l_qname also counts the terminating NUL bytes, so strnlen finds the real
    // end without reading past the field. The view points into the record and must not be used
    // after the name is changed.
    return {name, ::strnlen(name, record->core.l_qname)};
}

// The fields Utility::Split would give (a delimiter at the very end starts
// no empty field), counted, with the first, second and last in place.
struct Fields
{
    // With a single field, first and last are the same and second stays empty. The views point
    // into the text that was split, which must outlive them.
    std::size_t count = 0;
    std::string_view first, second, last;
};

Fields FieldsOf(std::string_view text, char delimiter)
{
    Fields fields;
    std::size_t start = 0;
    // "m/12/0_50" gives a count of 3 with "m", "12" and "0_50". An empty text gives 0, and "a//b"
    // gives 3, since an empty field in the middle does count.
    while (start < text.size()) {
        auto end = text.find(delimiter, start);
        if (end == std::string_view::npos) end = text.size();
        const auto field = text.substr(start, end - start);
        if (fields.count == 0) fields.first = field;
        if (fields.count == 1) fields.second = field;
        fields.last = field;
        ++fields.count;
        start = end + 1;
    }
    return fields;
}

// The "<start>_<end>" last field of a name with at least three fields.
std::pair<std::int32_t, std::int32_t> QueryRangeFromName(std::string_view name)
{
    const auto fields = FieldsOf(name, '/');
    if (fields.count <= 2) throw MalformedName(name);
    const auto pieces = FieldsOf(fields.last, '_');
    // "m/12/100_350" gives 100 and 350. Both "10_" (one piece) and "1_2_3" (three) are refused
    // here, while "_20" has two pieces and fails below because the first holds no digit.
    if (pieces.count != 2) throw MalformedName(name);
    const auto start = LeadingInt32(pieces.first);
    const auto end = LeadingInt32(pieces.second);
    if (!start || !end) throw MalformedName(name);
    return {*start, *end};
}

bool Contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

// The query range the alignment covers, or -1 twice (see AlignedStart).
std::pair<std::int32_t, std::int32_t> AlignedPositions(const BamRecord& record)
{
    if (!record.IsMapped()) return {-1, -1};

    const auto n = record.Raw().SequenceLength();
    std::int64_t queryStart = 0;
    std::int64_t queryEnd = n;
    // CCS reads and transcripts cover 0 to n, and QueryStart would throw for them when the tag is
    // missing, so it is not asked.
    if (!IsCcsOrTranscript(record.Type())) {
        queryStart = record.QueryStart();
        queryEnd = record.QueryEnd();
    }
    if (queryStart == -1 || queryEnd == -1) return {-1, -1};

    // The CIGAR runs in reference order, so on the reverse strand its
    // leading clip belongs to the end of the read. A hard clip may only
    // stand outside the soft clips, where it covers nothing of the query.
    // Only the clips at either end are read, word by word, in place.
    const auto* htslib = record.Raw().HtslibRecord();
    const std::uint32_t count = htslib->core.n_cigar;
    const auto word = [htslib](std::uint32_t i) {
        std::uint32_t value = 0;
        // Copied out bytewise, so the read does not depend on how the words are aligned in the
        // record's buffer.
        std::memcpy(&value, bam_get_cigar(htslib) + i, sizeof value);
        return value;
    };
    const auto type = [](std::uint32_t value) { return value & 0xFU; };
    const auto length = [](std::uint32_t value) { return std::int64_t{value >> 4}; };
    std::int64_t lead = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto w = word(i);
        if (type(w) == BAM_CSOFT_CLIP) {
            lead += length(w);
        } else if (type(w) == BAM_CHARD_CLIP) {
            // A hard clip inside the soft clips makes the CIGAR invalid, and the range is then
            // unknown. A lead equal to n is let through: in 10S5H with n = 10 the whole read is
            // soft-clipped and the hard clip is really the trailing one.
            if (lead != 0 && lead != n) return {-1, -1};
        } else {
            break;
        }
    }
    // tail is the offset in the stored sequence where the trailing soft clip begins, so n - tail
    // is the length of that clip.
    std::int64_t tail = n;
    for (std::uint32_t i = count; i-- > 0;) {
        const auto w = word(i);
        if (type(w) == BAM_CSOFT_CLIP) {
            tail -= length(w);
        } else if (type(w) == BAM_CHARD_CLIP) {
            if (tail != 0 && tail != n) return {-1, -1};
        } else {
            break;
        }
    }
    // When everything is soft-clipped, both loops have counted the same clip. Resetting tail
    // leaves it to lead alone, so the range comes out empty instead of reversed.
    if (tail == 0) tail = n;

    std::int64_t start = 0;
    std::int64_t end = 0;
    // With n = 10, query range 100 to 110 and 2S7M1S, lead is 2 and tail is 9. The forward strand
    // gives 102 to 109; on the reverse strand the clips swap ends and give 101 to 108.
    if (record.IsReverseStrand()) {
        start = queryStart + (n - tail);
        end = queryEnd - lead;
    } else {
        start = queryStart + lead;
        end = queryEnd - (n - tail);
    }
    return {static_cast<std::int32_t>(start), static_cast<std::int32_t>(end)};
}

}  // namespace

std::int32_t BamRecord::HoleNumber() const
{
    // The tag wins over the name. Without it the second field of the name is parsed, so
    // "m/4391/0_50" gives 4391.
    if (HasHoleNumber()) return raw_.TagValue(KnownTag::zm).ToInt32();
    const auto name = NameOf(raw_);
    const auto fields = FieldsOf(name, '/');
    if (fields.count < 2) throw MalformedName(name);
    const auto number = LeadingInt32(fields.second);
    if (!number) {
        throw std::runtime_error{IdentityPrefix + "invalid hole number: '" +
                                 std::string{fields.second} + "'"};
    }
    return *number;
}

std::int32_t BamRecord::QueryStart() const
{
    // The tag is used for any read type. Only without it does the type matter, as the names of CCS
    // reads and transcripts carry no range to fall back on.
    if (HasQueryStart()) return raw_.TagValue(KnownTag::qs).ToInt32();
    const auto type = Type();
    if (type == RecordType::CCS) {
        throw std::runtime_error{IdentityPrefix + "no query start is available for CCS read type"};
    }
    if (type == RecordType::TRANSCRIPT) {
        throw std::runtime_error{IdentityPrefix +
                                 "no query start is available for transcript read type"};
    }
    return QueryRangeFromName(NameOf(raw_)).first;
}

std::int32_t BamRecord::QueryEnd() const
{
    if (HasQueryEnd()) return raw_.TagValue(KnownTag::qe).ToInt32();
    const auto type = Type();
    if (type == RecordType::CCS) {
        throw std::runtime_error{IdentityPrefix + "no query end is available for CCS read type"};
    }
    if (type == RecordType::TRANSCRIPT) {
        throw std::runtime_error{IdentityPrefix +
                                 "no query end is available for transcript read type"};
    }
    return QueryRangeFromName(NameOf(raw_)).second;
}

BamRecord& BamRecord::SetQueryStart(std::int32_t start)
{
    // The tag is written first because UpdateName reads it back to build the name. Until the other
    // end is set as well, its place in a name with a range shows "?".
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

// Returns a copy, whereas ReadGroupRef refers to the group held by the header and is only valid as
// long as that is.
ReadGroupInfo BamRecord::ReadGroup() const { return ReadGroupRef(); }

const ReadGroupInfo& BamRecord::ReadGroupRef() const
{
    const auto id = ReadGroupId();
    if (const auto* group = header_.FindReadGroup(id)) return *group;
    throw std::runtime_error{"[hxbam] BAM header ERROR: read group ID not found: " + id};
}

std::string BamRecord::ReadGroupBaseId() const { return ReadGroupRef().BaseId(); }

std::int32_t BamRecord::ReadGroupNumericId() const { return ReadGroupIdToInt(ReadGroupBaseId()); }

bool BamRecord::IsSegment() const { return ReadGroupRef().IsSegment(); }

BamRecord& BamRecord::SetReadGroup(const ReadGroupInfo& readGroup)
{
    // Only the id is stored in the record; the group itself is not added to the header.
    return SetReadGroupId(readGroup.Id());
}

BamRecord& BamRecord::SetReadGroupId(const std::string& id)
{
    // UpdateName looks the new id up through Type and MovieName, so the tag must be in place
    // first. For a record that is no transcript, the header must already hold the group, or
    // MovieName throws.
    CreateOrEdit(KnownTag::RG, id, raw_);
    return UpdateName();
}

RecordType BamRecord::Type() const
{
    // A record whose read group cannot be found still says in its name what
    // it is. Looked up without throwing: records without one are common
    // enough that an exception each would dominate a pass over a file.
    if (raw_.HasTag(KnownTag::RG)) {
        const auto id = raw_.TagValue(KnownTag::RG);
        // The check protects std::get, which would throw if the tag held another type. Reading the
        // string inside the variant also avoids a copy.
        if (id.IsString()) {
            if (const auto* group = header_.FindReadGroup(std::get<std::string>(id.Data()))) {
                return RecordTypeFromName(group->ReadType());
            }
        }
    }

    // By name, "m/12/ccs" and "m/12/ccs/fwd" are CCS, "m/12/ccs/5_90" is a segment and "m/12/0_50"
    // is unknown. The test for "ccs" has to come before the one for endings, since the endings
    // alone prove nothing.
    const auto name = NameOf(raw_);
    if (name.starts_with("transcript")) return RecordType::TRANSCRIPT;
    if (!Contains(name, "ccs")) return RecordType::UNKNOWN;
    if (name.ends_with("ccs") || name.ends_with("fwd") || name.ends_with("rev")) {
        return RecordType::CCS;
    }
    return RecordType::SEGMENT;
}

std::string BamRecord::MovieName() const
{
    // The name is used only when the RG tag is present but empty. A missing tag throws in
    // ReadGroupId, and an id the header does not know throws in ReadGroupRef.
    if (!ReadGroupId().empty()) return ReadGroupRef().MovieName();
    const auto name = NameOf(raw_);
    const auto fields = FieldsOf(name, '/');
    if (fields.count == 0) {
        throw std::runtime_error{IdentityPrefix + "has malformed name: '" + std::string{name} +
                                 "'"};
    }
    return std::string{fields.first};
}

LocalContextFlags BamRecord::LocalContextFlags() const
{
    if (!raw_.HasTag(KnownTag::cx)) throw MissingTag(KnownTag::cx);
    return raw_.TagValue(KnownTag::cx).ToUInt8();
}

ScrapRegionType BamRecord::ScrapRegionType() const
{
    if (!raw_.HasTag(KnownTag::sc)) throw MissingTag(KnownTag::sc);
    // The tag holds a character code. An unlisted code becomes UNKNOWN, so only a missing tag is
    // an error.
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
    const auto type = Type();
    // The type is checked before the tag, so a record of another type is refused even if it
    // carries 'ec'.
    if (type != RecordType::CCS && type != RecordType::SEGMENT) {
        throw std::runtime_error{IdentityPrefix +
                                 "effective coverage tag (ec) was requested but is not "
                                 "available for read type: " +
                                 RecordTypeName(type)};
    }
    if (!HasEffectiveCoverage()) {
        throw std::runtime_error{IdentityPrefix +
                                 "effective coverage tag (ec) was requested but is missing"};
    }
    return raw_.TagValue(KnownTag::ec).ToFloat();
}

std::int32_t BamRecord::AlignedStart() const
{
    // -1 means both not yet computed and no answer, so an unmapped record is worked out again on
    // each call. Relaxed order is enough because each value is complete by itself and the pair is
    // returned directly when it is computed.
    const auto cached = alignedStart_.load(std::memory_order_relaxed);
    return cached != -1 ? cached : CacheAlignedPositions().first;
}

std::int32_t BamRecord::AlignedEnd() const
{
    const auto cached = alignedEnd_.load(std::memory_order_relaxed);
    return cached != -1 ? cached : CacheAlignedPositions().second;
}

void BamRecord::CalculateAlignedPositions() const { CacheAlignedPositions(); }

std::pair<std::int32_t, std::int32_t> BamRecord::CacheAlignedPositions() const
{
    // Worked out in full before anything is stored: a -1 stored on the way
    // would be read by another thread as the answer.
    const auto positions = AlignedPositions(*this);
    alignedStart_.store(positions.first, std::memory_order_relaxed);
    alignedEnd_.store(positions.second, std::memory_order_relaxed);
    return positions;
}

BamRecord& BamRecord::UpdateName()
{
    const auto type = Type();
    // Only the tag counts here: a hole number that stands in the old name alone is replaced by
    // "?".
    const std::string zmw = HasHoleNumber() ? std::to_string(HoleNumber()) : "?";
    std::string name;
    if (type == RecordType::TRANSCRIPT) {
        name = "transcript/" + zmw;
    } else {
        // MovieName needs an RG tag, so every record that is no transcript must have one before
        // its name can be rebuilt.
        name = MovieName() + "/" + zmw;
        if (type == RecordType::CCS || type == RecordType::SEGMENT) {
            // The strand marker is taken from the old name, so it has to be read before SetName
            // replaces that name.
            const auto old = FullName();
            name += "/ccs";
            if (Contains(old, "/fwd")) {
                name += "/fwd";
            } else if (Contains(old, "/rev")) {
                name += "/rev";
            }
        }
        // A segment thus becomes "movie/12/ccs/5_90" and other reads "movie/12/5_90", while a CCS
        // name ends before the range.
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
