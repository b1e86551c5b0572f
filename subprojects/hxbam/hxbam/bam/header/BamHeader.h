#pragma once

// The SAM header of one BAM file: @HD values, reference sequences (@SQ),
// read groups (@RG), programs (@PG) and comments (@CO), read from SAM header
// text and written back as SAM header text.
//
// A light handle: copies share one private part, so records and files carry
// their header for the price of a reference count, and a change made through
// one copy is seen by all (DeepCopy makes an independent one). The count is
// atomic, so handles may be copied and released on any thread; the contents
// have no lock: readers may share a header, but a change must not overlap
// any other use of it.
//
// What keeps the text honest:
// - Records address references by position, so a second @SQ with a name
//   already present would shift every later reference onto the wrong name:
//   it is refused, never dropped.
// - A change that fails (a version older than the minimum, a merge that
//   cannot be made) leaves the header as it was.
// - Values that would break a header line (tab, line end, NUL) are refused
//   when written (SamHeaderField.h).

#include <hxbam/bam/header/ProgramInfo.h>
#include <hxbam/bam/header/ReadGroupInfo.h>
#include <hxbam/bam/header/SequenceInfo.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Helvix {
namespace BAM {

struct BamHeaderPrivate;

class BamHeader
{
public:
    BamHeader();
    // The first header merged with each following one in order (operator+=);
    // the headers of the list are not changed. Throws on an empty list.
    explicit BamHeader(const std::vector<BamHeader>& headers);

    // Lines split at "\n" ("\r" stays in its line); lines shorter than five
    // characters and unknown record codes are skipped. Throws on a field
    // that is not TAG:value, an hx older than 3.0.1, a duplicate @SQ name
    // and on what the entry readers refuse; no partial header is returned.
    static BamHeader FromSamText(const std::string& text);

    BamHeader DeepCopy() const;

    bool Empty() const;

    // @HD (VN, SO, hx with the defaults 1.6, unknown and the current BAM
    // format version), then @SQ in order, @RG by ID, @PG in order and @CO,
    // every line ended by "\n".
    std::string ToSam() const;

    // --- @HD
    std::string Version() const;
    BamHeader& SetVersion(std::string version);
    std::string HxVersion() const;
    // Parsed and checked against the minimum before it is stored.
    BamHeader& SetHxVersion(std::string version);
    std::string SortOrder() const;
    BamHeader& SetSortOrder(std::string order);

    // --- @CO
    std::vector<std::string> Comments() const;
    BamHeader& SetComments(std::vector<std::string> comments);
    BamHeader& AddComment(std::string comment);
    BamHeader& ClearComments();

    // --- @PG
    std::vector<ProgramInfo> Programs() const;
    BamHeader& SetPrograms(const std::vector<ProgramInfo>& programs);
    // A program whose ID is taken gets the first free "<id>.<n>" (n from 1).
    BamHeader& AddProgram(ProgramInfo program);
    BamHeader& ClearPrograms();
    bool HasProgram(const std::string& id) const;
    ProgramInfo Program(const std::string& id) const;
    std::vector<std::string> ProgramIds() const;

    // --- @RG
    std::vector<ReadGroupInfo> ReadGroups() const;
    BamHeader& SetReadGroups(const std::vector<ReadGroupInfo>& readGroups);
    // A read group whose ID is present is not added: the first one stays.
    BamHeader& AddReadGroup(ReadGroupInfo readGroup);
    BamHeader& ClearReadGroups();
    // The exact ID only.
    bool HasReadGroup(const std::string& id) const;
    // The exact ID, or for a barcoded ID ("<base>/<fw>--<rv>") the base ID.
    ReadGroupInfo ReadGroup(const std::string& id) const;
    // The same read group in place, or null: for lookups once per record,
    // which need not copy it. Valid until the header's read groups change.
    const ReadGroupInfo* FindReadGroup(const std::string& id) const;
    std::vector<std::string> ReadGroupIds() const;

    // --- @SQ
    std::vector<SequenceInfo> Sequences() const;
    // Replaces every sequence; a list with a name twice is refused whole.
    BamHeader& SetSequences(const std::vector<SequenceInfo>& sequences);
    // Throws on a name already present.
    BamHeader& AddSequence(SequenceInfo sequence);
    BamHeader& ClearSequences();
    bool HasSequence(const std::string& name) const;
    uint64_t NumSequences() const;
    // Position 0 to NumSequences() - 1, else std::out_of_range.
    SequenceInfo Sequence(int32_t id) const;
    // An empty entry for an absent name.
    SequenceInfo Sequence(const std::string& name) const;
    int32_t SequenceId(const std::string& name) const;
    std::string SequenceName(int32_t id) const;
    std::string SequenceLength(int32_t id) const;
    std::vector<std::string> SequenceNames() const;

    // --- merging
    // Sort orders that differ give "unknown"; both hx versions must be at
    // least the minimum; coordinate-sorted headers must have equal @SQ
    // lists. Then read groups with new IDs, programs with new IDs and all
    // comments are added. A merge that cannot be made throws and changes
    // nothing.
    BamHeader& operator+=(const BamHeader& other);
    BamHeader operator+(const BamHeader& other) const;

private:
    explicit BamHeader(std::shared_ptr<BamHeaderPrivate> d);

    std::shared_ptr<BamHeaderPrivate> d_;
};

// The headers of files, each read by readHeader (the BAM file layer passes
// its own reader), all read before the first is merged; then as
// BamHeader(headers). Throws on an empty list.
BamHeader MergeBamHeaderFiles(const std::vector<std::string>& filenames,
                              const std::function<BamHeader(const std::string&)>& readHeader);

}  // namespace BAM
}  // namespace Helvix
