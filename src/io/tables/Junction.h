#pragma once

// One row of the junction table: a splice junction of a classified isoform,
// how it stands against the reference's known sites, its splice-site bases
// and its short-read coverage per sample. The text form of a row (ToLine,
// FromLine) lives here; the file around the rows is JunctionWriter's and
// JunctionReader's.

#include <hxcopper/utility/StrongTypedef.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Helvix {
namespace Transcript {

struct SampleNameTag;
// Ordered byte-wise, as the wrapped text.
using SampleName = Utility::StrongTypedef<SampleNameTag, std::string>;

std::vector<SampleName> ToSampleNames(const std::vector<std::string>& names);

enum class JunctionCategory : int32_t
{
    known = 0,
    novel = 1
};

enum class SiteCategory : int32_t
{
    known = 0,
    novel = 1
};

// "known" or "novel"; a value outside the enumeration throws
// std::out_of_range("map::at").
const std::string& JunctionCategoryName(JunctionCategory category);
const std::string& SiteCategoryName(SiteCategory category);

// The fixed columns of the table, in order; the per-sample pairs follow
// them. Readers of the table as plain cells look columns up by these names
// rather than spelling the header again.
enum class JunctionColumn : std::size_t
{
    isoform,
    chrom,
    strand,
    junction_number,
    genomic_start_coord,
    genomic_end_coord,
    transcript_coord,
    junction_category,
    start_site_category,
    end_site_category,
    diff_to_Ref_start_site,
    diff_to_Ref_end_site,
    bite_junction,
    splice_site,
    canonical,
    RTS_junction,
    indel_near_junct,
    phyloP_start,
    phyloP_end,
    sample_with_cov,
    total_coverage_unique,
    total_coverage_multi
};

// The 22 fixed column names, in order.
const std::vector<std::string>& JunctionFixedColumns();
// The header name of one fixed column.
const std::string& JunctionColumnName(JunctionColumn column);

// "junction_<number>": the junction_number of an isoform's junction, from 1
// in the isoform's order.
std::string JunctionNumberName(uint32_t number);

// The columns a row stores (the totals after them are computed).
inline constexpr std::size_t kJunctionStoredColumns =
    static_cast<std::size_t>(JunctionColumn::sample_with_cov);

// Where each stored cell of a line starts, from the line's start: for rows
// kept as text whose cells are filled later (JunctionDraft).
using JunctionCellStarts = std::array<uint32_t, kJunctionStoredColumns>;

// The RTS_junction cell's text: "TRUE", "FALSE", or "?????" (not decided).
std::string_view RtsJunctionCellText(const std::optional<bool>& value);

struct SampleCoverage
{
    int32_t unique = 0;  // reads mapped uniquely across the junction
    int32_t multi = 0;   // multi-mapped reads

    friend bool operator==(const SampleCoverage&, const SampleCoverage&) = default;
};

// The fields carry the names of the table's columns, in column order. The
// three total columns (sample_with_cov, total_coverage_unique,
// total_coverage_multi) are not stored: they are computed from coverage.
struct Junction
{
    std::string isoform;
    std::string chrom;
    bool strand = false;  // true for the minus strand
    std::string junction_number;
    int32_t genomic_start_coord = 0;  // first intron base, 1-based
    int32_t genomic_end_coord = 0;    // last intron base, 1-based
    // Nothing computes it, and reading never restores it.
    std::optional<int32_t> transcript_coord;
    JunctionCategory junction_category = JunctionCategory::known;
    SiteCategory start_site_category = SiteCategory::known;
    SiteCategory end_site_category = SiteCategory::known;
    std::optional<int32_t> diff_to_Ref_start_site;
    std::optional<int32_t> diff_to_Ref_end_site;
    bool bite_junction = false;
    std::string splice_site;
    bool canonical = false;
    std::optional<bool> RTS_junction;
    // The next three keep their columns, though no producer fills them.
    std::optional<bool> indel_near_junct;
    std::optional<int32_t> phyloP_start;
    std::optional<int32_t> phyloP_end;
    std::map<SampleName, SampleCoverage> coverage;

    // The row without its newline, with a column pair for each listed sample.
    // The totals cover every entry of coverage, listed or not; a listed
    // sample without an entry throws std::out_of_range("map::at").
    std::string ToLine(const std::vector<SampleName>& sampleNames) const;
    // Appends the same text to out, so that a writer can reuse one buffer;
    // with `starts`, also where each stored cell starts in the line.
    void AppendLine(const std::vector<SampleName>& sampleNames, std::string& out,
                    JunctionCellStarts* starts = nullptr) const;

    // Parses one row against the header's sample names. The line is trimmed
    // in place. Throws JunctionIO::JunctionIOException for a short row or
    // totals that disagree with the sample columns, std::invalid_argument or
    // std::out_of_range ("stoi") for a number that does not read as int32.
    static Junction FromLine(std::string& line, const std::vector<SampleName>& sampleNames);

    friend bool operator==(const Junction&, const Junction&) = default;
};

namespace JunctionIO {

// A junction table line that does not parse. The text is the reason,
// " for line:", a newline, the line and a newline.
class JunctionIOException : public std::exception
{
public:
    JunctionIOException(const std::string& reason, const std::string& line);
    const char* what() const noexcept override;

private:
    std::string message_;
};

}  // namespace JunctionIO

}  // namespace Transcript
}  // namespace Helvix
