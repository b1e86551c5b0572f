// A record turned into something else: mapped onto a reference, handed out
// as a Read or MappedRead, and the JSON value a segment read keeps in tag ds.

#include "BamRecord.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace Helvix {
namespace BAM {
namespace {

// Converts between a record and other forms. Map writes an alignment into the record and Mapped
// does the same on a copy. ToRead gathers bases, qualities, signal-to-noise values and kinetics
// into a Data::Read, and ToMappedRead builds on it by adding the alignment, shifted by an offset.
// The two segment methods carry a JSON value through MessagePack bytes in tag ds, turning JSON
// library errors into this file's own runtime errors.
const std::string ConvertPrefix{"[hxbam] BAM record ERROR: "};

// Reads the bases backwards, then complements each one: AACG becomes GCAA and then CGTT.
std::string ReverseComplemented(const std::string& bases)
{
    std::string result(bases.rbegin(), bases.rend());
    std::transform(result.begin(), result.end(), result.begin(), BamRecord::ComplementBase);
    return result;
}

}  // namespace

// Expects bases and qualities stored as sequenced: for the reverse strand it turns them as they
// stand, without looking at the strand the record had before.
BamRecord& BamRecord::Map(const std::int32_t referenceId, const std::int32_t position,
                          const Data::Strand strand, const Data::Cigar& cigar,
                          const std::uint8_t mappingQuality)
{
    // Mapping "to no strand" has no BAM form: the record would come out
    // flagged mapped with its bases turned, which no later reader could undo.
    if (strand != Data::Strand::FORWARD && strand != Data::Strand::REVERSE) {
        throw std::runtime_error{ConvertPrefix + "'" + FullName() +
                                 "' cannot be mapped to an unmapped strand"};
    }

    // The first write to the record; the strand was checked above so that a refused call changes
    // nothing.
    raw_.SetPosition(position);
    raw_.SetReferenceId(referenceId);
    raw_.SetCigarData(cigar);
    raw_.SetMapQuality(mappingQuality);
    raw_.SetMapped(true);

    if (strand == Data::Strand::FORWARD) {
        raw_.SetReverseStrand(false);
    } else {
        raw_.SetReverseStrand(true);
        const auto bases = ReverseComplemented(raw_.Sequence());
        auto qualities = raw_.Qualities();
        // Qualities are reversed along with the bases, so each value stays with its base.
        std::reverse(qualities.begin(), qualities.end());
        raw_.SetSequenceAndQualities(bases, qualities.Fastq());
    }

    // Positions cached from the previous alignment, or from none, no longer hold.
    ResetCachedPositions();
    return *this;
}

BamRecord BamRecord::Mapped(const BamRecord& record, const std::int32_t referenceId,
                            const std::int32_t position, const Data::Strand strand,
                            const Data::Cigar& cigar, const std::uint8_t mappingQuality)
{
    BamRecord result{record};
    result.Map(referenceId, position, strand, cigar, mappingQuality);
    return result;
}

Data::Read BamRecord::ToRead(std::string model) const
{
    const auto type = Type();
    const auto name = FullName();

    // Fetched as sequenced first; a read on the reverse strand is turned near the end, after the
    // kinetics have been taken.
    auto seq = Sequence(Data::Orientation::NATIVE, false, false);
    auto qualities = Qualities(Data::Orientation::NATIVE, false, false);

    // SignalToNoise throws for a missing tag; a short list has no fourth
    // channel to read.
    const auto snrValues = SignalToNoise();
    if (snrValues.size() < 4) {
        throw std::runtime_error{ConvertPrefix + "'" + name + "' holds " +
                                 std::to_string(snrValues.size()) +
                                 " signal-to-noise values (SAM tag 'sn'), 4 are needed"};
    }
    const Data::SNR snr{snrValues[0], snrValues[1], snrValues[2], snrValues[3]};

    // A CCS read keeps -1 for both ends, as its query range is not asked for.
    std::int32_t queryStart = -1;
    std::int32_t queryEnd = -1;
    if (type != RecordType::CCS) {
        queryStart = QueryStart();
        queryEnd = QueryEnd();
    }

    Data::Read read{name, std::move(seq), std::move(qualities), queryStart, queryEnd, snr};
    read.Model = std::move(model);
    read.ReadAccuracy = ReadAccuracy();

    if (HasLocalContextFlags()) {
        read.Flags = LocalContextFlags();
        // Both of the lowest two bits must be set: flags 3 and 7 count as full length, 1 and 2 do
        // not.
        read.FullLength = (read.Flags & 3) == 3;
    } else if (type != RecordType::CCS) {
        throw std::runtime_error{ConvertPrefix + "'" + name +
                                 "' is missing local context flags (SAM tag 'cx')"};
    }

    // Kinetics are optional, and a read without them is still converted.
    if (HasPulseWidth()) read.PulseWidth = PulseWidth(Data::Orientation::NATIVE, false, false);
    if (HasIPD()) read.IPD = IPD(Data::Orientation::NATIVE, false, false);

    // Bases and qualities go back along the reference; the kinetics stay as
    // sequenced, as readers of such reads expect.
    if (IsMapped() && IsReverseStrand()) {
        read.Seq = ReverseComplemented(read.Seq);
        std::reverse(read.Qualities.begin(), read.Qualities.end());
    }

    if (raw_.HasTag("ws")) read.WsValue = raw_.TagValue("ws").ToInt32();
    if (raw_.HasTag("we")) read.WeValue = raw_.TagValue("we").ToInt32();
    return read;
}

Data::MappedRead BamRecord::ToMappedRead(std::string model, const std::int32_t offset,
                                         const bool pinStart, const bool pinEnd,
                                         const Data::CigarCheck check) const
{
    // Checked before ToRead, so an unmapped record is refused for that reason and not for some
    // missing tag.
    if (!IsMapped()) {
        throw std::runtime_error{ConvertPrefix + "'" + FullName() +
                                 "' cannot be converted to MappedRead because it is not mapped"};
    }
    auto read = ToRead(std::move(model));
    const auto strand = IsReverseStrand() ? Data::Strand::REVERSE : Data::Strand::FORWARD;
    Data::MappedRead mapped{std::move(read),         strand,      ReferenceStart(), ReferenceEnd(),
                            CigarData(false, check), MapQuality()};
    // Makes the template positions relative to offset: a start of 1050 with offset 1000 becomes
    // 50. The record's own positions do not change.
    mapped.TemplateStart -= offset;
    mapped.TemplateEnd -= offset;
    mapped.PinStart = pinStart;
    mapped.PinEnd = pinEnd;
    return mapped;
}

BamRecord& BamRecord::SetSegmentSupplementalData(const nlohmann::json& value)
{
    std::vector<std::uint8_t> bytes;
    try {
        // Encoded into a local first, so a value that cannot be encoded, such as text that is not
        // valid UTF-8, leaves the existing ds tag in place.
        bytes = nlohmann::json::to_msgpack(value);
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error{ConvertPrefix +
                                 "could not encode segment read's supplemental tag (ds)\n" +
                                 "  reason: " + e.what()};
    }
    return Store(KnownTag::ds, Tag{std::move(bytes)});
}

nlohmann::json BamRecord::SegmentSupplementalData() const
{
    // A missing tag is an error here and not an empty value, so callers should ask
    // HasSegmentSupplementalData first when the tag is optional.
    if (!HasSegmentSupplementalData()) {
        throw std::runtime_error{
            ConvertPrefix + "segment read's supplemental tag (ds) was requested but is missing"};
    }
    const auto bytes = raw_.TagValue(KnownTag::ds).ToUInt8Array();
    // Strict: the bytes hold one value and nothing after it. The value comes
    // back as written, arrays included.
    try {
        // The last argument makes a failed parse throw. The catch below depends on it, as the
        // library would otherwise hand back a discarded value without any error.
        return nlohmann::json::from_msgpack(bytes, true, true);
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error{ConvertPrefix +
                                 "could not decode segment read's supplemental tag (ds)\n" +
                                 "  reason: " + e.what()};
    }
}

}  // namespace BAM
}  // namespace Helvix
