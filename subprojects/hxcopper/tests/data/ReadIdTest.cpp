/*
 * Checks how a read name is split into movie, hole number and optional query interval, and how an
 * id is printed back. ParsedId flattens each outcome, parsed or failed, to one string, so names
 * and results can sit in a single table. Ids built from parts skip the checks that parsing makes.
 */
#include <hxcopper/data/ReadId.h>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using Helvix::Data::Interval;
using Helvix::Data::ReadId;

namespace {

// "movie hole [start, end)" for a name that parses, else the error's kind
// and text.
std::string ParsedId(const std::string& name)
{
    try {
        const ReadId id{name};
        std::ostringstream out;
        out << id.MovieName << ' ' << id.HoleNumber;
        if (id.QueryInterval) out << ' ' << *id.QueryInterval;
        // Adds text only when the id does not print as the name it came from, so each plain result
        // in the table also proves the round trip.
        if (id.ToString() != name) out << " printed as " << id.ToString();
        return out.str();
    } catch (const std::invalid_argument& e) {
        return std::string{"invalid_argument "} + e.what();
    } catch (const std::out_of_range& e) {
        return std::string{"out_of_range "} + e.what();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
}

}  // namespace

TEST(ReadId, ParsesAndChecksNames)
{
    const std::string error{"[hxcopper] read name ERROR: "};
    // Three or four parts are accepted. The third is a range only if it splits in two at an
    // underscore, so abc, 1_2_3 and 5_ give no interval, while _5 fails on its empty start. stoi
    // skips leading blanks and stops at the first non-digit, which turns " 7x" into 7; 2147483648
    // is one more than a 32-bit int holds.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"m1/42/100_200", "m1 42 [100, 200)"},
        {"m1/42/ccs", "m1 42"},
        {"m1/42/ccs/fwd", "m1 42"},
        {"m1/0/ccs", "m1 0"},
        {"m1/42/abc", "m1 42"},
        {"m1/42/1_2_3", "m1 42"},
        {"m1/42/5_", "m1 42"},
        {"m1/42/200_100", "m1 42 [200, 100)"},
        {"m1/ 7x/0_0", "m1 7 [0, 0)"},
        {"m1/42", error + "movie name must not be empty"},
        {"m1/42/ccs/fwd/x", error + "movie name must not be empty"},
        {"/42/ccs", error + "movie name must not be empty"},
        {"m1/-5/ccs", error + "ZMW hole number must be a positive integer"},
        {"m1/42/-5_10", error + "query start must be a positive integer"},
        {"m1/42/5_-10", error + "query end must be a positive integer"},
        {"m1//ccs", "invalid_argument stoi"},
        {"m1/x/ccs", "invalid_argument stoi"},
        {"m1/42/_5", "invalid_argument stoi"},
        {"m1/42/a_b", "invalid_argument stoi"},
        {"m1/2147483648/ccs", "out_of_range stoi"},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(ParsedId(name), expected) << name;
    }

    const ReadId empty{""};
    EXPECT_TRUE(empty.MovieName.empty());
    EXPECT_FALSE(empty.QueryInterval);
    // Nothing to print back: it prints as a part-wise id would.
    EXPECT_EQ(empty.ToString(), "/0");
}

TEST(ReadId, BuiltFromParts)
{
    EXPECT_EQ(ReadId("m1", 42, Interval(5, 9)).ToString(), "m1/42/5_9");
    EXPECT_EQ(ReadId("m1", 42).ToString(), "m1/42");
    const auto movie = std::make_shared<std::string>("m2");
    // The id takes the movie name's text at construction: the later change does not reach it, but
    // does reach the id built afterwards.
    const ReadId shared{movie, 7, Interval(1, 3)};
    *movie = "changed";
    EXPECT_EQ(shared.ToString(), "m2/7/1_3");
    EXPECT_EQ(ReadId(movie, 8).ToString(), "changed/8");
    // Parts are not checked.
    EXPECT_EQ(ReadId("", 1, Interval(-4, -2)).ToString(), "/1/-4_-2");
}
