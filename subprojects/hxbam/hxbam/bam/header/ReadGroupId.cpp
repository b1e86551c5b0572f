/*
 * Turns a movie name and read type, with optional strand and barcodes, into read-group ID text,
 * and keeps the ID, base ID and barcode indices of a ReadGroupInfo in agreement. The makers join
 * their inputs with "//", hash the result through MD5Hash, keep eight digits and append any
 * barcode suffix. SetId goes the other way and parses the suffix back into indices. The
 * constructors here pass their ID through SetId, apart from the one that takes a ready base ID.
 * Segment conversion derives an ID from the current fields and has SetId accept it before the read
 * type changes.
 */
#include <hxbam/bam/header/ReadGroupId.h>
#include <hxbam/bam/header/ReadGroupInfo.h>
#include <hxbam/text/HtslibHandles.h>
#include <hxcopper/utility/StringUtils.h>

#include <htslib/hts.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

namespace Helvix {
namespace BAM {
namespace {

// Signed indices keep their sign: {1, 2} gives "1--2", but {-1, 2} gives "-1--2", which SetId
// refuses because the extra dash adds a field.
std::string BarcodeText(const std::pair<int16_t, int16_t>& barcodes)
{
    return std::to_string(barcodes.first) + "--" + std::to_string(barcodes.second);
}

// Indices up to 32767 pass unchanged. Larger ones wrap: 40000 becomes 40000 - 65536 = -25536, and
// BarcodeText prints that number.
std::pair<int16_t, int16_t> AsSigned(const std::pair<uint16_t, uint16_t>& barcodes)
{
    return {static_cast<int16_t>(barcodes.first), static_cast<int16_t>(barcodes.second)};
}

std::string MalformedIdMessage(const std::string& id)
{
    return "[hxbam] read group ERROR: could not fetch barcodes from malformed read group ID: " +
           id + " Must be in the form: {RGID_STRING}/{bcForward}--{bcReverse}";
}

// One barcode index of an ID suffix: a decimal number as std::stoul reads
// it, which must fit the 16 bits a record stores. Cutting a larger number
// to its low bits would name another barcode.
uint16_t BarcodeIndex(const std::string& field, const std::string& id)
{
    unsigned long value = 0;
    try {
        // Both exceptions of std::stoul derive from logic_error: invalid_argument for text without
        // a number, out_of_range for one beyond unsigned long. Such a huge number is therefore
        // reported as malformed, while 65536 converts and meets the range check below.
        value = std::stoul(field);
    } catch (const std::logic_error&) {
        throw std::runtime_error{MalformedIdMessage(id)};
    }
    // stoul reads "-1" as the largest value, so negative indices land here too.
    if (value > std::numeric_limits<uint16_t>::max()) {
        throw std::runtime_error{
            "[hxbam] read group ERROR: barcode index out of range (0 to 65535) in read group ID: " +
            id};
    }
    return static_cast<uint16_t>(value);
}

}  // namespace

std::string MD5Hash(const std::string& text)
{
    const Md5Handle context{hts_md5_init()};
    if (!context) throw std::runtime_error{"[hxbam] MD5 hash ERROR: could not initialize context"};
    hts_md5_update(context.get(), text.data(), static_cast<unsigned long>(text.size()));
    std::array<unsigned char, 16> digest{};
    hts_md5_final(digest.data(), context.get());
    // 32 digits and the terminating null that hts_md5_hex writes; the returned string leaves the
    // null out.
    std::array<char, 33> hex{};
    hts_md5_hex(hex.data(), digest.data());
    return std::string{hex.data(), 32};
}

std::string MakeReadGroupId(const std::string& movieName, const std::string& readType)
{
    return MD5Hash(movieName + "//" + readType).substr(0, 8);
}

// An empty strand equals neither enumerator, so the hashed text gets no suffix and the ID is the
// one MakeReadGroupId gives.
std::string MakeStrandedReadGroupId(const std::string& movieName, const std::string& readType,
                                    const std::optional<Data::Strand>& strand)
{
    std::string text = movieName + "//" + readType;
    if (strand == Data::Strand::FORWARD) {
        text += "//fwd";
    } else if (strand == Data::Strand::REVERSE) {
        text += "//rev";
    }
    return MD5Hash(text).substr(0, 8);
}

// For movie "m", read type "CCS" and barcodes "1--2" the hashed text is "m//CCS//1--2", and
// "/1--2" follows the eight digits. The base ID thus depends on the barcodes too.
std::string MakeBarcodedReadGroupId(const std::string& movieName, const std::string& readType,
                                    const std::string& barcodeText)
{
    return MD5Hash(movieName + "//" + readType + "//" + barcodeText).substr(0, 8) + "/" +
           barcodeText;
}

std::string MakeBarcodedReadGroupId(const std::string& movieName, const std::string& readType,
                                    const std::pair<int16_t, int16_t>& barcodes)
{
    return MakeBarcodedReadGroupId(movieName, readType, BarcodeText(barcodes));
}

// The part before the slash is the same for all barcodes of one movie, read type and strand, since
// barcodeText stays out of the hash.
std::string MakeStrandedBarcodedReadGroupId(const std::string& movieName,
                                            const std::string& readType,
                                            const std::optional<Data::Strand>& strand,
                                            const std::string& barcodeText)
{
    return MakeStrandedReadGroupId(movieName, readType, strand) + "/" + barcodeText;
}

std::string MakeStrandedBarcodedReadGroupId(const std::string& movieName,
                                            const std::string& readType,
                                            const std::optional<Data::Strand>& strand,
                                            const std::pair<int16_t, int16_t>& barcodes)
{
    return MakeStrandedBarcodedReadGroupId(movieName, readType, strand, BarcodeText(barcodes));
}

// Computed from the current fields; the ID stored in readGroup is neither read nor changed.
std::string MakeReadGroupIdFromInfo(const ReadGroupInfo& readGroup)
{
    if (const auto barcodes = readGroup.Barcodes()) {
        return MakeBarcodedReadGroupId(readGroup.MovieName(), readGroup.ReadType(),
                                       AsSigned(*barcodes));
    }
    return MakeReadGroupId(readGroup.MovieName(), readGroup.ReadType());
}

std::string MakeStrandedReadGroupIdFromInfo(const ReadGroupInfo& readGroup)
{
    if (const auto barcodes = readGroup.Barcodes()) {
        return MakeStrandedBarcodedReadGroupId(readGroup.MovieName(), readGroup.ReadType(),
                                               readGroup.Strand(), AsSigned(*barcodes));
    }
    return MakeStrandedReadGroupId(readGroup.MovieName(), readGroup.ReadType(), readGroup.Strand());
}

int32_t ReadGroupIdToInt(const std::string& id)
{
    // Without a slash, find gives npos and substr takes the whole ID.
    const unsigned long value = std::stoul(id.substr(0, id.find('/')), nullptr, 16);
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

std::string ReadGroupIdFromInt(int32_t id)
{
    // Eight digits and the null that snprintf adds. The unsigned cast makes -1 print as
    // "ffffffff", so ReadGroupIdToInt reads the same number back.
    std::array<char, 9> text{};
    std::snprintf(text.data(), text.size(), "%08x", static_cast<uint32_t>(id));
    return std::string{text.data(), 8};
}

ReadGroupInfo& ReadGroupInfo::SetId(std::string id)
{
    std::optional<std::pair<uint16_t, uint16_t>> barcodes;
    const std::size_t slash = id.find('/');
    if (slash != std::string::npos) {
        // The double dash leaves an empty field in the middle: "1--2" splits into "1", "" and "2".
        // That is why three fields are required and the indices sit at 0 and 2.
        const std::vector<std::string> fields = Utility::Split(id.substr(slash + 1), '-');
        if (fields.size() != 3) throw std::runtime_error{MalformedIdMessage(id)};
        const uint16_t reverse = BarcodeIndex(fields[2], id);
        const uint16_t forward = BarcodeIndex(fields[0], id);
        barcodes = std::pair{forward, reverse};
    }
    // Decided in full before anything is stored: a refused ID leaves the
    // read group as it was.
    barcodes_ = barcodes;
    // Must come before id is moved from. "abc/1--2" gives base ID "abc"; an ID without a slash is
    // its own base ID, and the empty barcodes stored above drop indices left from an earlier ID.
    baseId_ = id.substr(0, slash);
    id_ = std::move(id);
    return *this;
}

ReadGroupInfo& ReadGroupInfo::Id(const std::string& movieName, const std::string& readType)
{
    return SetId(MakeReadGroupId(movieName, readType));
}

ReadGroupInfo::ReadGroupInfo(std::string id) { SetId(std::move(id)); }

// The strings are moved out of config first, so the body builds the ID from the members. A
// negative barcode index makes SetId throw, and then no object is constructed.
ReadGroupInfo::ReadGroupInfo(ReadGroupInfoConfig config)
    : movieName_{std::move(config.movieName)}
    , readType_{std::move(config.readType)}
    , strand_{config.strand}
{
    if (config.barcodes) {
        SetId(MakeStrandedBarcodedReadGroupId(movieName_, readType_, strand_, *config.barcodes));
        // Reached only after SetId has accepted the printed indices, so neither is negative and
        // the casts keep their values.
        barcodes_ = std::pair{static_cast<uint16_t>(config.barcodes->first),
                              static_cast<uint16_t>(config.barcodes->second)};
    } else {
        SetId(MakeStrandedReadGroupId(movieName_, readType_, strand_));
    }
    // Without a model in config the member keeps its default, KOVRAN.
    if (config.platformModel) platformModel_ = *config.platformModel;
}

ReadGroupInfo::ReadGroupInfo(std::string movieName, std::string readType)
    : ReadGroupInfo{ReadGroupInfoConfig{std::move(movieName), std::move(readType),
                                        BAM::PlatformModel::KOVRAN, std::nullopt, std::nullopt}}
{}

// With no strand given, the ID is the plain movie and read type hash with the barcodes appended.
// MakeReadGroupIdFromInfo hashes the barcodes as well, so it works from a different text for the
// same read group.
ReadGroupInfo::ReadGroupInfo(std::string movieName, std::string readType,
                             const std::pair<int16_t, int16_t>& barcodes)
    : ReadGroupInfo{ReadGroupInfoConfig{std::move(movieName), std::move(readType),
                                        BAM::PlatformModel::KOVRAN, barcodes, std::nullopt}}
{}

// The platform is only stored; it has no part in the ID.
ReadGroupInfo::ReadGroupInfo(std::string movieName, std::string readType,
                             BAM::PlatformModel platform)
    : ReadGroupInfo{ReadGroupInfoConfig{std::move(movieName), std::move(readType), platform,
                                        std::nullopt, std::nullopt}}
{}

ReadGroupInfo::ReadGroupInfo(std::string movieName, std::string readType,
                             BAM::PlatformModel platform,
                             const std::pair<int16_t, int16_t>& barcodes)
    : ReadGroupInfo{ReadGroupInfoConfig{std::move(movieName), std::move(readType), platform,
                                        barcodes, std::nullopt}}
{}

// Members initialise in declaration order, id_ before baseId_, so baseId is copied into the ID
// before it is moved away. As SetId is not involved, indices over 32767 are printed unsigned and
// accepted. Movie name stays empty and read type "UNKNOWN".
ReadGroupInfo::ReadGroupInfo(std::string baseId, const std::pair<uint16_t, uint16_t>& barcodes)
    : id_{baseId + "/" + std::to_string(barcodes.first) + "--" + std::to_string(barcodes.second)}
    , barcodes_{barcodes}
    , baseId_{std::move(baseId)}
{}

std::string ReadGroupInfo::StrandedId(const std::string& readType) const
{
    if (barcodes_)
        return MakeStrandedBarcodedReadGroupId(movieName_, readType, strand_, AsSigned(*barcodes_));
    return MakeStrandedReadGroupId(movieName_, readType, strand_);
}

// The new ID is set first, so that one refused (barcode indices beyond the
// signed 16 bits that the makers print give a suffix SetId cannot read)
// leaves the read group as it was.
ReadGroupInfo& ReadGroupInfo::ConvertToSegment()
{
    SetId(StrandedId("SEGMENT"));
    // The old read type has to be saved before the next line overwrites it, or RevertFromSegment
    // would have nothing to return to.
    sourceReadType_ = readType_;
    readType_ = "SEGMENT";
    return *this;
}

ReadGroupInfo& ReadGroupInfo::RevertFromSegment()
{
    if (!sourceReadType_) {
        throw std::runtime_error{
            "[hxbam] read group ERROR: cannot revert from SEGMENT without a SOURCE read type"};
    }
    // The ID is derived afresh, not restored: a read group whose ID was first set from other text
    // ends up with the stranded maker's ID for its present movie name, strand and barcodes.
    SetId(StrandedId(*sourceReadType_));
    readType_ = std::move(*sourceReadType_);
    // Drops the moved-from string, so a second revert throws instead of using it.
    sourceReadType_.reset();
    return *this;
}

}  // namespace BAM
}  // namespace Helvix
