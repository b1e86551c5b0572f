/*
 * Turns the filters of a dataset into the genomic ranges they select, as half-open intervals
 * [start, end) on named contigs. GenomicIntervals first gathers contig lengths from the BAM
 * headers, then narrows one range per filter by that filter's properties and adds it to the ranges
 * of its contig. Properties inside one filter intersect, while separate filters unite. The result
 * is ordered by contig name and then by position.
 */
#include <hxbam/dataset/DataSet.h>
#include <hxcopper/utility/StringUtils.h>

#include <boost/icl/interval_set.hpp>
#include <boost/icl/right_open_interval.hpp>
#include <boost/lexical_cast.hpp>

#include <cstdint>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace Helvix {
namespace BAM {

namespace {

using Position = std::int32_t;
using Interval = boost::icl::right_open_interval<Position>;
using IntervalSet = boost::icl::interval_set<Position, std::less, Interval>;

// Also serves as "no upper limit" in the ranges below, until the contig's length cuts them.
constexpr Position MaxPosition = std::numeric_limits<Position>::max();
constexpr Position MinPosition = std::numeric_limits<Position>::min();

// Contig name to length, the same for every BAM file of the dataset.
std::map<std::string, Position> ContigLengths(DataSet& dataset)
{
    std::map<std::string, Position> lengths;
    for (const BamFile& file : dataset.BamFiles()) {
        const BamHeader& header = file.Header();
        const auto count = static_cast<std::int32_t>(header.NumSequences());
        for (std::int32_t id = 0; id < count; ++id) {
            const std::string name = header.SequenceName(id);
            // A length that does not fit a signed 32-bit position makes lexical_cast throw
            // bad_lexical_cast rather than wrap.
            const auto length = boost::lexical_cast<Position>(header.SequenceLength(id));
            // emplace leaves an existing entry alone, so a contig met again is compared with the
            // length seen first: 1000 and 1000 pass, 1000 and 1200 throw.
            const auto [at, added] = lengths.emplace(name, length);
            if (!added && at->second != length)
                throw std::runtime_error{"[hxbam] dataset ERROR: " + Utility::VisibleText(name) +
                                         " occurs twice with different lengths ('" +
                                         std::to_string(at->second) + "' and '" +
                                         std::to_string(length) + "')"};
        }
    }
    return lengths;
}

// "<= v" and ">= v" move the bound by one; at the ends of the position range
// that step is taken in 64 bits and held inside it, so "<= 2147483647"
// reaches the last position and ">= -2147483648" starts at the first.
Position Stepped(Position value, std::int64_t step)
{
    const std::int64_t moved = std::int64_t{value} + step;
    if (moved > MaxPosition) return MaxPosition;
    if (moved < MinPosition) return MinPosition;
    return static_cast<Position>(moved);
}

}  // namespace

std::vector<Data::GenomicInterval> DataSet::GenomicIntervals()
{
    const std::map<std::string, Position> lengths = ContigLengths(*this);
    const BAM::Filters& filters = Filters();

    std::vector<Data::GenomicInterval> result;
    // Without filters nothing is cut away: each contig comes back whole, in the map's name order
    // and not in header order.
    if (filters.Children().empty()) {
        for (const auto& [name, length] : lengths)
            result.emplace_back(name, 0, length);
        return result;
    }

    std::map<std::string, IntervalSet> selected;
    for (const Filter& filter : filters) {
        // Starts as every non-negative position. Each property can only shrink it, so the bounds
        // may come in any order.
        IntervalSet set{Interval{0, MaxPosition}};
        std::string contig;
        bool hasContig = false;
        const BAM::Properties& properties = filter.Properties();
        for (const Property& property : properties) {
            const std::string& name = property.Name();
            const std::string& op = property.Operator();
            if (name == "rname") {
                if (op != "=")
                    throw std::runtime_error{"[hxbam] dataset ERROR: " + Utility::Quoted(op) +
                                             " is an unrecognized property operator, only '=' "
                                             "is recognized"};
                contig = property.Value();
                hasContig = true;
                const auto found = lengths.find(contig);
                if (found == lengths.end())
                    throw std::runtime_error{"[hxbam] dataset ERROR: could not find contig " +
                                             Utility::Quoted(contig) + " in BAM files"};
                set &= Interval{0, found->second};
            } else if (name == "tstart") {
                if (op != "<" && op != "<=")
                    throw std::runtime_error{
                        "[hxbam] dataset ERROR: 'tstart' only supports '<' and '<=' operators"};
                // A record starting before the bound can reach back no further than 0 here: "<
                // 100" keeps [0, 100), and "<= 100" steps to 101 and keeps [0, 101). A bound of 0
                // or less is an empty interval and empties the set.
                Position bound = boost::lexical_cast<Position>(property.Value());
                if (op == "<=") bound = Stepped(bound, 1);
                set &= Interval{0, bound};
            } else if (name == "tend") {
                if (op != ">" && op != ">=")
                    throw std::runtime_error{
                        "[hxbam] dataset ERROR: 'tend' only supports '>' and '>=' operators"};
                // The end is taken as exclusive: a record ending above 50 covers position 50, so
                // "> 50" keeps from 50 and ">= 50" from 49. Together with "tstart < 100", "tend >
                // 50" leaves [50, 100).
                Position bound = boost::lexical_cast<Position>(property.Value());
                if (op == ">=") bound = Stepped(bound, -1);
                set &= Interval{bound, MaxPosition};
            } else {
                throw std::runtime_error{"[hxbam] dataset ERROR: " + Utility::Quoted(name) +
                                         " is an unrecognized filter property name"};
            }
        }
        if (!hasContig)
            throw std::runtime_error{
                "[hxbam] dataset ERROR: current filter does not have a valid 'rname' attribute"};
        // The interval set joins ranges that overlap or touch: [0, 100) and [100, 200) become [0,
        // 200). An empty set leaves the contig without intervals, and the loop below then emits
        // nothing for it.
        selected[contig] += set;
    }

    for (const auto& [name, set] : selected) {
        for (const Interval& interval : set)
            result.emplace_back(name, interval.lower(), interval.upper());
    }
    return result;
}

}  // namespace BAM
}  // namespace Helvix
