#pragma once

// One BAM alignment record as htslib holds it (bam1_t), owned here, with an
// index of where each tag starts in the record's tag block so that a tag
// read does not rescan the block. Every setter leaves a valid BAM record:
// lengths recomputed, the buffer grown (to powers of two, never shrunk) and
// the bytes after the rewritten part moved once.
//
// What goes wrong and how it is kept out:
// - A record read from a file may carry a damaged tag block. The index is
//   built with every length and count checked against the block's end, so
//   a truncated block throws "[hxbam] BAM record ERROR: truncated tag
//   block" instead of being read past.
// - BAM keeps the name length in 8 bits and the whole record below 2 GiB:
//   names over 254 bytes, and changes that would take the record past
//   INT32_MAX bytes, throw before anything is changed.
// - Quality text must be FASTQ characters "!" to "~"; anything else throws,
//   rather than wrapping round to a top quality or to the "no qualities"
//   marker.
// - An edit encodes the new value first and changes the record only when
//   that worked, and a failed append throws; no call reports success for a
//   change it did not make.
//
// Errors read "[hxbam] BAM record ERROR: ..."; those of the tag codec and of
// Cigar pass through.
//
// Threads: const members only read, so any number of threads may call them
// on one record at once while no thread changes it (the rule of the standard
// containers). The tag index is never filled by a read: it is built when the
// record is made, changed or refreshed (UpdateTagOffsets), and a record whose
// index is not built (its htslib record handed out for writing, or a tag
// block that did not index) is searched tag by tag, as htslib's bam_aux_get
// does, without storing anything.

#include <hxbam/bam/record/KnownTag.h>
#include <hxbam/bam/record/Tag.h>
#include <hxbam/text/HtslibHandles.h>
#include <hxcopper/data/Cigar.h>
#include <hxcopper/data/QualityValues.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Helvix {
namespace BAM {

class RawBamRecord
{
public:
    RawBamRecord();
    // A copy of the given record and its tag index; a damaged tag block is
    // reported by the first tag read, not here.
    explicit RawBamRecord(const bam1_t& record);

    RawBamRecord(const RawBamRecord& other);
    RawBamRecord& operator=(const RawBamRecord& other);
    RawBamRecord(RawBamRecord&& other) noexcept;
    RawBamRecord& operator=(RawBamRecord&& other) noexcept;
    ~RawBamRecord();

    // The htslib record, for the reader that fills it and for writing it
    // out. Null after a move. Handing it out for writing drops the tag
    // index, since the caller may change the tag block under it; the reader
    // then calls UpdateTagOffsets.
    bam1_t* HtslibRecord()
    {
        tagIndexBuilt_ = false;
        return record_.get();
    }
    const bam1_t* HtslibRecord() const { return record_.get(); }

    std::int32_t EstimatedBytesUsed() const;

    // Fixed fields.
    std::int64_t Position() const;
    RawBamRecord& SetPosition(std::int32_t position);
    std::int32_t ReferenceId() const;
    RawBamRecord& SetReferenceId(std::int32_t id);
    std::int64_t MatePosition() const;
    RawBamRecord& SetMatePosition(std::int32_t position);
    std::int32_t MateReferenceId() const;
    RawBamRecord& SetMateReferenceId(std::int32_t id);
    std::uint8_t MapQuality() const;
    RawBamRecord& SetMapQuality(std::uint8_t quality);
    std::int64_t InsertSize() const;
    RawBamRecord& SetInsertSize(std::int32_t size);
    std::uint16_t Bin() const;
    RawBamRecord& SetBin(std::uint16_t bin);
    std::uint16_t Flag() const;
    RawBamRecord& SetFlag(std::uint16_t flag);

    // FLAG bits; mapped, mate mapped and primary are the bits 0x4, 0x8 and
    // 0x100 clear.
    bool IsPaired() const;
    RawBamRecord& SetPaired(bool ok);
    bool IsProperPair() const;
    RawBamRecord& SetProperPair(bool ok);
    bool IsMapped() const;
    RawBamRecord& SetMapped(bool ok);
    bool IsMateMapped() const;
    RawBamRecord& SetMateMapped(bool ok);
    bool IsReverseStrand() const;
    RawBamRecord& SetReverseStrand(bool ok);
    bool IsMateReverseStrand() const;
    RawBamRecord& SetMateReverseStrand(bool ok);
    bool IsFirstMate() const;
    RawBamRecord& SetFirstMate(bool ok);
    bool IsSecondMate() const;
    RawBamRecord& SetSecondMate(bool ok);
    bool IsPrimaryAlignment() const;
    RawBamRecord& SetPrimaryAlignment(bool ok);
    bool IsFailedQC() const;
    RawBamRecord& SetFailedQC(bool ok);
    bool IsDuplicate() const;
    RawBamRecord& SetDuplicate(bool ok);
    bool IsSupplementaryAlignment() const;
    RawBamRecord& SetSupplementaryAlignment(bool ok);

    // Name, bases, qualities, CIGAR.
    std::string Name() const;
    RawBamRecord& SetName(const std::string& name);
    std::string Sequence() const;
    std::int64_t SequenceLength() const;
    // Empty when the record stores none (0xFF in the first quality byte).
    Data::QualityValues Qualities() const;
    // Qualities are FASTQ text, empty for none, else as long as the bases.
    RawBamRecord& SetSequenceAndQualities(const std::string& bases,
                                          const std::string& qualities = {});
    // At most count quality characters are read; a quality text that ends
    // (NUL) before count is refused. A null or empty quality text stores none.
    RawBamRecord& SetSequenceAndQualities(const char* bases, std::size_t count,
                                          const char* qualities = nullptr);
    // Bases already packed two per byte, (count + 1) / 2 bytes.
    RawBamRecord& SetPreencodedSequenceAndQualities(const char* packed, std::size_t count,
                                                    const char* qualities = nullptr);
    // An M in the stored CIGAR throws unless `check` accepts it.
    Data::Cigar CigarData(Data::CigarCheck check = Data::CigarCheck::RefuseM) const;
    // Removes tag CG, which would otherwise describe another alignment.
    RawBamRecord& SetCigarData(const Data::Cigar& cigar);
    RawBamRecord& SetCigarData(const std::string& cigar);

    // Tags. A name that is not two characters long matches no tag.
    TagMap Tags() const;
    RawBamRecord& SetTags(const TagMap& tags);
    bool HasTag(const std::string& name) const;
    bool HasTag(KnownTag tag) const;
    Tag TagValue(const std::string& name) const;
    Tag TagValue(KnownTag tag) const;
    std::optional<std::int32_t> TagLength(const std::string& name) const;
    std::optional<std::int32_t> TagLength(KnownTag tag) const;
    // False, with no change, for a bad name or a tag already there.
    bool AddTag(const std::string& name, const Tag& tag, TagModifier modifier = TagModifier::NONE);
    bool AddTag(KnownTag which, const Tag& tag, TagModifier modifier = TagModifier::NONE);
    // False, with no change, for a bad name or an absent tag. The edited tag
    // moves to the end of the block.
    bool EditTag(const std::string& name, const Tag& tag, TagModifier modifier = TagModifier::NONE);
    bool EditTag(KnownTag which, const Tag& tag, TagModifier modifier = TagModifier::NONE);
    // Removes the first tag of that name.
    bool RemoveTag(const std::string& name);
    bool RemoveTag(KnownTag tag);
    // Where the first tag of that name starts (its type character, counted
    // from the start of the tag block), or -1.
    std::int32_t TagOffset(const std::string& name) const;
    // Rebuilds the tag index from the tag block; a damaged block throws and
    // leaves no index.
    void UpdateTagOffsets();

private:
    struct TagOffsetEntry
    {
        std::uint16_t code;
        std::int32_t offset;
    };

    void InitializeData();
    std::span<const std::uint8_t> TagBlock() const;
    // Resizes the part at offset from oldSize to newSize bytes, moving what
    // follows; returns the data buffer.
    std::uint8_t* Resize(std::size_t offset, std::size_t oldSize, std::size_t newSize);
    void StoreSequence(const char* bases, bool packed, std::size_t count, const char* qualities,
                       std::size_t qualityCount);
    bool AppendTag(const std::string& name, std::uint8_t type,
                   const std::vector<std::uint8_t>& bytes);

    // The index if built, else a search of the block.
    std::int32_t FindTag(std::uint16_t code) const;

    BamRecordHandle record_;
    // Where each tag of the block starts, in block order; meaningful only
    // while tagIndexBuilt_.
    std::vector<TagOffsetEntry> tagOffsets_;
    bool tagIndexBuilt_ = false;
};

}  // namespace BAM
}  // namespace Helvix
