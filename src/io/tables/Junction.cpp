/*
 * Converts junction rows between the Junction record and a tab-separated line. One table of cells,
 * each a column name with a write and a read function, drives the header, the writing and the
 * reading, and compile-time checks tie its order to JunctionColumn. Writing puts three totals,
 * computed from the coverage map, between the stored cells and the pairs of the listed samples.
 * Reading sums the pairs again and refuses a row whose totals differ, so a line written without a
 * sample that has coverage does not read back.
 */
#include "io/tables/Junction.h"

#include "io/tables/TableNumbers.h"

#include <hxcopper/utility/TextParsing.h>

#include <array>
#include <cstddef>
#include <map>
#include <stdexcept>
#include <string_view>

namespace Helvix {
namespace Transcript {

namespace {

// The last enumerator has the value 21, so there are 22 fixed columns and the first sample pair
// starts at field 22. A column added after total_coverage_multi would have to replace it here.
constexpr std::size_t FixedColumns =
    static_cast<std::size_t>(JunctionColumn::total_coverage_multi) + 1;

// The absent-value markers of the junction table: "?????" for the two
// columns whose absence users read as "not decided yet", "NA" for the rest.
constexpr std::string_view NotApplicable = "NA";
// Unlike "NA", this marker is not skipped by FromLine: it reaches the column's read function,
// which has to leave the field alone.
constexpr std::string_view Undecided = "?????";

const std::map<JunctionCategory, std::string> JunctionCategoryNames{
    {JunctionCategory::known, "known"}, {JunctionCategory::novel, "novel"}};
const std::map<SiteCategory, std::string> SiteCategoryNames{{SiteCategory::known, "known"},
                                                            {SiteCategory::novel, "novel"}};

// The caller's line is trimmed in place, so that the message of a row that
// fails names the row as parsed.
void TrimInPlace(std::string& line)
{
    // The trimmed text has to be a view into the line itself, since its offset is the distance
    // between the two data pointers.
    const auto trimmed = Utility::Trim(line);
    const auto begin = static_cast<std::size_t>(trimmed.data() - line.data());
    // The tail is erased first, while begin still counts from the untrimmed start. For "  ab "
    // begin is 2 and the trimmed size 2: erasing from 4 leaves "  ab", and erasing the first two
    // characters leaves "ab".
    line.erase(begin + trimmed.size());
    line.erase(0, begin);
}

void AppendOptionalInt(std::string& out, const std::optional<int32_t>& value,
                       std::string_view absent)
{
    if (value) {
        AppendInt(out, *value);
    } else {
        out += absent;
    }
}

void AppendFlag(std::string& out, bool value) { out += value ? "TRUE" : "FALSE"; }

void AppendOptionalFlag(std::string& out, const std::optional<bool>& value, std::string_view absent)
{
    if (value) {
        AppendFlag(out, *value);
    } else {
        out += absent;
    }
}

// Only the exact word "novel" is novel; other text reads as known instead of failing the row.
SiteCategory SiteCategoryOf(std::string_view text)
{
    return text == "novel" ? SiteCategory::novel : SiteCategory::known;
}

// The stored columns, each written once: its name, how the row's field is
// appended as its cell, and how a cell other than "NA" is read back (an
// "NA" cell leaves the field as a fresh row has it). AppendLine, FromLine
// and the header walk this one table; the totals that follow it are
// computed from the coverage.
struct JunctionCell
{
    // Used only by the compile-time check of the order; reading and writing go by the entry's
    // position in the array.
    JunctionColumn column;
    std::string_view name;
    // Plain function pointers are enough because the lambdas capture nothing, and they let the
    // whole table be constexpr.
    void (*write)(const Junction& row, std::string& out);
    void (*read)(std::string_view cell, Junction& row);
};

using J = Junction;

// The order of the entries is the order of the columns in the file. Text cells are read leniently:
// a strand other than "+" is minus, and a flag is true only for its exact word. Number cells go
// through ToInt32, so text that is no number fails the row. A new stored column needs an entry
// here and an enumerator at the same position.
constexpr std::array<JunctionCell, 19> JunctionCells{{
    {JunctionColumn::isoform, "isoform", [](const J& j, std::string& out) { out += j.isoform; },
     [](std::string_view cell, J& j) { j.isoform = cell; }},
    {JunctionColumn::chrom, "chrom", [](const J& j, std::string& out) { out += j.chrom; },
     [](std::string_view cell, J& j) { j.chrom = cell; }},
    {JunctionColumn::strand, "strand",
     [](const J& j, std::string& out) { out += j.strand ? '-' : '+'; },
     [](std::string_view cell, J& j) { j.strand = cell != "+"; }},
    {JunctionColumn::junction_number, "junction_number",
     [](const J& j, std::string& out) { out += j.junction_number; },
     [](std::string_view cell, J& j) { j.junction_number = cell; }},
    {JunctionColumn::genomic_start_coord, "genomic_start_coord",
     [](const J& j, std::string& out) { AppendInt(out, j.genomic_start_coord); },
     [](std::string_view cell, J& j) { j.genomic_start_coord = Utility::ToInt32(cell); }},
    {JunctionColumn::genomic_end_coord, "genomic_end_coord",
     [](const J& j, std::string& out) { AppendInt(out, j.genomic_end_coord); },
     [](std::string_view cell, J& j) { j.genomic_end_coord = Utility::ToInt32(cell); }},
    // Never read back: nothing downstream relies on it.
    {JunctionColumn::transcript_coord, "transcript_coord",
     [](const J& j, std::string& out) { AppendOptionalInt(out, j.transcript_coord, Undecided); },
     [](std::string_view, J&) {}},
    {JunctionColumn::junction_category, "junction_category",
     [](const J& j, std::string& out) { out += JunctionCategoryName(j.junction_category); },
     [](std::string_view cell, J& j) {
         j.junction_category = cell == "novel" ? JunctionCategory::novel : JunctionCategory::known;
     }},
    {JunctionColumn::start_site_category, "start_site_category",
     [](const J& j, std::string& out) { out += SiteCategoryName(j.start_site_category); },
     [](std::string_view cell, J& j) { j.start_site_category = SiteCategoryOf(cell); }},
    {JunctionColumn::end_site_category, "end_site_category",
     [](const J& j, std::string& out) { out += SiteCategoryName(j.end_site_category); },
     [](std::string_view cell, J& j) { j.end_site_category = SiteCategoryOf(cell); }},
    {JunctionColumn::diff_to_Ref_start_site, "diff_to_Ref_start_site",
     [](const J& j, std::string& out) {
         // An empty value becomes "NA", which FromLine skips, so it comes back empty and not as 0.
         // A difference of 0 is written as "0" and stays distinct from an absent one.
         AppendOptionalInt(out, j.diff_to_Ref_start_site, NotApplicable);
     },
     [](std::string_view cell, J& j) { j.diff_to_Ref_start_site = Utility::ToInt32(cell); }},
    {JunctionColumn::diff_to_Ref_end_site, "diff_to_Ref_end_site",
     [](const J& j, std::string& out) {
         AppendOptionalInt(out, j.diff_to_Ref_end_site, NotApplicable);
     },
     [](std::string_view cell, J& j) { j.diff_to_Ref_end_site = Utility::ToInt32(cell); }},
    {JunctionColumn::bite_junction, "bite_junction",
     [](const J& j, std::string& out) { AppendFlag(out, j.bite_junction); },
     [](std::string_view cell, J& j) { j.bite_junction = cell == "TRUE"; }},
    {JunctionColumn::splice_site, "splice_site",
     [](const J& j, std::string& out) { out += j.splice_site; },
     [](std::string_view cell, J& j) { j.splice_site = cell; }},
    {JunctionColumn::canonical, "canonical",
     [](const J& j, std::string& out) { out += j.canonical ? "canonical" : "non_canonical"; },
     [](std::string_view cell, J& j) { j.canonical = cell == "canonical"; }},
    // Anything but the two flags reads as not decided yet.
    {JunctionColumn::RTS_junction, "RTS_junction",
     [](const J& j, std::string& out) { out += RtsJunctionCellText(j.RTS_junction); },
     [](std::string_view cell, J& j) {
         if (cell == "TRUE") {
             j.RTS_junction = true;
         } else if (cell == "FALSE") {
             j.RTS_junction = false;
         }
     }},
    {JunctionColumn::indel_near_junct, "indel_near_junct",
     [](const J& j, std::string& out) {
         // The three states survive a round trip: an empty value is written as "NA" and skipped on
         // reading, while a cell that is present becomes true or false.
         AppendOptionalFlag(out, j.indel_near_junct, NotApplicable);
     },
     [](std::string_view cell, J& j) { j.indel_near_junct = cell == "TRUE"; }},
    {JunctionColumn::phyloP_start, "phyloP_start",
     [](const J& j, std::string& out) { AppendOptionalInt(out, j.phyloP_start, NotApplicable); },
     [](std::string_view cell, J& j) { j.phyloP_start = Utility::ToInt32(cell); }},
    {JunctionColumn::phyloP_end, "phyloP_end",
     [](const J& j, std::string& out) { AppendOptionalInt(out, j.phyloP_end, NotApplicable); },
     [](std::string_view cell, J& j) { j.phyloP_end = Utility::ToInt32(cell); }},
}};

// The computed columns after the stored ones.
constexpr std::array<std::string_view, 3> TotalColumns{"sample_with_cov", "total_coverage_unique",
                                                       "total_coverage_multi"};

// Every stored cell sits where JunctionColumn says, and the totals close
// the fixed columns.
constexpr bool CellsFollowTheColumns()
{
    // Runs at compile time. For example, transcript_coord has the value 6 and so must be the
    // seventh entry; two swapped entries stop the build instead of putting values under the wrong
    // header.
    for (std::size_t i = 0; i < JunctionCells.size(); ++i) {
        if (static_cast<std::size_t>(JunctionCells[i].column) != i) return false;
    }
    return true;
}
static_assert(CellsFollowTheColumns());
// kJunctionStoredColumns is the position of sample_with_cov, 19, and also the size of
// JunctionCellStarts, so AppendLine's loop over the cells stays inside the caller's array of
// starts.
static_assert(JunctionCells.size() == kJunctionStoredColumns);
// 19 stored and 3 computed columns make the 22 fixed ones. FromLine relies on this when it looks
// for the totals right after the stored cells.
static_assert(JunctionCells.size() + TotalColumns.size() == FixedColumns);

}  // namespace

// The order is kept, because rows match their column pairs to the samples by position.
std::vector<SampleName> ToSampleNames(const std::vector<std::string>& names)
{
    std::vector<SampleName> result;
    result.reserve(names.size());
    for (const auto& name : names) {
        result.emplace_back(name);
    }
    return result;
}

const std::vector<std::string>& JunctionFixedColumns()
{
    // Built once, on the first call, and kept until the program ends, so the references handed out
    // here and by JunctionColumnName stay valid. The initialisation of a local static is
    // thread-safe.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const JunctionCell& cell : JunctionCells)
            all.emplace_back(cell.name);
        for (const std::string_view total : TotalColumns)
            all.emplace_back(total);
        return all;
    }();
    return names;
}

const std::string& JunctionColumnName(JunctionColumn column)
{
    // The enumerator serves as the index without a range check, so the argument has to be one of
    // the declared columns.
    return JunctionFixedColumns()[static_cast<std::size_t>(column)];
}

const std::string& JunctionCategoryName(JunctionCategory category)
{
    return JunctionCategoryNames.at(category);
}

const std::string& SiteCategoryName(SiteCategory category)
{
    return SiteCategoryNames.at(category);
}

std::string Junction::ToLine(const std::vector<SampleName>& sampleNames) const
{
    std::string line;
    AppendLine(sampleNames, line);
    return line;
}

void Junction::AppendLine(const std::vector<SampleName>& sampleNames, std::string& out,
                          JunctionCellStarts* starts) const
{
    // The listed samples are looked up before anything is appended, so that
    // a missing one leaves the caller's buffer as it was.
    std::vector<const SampleCoverage*> listed;
    listed.reserve(sampleNames.size());
    for (const auto& name : sampleNames) {
        listed.push_back(&coverage.at(name));
    }

    // The buffer may already hold other rows, so the starts are counted from here: with 100 bytes
    // in it, the isoform cell still starts at 0.
    const std::size_t line = out.size();
    for (std::size_t i = 0; i < JunctionCells.size(); ++i) {
        if (i > 0) out += '\t';
        // Recorded after the tab and before the cell is written: behind the isoform "t1", the
        // chrom cell starts at 3.
        if (starts) (*starts)[i] = static_cast<uint32_t>(out.size() - line);
        JunctionCells[i].write(*this, out);
    }

    // 64-bit sums: totals beyond int32 are written as they are, and reading
    // them back then fails instead of the sums wrapping silently.
    int64_t withCoverage = 0;
    int64_t totalUnique = 0;
    int64_t totalMulti = 0;
    // A sample with both counts at zero adds nothing to the number of covered samples: pairs of 3
    // and 0 for one sample and 0 and 0 for another give the totals 1, 3 and 0.
    for (const auto& [name, counts] : coverage) {
        if (counts.unique > 0 || counts.multi > 0) {
            ++withCoverage;
        }
        totalUnique += counts.unique;
        totalMulti += counts.multi;
    }
    // The order of the three totals has to match TotalColumns, since FromLine finds them by
    // position.
    out += '\t';
    AppendInt(out, withCoverage);
    out += '\t';
    AppendInt(out, totalUnique);
    out += '\t';
    AppendInt(out, totalMulti);

    // The pairs follow the order of sampleNames, which is the header's, and not the sorted order
    // of the coverage map.
    for (const auto* counts : listed) {
        out += '\t';
        AppendInt(out, counts->unique);
        out += '\t';
        AppendInt(out, counts->multi);
    }
}

Junction Junction::FromLine(std::string& line, const std::vector<SampleName>& sampleNames)
{
    TrimInPlace(line);
    std::vector<std::string_view> fields;
    fields.reserve(FixedColumns + 2 * sampleNames.size());
    // The fields are views into the trimmed line, so the line must not change until the row is
    // built.
    Utility::SplitViews(line, '\t', fields);
    // With two samples a row needs at least 22 + 4 = 26 fields. The check comes before any
    // indexing, so the fixed cells and the totals can be read below without further tests.
    if (fields.size() < FixedColumns + 2 * sampleNames.size()) {
        throw JunctionIO::JunctionIOException{"unexpected field count", line};
    }

    Junction row;
    for (std::size_t i = 0; i < JunctionCells.size(); ++i) {
        // A skipped cell keeps the default of the fresh row. This also keeps the "NA" of an
        // optional number away from ToInt32, which would fail the row.
        if (fields[i] != NotApplicable) JunctionCells[i].read(fields[i], row);
    }

    int64_t withCoverage = 0;
    int64_t totalUnique = 0;
    int64_t totalMulti = 0;
    // Field 22 + 2n holds the unique count of sample n and the next field its multi count; the + 1
    // in the condition makes sure that both are there.
    for (std::size_t n = 0; FixedColumns + 2 * n + 1 < fields.size(); ++n) {
        SampleCoverage counts;
        counts.unique = Utility::ToInt32(fields[FixedColumns + 2 * n]);
        counts.multi = Utility::ToInt32(fields[FixedColumns + 2 * n + 1]);
        if (counts.unique > 0 || counts.multi > 0) {
            ++withCoverage;
        }
        totalUnique += counts.unique;
        totalMulti += counts.multi;
        // at() ties the pairs to the known samples: a row with a whole pair more than there are
        // names throws std::out_of_range.
        row.coverage[sampleNames.at(n)] = counts;
    }

    // The totals are read as int32, so a written sum such as 3000000000 throws here, before any
    // comparison.
    const int32_t expectedWithCoverage = Utility::ToInt32(fields[JunctionCells.size()]);
    const int32_t expectedUnique = Utility::ToInt32(fields[JunctionCells.size() + 1]);
    const int32_t expectedMulti = Utility::ToInt32(fields[JunctionCells.size() + 2]);
    // The int32 totals are widened to the 64-bit sums for the comparison, so a large sum cannot
    // wrap into a match. Pairs of 3 and 0, and of 0 and 2, require the totals 2, 3 and 2.
    if (expectedWithCoverage != withCoverage || expectedUnique != totalUnique ||
        expectedMulti != totalMulti) {
        // All three totals are listed, even those that agree, because the one condition does not
        // tell which of them differs.
        std::string reason = "sample counts do not match\n";
        reason += " - samples with coverage\n   expected : ";
        AppendInt(reason, expectedWithCoverage);
        reason += "\n   actual   : ";
        AppendInt(reason, withCoverage);
        reason += "\n - total coverage unique\n   expected : ";
        AppendInt(reason, expectedUnique);
        reason += "\n   actual   : ";
        AppendInt(reason, totalUnique);
        reason += "\n - total coverage multi\n   expected : ";
        AppendInt(reason, expectedMulti);
        reason += "\n   actual   : ";
        AppendInt(reason, totalMulti);
        reason += "\n";
        throw JunctionIO::JunctionIOException{reason, line};
    }
    return row;
}

namespace JunctionIO {

// The whole message is built here, so what() only returns a pointer and can be noexcept; the
// pointer is valid as long as the exception object lives.
JunctionIOException::JunctionIOException(const std::string& reason, const std::string& line)
    : message_{reason + " for line:\n" + line + "\n"}
{}

const char* JunctionIOException::what() const noexcept { return message_.c_str(); }

}  // namespace JunctionIO

std::string JunctionNumberName(uint32_t number) { return "junction_" + std::to_string(number); }

std::string_view RtsJunctionCellText(const std::optional<bool>& value)
{
    // Emptiness is tested first, so an undecided value is never taken for false. The returned
    // views refer to constant text and outlive the call. JunctionDraft writes its completed cells
    // with this function too, so they have the same form as those of AppendLine.
    if (!value) return Undecided;
    return *value ? "TRUE" : "FALSE";
}

}  // namespace Transcript
}  // namespace Helvix
