#include "io/evidence/PeakSites.h"

#include <hxbam/text/LineReader.h>
#include <hxcopper/utility/ConversionError.h>
#include <hxcopper/utility/StringUtils.h>
#include <hxcopper/utility/TextParsing.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Helvix {
namespace Transcript {

namespace {

// A line with fewer than the seven columns a peak needs: BED3 and BED6, the
// common layouts, lack the peak position of column 7. The line's number in
// the file is counted only now, as its lines are reached by offset.
[[noreturn]] void ThrowShortLine(std::string_view trimmed, std::size_t columns,
                                 const BAM::LineReader& in)
{
    std::string reason;
    if (trimmed.empty()) {
        reason =
            "the line is empty; a CAGE peak line has 7 columns: chromosome, start, end, "
            "name, score, strand and peak position";
    } else if (columns == 6) {
        reason = "6 columns where a CAGE peak line has 7: column 7, the peak position, is missing";
    } else {
        reason = std::to_string(columns) + " column" + (columns == 1 ? "" : "s") +
                 " where a CAGE peak line has 7: columns " + std::to_string(columns + 1) +
                 " to 7 are missing (column 7 is the peak position)";
    }
    std::string message = "invalid BED line: " + Utility::RecordText(trimmed) +
                          "\n  reason: " + reason + "\n  file: " + Utility::VisibleText(in.Path());
    const int64_t before = BAM::LineReader::LinesBefore(in.Path(), in.LineOffset());
    if (before >= 0) message += "\n  line: " + std::to_string(before + 1);
    throw std::runtime_error{message};
}

// The file ends before the lines the index lists for the reference: no line
// to quote, so the index's entry is quoted instead, and the index named.
[[noreturn]] void ThrowEndedEarly(const BAM::LineReader& in, const TviIndexEntry& entry,
                                  int32_t read)
{
    const std::string file = Utility::VisibleText(in.Path());
    const std::string listed =
        entry.name + "\t" + std::to_string(entry.offset) + "\t" + std::to_string(entry.lineCount);
    throw std::runtime_error{
        "invalid BED line: none where the index lists one\n  reason: the index " +
        Utility::Quoted(in.Path() + ".tvi") + " lists " + std::to_string(entry.lineCount) +
        (entry.lineCount == 1 ? " line" : " lines") + " of reference " +
        Utility::Quoted(entry.name) + " from byte offset " + std::to_string(entry.offset) +
        " (its line " + Utility::Quoted(listed) + "), and the file ends after " +
        std::to_string(read) + " of them: the index does not match the file (make it again with '" +
        Utility::ShellCommand({"tarsel", "index", in.Path()}) + "')\n  file: " + file};
}

}  // namespace

PeakSites::PeakSites(const std::string& bedFile, const TviIndexEntry& entry)
{
    BAM::LineReader in;
    if (!in.Open(bedFile)) {
        // Without this check an unreadable file would surface as an empty
        // first line, which reads like a format error in a file that exists.
        throw std::runtime_error("cannot open CAGE peak file: " + Utility::VisibleText(bedFile));
    }
    TviEntryLines lines{in, entry, bedFile};

    std::string line;
    std::vector<std::string_view> fields;
    for (;;) {
        // A read error (a directory, a vanished disk) is not a short line; a
        // line missing at the end reads as empty and fails the field count.
        const TviEntryLines::Status status = lines.Next(line);
        if (status == TviEntryLines::Status::Done) break;
        if (status == TviEntryLines::Status::Failed) {
            throw std::runtime_error("cannot read CAGE peak file: " +
                                     Utility::VisibleText(bedFile));
        }
        const std::string_view trimmed = Utility::Trim(line);
        // Separators are not merged: a doubled blank makes an empty column,
        // so a mangled line fails or shifts instead of being silently mended.
        Utility::SplitViews(trimmed, "\t ", fields);
        if (status == TviEntryLines::Status::Ended) ThrowEndedEarly(in, entry, lines.LinesRead());
        if (fields.size() < 7) ThrowShortLine(trimmed, fields.size(), in);

        // The lines are reached by offset: a failing cell's line number in
        // the file is counted only then.
        const auto origin = [&](std::size_t at) {
            const int64_t before = BAM::LineReader::LinesBefore(in.Path(), in.LineOffset());
            return Utility::CellOrigin(std::to_string(at + 1), bedFile,
                                       before < 0 ? 0 : before + 1);
        };
        // Where a file without its last line feed was joined to another, the
        // next line's reference follows the last column's number, in a
        // column read or not, and that line would be lost.
        if (const auto join = Utility::FindLineJoin(fields, 7, {2, 3, 7})) {
            const std::string_view text = fields[join->field];
            throw Utility::ConversionError<std::invalid_argument>{
                std::invalid_argument{
                    "two lines run together there, " +
                    Utility::Quoted(text.substr(join->number), '\'', 40) +
                    " after the number beginning another peak line, as where a file without "
                    "its last line feed was joined to another; break the line after " +
                    Utility::Quoted(text.substr(0, join->number))},
                std::string{text}, origin(join->field)};
        }
        // Text after the number is ignored ("995.0" reads as 995), and a
        // number written with an exponent ("1.5e+03") is read by its value.
        const auto number = [&](std::size_t at) {
            const std::string_view text = fields[at];
            std::size_t read = 0;
            int32_t value = 0;
            try {
                value = Utility::ToInt32Scaled(text, read);
            } catch (const std::logic_error&) {
                Utility::RethrowConversionError(text, origin(at));
            }
            return value;
        };
        const int32_t start = number(1);
        const int32_t end = number(2);
        const bool minus = fields[5] != "+";
        const int32_t position = number(6);

        // The first line with a given interval on a strand wins; the tree
        // drops later ones with the same start and end.
        try {
            trees_[minus].Insert(start, end, PeakRecord{position, start, end});
        } catch (const std::runtime_error& error) {
            throw std::runtime_error{std::string{error.what()} +
                                     "\n  file: " + Utility::VisibleText(bedFile)};
        }
    }

    for (auto& [strand, tree] : trees_) {
        if (!tree.Empty()) {
            tree.UpdateMaxEnd();
            tree.UpdateMinStart();
        }
    }
}

PeakHit PeakSites::Query(bool minus, int32_t position, int32_t window) const
{
    PeakHit result;
    const auto it = trees_.find(minus);
    if (it == trees_.end()) return result;

    const int32_t sign = minus ? -1 : 1;
    int64_t bestAbs = 0;
    // The range is computed wide so that a site near either end of the
    // coordinate range cannot overflow.
    const auto clamp32 = [](int64_t v) {
        return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    };
    const int32_t lo = clamp32(int64_t{position} - window);
    const int32_t hi = clamp32(int64_t{position} + window);
    for (const PeakRecord& hit : it->second.Query(lo, hi)) {
        // A plus-strand site ignores peaks that begin after it; a
        // minus-strand site ignores peaks that end before it.
        if (!minus && hit.start > position) continue;
        if (minus && hit.start < position && hit.end < position) continue;

        const int64_t wide = (int64_t{position} - hit.position) * sign;
        const int32_t d = static_cast<int32_t>(wide);
        const int64_t dAbs = wide < 0 ? -wide : wide;
        const bool contains = hit.start <= position && position < hit.end;
        // The nearest surviving peak is reported; on equal distance a peak
        // containing the site is preferred, otherwise the earlier one stays.
        const bool take =
            !result.distance || dAbs < bestAbs || (dAbs == bestAbs && contains && !result.within);
        if (take) {
            result.distance = d;
            result.within = contains;
            bestAbs = dAbs;
        }
    }
    return result;
}

PeakFileSurvey SurveyPeakFile(const std::string& bedFile)
{
    PeakFileSurvey found;
    BAM::LineReader in;
    // Reading errors are the peak reader's to report, with its own words.
    if (!in.Open(bedFile)) return found;
    std::string line;
    std::vector<std::string_view> fields;
    while (in.GetNext(line)) {
        Utility::SplitViews(Utility::Trim(line), "\t ", fields);
        if (fields.size() < 7) continue;
        const auto start = Utility::TryInt32Scaled(fields[1]);
        const auto end = Utility::TryInt32Scaled(fields[2]);
        const auto position = Utility::TryInt32Scaled(fields[6]);
        if (!start || !end || !position) continue;
        if (fields[5] == ".") ++found.dotStrand;
        if (*start <= *position && *position < *end) continue;
        if (found.outside++ == 0) found.firstOutsideLine = in.LineNumber();
    }
    return found;
}

}  // namespace Transcript
}  // namespace Helvix
