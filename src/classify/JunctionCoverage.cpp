#include "classify/JunctionCoverage.h"

#include <hxbam/text/LineReader.h>
#include <hxcopper/utility/Alarm.h>
#include <hxcopper/utility/FileError.h>
#include <hxcopper/utility/StringUtils.h>
#include <hxcopper/utility/TextParsing.h>

#include <cerrno>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace Helvix {
namespace Transcript {

namespace {

// What a line of the file holds, said when a line does not: a BED12
// junction file (regtools, TopHat) has as many fields and numbers in the
// same places, so only the ranges of the codes tell it apart.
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

// A field 1-based as the layout above counts them, its name, and the codes
// it may hold (none: a whole number 0 or more). A count is read from its
// leading digits, as the standard conversion reads a number: a fraction
// ("12.5") reads as its whole part.
struct Field
{
    std::size_t number;
    std::string_view name;
    int32_t highestCode = -1;
    bool leadingDigits = false;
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

// The digits a field begins with: none for a sign, a name or a blank.
std::size_t LeadingDigits(std::string_view text)
{
    const std::size_t digits = text.find_first_not_of("0123456789");
    return digits == text.npos ? text.size() : digits;
}

// A junction line has 8 fields at least, its bases and counts numbers.
bool RunsIntoAnotherLine(const std::vector<std::string_view>& fields, std::size_t number,
                         std::size_t digits)
{
    return digits > 0 && Utility::RunsIntoAnotherLine(fields, number - 1, digits, 8, {2, 3, 7, 8});
}

// A file without its last line feed joined to another: the field's digits
// run into the next line's reference, and that line would be lost.
[[noreturn]] void ThrowRunTogether(const BAM::LineReader& in,
                                   const std::vector<std::string_view>& fields, const Field& field,
                                   std::size_t digits)
{
    const std::string_view text = fields[field.number - 1];
    ThrowInvalidLine(in, "column " + std::to_string(field.number) + " (" + std::string{field.name} +
                             ") is " + Utility::Quoted(text, '\'', 40) +
                             ": two lines run together there, " +
                             Utility::Quoted(text.substr(digits), '\'', 40) +
                             " after the number beginning another junction line, as where a file "
                             "without its last line feed was joined to another; break the line "
                             "after " +
                             Utility::Quoted(text.substr(0, digits)));
}

// The value of a field that holds what the layout puts there; anything
// else (a sign, a name, a code out of range, text after the digits of a
// base or a code) refuses the line.
int32_t Checked(const BAM::LineReader& in, std::string_view trimmed,
                const std::vector<std::string_view>& fields, const Field& field)
{
    const std::string_view text = fields[field.number - 1];
    const std::size_t digits = LeadingDigits(text);
    // Said as what it is in any field, before the field's own reading.
    if (digits < text.size() && RunsIntoAnotherLine(fields, field.number, digits)) {
        ThrowRunTogether(in, fields, field, digits);
    }
    const bool whole = digits > 0 && (digits == text.size() || field.leadingDigits);
    const std::optional<int32_t> value =
        whole ? Utility::TryInt32(text.substr(0, digits)) : std::nullopt;
    const bool code = field.highestCode >= 0;
    if (value && (!code || *value <= field.highestCode)) return *value;

    std::string reason = "column " + std::to_string(field.number) + " (" + std::string{field.name} +
                         ") is " + Utility::Quoted(text, '\'', 40) +
                         SeparatorsAround(trimmed, text);
    if (whole && !value) {
        reason += ", out of range";
    } else if (code) {
        reason += " where ";
        for (int32_t c = 0; c <= field.highestCode; ++c) {
            if (c > 0) reason += c == field.highestCode ? " or " : ", ";
            reason += std::to_string(c);
        }
        reason += " belongs";
    } else {
        reason += " where a whole number, 0 or more, belongs";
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
        // The fields read are checked in column order. The motif and
        // annotated codes between them, and the overhang after them, are
        // not read; only digits of the overhang that run into another line
        // (two lines run together) refuse the line.
        const int32_t start = Checked(in, trimmed, fields, {2, "first intron base"});
        const int32_t end = Checked(in, trimmed, fields, {3, "last intron base"});
        const int32_t strand = Checked(in, trimmed, fields, {4, "strand", 2});
        SampleCoverage counts;
        counts.unique = Checked(in, trimmed, fields, {7, "unique reads", -1, true});
        counts.multi = Checked(in, trimmed, fields, {8, "multi-mapped reads", -1, true});
        if (fields.size() > 8) {
            const Field overhang{9, "overhang"};
            const std::size_t digits = LeadingDigits(fields[8]);
            if (RunsIntoAnotherLine(fields, 9, digits)) {
                ThrowRunTogether(in, fields, overhang, digits);
            }
        }
        if (strand != 2) plus_.try_emplace({start, end}, counts);
        if (strand != 1) minus_.try_emplace({start, end}, counts);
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
