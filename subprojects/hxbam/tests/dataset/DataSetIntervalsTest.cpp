/*
 * Checks which stretches of the BAM contigs a dataset's filters select, and the errors for filters
 * and contig tables that cannot be used. A table holds the cases; for each one the test turns
 * contig lists into header-only BAM files, builds dataset XML that names them and carries the
 * filters, and compares what GenomicIntervals returns or throws. A second test looks at the type
 * of the number error and at the change the call makes to the dataset. Both need samtools and are
 * skipped without it.
 */
#include "BamFiles.h"
#include "ErrorText.h"
#include "ScratchDir.h"

#include <hxbam/dataset/DataSet.h>
#include <hxcopper/data/GenomicInterval.h>

#include <boost/lexical_cast.hpp>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace Helvix::BAM;
using namespace Helvix::Testing;

namespace Helvix {
namespace Data {

// For readable failures of the interval lists.
void PrintTo(const GenomicInterval& interval, std::ostream* out)
{
    *out << interval.Name() << ":[" << interval.Start() << ", " << interval.End() << ")";
}

}  // namespace Data
}  // namespace Helvix

namespace {

struct Prop
{
    // Name and value go into the XML as they stand, so neither may hold markup characters or a
    // double quote.
    std::string name;
    // Written plainly, such as "<="; DataSetXml escapes it.
    std::string op;
    std::string value;
};
using FilterProps = std::vector<Prop>;

// One row of the table. When error is set, expected is not looked at and stays empty.
struct IntervalCase
{
    // Shown by SCOPED_TRACE when a check of this row fails.
    std::string what;
    // One BAM file per entry, each given as its @SQ lines "name:length".
    std::vector<std::vector<std::string>> contigs;
    // Properties within one filter narrow it together, while separate filters add their stretches
    // to the result. An empty list leaves the Filters element out; an empty entry gives a Filter
    // without Properties.
    std::vector<FilterProps> filters;
    // Half-open intervals. They are compared as a list, so the order counts: by contig name, then
    // by start.
    std::vector<Helvix::Data::GenomicInterval> expected;
    std::string error;  // when not empty, the call fails with this text
};

// Builds the text of a SAM file without records: "chr1:1000" becomes an @SQ line with SN:chr1 and
// LN:1000. The entry is split at its first colon, so a contig name here cannot contain one. An
// empty list leaves just the @HD line.
std::string HeaderOnlySam(const std::vector<std::string>& contigs)
{
    std::string sam = "@HD\tVN:1.6\tSO:unknown\n";
    for (const std::string& contig : contigs) {
        const std::size_t colon = contig.find(':');
        sam += "@SQ\tSN:" + contig.substr(0, colon) + "\tLN:" + contig.substr(colon + 1) + "\n";
    }
    return sam;
}

// Goes through the text once, character by character, so the "&" of an inserted entity is not
// escaped again: "<=" becomes "&lt;=". Quotes are left alone.
std::string Escaped(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else
            out += c;
    }
    return out;
}

std::string DataSetXml(const std::vector<std::string>& bams,
                       const std::vector<FilterProps>& filters)
{
    std::string xml = "<AlignmentSet><ExternalResources>";
    for (const std::string& bam : bams)
        xml +=
            "<ExternalResource MetaType=\"Helvix.AlignmentFile.AlignmentBamFile\" ResourceId=\"" +
            bam + "\"/>";
    xml += "</ExternalResources>";
    // Without filters the element is absent rather than empty; the last test depends on that.
    if (!filters.empty()) {
        xml += "<Filters>";
        for (const FilterProps& filter : filters) {
            xml += "<Filter>";
            // An empty filter is still written, as a Filter without a Properties child, for the
            // row that expects the missing 'rname' error.
            if (!filter.empty()) {
                xml += "<Properties>";
                for (const Prop& p : filter)
                    xml += "<Property Name=\"" + p.name + "\" Operator=\"" + Escaped(p.op) +
                           "\" Value=\"" + p.value + "\"/>";
                xml += "</Properties>";
            }
            xml += "</Filter>";
        }
        xml += "</Filters>";
    }
    return xml + "</AlignmentSet>";
}

// Boost's own message, which reaches the caller without the "[hxbam] dataset ERROR" prefix. It
// must be defined above Cases, whose initialization copies it.
const std::string BadCast =
    "bad lexical cast: source type value could not be interpreted as target";

// A tstart bound sets the end of an interval and a tend bound its start: tstart < 500 with tend >
// 100 gives [100, 500). Inclusive operators move a bound outward by one, so <= 500 with >= 100
// gives [99, 501). Results are cut to the contig, and touching ones are joined: [0, 100) and [100,
// 200) become [0, 200). Widening must not wrap at the 32-bit ends, so <= 2147483647 still reaches
// the end of the contig.
const std::vector<IntervalCase> Cases = {
    {"no BAM files, no filters", {}, {}, {}, ""},
    {"no BAM files, a filter naming a contig",
     {},
     {{{"rname", "=", "chr1"}}},
     {},
     "[hxbam] dataset ERROR: could not find contig 'chr1' in BAM files"},
    {"a contig in two headers with one length is listed once",
     {{"chr1:1000"}, {"chr1:1000", "chr3:40"}},
     {},
     {{"chr1", 0, 1000}, {"chr3", 0, 40}},
     ""},
    {"a contig table that differs across headers",
     {{"chr1:1000"}, {"chr1:1200"}},
     {},
     {},
     "[hxbam] dataset ERROR: chr1 occurs twice with different lengths ('1000' and '1200')"},
    {"the contig table is checked even when filters name another contig",
     {{"chr1:1000", "chr2:50"}, {"chr2:60"}},
     {{{"rname", "=", "chr1"}}},
     {},
     "[hxbam] dataset ERROR: chr2 occurs twice with different lengths ('50' and '60')"},
    {"no filters: every contig whole, by name",
     {{"chr2:300", "chr1:1000"}},
     {},
     {{"chr1", 0, 1000}, {"chr2", 0, 300}},
     ""},
    {"strict bounds",
     {{"chr1:1000"}},
     {{{"rname", "=", "chr1"}, {"tstart", "<", "500"}, {"tend", ">", "100"}}},
     {{"chr1", 100, 500}},
     ""},
    {"inclusive bounds widen by one",
     {{"chr1:1000"}},
     {{{"rname", "=", "chr1"}, {"tstart", "<=", "500"}, {"tend", ">=", "100"}}},
     {{"chr1", 99, 501}},
     ""},
    {"touching filters unite",
     {{"chr1:1000"}},
     {{{"rname", "=", "chr1"}, {"tstart", "<", "100"}},
      {{"rname", "=", "chr1"}, {"tend", ">", "100"}, {"tstart", "<", "200"}}},
     {{"chr1", 0, 200}},
     ""},
    {"separate filters stay apart, contigs by name",
     {{"chr2:300", "chr1:1000"}},
     {{{"rname", "=", "chr2"}},
      {{"rname", "=", "chr1"}, {"tend", ">", "150"}, {"tstart", "<", "200"}},
      {{"rname", "=", "chr1"}, {"tstart", "<", "100"}}},
     {{"chr1", 0, 100}, {"chr1", 150, 200}, {"chr2", 0, 300}},
     ""},
    {"a filter that leaves nothing lists nothing",
     {{"chr1:1000", "chr2:300"}},
     {{{"rname", "=", "chr1"}, {"tstart", "<", "0"}},
      {{"rname", "=", "chr2"}, {"tend", ">", "900"}}},
     {},
     ""},
    {"a bound beyond the contig stops at its end",
     {{"chr1:1000"}},
     {{{"rname", "=", "chr1"}, {"tstart", "<", "5000"}}},
     {{"chr1", 0, 1000}},
     ""},
    {"a later rname replaces an earlier one",
     {{"chr1:1000", "chr2:300"}},
     {{{"rname", "=", "chr1"}, {"rname", "=", "chr2"}, {"tend", ">", "10"}}},
     {{"chr2", 10, 300}},
     ""},
    {"inclusive bounds at the ends of the 32-bit range",
     {{"chr1:1000"}},
     {{{"rname", "=", "chr1"}, {"tstart", "<=", "2147483647"}, {"tend", ">=", "-2147483648"}}},
     {{"chr1", 0, 1000}},
     ""},
    {"an inclusive upper bound just below the range",
     {{"chr1:1000"}},
     {{{"rname", "=", "chr1"}, {"tstart", "<=", "-1"}},
      {{"rname", "=", "chr1"}, {"tend", ">=", "1000"}}},
     {{"chr1", 999, 1000}},
     ""},
    {"a name differing only in case",
     {{"chr1:1000"}},
     {{{"RName", "=", "chr1"}}},
     {},
     "[hxbam] dataset ERROR: 'RName' is an unrecognized filter property name"},
    {"rname with ==",
     {{"chr1:1000"}},
     {{{"rname", "==", "chr1"}}},
     {},
     "[hxbam] dataset ERROR: '==' is an unrecognized property operator, only '=' is recognized"},
    {"tstart with >",
     {{"chr1:1000"}},
     {{{"rname", "=", "chr1"}, {"tstart", ">", "5"}}},
     {},
     "[hxbam] dataset ERROR: 'tstart' only supports '<' and '<=' operators"},
    {"tend with <",
     {{"chr1:1000"}},
     {{{"rname", "=", "chr1"}, {"tend", "<", "5"}}},
     {},
     "[hxbam] dataset ERROR: 'tend' only supports '>' and '>=' operators"},
    {"a tend value that is no number",
     {{"chr1:1000"}},
     {{{"rname", "=", "chr1"}, {"tend", ">", "12a"}}},
     {},
     BadCast},
    {"a tstart value beyond 32 bits",
     {{"chr1:1000"}},
     {{{"rname", "=", "chr1"}, {"tstart", "<", "2147483648"}}},
     {},
     BadCast},
    {"the first failing property ends the call",
     {{"chr1:1000"}},
     {{{"tstart", ">", "x"}, {"rname", "=", "chr9"}}},
     {},
     "[hxbam] dataset ERROR: 'tstart' only supports '<' and '<=' operators"},
    {"a filter without properties",
     {{"chr1:1000"}},
     {{}},
     {},
     "[hxbam] dataset ERROR: current filter does not have a valid 'rname' attribute"},
    {"a filter bounded but without rname",
     {{"chr1:1000"}},
     {{{"rname", "=", "chr1"}}, {{"tstart", "<", "10"}}},
     {},
     "[hxbam] dataset ERROR: current filter does not have a valid 'rname' attribute"},
};

}  // namespace

TEST(DataSetIntervals, FiltersSelectStretchesOfTheBamContigs)
{
    if (!HaveSamtools()) GTEST_SKIP() << "samtools not found";
    const ScratchDir dir;
    // The loop variable has to stay a reference: its address minus Cases.data() is the row's
    // index, which goes into the file name. The second BAM of the third row is thus "c2_1", and no
    // two files in the directory share a name.
    for (const IntervalCase& c : Cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> bams;
        for (std::size_t i = 0; i < c.contigs.size(); ++i)
            bams.push_back(
                WriteBam(dir, "c" + std::to_string(&c - Cases.data()) + "_" + std::to_string(i),
                         HeaderOnlySam(c.contigs[i])));
        // Parsing stays outside ErrorText, so an error thrown here fails the test instead of
        // passing for the one the row expects.
        DataSet dataset = DataSet::FromXml(DataSetXml(bams, c.filters));
        if (c.error.empty()) {
            EXPECT_EQ(dataset.GenomicIntervals(), c.expected);
        } else {
            EXPECT_EQ(ErrorText([&] { static_cast<void>(dataset.GenomicIntervals()); }), c.error);
        }
    }
}

TEST(DataSetIntervals, BadNumbersAreLexicalCastErrorsAndAMissingFiltersChildIsAdded)
{
    if (!HaveSamtools()) GTEST_SKIP() << "samtools not found";
    const ScratchDir dir;
    const std::string bam = WriteBam(dir, "one", HeaderOnlySam({"chr1:1000"}));
    // A sign without digits is no number.
    DataSet bad =
        DataSet::FromXml(DataSetXml({bam}, {{{"rname", "=", "chr1"}, {"tstart", "<", "+"}}}));
    // The table compares error texts; this pins the exception type that callers can catch.
    EXPECT_THROW(static_cast<void>(bad.GenomicIntervals()), boost::bad_lexical_cast);

    DataSet plain = DataSet::FromXml(DataSetXml({bam}, {}));
    // Must come before the call below, which itself adds the child.
    EXPECT_FALSE(plain.Root().ContainsChild("Filters"));
    EXPECT_EQ(plain.GenomicIntervals(),
              (std::vector<Helvix::Data::GenomicInterval>{{"chr1", 0, 1000}}));
    // Asking for the intervals changes the tree: a dataset read without Filters has that child
    // afterwards.
    EXPECT_TRUE(plain.Root().ContainsChild("Filters"));
}
