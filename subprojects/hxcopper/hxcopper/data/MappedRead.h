#pragma once

// A read with its alignment: reference, strand, template range, CIGAR (in
// reference order) and mapping quality. The read's data are taken as stored
// in native orientation, so on the reverse strand they run against the
// CIGAR from its other end.
//
// Errors are std::runtime_error "[hxcopper] mapped read ERROR: ...". A
// series shorter than the CIGAR's query length, or a clip window outside the
// read, throws instead of being read past its end.

#include <hxcopper/data/Cigar.h>
#include <hxcopper/data/Orientation.h>
#include <hxcopper/data/Read.h>
#include <hxcopper/data/Strand.h>

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

namespace Helvix {
namespace Data {

struct MappedRead : public Read
{
    // Unmapped, template positions -1.
    explicit MappedRead(Read read);
    MappedRead(Read read, Data::Strand strand, std::int32_t templateStart, std::int32_t templateEnd,
               bool pinStart = false, bool pinEnd = false);
    MappedRead(Read read, Data::Strand strand, std::int32_t templateStart, std::int32_t templateEnd,
               Data::Cigar cigar, std::uint8_t mapQuality);
    // The template end from the CIGAR (-1 for an empty one); P and codes
    // above X throw.
    MappedRead(Read read, Data::Strand strand, std::int32_t templateStart, Data::Cigar cigar,
               std::uint8_t mapQuality);

    std::int32_t RequireTemplateStart() const;
    std::int32_t RequireTemplateEnd() const;

    // Query positions of the first aligned base and after the last one; -1
    // when a hard clip sits inside the read.
    std::int32_t AlignedStart() const;
    std::int32_t AlignedEnd() const;
    std::uint64_t NumMismatches() const;

    std::string AlignedSequence(Orientation orientation, bool aligned, bool exciseSoftClips) const;
    QualityValues AlignedQualities(Orientation orientation, bool aligned,
                                   bool exciseSoftClips) const;
    std::optional<Frames> AlignedPulseWidth(Orientation orientation, bool aligned,
                                            bool exciseSoftClips) const;
    std::optional<Frames> AlignedIPD(Orientation orientation, bool aligned,
                                     bool exciseSoftClips) const;

    void ClipToQuery(std::int32_t start, std::int32_t end);
    // A window the alignment misses empties the read (map quality 255).
    void ClipToReference(std::int32_t start, std::int32_t end, bool removeFlankingInsertions);

    std::int32_t RefId = 0;
    Data::Strand Strand = Data::Strand::UNMAPPED;
    std::int32_t TemplateStart = -1;
    std::int32_t TemplateEnd = -1;
    bool PinStart = false;
    bool PinEnd = false;
    Data::Cigar Cigar;
    std::uint8_t MapQuality = 0;
};

void ClipMappedReadFields(MappedRead& read, CigarClipResult result);

// "MappedRead(Read(...), RefId=0, Strand=FORWARD, ..., MapQuality=60)".
std::ostream& operator<<(std::ostream& out, const MappedRead& read);

}  // namespace Data
}  // namespace Helvix
