/*
 * Covers two half-open interval types: Interval, a plain pair of 32-bit positions, and
 * GenomicInterval, which adds a reference name that has to match before two of them compare, cover
 * or intersect. Both can be built from text, but by different rules: the end in "3-7" is included
 * by Interval::FromString, while the end in "chr1:10-20" is not part of the region. Reversed
 * bounds are stored as given and count as empty or invalid, and the kind of exception depends on
 * what is wrong with the text.
 */
#include <hxcopper/data/GenomicInterval.h>
#include <hxcopper/data/Interval.h>

#include <boost/lexical_cast.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using Helvix::Data::GenomicInterval;
using Helvix::Data::Interval;
using Helvix::Data::WholeReferenceEnd;

namespace {

// Shows the stored bounds. Tests that care about them compare this text, because == treats all
// empty intervals as equal.
std::string Text(const Interval& interval)
{
    std::ostringstream out;
    out << interval;
    return out.str();
}

std::vector<std::int32_t> Walk(const Interval& interval)
{
    std::vector<std::int32_t> positions;
    for (const auto p : interval)
        positions.push_back(p);
    return positions;
}

}  // namespace

TEST(Interval, EmptyIntervalsAreAllEqualAndComeFirst)
{
    EXPECT_EQ(Interval(5, 5), Interval(9, 2));
    // An empty interval sorts before one with positions even if its start is larger, so sorting by
    // start alone would break this order.
    EXPECT_TRUE(Interval(5, 5) < Interval(0, 1));
    EXPECT_FALSE(Interval(0, 1) < Interval(0, 1));
    EXPECT_TRUE(Interval(0, 1) < Interval(5, 5));
    EXPECT_TRUE(Interval(0, 1) < Interval(0, 2));
    EXPECT_EQ(Interval{}, Interval(0, 0));
    EXPECT_EQ(Interval(7), Interval(7, 8));
    // Reversed bounds give length 0 and not -7.
    EXPECT_EQ(Interval(9, 2).Length(), 0);
    EXPECT_FALSE(Interval(9, 2).IsValid());
    EXPECT_TRUE(Interval(9, 2).IsEmpty());
    EXPECT_EQ(Interval(3, 9).Length(), 6);
    EXPECT_EQ(Interval(3, 9).Start(1).End(4), Interval(1, 4));
}

TEST(Interval, CoverAndIntersect)
{
    // An empty interval is covered by anything, even by another empty or reversed one, and
    // wherever it lies.
    for (const auto& any : {Interval(0, 10), Interval(3, 3), Interval(5, 1)}) {
        EXPECT_TRUE(any.Covers(Interval(7, 7))) << any;
    }
    EXPECT_FALSE(Interval(3, 3).Covers(Interval(3, 4)));
    EXPECT_TRUE(Interval(0, 10).Covers(Interval(2, 10)));
    EXPECT_FALSE(Interval(0, 10).Covers(Interval(2, 11)));
    EXPECT_TRUE(Interval(2, 10).CoveredBy(Interval(0, 10)));
    EXPECT_TRUE(Interval(0, 5).Intersects(Interval(4, 9)));
    EXPECT_FALSE(Interval(0, 5).Intersects(Interval(5, 9)));
    EXPECT_EQ(Text(Interval(0, 5).Intersect(Interval(4, 9))), "[4, 5)");
    // Touching intervals share no position, so Intersects is false, yet Intersect returns an empty
    // interval instead of throwing, and Union joins them.
    EXPECT_EQ(Text(Interval(0, 5).Intersect(Interval(5, 9))), "[5, 5)");
    EXPECT_EQ(Text(Interval(0, 5).Union(Interval(5, 10))), "[0, 10)");
    EXPECT_EQ(Text(Interval(4, 9).Union(Interval(0, 5))), "[0, 9)");

    try {
        (void)Interval(0, 5).Union(Interval(6, 9));
        // Position 5 lies in neither interval, so the union would have a gap and must throw;
        // getting here means it did not.
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(),
                     "[hxcopper] interval ERROR: cannot merge intervals [0, 5) and [6, 9), "
                     "because they do not overlap.");
    }
    try {
        (void)Interval(6, 9).Intersect(Interval(0, 5));
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(),
                     "[hxcopper] interval ERROR: cannot create the intersection of intervals "
                     "[6, 9) and [0, 5), because they do not overlap.");
    }
}

TEST(Interval, FromString)
{
    EXPECT_EQ(Text(Interval::FromString("7")), "[7, 8)");
    // The last position is included, so the stored end is 7 + 1 = 8. In the next line a double
    // dash counts as one separator.
    EXPECT_EQ(Text(Interval::FromString("3-7")), "[3, 8)");
    EXPECT_EQ(Text(Interval::FromString("3--7")), "[3, 8)");
    for (const std::string bad : {"7-3", "1-2-3"}) {
        try {
            (void)Interval::FromString(bad);
            FAIL() << bad;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string{e.what()},
                      "[hxcopper] interval ERROR: cannot create an interval from '" + bad + "'");
        }
    }
    // These fail in the number conversion, so a different exception type gets out than for "7-3",
    // and callers have to expect both. "-3" is not read as a negative position, and 2147483648 is
    // one more than 32 bits can hold.
    for (const std::string bad : {"3-", "-3", "", " 3", "x", "2147483648"}) {
        EXPECT_THROW((void)Interval::FromString(bad), boost::bad_lexical_cast) << bad;
    }
}

TEST(Interval, TextInAndOut)
{
    EXPECT_EQ(Text(Interval(-3, 12)), "[-3, 12)");
    // Reading skips whatever stands around the two numbers, so the brackets and comma are not
    // required.
    for (const std::string text : {"[10, 20)", "  x10y 20z"}) {
        std::istringstream in{text};
        Interval interval;
        in >> interval;
        EXPECT_FALSE(in.fail()) << text;
        EXPECT_EQ(Text(interval), "[10, 20)") << text;
    }
    std::istringstream broken{"[10, x)"};
    Interval interval{4, 5};
    broken >> interval;
    EXPECT_TRUE(broken.fail());
    // A failed read does not keep the old value [4, 5): the start was already stored and the end
    // has become 0. Check the stream before using the interval.
    EXPECT_EQ(Text(interval), "[10, 0)");
}

TEST(Interval, WalksItsPositions)
{
    EXPECT_EQ(Walk(Interval(3, 6)), (std::vector<std::int32_t>{3, 4, 5}));
    EXPECT_TRUE(Walk(Interval(3, 3)).empty());
    // The walk has to stop at once for reversed bounds; stepping up from 6 would move away from
    // the end at 3.
    EXPECT_TRUE(Walk(Interval(6, 3)).empty());
    EXPECT_EQ(Walk(Interval(-2, 0)), (std::vector<std::int32_t>{-2, -1}));
}

TEST(GenomicInterval, RegionStrings)
{
    struct Case
    {
        std::string region, name;
        std::int32_t start, end;
    };
    // Without a colon the whole text is the name, dashes included, and the interval runs to
    // WholeReferenceEnd. After the colon, blanks and a plus sign before a number and text after
    // the last one are tolerated. Reversed bounds are kept as written, so parsing without an error
    // does not mean the interval is valid.
    const std::vector<Case> cases{
        {"chr1", "chr1", 0, WholeReferenceEnd},
        {"", "", 0, WholeReferenceEnd},
        {"chr1-alt", "chr1-alt", 0, WholeReferenceEnd},
        {"chr1:10-20", "chr1", 10, 20},
        {"chr1: 10-20x", "chr1", 10, 20},
        {"chr1:20-10", "chr1", 20, 10},
        {"chr1:+5- 7", "chr1", 5, 7},
    };
    for (const auto& c : cases) {
        const GenomicInterval interval{c.region};
        EXPECT_EQ(interval.Name(), c.name) << c.region;
        EXPECT_EQ(interval.Start(), c.start) << c.region;
        EXPECT_EQ(interval.End(), c.end) << c.region;
    }
    // Whole references are not cut short, however long.
    EXPECT_TRUE(GenomicInterval{"chr1"}.Covers(GenomicInterval{"chr1", 600000000, 700000000}));
    EXPECT_FALSE(GenomicInterval{""}.IsValid());
    EXPECT_FALSE(GenomicInterval{"chr1:20-10"}.IsValid());
    EXPECT_EQ(GenomicInterval{"chr1:20-10"}.Length(), 0U);

    // A second colon or a second dash makes the text malformed, which also means that a negative
    // start cannot be written.
    for (const std::string bad : {"chr1:1:2-3", "chr1:1-2-3", "chr1:-5-10", "a::1-2"}) {
        try {
            GenomicInterval interval{bad};
            FAIL() << bad;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string{e.what()},
                      "[hxcopper] genomic interval ERROR: malformed region string '" + bad + "'");
        }
    }
    // These two types do not derive from std::runtime_error, so a handler for malformed regions
    // does not catch a missing or unreadable number.
    EXPECT_THROW(GenomicInterval{"chr1:10"}, std::out_of_range);
    EXPECT_THROW(GenomicInterval{"chr1:"}, std::invalid_argument);
    EXPECT_THROW(GenomicInterval{"chr1:a-5"}, std::invalid_argument);
    EXPECT_THROW(GenomicInterval{"chr1:2147483648-2147483649"}, std::out_of_range);
    EXPECT_THROW(GenomicInterval{"chr1:-1-5"}, std::runtime_error);
}

TEST(GenomicInterval, ComparesOnlyOnOneReference)
{
    // The bounds are the same on purpose, so that the name alone decides the checks below.
    const GenomicInterval a{"chr1", 0, 10};
    const GenomicInterval b{"chr2", 0, 10};
    EXPECT_FALSE(a == b);
    EXPECT_FALSE(a.Covers(b));
    EXPECT_FALSE(a.CoveredBy(b));
    EXPECT_FALSE(a.Intersects(b));
    EXPECT_TRUE(a == (GenomicInterval{"chr1:0-10"}));
    EXPECT_TRUE(a.Covers(GenomicInterval{"chr1", 2, 4}));
    EXPECT_TRUE((GenomicInterval{"chr1", 2, 4}).CoveredBy(a));
    EXPECT_TRUE(a.Intersects(GenomicInterval{"chr1", 9, 40}));
    // Position 10 is already outside [0, 10), so touching is not intersecting.
    EXPECT_FALSE(a.Intersects(GenomicInterval{"chr1", 10, 40}));
    EXPECT_TRUE(a.IsValid());
    EXPECT_FALSE((GenomicInterval{"chr1", -1, 4}).IsValid());

    GenomicInterval c;
    // Each setter returns the interval, so the calls can be chained; the name and both bounds must
    // end up in c.
    c.Name("chrX").Start(4).End(8);
    EXPECT_EQ(c, (GenomicInterval{"chrX", 4, 8}));
    c.Interval(Interval(1, 2));
    EXPECT_EQ(c.Interval(), Interval(1, 2));
}
