#include "classify/JunctionCoverage.h"

#include <hxbam/text/LineReader.h>
#include <hxcopper/utility/Alarm.h>
#include <hxcopper/utility/FileError.h>
#include <hxcopper/utility/StringUtils.h>
#include <hxcopper/utility/TextParsing.h>

#include <cerrno>
#include <iterator>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace Helvix {
namespace Transcript {

namespace {

// What a line of the file holds, said when a line does not.
constexpr std::string_view kLayout =
    "STAR's SJ.out.tab layout (reference, first and last intron base, strand 0-2, motif 0-6, "
    "annotated 0-1, unique reads, multi-mapped reads, overhang)";

// The lines are reached by offset: their numbers in the file are counted
// only now, when a line fails.
[[noreturn]] void ThrowInvalidLine(
    const BAM::LineReader& in, const std::string& reason,
    const std::source_location& where = std::source_location::current())
{
    std::string message =
        "invalid format in junction coverage file: " + Utility::Quoted(in.Path()) +
        "\n  reason: " + reason;
    const int64_t before = BAM::LineReader::LinesBefore(in.Path(), in.LineOffset());
    if (before >= 0) message += "\n  line: " + std::to_string(before + 1);
    Utility::RaiseAlarm(Utility::AlarmKind::FileFormatError, message, where);
}

// A line missing at the end is the index's fault, not the file's.
[[noreturn]] void ThrowEndedEarly(
    const BAM::LineReader& in, const std::source_location& where = std::source_location::current())
{
    const std::string file = Utility::VisibleText(in.Path());
    Utility::RaiseAlarm(Utility::AlarmKind::FileFormatError,
                        "invalid format in junction coverage file: '" + file +
                            "'\n  reason: the file ends before the lines its index " + file +
                            ".tvi lists for this reference: the index does not match the file "
                            "(make it again with '" +
                            Utility::ShellCommand({"tarsel", "index", in.Path()}) + "')",
                        where);
}

// A field 1-based as the layout above counts them. Every field read holds
// a number, read as the standard conversion reads one (a sign taken, text
// after the digits ignored: "1201.0" is 1201), and a number written with an
// exponent ("1e+02") by its value.
struct Field
{
    std::size_t number;
    bool count = false;
};

// Where an empty field stands between two separators: "'\t '" for a tab and
// a blank in a row, shown as they are, for a line that looks right in an
// editor.
std::string SeparatorsAround(std::string_view trimmed, std::string_view field)
{
    const auto at = static_cast<std::size_t>(field.data() - trimmed.data());
    if (!field.empty() || at == 0 || at >= trimmed.size()) return {};
    return " (the separators " + Utility::Quoted(trimmed.substr(at - 1, 2)) +
           " stand together before it)";
}

// A column as the layout names it: "column 9 (overhang)"; the columns after
// the layout's by their number alone.
std::string Column(std::size_t number)
{
    static constexpr std::string_view kNames[] = {
        "reference", "first intron base", "last intron base",   "strand",  "motif",
        "annotated", "unique reads",      "multi-mapped reads", "overhang"};
    std::string column = "column " + std::to_string(number);
    if (number >= 1 && number <= std::size(kNames))
        column += " (" + std::string{kNames[number - 1]} + ")";
    return column;
}

// A file without its last line feed joined to another: the last field's
// number runs into the next line's reference, in a field read or not, and
// that line would be lost.
void CheckNotRunTogether(const BAM::LineReader& in, const std::vector<std::string_view>& fields)
{
    const auto join = Utility::FindLineJoin(fields, 8, {2, 3, 7, 8});
    if (!join) return;
    const std::string_view text = fields[join->field];
    ThrowInvalidLine(in, Column(join->field + 1) + " is " + Utility::Quoted(text, '\'', 40) +
                             ": two lines run together there, " +
                             Utility::Quoted(text.substr(join->number), '\'', 40) +
                             " after the number beginning another junction line, as where a "
                             "file without its last line feed was joined to another; break "
                             "the line after " +
                             Utility::Quoted(text.substr(0, join->number)));
}

// A BED junction file (regtools, TopHat) has as many fields and numbers
// where the counts go, but a name where the strand code goes and a strand
// sign in the annotated field: read as junction lines, its junctions would
// be counted on both strands with the block ends for counts.
void CheckNotBed(const BAM::LineReader& in, const std::vector<std::string_view>& fields)
{
    const std::string_view name = fields[3];
    const std::string_view sign = fields[5];
    const bool word = !name.empty() && ((name.front() >= 'A' && name.front() <= 'Z') ||
                                        (name.front() >= 'a' && name.front() <= 'z'));
    if (!word || (sign != "+" && sign != "-" && sign != ".")) return;
    ThrowInvalidLine(in, Column(4) + " is " + Utility::Quoted(name, '\'', 40) + ", a name, and " +
                             Column(6) + " is " + Utility::Quoted(sign) +
                             ", a strand, as in a BED junction file: the file is not in " +
                             std::string{kLayout});
}

// The value of a field read; a field that begins with no number, a value
// out of range and a negative count refuse the line.
int32_t Checked(const BAM::LineReader& in, std::string_view trimmed,
                const std::vector<std::string_view>& fields, const Field& field)
{
    const std::string_view text = fields[field.number - 1];
    std::optional<int32_t> value;
    bool range = false;
    try {
        std::size_t read = 0;
        value = Utility::ToInt32Scaled(text, read);
    } catch (const std::out_of_range&) {
        range = true;
    } catch (const std::invalid_argument&) {
        // Said below, with the field's place and the layout.
    }
    if (value && (!field.count || *value >= 0)) return *value;

    std::string reason = Column(field.number) + " is " + Utility::Quoted(text, '\'', 40) +
                         SeparatorsAround(trimmed, text);
    if (range) {
        reason += ", out of range";
    } else if (field.count) {
        reason += " where a whole number, 0 or more, belongs";
    } else {
        reason += " where a whole number belongs";
    }
    ThrowInvalidLine(in, reason + ": the file is not in " + std::string{kLayout});
}

}  // namespace

JunctionCoverage::JunctionCoverage(const std::filesystem::path& path, const TviIndexEntry& entry)
{
    BAM::LineReader in;
    if (!in.Open(path.string())) {
        Utility::RaiseAlarm(
            Utility::AlarmKind::FileNotFoundError,
            "could not open junction coverage file: " + Utility::Quoted(path.string()));
    }
    TviEntryLines lines{in, entry, path.string()};

    std::string line;
    std::vector<std::string_view> fields;
    for (;;) {
        const TviEntryLines::Status status = lines.Next(line);
        if (status == TviEntryLines::Status::Done) break;
        if (status == TviEntryLines::Status::Failed) {
            // A failing device is no end of input, as for every line reader.
            Utility::ThrowFileError("[hxbam] line reader ERROR: ", "read file", in.Path(), errno);
        }
        // A line missing at the end (or an offset past it) is the index's
        // fault, not the file's.
        if (status == TviEntryLines::Status::Ended) ThrowEndedEarly(in);
        const std::string_view trimmed = Utility::Trim(line);
        Utility::SplitViews(trimmed, "\t ", fields);
        if (fields.size() < 8) {
            ThrowInvalidLine(in, trimmed.empty()
                                     ? std::string{"the line is empty"}
                                     : std::to_string(fields.size()) +
                                           (fields.size() == 1 ? " field" : " fields") +
                                           " where a junction coverage line has 8 or more");
        }
        CheckNotRunTogether(in, fields);
        CheckNotBed(in, fields);
        // The fields read are checked in column order; the motif and
        // annotated codes between them, and the overhang after them, are
        // not read. "1" and "2" alone name a strand: any other code (0, "+",
        // ".", none) counts the junction on both.
        const int32_t start = Checked(in, trimmed, fields, {2});
        const int32_t end = Checked(in, trimmed, fields, {3});
        const std::string_view strand = fields[3];
        SampleCoverage counts;
        counts.unique = Checked(in, trimmed, fields, {7, true});
        counts.multi = Checked(in, trimmed, fields, {8, true});
        if (strand != "2") plus_.try_emplace({start, end}, counts);
        if (strand != "1") minus_.try_emplace({start, end}, counts);
    }
    name_ = path.stem().string();
}

SampleCoverage JunctionCoverage::Coverage(int32_t start, int32_t end, bool minus) const
{
    const Counts& counts = minus ? minus_ : plus_;
    const auto it = counts.find({start, end});
    return it == counts.end() ? SampleCoverage{} : it->second;
}

SampleCoverage JunctionCoverage::CoverageOf(const Junction& row) const
{
    return Coverage(row.genomic_start_coord, row.genomic_end_coord, row.strand);
}

void JunctionCoverage::AddTo(Junction& row) const
{
    row.coverage[SampleName{name_}] = CoverageOf(row);
}

}  // namespace Transcript
}  // namespace Helvix
