#pragma once

// A range of positions on one named reference sequence, also read from
// region strings: "chr1" (the whole reference) or "chr1:100-200".

#include <hxcopper/data/Interval.h>

#include <cstdint>
#include <string>

namespace Helvix {
namespace Data {

// The end of a whole-reference region: past the end of any reference a
// 32-bit position can address.
inline constexpr std::int32_t WholeReferenceEnd = INT32_MAX;

// "name" gives [0, WholeReferenceEnd); "name:start-end" gives the numbers as
// std::stoi reads them (blanks before, anything after the digits ignored;
// std::invalid_argument or std::out_of_range when they do not read, the
// latter also for a missing end). Any other count of ":" or "-" pieces
// throws std::runtime_error "[hxcopper] genomic interval ERROR: malformed
// region string '...'". The start may exceed the end.
std::string ParseRegionString(const std::string& region, std::int32_t& start, std::int32_t& end);

class GenomicInterval
{
public:
    GenomicInterval() = default;
    GenomicInterval(std::string name, std::int32_t start, std::int32_t end);
    // ParseRegionString.
    explicit GenomicInterval(const std::string& region);

    std::string Name() const { return name_; }
    GenomicInterval& Name(std::string name);
    Data::Interval Interval() const { return interval_; }
    GenomicInterval& Interval(Data::Interval interval);
    std::int32_t Start() const { return interval_.Start(); }
    std::int32_t End() const { return interval_.End(); }
    GenomicInterval& Start(std::int32_t start);
    GenomicInterval& End(std::int32_t end);
    std::uint64_t Length() const { return static_cast<std::uint64_t>(interval_.Length()); }

    // A name, non-negative bounds and at least one position.
    bool IsValid() const;

    // Intervals on different references never equal, cover or meet.
    friend bool operator==(const GenomicInterval& a, const GenomicInterval& b)
    {
        return a.name_ == b.name_ && a.interval_ == b.interval_;
    }
    bool Covers(const GenomicInterval& other) const;
    bool CoveredBy(const GenomicInterval& other) const;
    bool Intersects(const GenomicInterval& other) const;

private:
    std::string name_;
    Data::Interval interval_;
};

}  // namespace Data
}  // namespace Helvix
