/*
 * Reads and edits a BAM record inside the single data buffer that htslib hangs off bam1_t, where
 * name, CIGAR words, packed bases, qualities and tags follow one another without gaps. No part's
 * position is stored: each is computed from the lengths in core, so a setter works out its offset
 * from the old lengths, lets Resize shift what follows, then writes the bytes and the new length.
 * Tag offsets count from the start of the tag block, so they survive a change to the parts before
 * it. Changes to the tags themselves go through UpdateTagOffsets, and lookups by name go through
 * FindTag, which falls back to walking the block when no index is built.
 */
#include "RawBamRecord.h"

#include <hxbam/bam/record/BamTagFormat.h>

#include <htslib/sam.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace Helvix {
namespace BAM {
namespace {

const std::string RawRecordPrefix{"[hxbam] BAM record ERROR: "};

// bam1_t keeps l_data as an int, so no part or total may pass this value.
constexpr std::size_t MaxDataLength = std::numeric_limits<std::int32_t>::max();
// With its closing NUL such a name takes 255 bytes, the most an 8-bit length can hold.
constexpr std::size_t MaxNameLength = 254;

// Packs a tag name into one comparable number, first character high, the same way WalkTags does:
// "NM" gives 0x4E4D. The name must have two characters; TagOffset checks that before calling.
std::uint16_t TagCode(const std::string& name)
{
    return static_cast<std::uint16_t>((static_cast<unsigned char>(name[0]) << 8) |
                                      static_cast<unsigned char>(name[1]));
}

// Bases take half a byte each, rounded up. With l_qname 8, two CIGAR operations and 5 bases the
// qualities start at 8 + 8 + 3 = 19, and the tags 5 bytes later at 24.
std::size_t QualitiesOffset(const bam1_t& b)
{
    return b.core.l_qname + std::size_t{b.core.n_cigar} * 4 +
           (static_cast<std::size_t>(b.core.l_qseq) + 1) / 2;
}

std::size_t TagBlockOffset(const bam1_t& b)
{
    return QualitiesOffset(b) + static_cast<std::size_t>(b.core.l_qseq);
}

// Runs before anything is written, so that StoreSequence can subtract 33 without wrapping below
// zero. The position reported counts from 0.
void CheckQualities(const char* qualities, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        const auto code = static_cast<unsigned char>(qualities[i]);
        if (code < 33 || code > 126) {
            throw std::runtime_error{RawRecordPrefix +
                                     "quality character outside '!' to '~' at position " +
                                     std::to_string(i) + ", code " + std::to_string(code)};
        }
    }
}

[[noreturn]] void QualityLengthError(std::size_t bases, std::size_t qualities)
{
    throw std::runtime_error{
        RawRecordPrefix +
        "if qualities are provided, the length must match the sequence length:\n" +
        "  sequence length: " + std::to_string(bases) + "\n" +
        "  qualities length: " + std::to_string(qualities)};
}

// The number of quality characters to store: 0 for none, else count, whose
// characters are checked. Reads at most count bytes of the text.
std::size_t QualityCount(const char* qualities, std::size_t count)
{
    if (qualities == nullptr || qualities[0] == '\0') return 0;
    // The bounded scan lets the caller pass text without a NUL, as long as it has count
    // characters. Characters after the first count are never looked at.
    const auto length = ::strnlen(qualities, count);
    if (length != count) QualityLengthError(count, length);
    CheckQualities(qualities, count);
    return count;
}

// Whether a tag of that many value bytes (plus its name and type) can be
// appended without taking the record past INT32_MAX bytes.
bool Fits(const bam1_t& b, std::size_t valueBytes)
{
    // The 3 is two name bytes and one type byte. Comparing with the room left keeps the sum from
    // being formed past the limit; l_data never exceeds MaxDataLength, so the subtraction does not
    // wrap.
    return valueBytes + 3 <= MaxDataLength - static_cast<std::size_t>(b.l_data);
}

// Turns a failed measurement into the exception for it; statuses without a case of their own are
// reported as a truncated block.
[[noreturn]] void IndexError(const TagExtent& extent)
{
    switch (extent.status) {
        case TagExtent::Status::UNKNOWN_TYPE:
            throw std::runtime_error{RawRecordPrefix + "unsupported tag-type encountered: " +
                                     std::string(1, extent.offending)};
        case TagExtent::Status::UNKNOWN_ARRAY_TYPE:
            throw std::runtime_error{RawRecordPrefix + "unsupported array-tag-type encountered: " +
                                     std::string(1, extent.offending)};
        default:
            throw std::runtime_error{RawRecordPrefix + "truncated tag block"};
    }
}

// Walks the tag block, every length checked against its end, and hands
// each tag's code and the offset of its type character to visit. Returns
// the first damage found (OK for a sound block); the walk goes on to the
// end whatever visit does, so a search and the index refuse the same blocks.
template <typename Visit>
TagExtent WalkTags(std::span<const std::uint8_t> block, Visit visit)
{
    std::size_t i = 0;
    while (i < block.size()) {
        // The shortest start of a tag is two name bytes and a type; fewer bytes left over means
        // the block was cut off.
        if (block.size() - i < 3) return {TagExtent::Status::TRUNCATED, 0, 0};
        const auto extent = MeasureTag(block.subspan(i + 2));
        if (extent.status != TagExtent::Status::OK) return extent;
        visit(static_cast<std::uint16_t>((block[i] << 8) | block[i + 1]),
              static_cast<std::int32_t>(i + 2));
        // The measured size includes the type character but not the name. A one-byte integer tag
        // measures 2, so the walk moves on by 4.
        i += 2 + extent.size;
    }
    return {};
}

}  // namespace

RawBamRecord::RawBamRecord() { InitializeData(); }

// Delegating to the default constructor first gives bam_copy1 an allocated destination, and means
// the destructor runs if the copy throws.
RawBamRecord::RawBamRecord(const bam1_t& record) : RawBamRecord{}
{
    if (bam_copy1(record_.get(), &record) == nullptr) {
        throw std::runtime_error{RawRecordPrefix +
                                 "could not create record, copying from raw BAM contents"};
    }
    // Built here rather than on the first read, which may come from several
    // threads at once; a damaged block is left unindexed, for the first
    // read to report.
    tagIndexBuilt_ = false;
    tagOffsets_.clear();
    // The lengths in core claim more than the buffer holds. TagBlock would throw here, so the
    // record is left without an index instead.
    if (TagBlockOffset(*record_) > static_cast<std::size_t>(record_->l_data)) return;
    const auto status = WalkTags(TagBlock(), [this](std::uint16_t code, std::int32_t offset) {
        tagOffsets_.push_back({code, offset});
    });
    // After damage the entries found so far stay in tagOffsets_, but FindTag ignores them while
    // the flag is false.
    tagIndexBuilt_ = status.status == TagExtent::Status::OK;
}

// Copying a moved-from record gives another one without a bam1_t. The index state is copied as it
// is, so an unindexed source gives an unindexed copy.
RawBamRecord::RawBamRecord(const RawBamRecord& other)
    : record_{other.record_ ? bam_dup1(other.record_.get()) : nullptr}
    , tagOffsets_{other.tagOffsets_}
    , tagIndexBuilt_{other.tagIndexBuilt_}
{
    // Null is an error only when there was something to duplicate.
    if (other.record_ && !record_) {
        throw std::runtime_error{RawRecordPrefix + "could not copy data from record '" +
                                 other.Name() + "'"};
    }
}

// Copies into the buffer already owned where there is one. A moved-from source leaves this record
// empty but usable, unlike the copy constructor, which stays null.
RawBamRecord& RawBamRecord::operator=(const RawBamRecord& other)
{
    if (this == &other) return *this;
    // A moved-from target has no bam1_t for bam_copy1 to fill.
    if (!record_) InitializeData();
    if (!other.record_) {
        InitializeData();
        return *this;
    }
    if (bam_copy1(record_.get(), other.record_.get()) == nullptr) {
        throw std::runtime_error{RawRecordPrefix + "could not copy data from record '" +
                                 other.Name() + "'"};
    }
    // Offsets are relative to the tag block, so they hold for the copied bytes as well.
    tagOffsets_ = other.tagOffsets_;
    tagIndexBuilt_ = other.tagIndexBuilt_;
    return *this;
}

// The source is left without a bam1_t, and most methods dereference it unchecked. Copy assignment
// gives such an object a record again.
RawBamRecord::RawBamRecord(RawBamRecord&& other) noexcept = default;
RawBamRecord& RawBamRecord::operator=(RawBamRecord&& other) noexcept = default;
RawBamRecord::~RawBamRecord() = default;

// Makes an unmapped record with no name, bases, CIGAR or tags. It discards the record held before.
void RawBamRecord::InitializeData()
{
    record_.reset(bam_init1());
    if (!record_) throw std::bad_alloc{};
    tagOffsets_.clear();
    tagOffsets_.reserve(32);
    // An empty tag block is fully described by an empty index.
    tagIndexBuilt_ = true;
    auto& core = record_->core;
    core.pos = -1;
    core.mpos = -1;
    core.tid = -1;
    core.mtid = -1;
    core.flag = BAM_FUNMAP;
    // In BAM a mapping quality of 255 means that none is available.
    core.qual = 255;
    core.bin = 0;
    core.isize = 0;
    // The empty name: its NUL and three more, so CIGAR words stay aligned.
    auto* data = Resize(0, 0, 4);
    std::memset(data, 0, 4);
    // l_qname counts the padding as well, and l_extranul tells htslib how many of those bytes are
    // padding.
    core.l_qname = 4;
    core.l_extranul = 3;
}

// An estimate from fixed costs plus the allocated, not the used, size of both buffers, so spare
// capacity counts. It works on a moved-from record and is clamped before being narrowed to 32
// bits.
std::int32_t RawBamRecord::EstimatedBytesUsed() const
{
    std::size_t bytes = 32;
    if (record_) bytes += 80 + record_->m_data;
    bytes += tagOffsets_.capacity() * 8;
    return static_cast<std::int32_t>(std::min<std::size_t>(bytes, MaxDataLength));
}

// Bytes offset to offset + oldSize must lie within the used data. With 40 bytes used, growing 8
// bytes at offset 8 to 12 moves the 24 bytes from 16 to 20 and leaves 44 used. The new part is not
// initialized and core's lengths are not touched: both are the caller's job. Pointers into the old
// buffer may be stale afterwards.
std::uint8_t* RawBamRecord::Resize(std::size_t offset, std::size_t oldSize, std::size_t newSize)
{
    auto& b = *record_;
    const auto used = static_cast<std::size_t>(b.l_data);
    // Tested before anything is modified, and by subtraction, so that huge sizes cannot wrap the
    // sum.
    if (newSize > oldSize && newSize - oldSize > MaxDataLength - used) {
        throw std::runtime_error{RawRecordPrefix + "record would exceed " +
                                 std::to_string(MaxDataLength) + " bytes"};
    }
    const std::size_t length = used - oldSize + newSize;
    if (length > b.m_data) {
        // A need of 44 bytes allocates 64, so repeated small edits seldom reallocate. The largest
        // allowed length, 2^31 - 1, rounds up to 2^31, which still fits the 32-bit m_data.
        const auto capacity = std::bit_ceil(length);
        // Kept in a separate pointer because a failed realloc leaves the old block alive, and the
        // record must go on owning it.
        auto* grown = static_cast<std::uint8_t*>(std::realloc(b.data, capacity));
        if (grown == nullptr) throw std::bad_alloc{};
        b.data = grown;
        b.m_data = static_cast<std::uint32_t>(std::min<std::size_t>(capacity, 0xFFFFFFFFU));
    }
    // Source and destination usually overlap, hence memmove. Equal sizes leave the tail where it
    // is.
    if (oldSize != newSize) {
        std::memmove(b.data + offset + newSize, b.data + offset + oldSize, used - offset - oldSize);
    }
    b.l_data = static_cast<int>(length);
    return b.data;
}

// Fixed fields.
std::int64_t RawBamRecord::Position() const { return record_->core.pos; }
RawBamRecord& RawBamRecord::SetPosition(std::int32_t position)
{
    record_->core.pos = position;
    return *this;
}
std::int32_t RawBamRecord::ReferenceId() const { return record_->core.tid; }
RawBamRecord& RawBamRecord::SetReferenceId(std::int32_t id)
{
    record_->core.tid = id;
    return *this;
}
std::int64_t RawBamRecord::MatePosition() const { return record_->core.mpos; }
RawBamRecord& RawBamRecord::SetMatePosition(std::int32_t position)
{
    record_->core.mpos = position;
    return *this;
}
std::int32_t RawBamRecord::MateReferenceId() const { return record_->core.mtid; }
RawBamRecord& RawBamRecord::SetMateReferenceId(std::int32_t id)
{
    record_->core.mtid = id;
    return *this;
}
std::uint8_t RawBamRecord::MapQuality() const { return record_->core.qual; }
RawBamRecord& RawBamRecord::SetMapQuality(std::uint8_t quality)
{
    record_->core.qual = quality;
    return *this;
}
std::int64_t RawBamRecord::InsertSize() const { return record_->core.isize; }
RawBamRecord& RawBamRecord::SetInsertSize(std::int32_t size)
{
    record_->core.isize = size;
    return *this;
}
std::uint16_t RawBamRecord::Bin() const { return record_->core.bin; }
// Stored as given; the position and CIGAR setters do not update it.
RawBamRecord& RawBamRecord::SetBin(std::uint16_t bin)
{
    record_->core.bin = bin;
    return *this;
}
std::uint16_t RawBamRecord::Flag() const { return record_->core.flag; }
RawBamRecord& RawBamRecord::SetFlag(std::uint16_t flag)
{
    record_->core.flag = flag;
    return *this;
}

// Generates a getter and setter for one FLAG bit. whenSet is the answer the getter gives when the
// bit is set, so false inverts the meaning: SetMapped(true) clears 0x4, and IsMapped then returns
// true. The casts narrow the int that the bit operators produce back to 16 bits.
#define HX_FLAG_BIT(Test, Setter, bit, whenSet)                                                \
    bool RawBamRecord::Test() const { return ((record_->core.flag & (bit)) != 0) == whenSet; } \
    RawBamRecord& RawBamRecord::Setter(bool ok)                                                \
    {                                                                                          \
        if (ok == whenSet) {                                                                   \
            record_->core.flag = static_cast<std::uint16_t>(record_->core.flag | (bit));       \
        } else {                                                                               \
            record_->core.flag = static_cast<std::uint16_t>(record_->core.flag & ~(bit));      \
        }                                                                                      \
        return *this;                                                                          \
    }

// Each pair looks at its own bit alone. IsPrimaryAlignment tests only 0x100, so a supplementary
// record without that bit counts as primary here.
HX_FLAG_BIT(IsPaired, SetPaired, BAM_FPAIRED, true)
HX_FLAG_BIT(IsProperPair, SetProperPair, BAM_FPROPER_PAIR, true)
HX_FLAG_BIT(IsMapped, SetMapped, BAM_FUNMAP, false)
HX_FLAG_BIT(IsMateMapped, SetMateMapped, BAM_FMUNMAP, false)
HX_FLAG_BIT(IsReverseStrand, SetReverseStrand, BAM_FREVERSE, true)
HX_FLAG_BIT(IsMateReverseStrand, SetMateReverseStrand, BAM_FMREVERSE, true)
HX_FLAG_BIT(IsFirstMate, SetFirstMate, BAM_FREAD1, true)
HX_FLAG_BIT(IsSecondMate, SetSecondMate, BAM_FREAD2, true)
HX_FLAG_BIT(IsPrimaryAlignment, SetPrimaryAlignment, BAM_FSECONDARY, false)
HX_FLAG_BIT(IsFailedQC, SetFailedQC, BAM_FQCFAIL, true)
HX_FLAG_BIT(IsDuplicate, SetDuplicate, BAM_FDUP, true)
HX_FLAG_BIT(IsSupplementaryAlignment, SetSupplementaryAlignment, BAM_FSUPPLEMENTARY, true)

#undef HX_FLAG_BIT

// Name, bases, qualities, CIGAR.
std::string RawBamRecord::Name() const
{
    const auto* name = reinterpret_cast<const char*>(record_->data);
    // Drops the NUL and the padding, and stays within l_qname even if no NUL is found.
    return {name, ::strnlen(name, record_->core.l_qname)};
}

// Pads the name with NULs to a multiple of 4 so that the CIGAR words behind it stay aligned.
RawBamRecord& RawBamRecord::SetName(const std::string& name)
{
    if (name.size() > MaxNameLength) {
        throw std::runtime_error{RawRecordPrefix + "read name longer than " +
                                 std::to_string(MaxNameLength) +
                                 " characters: " + std::to_string(name.size())};
    }
    const std::size_t withNul = name.size() + 1;
    // Between 1 and 4 bytes. "read1" takes 6 bytes with its NUL, gets 2 more and is stored in 8;
    // the longest name takes 255 + 1 = 256, which fits the 16-bit l_qname.
    const std::size_t extra = 4 - withNul % 4;
    const std::size_t stored = withNul + extra;
    auto* data = Resize(0, record_->core.l_qname, stored);
    std::memcpy(data, name.data(), name.size());
    // Covers the closing NUL and the padding, since Resize leaves old bytes in place.
    std::memset(data + name.size(), 0, 1 + extra);
    record_->core.l_qname = static_cast<std::uint16_t>(stored);
    record_->core.l_extranul = static_cast<std::uint8_t>(extra);
    return *this;
}

std::string RawBamRecord::Sequence() const
{
    // Indexed by the 4-bit base code: A is 1, C is 2, G is 4, T is 8 and N is 15.
    static constexpr char Codes[] = "=ACMGRSVTWYHKDBN";
    const auto length = static_cast<std::size_t>(record_->core.l_qseq);
    const auto* packed = bam_get_seq(record_.get());
    std::string bases(length, 'N');
    for (std::size_t i = 0; i < length; ++i) {
        // The earlier base of a pair sits in the high half of the byte, so 0x12 reads as "AC".
        // With an odd length the last low half is never read.
        bases[i] = Codes[(packed[i / 2] >> ((i % 2 == 0) ? 4 : 0)) & 0xF];
    }
    return bases;
}

std::int64_t RawBamRecord::SequenceLength() const { return record_->core.l_qseq; }

Data::QualityValues RawBamRecord::Qualities() const
{
    const auto length = static_cast<std::size_t>(record_->core.l_qseq);
    const auto* quals = bam_get_qual(record_.get());
    // The length is tested first: without bases there is no quality byte, and quals would point at
    // the tags or the end of the data.
    if (length == 0 || quals[0] == 0xFF) return {};
    return Data::QualityValues(quals, quals + length);
}

// Rewrites bases and qualities as one part, since they are adjacent and both depend on l_qseq. The
// count is in bases even when packed, and qualityCount must be 0 or equal to count, with the
// characters already checked.
void RawBamRecord::StoreSequence(const char* bases, bool packed, std::size_t count,
                                 const char* qualities, std::size_t qualityCount)
{
    // Bounding the count first keeps the size computed below from wrapping and lets count fit the
    // 32-bit l_qseq.
    if (count > MaxDataLength) {
        throw std::runtime_error{RawRecordPrefix +
                                 "sequence too long for a BAM record: " + std::to_string(count)};
    }
    auto& core = record_->core;
    const auto oldCount = static_cast<std::size_t>(core.l_qseq);
    const std::size_t offset = core.l_qname + std::size_t{core.n_cigar} * 4;
    // Going from 5 bases to 8 replaces 5 + 3 = 8 bytes with 8 + 4 = 12. The old size has to come
    // from l_qseq before that is overwritten.
    auto* data = Resize(offset, oldCount + (oldCount + 1) / 2, count + (count + 1) / 2);
    core.l_qseq = static_cast<std::int32_t>(count);

    auto* seq = data + offset;
    const std::size_t packedSize = (count + 1) / 2;
    if (packed) {
        std::memcpy(seq, bases, packedSize);
    } else {
        // Codes are ORed in below, so leftover bytes would corrupt them; this also zeroes the
        // unused half byte of an odd count.
        std::memset(seq, 0, packedSize);
        for (std::size_t i = 0; i < count; ++i) {
            // The htslib table accepts both cases and gives 15, N, for characters it does not
            // know, so lower-case bases read back in upper case.
            const auto code =
                static_cast<std::uint8_t>(seq_nt16_table[static_cast<unsigned char>(bases[i])]);
            seq[i / 2] = static_cast<std::uint8_t>(seq[i / 2] | (i % 2 == 0 ? code << 4 : code));
        }
    }
    auto* quals = seq + packedSize;
    if (qualityCount == 0) {
        // A first byte of 0xFF is what Qualities reads as none stored; the whole stretch is
        // filled, as BAM prescribes.
        std::memset(quals, 0xFF, count);
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            // FASTQ text to raw score: '!' becomes 0 and '~' becomes 93, so a stored score is
            // never mistaken for 0xFF.
            quals[i] = static_cast<std::uint8_t>(static_cast<unsigned char>(qualities[i]) - 33);
        }
    }
}

RawBamRecord& RawBamRecord::SetSequenceAndQualities(const std::string& bases,
                                                    const std::string& qualities)
{
    if (!qualities.empty() && qualities.size() != bases.size()) {
        QualityLengthError(bases.size(), qualities.size());
    }
    // Length and characters are both checked before StoreSequence, so refused qualities leave the
    // record as it was.
    CheckQualities(qualities.data(), qualities.size());
    StoreSequence(bases.data(), false, bases.size(), qualities.data(), qualities.size());
    return *this;
}

RawBamRecord& RawBamRecord::SetSequenceAndQualities(const char* bases, std::size_t count,
                                                    const char* qualities)
{
    // QualityCount runs while the arguments are evaluated, so it throws before the record is
    // touched.
    StoreSequence(bases, false, count, qualities, QualityCount(qualities, count));
    return *this;
}

RawBamRecord& RawBamRecord::SetPreencodedSequenceAndQualities(const char* packed, std::size_t count,
                                                              const char* qualities)
{
    StoreSequence(packed, true, count, qualities, QualityCount(qualities, count));
    return *this;
}

Data::Cigar RawBamRecord::CigarData(const Data::CigarCheck check) const
{
    const auto* words = bam_get_cigar(record_.get());
    Data::Cigar cigar;
    cigar.reserve(record_->core.n_cigar);
    for (std::uint32_t i = 0; i < record_->core.n_cigar; ++i) {
        std::uint32_t word = 0;
        // Copied bytewise, so the read does not depend on how the buffer is aligned.
        std::memcpy(&word, words + i, sizeof word);
        cigar.emplace_back(word, check);
    }
    return cigar;
}

RawBamRecord& RawBamRecord::SetCigarData(const Data::Cigar& cigar)
{
    // Four bytes per operation: this bound keeps the byte count within the record limit before it
    // is multiplied out.
    if (cigar.size() > MaxDataLength / 4) {
        throw std::runtime_error{RawRecordPrefix + "CIGAR too long for a BAM record: " +
                                 std::to_string(cigar.size()) + " operations"};
    }
    // CG is the tag in which BAM keeps a CIGAR with more operations than its 16-bit count can
    // express.
    if (HasTag("CG")) RemoveTag("CG");
    auto& core = record_->core;
    // Bases, qualities and tags all shift here, yet the index stays valid because its offsets
    // start at the tag block. The new words must be written through the returned pointer, as the
    // buffer may have moved.
    auto* data = Resize(core.l_qname, std::size_t{core.n_cigar} * 4, cigar.size() * 4);
    core.n_cigar = static_cast<std::uint32_t>(cigar.size());
    for (std::size_t i = 0; i < cigar.size(); ++i) {
        const auto word = cigar[i].Packed();
        std::memcpy(data + core.l_qname + i * 4, &word, sizeof word);
    }
    return *this;
}

RawBamRecord& RawBamRecord::SetCigarData(const std::string& cigar)
{
    return SetCigarData(Data::Cigar::FromString(cigar));
}

// Tags.
std::span<const std::uint8_t> RawBamRecord::TagBlock() const
{
    const auto start = TagBlockOffset(*record_);
    const auto used = static_cast<std::size_t>(record_->l_data);
    // Without this test the length below would wrap to a huge value. The span returned is a view
    // into the buffer and goes stale once the record is changed.
    if (start > used) IndexError({TagExtent::Status::TRUNCATED, 0, 0});
    return {record_->data + start, used - start};
}

void RawBamRecord::UpdateTagOffsets()
{
    // Cleared first, so that an exception from TagBlock also leaves the record marked as
    // unindexed.
    tagIndexBuilt_ = false;
    tagOffsets_.clear();
    const auto status = WalkTags(TagBlock(), [this](std::uint16_t code, std::int32_t offset) {
        tagOffsets_.push_back({code, offset});
    });
    if (status.status != TagExtent::Status::OK) {
        tagOffsets_.clear();
        IndexError(status);
    }
    tagIndexBuilt_ = true;
}

std::int32_t RawBamRecord::FindTag(std::uint16_t code) const
{
    if (tagIndexBuilt_) {
        // Entries are in block order, so the first of several tags with the same name wins, as in
        // the walk below.
        for (const auto& entry : tagOffsets_) {
            if (entry.code == code) return entry.offset;
        }
        return -1;
    }
    std::int32_t found = -1;
    // The walk does not stop at a match: damage behind the wanted tag still throws.
    const auto status = WalkTags(TagBlock(), [&found, code](std::uint16_t at, std::int32_t offset) {
        if (found < 0 && at == code) found = offset;
    });
    if (status.status != TagExtent::Status::OK) IndexError(status);
    return found;
}

std::int32_t RawBamRecord::TagOffset(const std::string& name) const
{
    if (name.size() != 2) {
        throw std::runtime_error{RawRecordPrefix + "tag name (" + name +
                                 ") must have 2 characters only"};
    }
    return FindTag(TagCode(name));
}

TagMap RawBamRecord::Tags() const { return BamTagFormat::Decode(TagBlock()); }

RawBamRecord& RawBamRecord::SetTags(const TagMap& tags)
{
    // Encoded first, so a value that cannot be encoded throws with the old tags still in place.
    const auto bytes = BamTagFormat::Encode(tags);
    const auto start = TagBlockOffset(*record_);
    // Tags are the last part, so the old size is everything from start to the end and nothing has
    // to move behind it.
    auto* data = Resize(start, static_cast<std::size_t>(record_->l_data) - start, bytes.size());
    // An empty vector may have a null data pointer, which memcpy must not be given.
    if (!bytes.empty()) std::memcpy(data + start, bytes.data(), bytes.size());
    UpdateTagOffsets();
    return *this;
}

bool RawBamRecord::HasTag(const std::string& name) const
{
    // The size test comes first because TagOffset throws for other lengths.
    return name.size() == 2 && TagOffset(name) >= 0;
}

Tag RawBamRecord::TagValue(const std::string& name) const
{
    if (name.size() != 2) return {};
    const auto offset = TagOffset(name);
    const auto block = TagBlock();
    // An absent tag gives a default-constructed Tag rather than an exception.
    if (offset < 0 || static_cast<std::size_t>(offset) >= block.size()) return {};
    return BamTagFormat::FromRawData(block.subspan(static_cast<std::size_t>(offset)));
}

std::optional<std::int32_t> RawBamRecord::TagLength(const std::string& name) const
{
    const auto offset = TagOffset(name);
    const auto block = TagBlock();
    if (offset < 0 || static_cast<std::size_t>(offset) >= block.size()) return {};
    const auto fromType = block.subspan(static_cast<std::size_t>(offset));
    // The index keeps only offsets, so the size is measured again; an OK result means the reads
    // below stay within the block.
    const auto extent = MeasureTag(fromType);
    if (extent.status != TagExtent::Status::OK) IndexError(extent);
    switch (fromType[0]) {
        case 'Z':
        case 'H':
            // Takes off the type character and the closing NUL: "abc" measures 5 and gives 3.
            return static_cast<std::int32_t>(extent.size - 2);
        case 'B': {
            std::uint32_t count = 0;
            // The 4-byte element count follows the 'B' and the element type. The result is in
            // elements, not bytes, so three 32-bit integers give 3.
            std::memcpy(&count, fromType.data() + 2, sizeof count);
            return static_cast<std::int32_t>(count);
        }
        default:
            return {};
    }
}

// Adds the tag at the end of the block without looking for an existing one; AddTag and EditTag
// make sure there is none. Returns false when the value encoded to no bytes.
bool RawBamRecord::AppendTag(const std::string& name, std::uint8_t type,
                             const std::vector<std::uint8_t>& bytes)
{
    if (bytes.empty()) return false;
    // The order matters: Fits has to pass before the size is narrowed to int for htslib.
    if (!Fits(*record_, bytes.size()) ||
        bam_aux_append(record_.get(), name.c_str(), static_cast<char>(type),
                       static_cast<int>(bytes.size()), bytes.data()) != 0) {
        UpdateTagOffsets();
        throw std::runtime_error{RawRecordPrefix + "could not append tag " + name};
    }
    UpdateTagOffsets();
    return true;
}

bool RawBamRecord::AddTag(const std::string& name, const Tag& tag, TagModifier modifier)
{
    // A damaged block throws from HasTag, before anything is appended.
    if (name.size() != 2 || HasTag(name)) return false;
    const auto bytes = BamTagFormat::ToRawData(tag, modifier);
    return AppendTag(name, BamTagFormat::TypeCode(tag, modifier), bytes);
}

bool RawBamRecord::EditTag(const std::string& name, const Tag& tag, TagModifier modifier)
{
    if (name.size() != 2) return false;
    // Encoded before anything is removed: a value that does not encode
    // leaves the old tag in place.
    const auto bytes = BamTagFormat::ToRawData(tag, modifier);
    const auto type = BamTagFormat::TypeCode(tag, modifier);
    if (bytes.empty()) return false;
    // Checked while the old tag is still there, so that a value too large
    // for the record fails before anything is removed.
    if (!Fits(*record_, bytes.size())) {
        throw std::runtime_error{RawRecordPrefix + "could not append tag " + name};
    }
    // Doubles as the test for presence: an absent tag returns false here and nothing is appended.
    if (!RemoveTag(name)) return false;
    return AppendTag(name, type, bytes);
}

bool RawBamRecord::RemoveTag(const std::string& name)
{
    if (name.size() != 2) return false;
    // The index is built (and the block checked) before htslib walks it.
    if (TagOffset(name) < 0) return false;
    auto* found = bam_aux_get(record_.get(), name.c_str());
    if (found == nullptr || bam_aux_del(record_.get(), found) != 0) return false;
    // Deleting closed the gap, so the offsets of the tags behind it are out of date.
    UpdateTagOffsets();
    return true;
}

// The KnownTag overloads look up the two-character label and forward to the string versions, so
// both behave alike.
bool RawBamRecord::HasTag(KnownTag tag) const { return HasTag(KnownTagLookup(tag).Label); }
Tag RawBamRecord::TagValue(KnownTag tag) const { return TagValue(KnownTagLookup(tag).Label); }
std::optional<std::int32_t> RawBamRecord::TagLength(KnownTag tag) const
{
    return TagLength(KnownTagLookup(tag).Label);
}
bool RawBamRecord::AddTag(KnownTag which, const Tag& tag, TagModifier modifier)
{
    return AddTag(KnownTagLookup(which).Label, tag, modifier);
}
bool RawBamRecord::EditTag(KnownTag which, const Tag& tag, TagModifier modifier)
{
    return EditTag(KnownTagLookup(which).Label, tag, modifier);
}
bool RawBamRecord::RemoveTag(KnownTag tag) { return RemoveTag(KnownTagLookup(tag).Label); }

}  // namespace BAM
}  // namespace Helvix
