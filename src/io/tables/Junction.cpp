#include "io/tables/Junction.h"

#include "io/tables/TableNumbers.h"

#include <hxcopper/utility/TextParsing.h>

#include <cstddef>
#include <map>
#include <stdexcept>
#include <string_view>

namespace Helvix {
namespace Transcript {

namespace {

constexpr std::size_t FixedColumns =
    static_cast<std::size_t>(JunctionColumn::total_coverage_multi) + 1;

// The absent-value markers of the junction table: "?????" for the two
// columns whose absence users read as "not decided yet", "NA" for the rest.
constexpr std::string_view NotApplicable = "NA";
constexpr std::string_view Undecided = "?????";

const std::map<JunctionCategory, std::string> JunctionCategoryNames{
    {JunctionCategory::known, "known"}, {JunctionCategory::novel, "novel"}};
const std::map<SiteCategory, std::string> SiteCategoryNames{{SiteCategory::known, "known"},
                                                            {SiteCategory::novel, "novel"}};

// The caller's line is trimmed in place, so that the message of a row that
// fails names the row as parsed.
void TrimInPlace(std::string& line)
{
    const auto trimmed = Utility::Trim(line);
    const auto begin = static_cast<std::size_t>(trimmed.data() - line.data());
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

}  // namespace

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
    static const std::vector<std::string> names{"isoform",
                                                "chrom",
                                                "strand",
                                                "junction_number",
                                                "genomic_start_coord",
                                                "genomic_end_coord",
                                                "transcript_coord",
                                                "junction_category",
                                                "start_site_category",
                                                "end_site_category",
                                                "diff_to_Ref_start_site",
                                                "diff_to_Ref_end_site",
                                                "bite_junction",
                                                "splice_site",
                                                "canonical",
                                                "RTS_junction",
                                                "indel_near_junct",
                                                "phyloP_start",
                                                "phyloP_end",
                                                "sample_with_cov",
                                                "total_coverage_unique",
                                                "total_coverage_multi"};
    return names;
}

const std::string& JunctionColumnName(JunctionColumn column)
{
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

void Junction::AppendLine(const std::vector<SampleName>& sampleNames, std::string& out) const
{
    // The listed samples are looked up before anything is appended, so that
    // a missing one leaves the caller's buffer as it was.
    std::vector<const SampleCoverage*> listed;
    listed.reserve(sampleNames.size());
    for (const auto& name : sampleNames) {
        listed.push_back(&coverage.at(name));
    }

    out += isoform;
    out += '\t';
    out += chrom;
    out += '\t';
    out += strand ? '-' : '+';
    out += '\t';
    out += junction_number;
    out += '\t';
    AppendInt(out, genomic_start_coord);
    out += '\t';
    AppendInt(out, genomic_end_coord);
    out += '\t';
    AppendOptionalInt(out, transcript_coord, Undecided);
    out += '\t';
    out += JunctionCategoryName(junction_category);
    out += '\t';
    out += SiteCategoryName(start_site_category);
    out += '\t';
    out += SiteCategoryName(end_site_category);
    out += '\t';
    AppendOptionalInt(out, diff_to_Ref_start_site, NotApplicable);
    out += '\t';
    AppendOptionalInt(out, diff_to_Ref_end_site, NotApplicable);
    out += '\t';
    AppendFlag(out, bite_junction);
    out += '\t';
    out += splice_site;
    out += '\t';
    out += canonical ? "canonical" : "non_canonical";
    out += '\t';
    AppendOptionalFlag(out, RTS_junction, Undecided);
    out += '\t';
    AppendOptionalFlag(out, indel_near_junct, NotApplicable);
    out += '\t';
    AppendOptionalInt(out, phyloP_start, NotApplicable);
    out += '\t';
    AppendOptionalInt(out, phyloP_end, NotApplicable);

    // 64-bit sums: totals beyond int32 are written as they are, and reading
    // them back then fails instead of the sums wrapping silently.
    int64_t withCoverage = 0;
    int64_t totalUnique = 0;
    int64_t totalMulti = 0;
    for (const auto& [name, counts] : coverage) {
        if (counts.unique > 0 || counts.multi > 0) {
            ++withCoverage;
        }
        totalUnique += counts.unique;
        totalMulti += counts.multi;
    }
    out += '\t';
    AppendInt(out, withCoverage);
    out += '\t';
    AppendInt(out, totalUnique);
    out += '\t';
    AppendInt(out, totalMulti);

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
    Utility::SplitViews(line, '\t', fields);
    if (fields.size() < FixedColumns + 2 * sampleNames.size()) {
        throw JunctionIO::JunctionIOException{"unexpected field count", line};
    }

    Junction row;
    for (std::size_t i = 0; i < 19; ++i) {
        const std::string_view field = fields[i];
        if (field == NotApplicable) {
            continue;
        }
        switch (i + 1) {
            case 1:
                row.isoform = field;
                break;
            case 2:
                row.chrom = field;
                break;
            case 3:
                row.strand = field != "+";
                break;
            case 4:
                row.junction_number = field;
                break;
            case 5:
                row.genomic_start_coord = Utility::ToInt32(field);
                break;
            case 6:
                row.genomic_end_coord = Utility::ToInt32(field);
                break;
            case 7:
                // Never read back: nothing downstream relies on it.
                break;
            case 8:
                row.junction_category =
                    field == "novel" ? JunctionCategory::novel : JunctionCategory::known;
                break;
            case 9:
                row.start_site_category =
                    field == "novel" ? SiteCategory::novel : SiteCategory::known;
                break;
            case 10:
                row.end_site_category =
                    field == "novel" ? SiteCategory::novel : SiteCategory::known;
                break;
            case 11:
                row.diff_to_Ref_start_site = Utility::ToInt32(field);
                break;
            case 12:
                row.diff_to_Ref_end_site = Utility::ToInt32(field);
                break;
            case 13:
                row.bite_junction = field == "TRUE";
                break;
            case 14:
                row.splice_site = field;
                break;
            case 15:
                row.canonical = field == "canonical";
                break;
            case 16:
                if (field == "TRUE") {
                    row.RTS_junction = true;
                } else if (field == "FALSE") {
                    row.RTS_junction = false;
                }
                break;
            case 17:
                row.indel_near_junct = field == "TRUE";
                break;
            case 18:
                row.phyloP_start = Utility::ToInt32(field);
                break;
            case 19:
                row.phyloP_end = Utility::ToInt32(field);
                break;
            default:
                break;
        }
    }

    int64_t withCoverage = 0;
    int64_t totalUnique = 0;
    int64_t totalMulti = 0;
    for (std::size_t n = 0; FixedColumns + 2 * n + 1 < fields.size(); ++n) {
        SampleCoverage counts;
        counts.unique = Utility::ToInt32(fields[FixedColumns + 2 * n]);
        counts.multi = Utility::ToInt32(fields[FixedColumns + 2 * n + 1]);
        if (counts.unique > 0 || counts.multi > 0) {
            ++withCoverage;
        }
        totalUnique += counts.unique;
        totalMulti += counts.multi;
        row.coverage[sampleNames.at(n)] = counts;
    }

    const int32_t expectedWithCoverage = Utility::ToInt32(fields[19]);
    const int32_t expectedUnique = Utility::ToInt32(fields[20]);
    const int32_t expectedMulti = Utility::ToInt32(fields[21]);
    if (expectedWithCoverage != withCoverage || expectedUnique != totalUnique ||
        expectedMulti != totalMulti) {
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

JunctionIOException::JunctionIOException(const std::string& reason, const std::string& line)
    : message_{reason + " for line:\n" + line + "\n"}
{}

const char* JunctionIOException::what() const noexcept { return message_.c_str(); }

}  // namespace JunctionIO

std::string JunctionNumberName(uint32_t number) { return "junction_" + std::to_string(number); }

std::string_view JunctionLineCell(std::string_view line, JunctionColumn column)
{
    // A line of fewer cells has an empty one there.
    for (std::size_t i = 0; i < static_cast<std::size_t>(column); ++i) {
        const std::size_t tab = line.find('\t');
        line = tab == std::string_view::npos ? line.substr(line.size()) : line.substr(tab + 1);
    }
    return line.substr(0, line.find('\t'));
}

void AppendWithRtsJunction(std::string_view line, const std::optional<bool>& rtsJunction,
                           std::string& out)
{
    const std::string_view cell = JunctionLineCell(line, JunctionColumn::RTS_junction);
    const auto start = static_cast<std::size_t>(cell.data() - line.data());
    out += line.substr(0, start);
    AppendOptionalFlag(out, rtsJunction, Undecided);
    out += line.substr(start + cell.size());
}

}  // namespace Transcript
}  // namespace Helvix
