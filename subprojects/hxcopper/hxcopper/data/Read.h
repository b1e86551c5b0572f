#pragma once

// One sequencing read as it comes off a BAM record: name, bases, qualities,
// optional kinetics, query range and the read-level values. A plain value
// with public fields; MappedRead adds an alignment.

#include <hxcopper/data/CigarClipping.h>
#include <hxcopper/data/Frames.h>
#include <hxcopper/data/Interval.h>
#include <hxcopper/data/LocalContextFlags.h>
#include <hxcopper/data/QualityValues.h>
#include <hxcopper/data/ReadAccuracy.h>
#include <hxcopper/data/ReadId.h>
#include <hxcopper/data/SNR.h>

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace Helvix {
namespace Data {

struct Read
{
    // The name is parsed into Id (its errors pass through). The query range
    // is [0, bases) when not given.
    Read(const std::string& name, std::string seq, QualityValues qualities, SNR snr);
    Read(const std::string& name, std::string seq, QualityValues qualities, std::int32_t qStart,
         std::int32_t qEnd, SNR snr);
    Read(const std::string& name, std::string seq, QualityValues qualities, std::int32_t qStart,
         std::int32_t qEnd, SNR snr, Frames pw, Frames ipd);
    // The query range comes from the id (-1 without one); no qualities.
    // Kinetics of another length than the bases throw std::invalid_argument.
    Read(ReadId id, std::string seq, std::optional<Frames> pw, std::optional<Frames> ipd,
         LocalContextFlags flags, Data::ReadAccuracy accuracy, SNR snr, std::string model);

    std::size_t NumBases() const { return Seq.size(); }
    std::string Name() const { return Id.ToString(); }

    // Keeps only the query window [start, end), which must lie inside the
    // read's query range; a window covering the whole range changes nothing.
    void ClipToQuery(std::int32_t start, std::int32_t end);

    ReadId Id;
    std::string Seq;
    std::optional<Frames> PulseWidth;
    QualityValues Qualities;
    std::optional<Frames> IPD;
    std::int32_t QueryStart = -1;
    std::int32_t QueryEnd = -1;
    LocalContextFlags Flags = 0;
    Data::ReadAccuracy ReadAccuracy{0.0F};
    SNR SignalToNoise;
    std::string Model;
    bool FullLength = false;
    std::int32_t WsValue = -1;
    std::int32_t WeValue = -1;
};

// Cuts bases, qualities and kinetics as a CIGAR clipping result says. Every
// series that is not empty must hold the kept range; one that does not
// throws std::out_of_range before anything is changed.
void ClipReadFields(Read& read, const CigarClipResult& result, std::int32_t queryStart,
                    std::int32_t queryEnd);

// The positions [start, end) of the read's bases (and of qualities and
// kinetics when present) as a new read with the same id and read values.
// A window outside the bases throws std::out_of_range.
Read SubRead(const Read& read, std::int32_t start, std::int32_t end);
std::vector<Read> SubReads(const Read& read, const std::vector<Interval>& intervals);

// "Read(Id=..., Seq=..., PulseWidth=..., ..., FullLength=true)"; booleans
// stay written as words afterwards.
std::ostream& operator<<(std::ostream& out, const Read& read);

}  // namespace Data
}  // namespace Helvix
