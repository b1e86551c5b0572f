#include "io/index/TviIndex.h"

#include <hxbam/text/ByteOrderMark.h>
#include <hxbam/text/FileUtils.h>
#include <hxbam/text/FileWindow.h>
#include <hxbam/text/LineReader.h>
#include <hxbam/text/PlainText.h>
#include <hxbam/text/RangeFile.h>
#include <hxbam/text/TextFileWriter.h>
#include <hxcopper/utility/ConversionError.h>
#include <hxcopper/utility/ErrnoText.h>
#include <hxcopper/utility/FileError.h>
#include <hxcopper/utility/StringUtils.h>
#include <hxcopper/utility/TextParsing.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <istream>
#include <ostream>
#include <ranges>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace Helvix {
namespace Transcript {

namespace {

// Opens the file or throws naming it; the index's errors all begin alike.
BAM::LineReader OpenForReading(const std::filesystem::path& path)
{
    BAM::LineReader in;
    if (!in.Open(path.string())) {
        Utility::ThrowFileError("tarsel index ERROR: ", "open file", path.string(), errno);
    }
    return in;
}

bool IsBlank(std::string_view line) { return Utility::Trim(line).empty(); }

}  // namespace

std::string_view FirstField(std::string_view line)
{
    // A CRLF file's lines end in a carriage return (a CR CR LF file's in
    // two): a blank one is no reference named "\r", and a line of one field
    // is of its reference.
    while (line.ends_with('\r'))
        line.remove_suffix(1);
    return line.substr(0, line.find_first_of("\t "));
}

bool IsHeaderLine(std::string_view line)
{
    if (line.starts_with('#')) return true;
    const std::string_view word = FirstField(line);
    return word == "track" || word == "browser";
}

std::string_view CountedReference(std::string_view line)
{
    return IsHeaderLine(line) ? std::string_view{} : FirstField(line);
}

bool TviIndex::Insert(TviIndexEntry entry)
{
    std::string name = entry.name;
    return entries_.emplace(std::move(name), std::move(entry)).second;
}

TviIndex MakeTviIndex(const std::filesystem::path& path)
{
    BAM::LineReader in = OpenForReading(path);

    TviIndex index;
    TviIndexEntry current;
    // The first line without a name after a reference's lines, and that
    // reference: lines of the same reference after it are split by that
    // line, not unsorted.
    int64_t gapLine = 0;
    std::string gapAfter;
    bool gapBlank = false;
    std::string line;
    while (in.GetNext(line)) {
        const int64_t lineNumber = in.LineNumber();
        if (IsHeaderLine(line)) {
            continue;
        }
        const std::string_view name = FirstField(line);
        if (!current.name.empty() && current.name == name) {
            // The count is 32-bit in the index format; a wrapped count would
            // make readers take the reference for empty.
            if (current.lineCount == INT32_MAX) {
                throw std::runtime_error{"tarsel index ERROR: reference " +
                                         Utility::VisibleText(current.name) +
                                         " has more lines than an index can count\n  file: " +
                                         Utility::VisibleText(path.string())};
            }
            ++current.lineCount;
            continue;
        }
        if (name.empty() && !current.name.empty()) {
            gapLine = lineNumber;
            gapAfter = current.name;
            gapBlank = IsBlank(line);
        }
        // Sorting would not mend this; the line in between is the fault.
        if (!name.empty() && current.name.empty() && gapLine > 0 && name == gapAfter) {
            throw std::runtime_error{"tarsel index ERROR: line " + std::to_string(gapLine) +
                                     (gapBlank ? " is empty" : " has no reference name") +
                                     "\n  file: " + Utility::VisibleText(path.string())};
        }
        if (!current.name.empty()) {
            index.Insert(std::move(current));
        }
        // A reader seeks to the first line of a reference and stops at the
        // first line of another, so a second run would silently go missing.
        if (!name.empty() && index.contains(std::string{name})) {
            throw std::runtime_error{
                "tarsel index ERROR: lines of reference " + Utility::VisibleText(name) +
                " are not grouped together (again at line " + std::to_string(lineNumber) +
                "); sort the file by reference with 'tarsel sort' first\n  file: " +
                Utility::VisibleText(path.string())};
        }
        current = TviIndexEntry{std::string{name}, in.LineOffset(), 1};
    }
    if (!current.name.empty()) {
        index.Insert(std::move(current));
    }
    return index;
}

namespace {

std::string FormatEntry(const TviIndexEntry& entry)
{
    return entry.name + '\t' + std::to_string(entry.offset) + '\t' +
           std::to_string(entry.lineCount);
}

}  // namespace

void WriteTviIndex(const TviIndex& index, std::ostream& out)
{
    for (const auto& [name, entry] : index) {
        out << FormatEntry(entry) << '\n';
    }
}

void SaveTviIndex(const TviIndex& index, const std::filesystem::path& path,
                  Utility::Publication* publication)
{
    BAM::TextFileWriter file{path.string(), BAM::TextFileWriter::Compression::BY_NAME, publication};
    for (const auto& [name, entry] : index) {
        file.Write(FormatEntry(entry));
    }
    file.Close();
}

namespace {

// The conversion's error of a cell of the index, still of its standard
// kind, with the way to mend the index after the conversion's own text.
template <typename Kind>
[[noreturn]] void ThrowCellError(const Kind& error, std::string_view text,
                                 Utility::TextOrigin origin, const std::string& remake)
{
    throw Utility::ConversionError<Kind>{Kind{Utility::ConversionReason(error) + remake},
                                         std::string{text}, std::move(origin)};
}

// Reads the index text line by line from next (false at the end); source
// names the file in errors, if known.
template <typename NextLine>
TviIndex ReadTviLines(NextLine next, const std::string& source)
{
    TviIndex index;
    std::string line;
    std::vector<std::string_view> fields;
    int64_t lineNumber = 0;
    // An index that cannot be read is made again from its file.
    const std::string remake = source.ends_with(".tvi")
                                   ? "; " + TviRemakeAdvice(source.substr(0, source.size() - 4))
                                   : std::string{};
    // The index has no header; its columns are named by number.
    const auto number = [&](const char* column, std::string_view text, auto convert) {
        const auto origin = [&] { return Utility::CellOrigin(column, source, lineNumber); };
        try {
            return convert(text);
        } catch (const std::invalid_argument& error) {
            if (!remake.empty()) ThrowCellError(error, text, origin(), remake);
            Utility::RethrowConversionError(text, origin());
        } catch (const std::out_of_range& error) {
            if (!remake.empty()) ThrowCellError(error, text, origin(), remake);
            Utility::RethrowConversionError(text, origin());
        }
    };
    // Offsets and counts are written as digits alone: "3junk" or "-1" is
    // no index this program wrote, and read as 3 or taken as a count it
    // would place the reference's lines wrong.
    const auto whole = [&](const char* column, std::string_view text, auto value,
                           const char* reason) {
        const bool digits =
            !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
        if (digits && value > 0) return value;
        if (digits && value == 0 && reason == nullptr) return value;
        const std::string why = !digits ? "not a whole number" : reason;
        throw Utility::ConversionError<std::invalid_argument>{
            std::invalid_argument{why + remake}, std::string{text},
            Utility::CellOrigin(column, source, lineNumber)};
    };
    while (next(line)) {
        ++lineNumber;
        // An index saved with CRLF line ends by an editor reads as it was.
        while (line.ends_with('\r'))
            line.pop_back();
        Utility::SplitViews(line, '\t', fields);
        if (fields.size() != 3) {
            std::string message = "tarsel index ERROR: invalid TVI format";
            if (!source.empty()) {
                message += ": line " + std::to_string(lineNumber) +
                           " is not a name, an offset and a line count separated by tabs" + remake +
                           "\n  file: " + Utility::VisibleText(source);
            }
            throw std::runtime_error{message};
        }
        TviIndexEntry entry;
        entry.name = fields[0];
        entry.offset = whole("2", fields[1], number("2", fields[1], Utility::ToInt64), nullptr);
        entry.lineCount = whole("3", fields[2], number("3", fields[2], Utility::ToInt32),
                                "an index lists no reference without lines");
        index.Insert(std::move(entry));
    }
    return index;
}

}  // namespace

TviIndex ReadTviIndex(std::istream& in)
{
    int64_t lines = 0;
    const auto next = [&in, &lines](std::string& line) {
        if (BAM::GetPlainTextLine(in, line, lines == 0, lines + 1, {})) return ++lines > 0;
        // A read error (a failing device) is no end of input.
        if (in.bad()) {
            throw std::runtime_error{"tarsel index ERROR: could not read TVI index\n  reason: " +
                                     Utility::ErrnoText()};
        }
        return false;
    };
    return ReadTviLines(next, {});
}

TviIndex LoadTviIndex(const std::filesystem::path& path)
{
    BAM::LineReader in = OpenForReading(path);
    const std::string source = path.string();
    try {
        return ReadTviLines([&in](std::string& line) { return in.GetNext(line); }, source);
    } catch (const BAM::PlainTextError& error) {
        // An index is made, not saved from an editor: saved in another
        // encoding by one, it is made again.
        if (!source.ends_with(".tvi")) throw;
        throw std::runtime_error{error.Fault() + "; " +
                                 TviRemakeAdvice(source.substr(0, source.size() - 4))};
    }
}

bool HasTviIndex(const std::string& file)
{
    std::error_code error;
    return std::filesystem::is_regular_file(file + ".tvi", error) &&
           std::filesystem::is_regular_file(file, error);
}

void WarnIfTviIndexIsOlder(const std::string& file)
{
    BAM::WarnIfIndexIsOlder(file, file + ".tvi", TviRemakeAdvice(file));
}

std::string TviRemakeAdvice(const std::string& file)
{
    return "make the index again with '" + Utility::ShellCommand({"tarsel", "index", file}) + "'";
}

std::string EmptyTviAdvice(const std::string& file)
{
    BAM::LineReader in;
    // A file that cannot be read is its reader's to report.
    if (!in.Open(file)) return TviRemakeAdvice(file);
    std::string line;
    while (in.GetNext(line)) {
        if (!CountedReference(line).empty()) return TviRemakeAdvice(file);
    }
    return Utility::Quoted(file) +
           " holds no record (it is empty or has only header lines): there is nothing to read "
           "from it; give the file that holds the records";
}

bool TviListsNoReference(const std::string& index)
{
    // An index that cannot be read, or is no plain text, is its loader's
    // to refuse, with the advice to make it again.
    BAM::LineReader in;
    if (!in.Open(index)) return false;
    std::string line;
    try {
        for (;;) {
            switch (in.Read(line)) {
                case BAM::LineReader::ReadStatus::End:
                    return true;
                case BAM::LineReader::ReadStatus::Failed:
                    return false;
                case BAM::LineReader::ReadStatus::Line:
                    if (!CountedReference(line.substr(0, line.find('\t'))).empty()) return false;
                    break;
            }
        }
    } catch (const BAM::PlainTextError&) {
        return false;
    }
}

namespace {

// Lines are shown cut to this many bytes: enough to see their reference.
constexpr std::size_t kShown = 60;

// The error of an index that does not describe its file: what it says
// against what the file holds, why that may be, and the way to mend it.
std::runtime_error IndexMismatch(const std::string& file, const std::string& what,
                                 std::string_view cause)
{
    return std::runtime_error{"index file " + Utility::VisibleText(file) + ".tvi does not match " +
                              Utility::VisibleText(file) + ": " + what + "; " + std::string{cause} +
                              ": " + TviRemakeAdvice(file)};
}

constexpr std::string_view kChanged = "the file was changed after the index was made";

std::string Placed(const TviIndexEntry& entry)
{
    return "it places reference " + Utility::Quoted(entry.name) + " at byte offset " +
           std::to_string(entry.offset);
}

std::string Listed(const TviIndexEntry& entry)
{
    return "it lists " + std::to_string(entry.lineCount) + " line" +
           (entry.lineCount == 1 ? "" : "s") + " of reference " + Utility::Quoted(entry.name) +
           " from byte offset " + std::to_string(entry.offset);
}

// The first line an entry places, which must hold its reference.
void CheckFirstLine(std::string_view line, const TviIndexEntry& entry, const std::string& file)
{
    if (CountedReference(line) == entry.name) return;
    throw IndexMismatch(
        file, Placed(entry) + ", where the line read is " + Utility::Quoted(line, '\'', kShown),
        kChanged);
}

// A counted line after the first, of another reference: the entry's run
// is shorter than its count.
[[noreturn]] void ThrowRunShorter(std::string_view line, int32_t number, const TviIndexEntry& entry,
                                  const std::string& file)
{
    throw IndexMismatch(file,
                        Listed(entry) + ", where line " + std::to_string(number) + " of them is " +
                            Utility::Quoted(line, '\'', kShown) + ", of another reference",
                        kChanged);
}

[[noreturn]] void ThrowRunLonger(const TviIndexEntry& entry, const std::string& file)
{
    throw IndexMismatch(file, Listed(entry) + ", but more lines of it follow", kChanged);
}

// A line that holds a reference: neither a header line nor without a name.
bool HoldsReference(std::string_view line) { return !CountedReference(line).empty(); }

// The start-up check reads little around each offset: the files are whole
// transcriptomes, and whole-file reading is the readers' task.
using BAM::FileWindow;

struct ReferenceLine
{
    int64_t offset = 0;
    std::string_view text;
};

enum class Lookback
{
    FOUND,    // the line is in `found`
    NONE,     // no line before holds a reference
    UNKNOWN,  // none within reach, or the file could not be read
};

// The line before `end` (a line's start, or the file's end) that holds a
// reference, passing over the lines the index passes over; the window grows
// backward only while the lines there are longer than what it holds. A
// mark at the file's start (`mark`) is no part of its first line.
Lookback ReferenceLineBefore(FileWindow& window, int64_t end, bool mark, ReferenceLine& found)
{
    if (end <= 0) return Lookback::NONE;
    if (!window.Hold(end - FileWindow::kSide, end)) return Lookback::UNKNOWN;
    // The bytes of the current line run up to `stop`, its newline excluded.
    int64_t stop = end - (window.At(end - 1) == '\n' ? 1 : 0);
    for (;;) {
        std::string_view held = window.View(window.Begin(), stop);
        const std::size_t newline = held.rfind('\n');
        if (newline == std::string_view::npos && window.Begin() > 0) {
            // The line begins further back.
            const int64_t reach = 4 * (end - window.Begin());
            if (end - window.Begin() >= FileWindow::kLongest ||
                !window.Hold(end - reach, window.End()))
                return Lookback::UNKNOWN;
            continue;
        }
        int64_t lineStart = newline == std::string_view::npos
                                ? 0
                                : window.Begin() + static_cast<int64_t>(newline) + 1;
        std::string_view line = window.View(lineStart, stop);
        if (lineStart == 0 && mark) {
            const std::size_t length = BAM::ByteOrderMarkLength(line);
            line.remove_prefix(length);
            lineStart = static_cast<int64_t>(length);
        }
        if (HoldsReference(line)) {
            found = {lineStart, line};
            return Lookback::FOUND;
        }
        if (newline == std::string_view::npos) return Lookback::NONE;
        stop = lineStart - 1;
    }
}

// An index places a reference at its first line (from any later line a
// reader would take the lines of the reference after it for this one's),
// and lists the lines of its run: where the run ends inside what is read,
// the count is checked too.
// `before` is the entry placed before it in the file, if any: the line
// before is of its reference in an index that lists every reference of its
// file, and the index is looked in only where it is not.
void CheckTviEntry(FileWindow& window, const TviIndexEntry& entry, const TviIndexEntry* before,
                   const TviIndex& index, const std::string& path, bool mark)
{
    const int64_t size = window.Size();
    // The first line that holds a reference, passing over header lines; a
    // line that cannot be read is the reader's to report.
    int64_t at = entry.offset;
    int64_t end = 0;
    for (;; at = end + 1) {
        if (at >= size || (end = window.LineEnd(at)) < 0) return;
        const std::string_view line = window.View(at, end);
        // Judged as the readers judge it (a mark where files were joined
        // begins it), in their words, before it is taken for a reference.
        if (!BAM::IsPlainTextLine(line, at == 0)) {
            const int64_t lines = BAM::LineReader::LinesBefore(path, at);
            BAM::CheckTextLine(line, at == 0, path, lines < 0 ? 0 : lines + 1,
                               end < size ? BAM::LineEnd::LineFeed : BAM::LineEnd::None);
        }
        if (IsHeaderLine(line)) continue;
        CheckFirstLine(line, entry, path);
        break;
    }
    // A mark is read past: the line after it is the file's first.
    const bool first =
        entry.offset == 0 ||
        (mark && entry.offset == static_cast<int64_t>(BAM::Utf8ByteOrderMark.size()));
    if (!first) {
        if (!window.Hold(entry.offset - 1, entry.offset)) return;
        if (window.At(entry.offset - 1) != '\n') {
            throw IndexMismatch(path, Placed(entry) + ", which is not the start of a line",
                                kChanged);
        }
        ReferenceLine previous;
        if (ReferenceLineBefore(window, entry.offset, mark, previous) == Lookback::FOUND) {
            const std::string_view name = FirstField(previous.text);
            if (name == entry.name) {
                throw IndexMismatch(path,
                                    Placed(entry) + ", where the line before, " +
                                        Utility::Quoted(previous.text, '\'', kShown) +
                                        ", is of the same reference",
                                    "an index places each reference at its first line");
            }
            // Lines of a reference it lacks would be taken for missing from
            // the file: a reader never reaches them.
            if ((before == nullptr || name != before->name) && !index.contains(std::string{name})) {
                throw IndexMismatch(path,
                                    Placed(entry) + ", where the line before, " +
                                        Utility::Quoted(previous.text, '\'', kShown) +
                                        ", is of reference " + Utility::Quoted(name) +
                                        ", which it does not list",
                                    kChanged);
            }
        }
    }
    // The run, as far as it lies inside the window: its lines are counted
    // without reading further.
    int32_t seen = 1;
    bool ended = false;  // by a line of another reference, or without a name
    for (at = end + 1; at < size && !ended;) {
        if (!window.Holds(at, at + 1)) return;
        const std::string_view rest = window.View(at, window.End());
        const std::size_t newline = rest.find('\n');
        if (newline == std::string_view::npos && window.End() < size) return;
        const std::string_view line = rest.substr(0, newline);
        at += static_cast<int64_t>(line.size()) + 1;
        if (IsHeaderLine(line)) continue;
        ended = FirstField(line) != entry.name;
        if (!ended && ++seen > entry.lineCount) ThrowRunLonger(entry, path);
    }
    // A run that reaches the file's end short of its count is left to the
    // reader, which says that the file ends before the lines listed.
    if (ended && seen < entry.lineCount) {
        throw IndexMismatch(path, Listed(entry) + ", where the file holds " + std::to_string(seen),
                            kChanged);
    }
}

// The reference of the file's last line is the one the index places last
// before it: an index that stops short would leave the references after
// its end to be taken for missing from the file.
void CheckTviIndexReachesEnd(FileWindow& window, const TviIndex& index, const std::string& path,
                             bool mark)
{
    const int64_t size = window.Size();
    ReferenceLine last;
    if (ReferenceLineBefore(window, size, mark, last) != Lookback::FOUND) return;
    // An offset past the end is left to the reader, which says what it
    // lacks there.
    const auto placed = index.find(std::string{FirstField(last.text)});
    if (placed != index.end() && placed->second.offset >= size) return;
    const TviIndexEntry* before = nullptr;
    for (const auto& [name, entry] : index) {
        if (CountedReference(name).empty() || entry.offset > last.offset) continue;
        if (before == nullptr || entry.offset > before->offset) before = &entry;
    }
    // So is an index whose every offset lies past the file's lines, unless
    // it lacks the last line's reference (an empty index of a file that
    // holds lines).
    if (before == nullptr && placed == index.end()) {
        throw IndexMismatch(path,
                            "the file's last line, " + Utility::Quoted(last.text, '\'', kShown) +
                                ", is of reference " + Utility::Quoted(FirstField(last.text)) +
                                ", which it does not list",
                            kChanged);
    }
    if (before == nullptr || FirstField(last.text) == before->name) return;
    throw IndexMismatch(path,
                        "the last reference it places, " + Utility::Quoted(before->name) +
                            " at byte offset " + std::to_string(before->offset) +
                            ", is not the one of the file's last line, " +
                            Utility::Quoted(last.text, '\'', kShown),
                        "the index stops short of the file's end");
}

}  // namespace

TviIndex LoadCheckedTviIndex(const std::string& file)
{
    WarnIfTviIndexIsOlder(file);
    TviIndex index = LoadTviIndex(file + ".tvi");
    BAM::RangeFile ranges;
    std::error_code error;
    const auto size = static_cast<int64_t>(std::filesystem::file_size(file, error));
    // A file that cannot be read is its reader's to report, in its words.
    if (error || !ranges.Open(file)) return index;
    FileWindow window{[&ranges](char* out, std::size_t bytes, uint64_t offset) {
                          return ranges.ReadAt(out, bytes, offset);
                      },
                      size};
    std::array<char, BAM::Utf8ByteOrderMark.size()> start{};
    const ssize_t got = ranges.ReadAt(start.data(), start.size(), 0);
    const bool mark =
        got > 0 && BAM::ByteOrderMarkLength({start.data(), static_cast<std::size_t>(got)}) > 0;
    // In file order, so that one read serves the entries close together.
    // prepare lists a table's header lines under their first word, and its
    // lines without a name under none: no reference of the file, and no
    // reader looks for one there.
    std::vector<const TviIndexEntry*> placed;
    placed.reserve(index.size());
    for (const auto& [name, entry] : index) {
        if (!CountedReference(name).empty() && entry.offset < size) placed.push_back(&entry);
    }
    std::sort(placed.begin(), placed.end(),
              [](const TviIndexEntry* a, const TviIndexEntry* b) { return a->offset < b->offset; });
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const auto later = placed | std::views::drop(i + 1) |
                           std::views::transform([](const TviIndexEntry* e) { return e->offset; });
        if (!window.HoldAround(placed[i]->offset, later)) return index;
        CheckTviEntry(window, *placed[i], i > 0 ? placed[i - 1] : nullptr, index, file, mark);
    }
    CheckTviIndexReachesEnd(window, index, file, mark);
    return index;
}

TviEntryLines::TviEntryLines(BAM::LineReader& in, TviIndexEntry entry, std::string file)
    : in_{in}, entry_{std::move(entry)}, file_{std::move(file)}
{
    in_.Seek(entry_.offset);
}

TviEntryLines::Status TviEntryLines::Next(std::string& line)
{
    const bool after = read_ >= entry_.lineCount;
    for (;;) {
        switch (in_.Read(line)) {
            case BAM::LineReader::ReadStatus::Failed:
                return Status::Failed;
            case BAM::LineReader::ReadStatus::End:
                line.clear();
                return after ? Status::Done : Status::Ended;
            case BAM::LineReader::ReadStatus::Line:
                break;
        }
        if (IsHeaderLine(line)) continue;
        if (after) {
            if (FirstField(line) == entry_.name) ThrowRunLonger(entry_, file_);
            line.clear();
            return Status::Done;
        }
        ++read_;
        // A line without a name is the reader's to refuse, in the words of
        // its format.
        const std::string_view name = FirstField(line);
        if (name.empty() || name == entry_.name) return Status::Line;
        if (read_ == 1) CheckFirstLine(line, entry_, file_);
        ThrowRunShorter(line, read_, entry_, file_);
    }
}

}  // namespace Transcript
}  // namespace Helvix
