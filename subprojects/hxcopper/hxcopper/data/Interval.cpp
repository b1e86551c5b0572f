/*
 * Implements the set operations, ordering and text forms of half-open ranges. Two notions of
 * contact live side by side: Intersects asks for a shared position, while Union and Intersect go
 * through Meet, which also accepts ranges that merely touch. Text comes in two forms as well:
 * FromString names the last position, the stream operators write and read the exclusive end.
 */
#include "Interval.h"

#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <istream>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace Helvix {
namespace Data {
namespace {

std::string Text(const Interval& interval)
{
    std::ostringstream out;
    out << interval;
    return out.str();
}

// Ends counted inclusively, as the ranges they name: touching ranges meet.
bool Meet(const Interval& a, const Interval& b)
{
    if (b.Start() <= a.Start() && a.Start() <= b.End()) return true;
    if (a.Start() > b.End()) return false;
    // Here a starts before b. For [3, 8) and [8, 10) the test is 8 <= 8, so they meet; for [3, 8)
    // and [9, 10) it is 9 <= 8, so they do not.
    return b.Start() <= a.End();
}

}  // namespace

bool Interval::Covers(const Interval& other) const
{
    if (other.IsEmpty()) return true;
    return IsValid() && start_ <= other.start_ && other.end_ <= end_;
}

bool Interval::Intersects(const Interval& other) const
{
    // The strict comparisons demand a common position: [3, 8) and [8, 10) do not intersect,
    // although Union merges them into [3, 10).
    return IsValid() && other.IsValid() && start_ < other.end_ && other.start_ < end_;
}

Interval Interval::Union(const Interval& other) const
{
    if (!Meet(*this, other)) {
        throw std::invalid_argument{"[hxcopper] interval ERROR: cannot merge intervals " +
                                    Text(*this) + " and " + Text(other) +
                                    ", because they do not overlap."};
    }
    return {std::min(start_, other.start_), std::max(end_, other.end_)};
}

Interval Interval::Intersect(const Interval& other) const
{
    if (!Meet(*this, other)) {
        throw std::invalid_argument{
            "[hxcopper] interval ERROR: cannot create the intersection of intervals " +
            Text(*this) + " and " + Text(other) + ", because they do not overlap."};
    }
    // Touching ranges give an empty result rather than an error: [3, 8) and [8, 10) yield [8, 8).
    return {std::max(start_, other.start_), std::min(end_, other.end_)};
}

Interval Interval::FromString(const std::string& text)
{
    // Runs of "-" count as one; a leading or trailing one leaves an empty
    // piece that then fails to read as a number.
    std::vector<std::string> pieces{""};
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '-') {
            if (i == 0 || text[i - 1] != '-') pieces.emplace_back();
        } else {
            pieces.back() += text[i];
        }
    }
    const std::invalid_argument bad{"[hxcopper] interval ERROR: cannot create an interval from '" +
                                    text + "'"};
    if (pieces.size() == 1) {
        const auto p = boost::lexical_cast<std::int32_t>(pieces[0]);
        return {p, p + 1};
    }
    if (pieces.size() != 2) throw bad;
    const auto a = boost::lexical_cast<std::int32_t>(pieces[0]);
    const auto b = boost::lexical_cast<std::int32_t>(pieces[1]);
    // Equal numbers pass, so "7-7" gives [7, 8), the same interval as "7".
    if (b < a) throw bad;
    return {a, b + 1};
}

bool operator==(const Interval& a, const Interval& b)
{
    // Emptiness is settled before the bounds are looked at, so [5, 5) equals [9, 2) although no
    // bound agrees.
    if (a.IsEmpty() || b.IsEmpty()) return a.IsEmpty() && b.IsEmpty();
    return a.Start() == b.Start() && a.End() == b.End();
}

bool operator<(const Interval& a, const Interval& b)
{
    if (a.IsEmpty()) return b.IsValid();
    if (a.Start() != b.Start()) return a.Start() < b.Start();
    return a.End() < b.End();
}

std::ostream& operator<<(std::ostream& out, const Interval& interval)
{
    // Bounds are printed as stored, so a reversed interval shows up as "[9, 2)" in the error texts
    // built by Text.
    return out << '[' << interval.Start() << ", " << interval.End() << ')';
}

std::istream& operator>>(std::istream& in, Interval& interval)
{
    char open = 0;
    char comma = 0;
    char close = 0;
    std::int32_t start = 0;
    std::int32_t end = 0;
    in >> open >> start >> comma >> end >> close;
    // Both bounds are overwritten even if the read failed, so the earlier interval is lost; test
    // the stream before using the result.
    interval.Start(start).End(end);
    return in;
}

}  // namespace Data
}  // namespace Helvix
