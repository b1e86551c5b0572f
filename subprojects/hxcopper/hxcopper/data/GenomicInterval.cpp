/*
 * Reads region strings into a reference name and two bounds, and compares ranges that carry such a
 * name. The string constructor goes through ParseRegionString, which cuts the text at its
 * delimiters before any number is read. Comparisons test the names first and leave the arithmetic
 * on positions to Interval. The setters return the object itself, so calls can be chained.
 */
#include "GenomicInterval.h"

#include <stdexcept>
#include <vector>

namespace Helvix {
namespace Data {
namespace {

std::runtime_error MalformedRegion(const std::string& region)
{
    return std::runtime_error{"[hxcopper] genomic interval ERROR: malformed region string '" +
                              region + "'"};
}

// Every delimiter starts a new piece, so "a::b" has an empty middle piece
// and the empty text one empty piece.
std::vector<std::string> Pieces(const std::string& text, char delimiter)
{
    std::vector<std::string> pieces{""};
    for (const char c : text) {
        if (c == delimiter) {
            pieces.emplace_back();
        } else {
            pieces.back() += c;
        }
    }
    return pieces;
}

}  // namespace

// Bounds are taken over unshifted: "chr1:100-200" gives 100 and 200, which is 100 positions,
// whereas Interval::FromString reads "100-200" as [100, 201). Because "-" is split only after ":",
// a name may contain dashes; a ":" inside a name that is followed by a range makes three pieces
// and throws.
std::string ParseRegionString(const std::string& region, std::int32_t& start, std::int32_t& end)
{
    const auto pieces = Pieces(region, ':');
    if (pieces.size() == 1) {
        start = 0;
        end = WholeReferenceEnd;
        return pieces[0];
    }
    if (pieces.size() != 2) throw MalformedRegion(region);
    const auto bounds = Pieces(pieces[1], '-');
    if (bounds.size() > 2) throw MalformedRegion(region);
    // The start is written before the end is read, so a caller can find it changed although the
    // call threw.
    start = std::stoi(bounds.at(0));
    end = std::stoi(bounds.at(1));
    return pieces[0];
}

GenomicInterval::GenomicInterval(std::string name, std::int32_t start, std::int32_t end)
    : name_{std::move(name)}, interval_{start, end}
{}

GenomicInterval::GenomicInterval(const std::string& region)
{
    std::int32_t start = -1;
    std::int32_t end = -1;
    auto name = ParseRegionString(region, start, end);
    if (start == -1 || end == -1) throw MalformedRegion(region);
    name_ = std::move(name);
    interval_ = Data::Interval{start, end};
}

GenomicInterval& GenomicInterval::Name(std::string name)
{
    name_ = std::move(name);
    return *this;
}

GenomicInterval& GenomicInterval::Interval(Data::Interval interval)
{
    interval_ = interval;
    return *this;
}

GenomicInterval& GenomicInterval::Start(std::int32_t start)
{
    interval_.Start(start);
    return *this;
}

GenomicInterval& GenomicInterval::End(std::int32_t end)
{
    interval_.End(end);
    return *this;
}

bool GenomicInterval::IsValid() const
{
    return !name_.empty() && Start() >= 0 && End() >= 0 && interval_.IsValid();
}

bool GenomicInterval::Covers(const GenomicInterval& other) const
{
    // An empty range is covered by any range on the same reference, but never across references,
    // since the names must agree first.
    return name_ == other.name_ && interval_.Covers(other.interval_);
}

bool GenomicInterval::CoveredBy(const GenomicInterval& other) const
{
    return name_ == other.name_ && interval_.CoveredBy(other.interval_);
}

bool GenomicInterval::Intersects(const GenomicInterval& other) const
{
    return name_ == other.name_ && interval_.Intersects(other.interval_);
}

}  // namespace Data
}  // namespace Helvix
