#pragma once

// A half-open range of 0-based sequence positions, [start, end). Nothing
// forbids start > end: such an interval is simply empty, and every empty
// interval equals every other.

#include <cstdint>
#include <iosfwd>
#include <string>

namespace Helvix {
namespace Data {

class Interval
{
public:
    // Walks the positions start, start + 1, ..., end - 1: the rest of the
    // interval from the current position, so a walk is over once that rest
    // is empty (and at once for an empty or reversed interval).
    class Cursor
    {
    public:
        Cursor(std::int32_t position, std::int32_t end) : position_{position}, end_{end} {}
        std::int32_t operator*() const { return position_; }
        Cursor& operator++()
        {
            ++position_;
            return *this;
        }
        friend bool operator==(const Cursor& a, const Cursor& b)
        {
            const bool aDone = a.position_ >= a.end_;
            const bool bDone = b.position_ >= b.end_;
            if (aDone || bDone) return aDone && bDone;
            return a.position_ == b.position_ && a.end_ == b.end_;
        }

    private:
        std::int32_t position_;
        std::int32_t end_;
    };

    Interval() = default;
    Interval(std::int32_t start, std::int32_t end) : start_{start}, end_{end} {}
    // The single position p: [p, p + 1).
    explicit Interval(std::int32_t position) : start_{position}, end_{position + 1} {}

    std::int32_t Start() const { return start_; }
    std::int32_t End() const { return end_; }
    Interval& Start(std::int32_t start)
    {
        start_ = start;
        return *this;
    }
    Interval& End(std::int32_t end)
    {
        end_ = end;
        return *this;
    }

    // 0 for an empty interval.
    std::int32_t Length() const { return IsEmpty() ? 0 : end_ - start_; }
    bool IsValid() const { return start_ < end_; }
    bool IsEmpty() const { return !IsValid(); }

    // An empty interval is covered by every interval.
    bool Covers(const Interval& other) const;
    bool CoveredBy(const Interval& other) const { return other.Covers(*this); }
    bool Intersects(const Interval& other) const;

    // Touching intervals meet; others throw std::invalid_argument.
    Interval Union(const Interval& other) const;
    Interval Intersect(const Interval& other) const;

    // "7" is [7, 8); "3-7" (or "3--7") is [3, 8), the text naming its last
    // position. A reversed or malformed text throws std::invalid_argument, a
    // piece that is no 32-bit number boost::bad_lexical_cast.
    static Interval FromString(const std::string& text);

    Cursor begin() const { return Cursor{start_, end_}; }
    Cursor end() const { return Cursor{end_, end_}; }

    friend bool operator==(const Interval& a, const Interval& b);
    // Empty intervals come first; then by first position, then by last.
    friend bool operator<(const Interval& a, const Interval& b);

private:
    std::int32_t start_ = 0;
    std::int32_t end_ = 0;
};

// "[start, end)".
std::ostream& operator<<(std::ostream& out, const Interval& interval);
// Three separator characters around two numbers, not checked: "[10, 20)".
// A failed read leaves the stream failed and 0 for what was not read.
std::istream& operator>>(std::istream& in, Interval& interval);

}  // namespace Data
}  // namespace Helvix
