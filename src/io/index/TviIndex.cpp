#include "io/index/TviIndex.h"

#include "io/index/ReferenceGroups.h"

#include <hxbam/text/ByteOrderMark.h>
#include <hxbam/text/LineReader.h>
#include <hxbam/text/RangeFile.h>
#include <hxbam/text/TextFileWriter.h>
#include <hxcopper/logging/Logger.h>
#include <hxcopper/utility/ConversionError.h>
#include <hxcopper/utility/ErrnoText.h>
#include <hxcopper/utility/FileError.h>
#include <hxcopper/utility/StringUtils.h>
#include <hxcopper/utility/TextParsing.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace Helvix {
namespace Transcript {

namespace {

// Header-like lines of BED and GTF files carry no reference; they neither
// start nor end a run.
bool IsSkipped(std::string_view line)
{
    return line.starts_with("#") || line.starts_with("browser") || line.starts_with("track");
}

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
        if (IsSkipped(line)) {
            continue;
        }
        const std::string_view name =
            std::string_view{line}.substr(0, std::string_view{line}.find_first_of("\t "));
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
    while (next(line)) {
        ++lineNumber;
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
        entry.offset = number("2", fields[1], Utility::ToInt64);
        entry.lineCount = number("3", fields[2], Utility::ToInt32);
        index.Insert(std::move(entry));
    }
    return index;
}

}  // namespace

TviIndex ReadTviIndex(std::istream& in)
{
    bool first = true;
    const auto next = [&in, &first](std::string& line) {
        if (std::getline(in, line)) {
            if (std::exchange(first, false)) BAM::DropByteOrderMark(line);
            return true;
        }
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
    return ReadTviLines([&in](std::string& line) { return in.GetNext(line); }, path.string());
}

bool HasTviIndex(const std::string& file)
{
    std::error_code error;
    return std::filesystem::is_regular_file(file + ".tvi", error) &&
           std::filesystem::is_regular_file(file, error);
}

void WarnIfTviIndexIsOlder(const std::string& file)
{
    std::error_code error;
    const auto indexTime = std::filesystem::last_write_time(file + ".tvi", error);
    if (error) return;
    const auto fileTime = std::filesystem::last_write_time(file, error);
    if (error || indexTime >= fileTime) return;
    HX_LOG_WARN << "index file " << Utility::VisibleText(file) << ".tvi is older than "
                << Utility::VisibleText(file)
                << ": if the file was changed after the index was made, make the index again "
                   "with 'tarsel index "
                << Utility::VisibleText(file) << "'";
}

std::string TviRemakeAdvice(const std::string& file)
{
    return "make the index again with 'tarsel index " + Utility::VisibleText(file) + "'";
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

// A line an index could place: neither header-like nor without a name.
bool HoldsReference(std::string_view line) { return !IsSkipped(line) && !FirstField(line).empty(); }

struct ReferenceLine
{
    int64_t offset = 0;
    std::string text;
};

enum class Lookback
{
    FOUND,    // the line is in `found`
    NONE,     // no line before holds a reference
    UNKNOWN,  // none within reach, or the file could not be read
};

// The line before `end` (a line's start, or the file's end) that holds a
// reference, passing over the lines the index passes over. It reads
// backwards a growing window at a time, up to a bound: the files are whole
// transcriptomes, and whole-file reading is the readers' task, not this
// check's. A mark at the file's start (`mark`) is no part of its first line.
Lookback ReferenceLineBefore(const BAM::RangeFile& file, int64_t end, bool mark,
                             ReferenceLine& found)
{
    constexpr int64_t kFirstReach = 1024;
    constexpr int64_t kReach = int64_t{4} << 20;
    if (end <= 0) return Lookback::NONE;
    std::string window;
    for (int64_t reach = kFirstReach; reach <= kReach; reach *= 16) {
        const int64_t start = std::max<int64_t>(0, end - reach);
        window.resize(static_cast<std::size_t>(end - start));
        if (file.ReadAt(window.data(), window.size(), static_cast<uint64_t>(start)) !=
            static_cast<ssize_t>(window.size())) {
            return Lookback::UNKNOWN;
        }
        // The bytes of the current line run up to `stop`, its newline
        // excluded.
        std::size_t stop = window.size() - (window.back() == '\n' ? 1 : 0);
        for (;;) {
            const std::size_t newline =
                stop == 0 ? std::string::npos : window.rfind('\n', stop - 1);
            if (newline == std::string::npos && start > 0) break;  // it begins further back
            const std::size_t lineStart = newline == std::string::npos ? 0 : newline + 1;
            std::string_view line{window.data() + lineStart, stop - lineStart};
            int64_t offset = start + static_cast<int64_t>(lineStart);
            if (offset == 0 && mark) {
                const std::size_t length = BAM::ByteOrderMarkLength(line);
                line.remove_prefix(length);
                offset = static_cast<int64_t>(length);
            }
            if (HoldsReference(line)) {
                found = {offset, std::string{line}};
                return Lookback::FOUND;
            }
            if (lineStart == 0) return Lookback::NONE;
            stop = newline;
        }
    }
    return Lookback::UNKNOWN;
}

// An index places a reference at its first line: from any later line a
// reader would take the lines of the reference after it for this one's.
void CheckTviEntryIsFirstLine(const BAM::RangeFile& file, const TviIndexEntry& entry,
                              const std::string& path, int64_t size, bool mark)
{
    // A mark is read past: the line after it is the file's first.
    if (entry.offset <= 0 || entry.offset >= size ||
        (mark && entry.offset == static_cast<int64_t>(BAM::Utf8ByteOrderMark.size())))
        return;
    const std::string placed = "it places reference '" + Utility::VisibleText(entry.name) +
                               "' at byte offset " + std::to_string(entry.offset);
    char before = 0;
    if (file.ReadAt(&before, 1, static_cast<uint64_t>(entry.offset - 1)) != 1) return;
    if (before != '\n') {
        throw IndexMismatch(path, placed + ", which is not the start of a line",
                            "the file was changed after the index was made");
    }
    ReferenceLine previous;
    if (ReferenceLineBefore(file, entry.offset, mark, previous) == Lookback::FOUND &&
        FirstField(previous.text) == entry.name) {
        throw IndexMismatch(path,
                            placed + ", where the line before, '" +
                                Utility::VisibleText(previous.text, kShown) +
                                "', is of the same reference",
                            "an index places each reference at its first line");
    }
}

// The reference of the file's last line is the one the index places last
// before it: an index that stops short would leave the references after
// its end to be taken for missing from the file.
void CheckTviIndexReachesEnd(const BAM::RangeFile& file, const TviIndex& index,
                             const std::string& path, int64_t size, bool mark)
{
    ReferenceLine last;
    if (ReferenceLineBefore(file, size, mark, last) != Lookback::FOUND) return;
    // An offset past the end is left to the reader, which says what it
    // lacks there.
    const auto placed = index.find(std::string{FirstField(last.text)});
    if (placed != index.end() && placed->second.offset >= size) return;
    const TviIndexEntry* before = nullptr;
    for (const auto& [name, entry] : index) {
        if (IsSkipped(name) || entry.offset > last.offset) continue;
        if (before == nullptr || entry.offset > before->offset) before = &entry;
    }
    // So is an index whose every offset lies past the file's lines.
    if (before == nullptr || FirstField(last.text) == before->name) return;
    throw IndexMismatch(path,
                        "the last reference it places, '" + Utility::VisibleText(before->name) +
                            "' at byte offset " + std::to_string(before->offset) +
                            ", is not the one of the file's last line, '" +
                            Utility::VisibleText(last.text, kShown) + "'",
                        "the index stops short of the file's end");
}

}  // namespace

bool CheckLineAtTviOffset(std::string_view line, const TviIndexEntry& entry,
                          const std::string& file)
{
    if (IsSkipped(line)) return false;
    const std::string_view name = line.substr(0, line.find_first_of("\t "));
    if (name == entry.name) return true;
    throw IndexMismatch(file,
                        "it places reference '" + Utility::VisibleText(entry.name) +
                            "' at byte offset " + std::to_string(entry.offset) +
                            ", where the line read is '" + Utility::VisibleText(line, kShown) + "'",
                        "the file was changed after the index was made");
}

TviIndex LoadCheckedTviIndex(const std::string& file)
{
    WarnIfTviIndexIsOlder(file);
    TviIndex index = LoadTviIndex(file + ".tvi");
    BAM::LineReader in;
    BAM::RangeFile ranges;
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    // A file that cannot be read is its reader's to report, in its words.
    if (!in.Open(file) || !ranges.Open(file) || error) return index;
    const bool mark = BAM::FirstLineOffset(file) > 0;
    std::string line;
    for (const auto& [name, entry] : index) {
        // prepare files a table's header-like lines under their first word:
        // no reference of the file, and no reader looks for one there.
        if (IsSkipped(name)) continue;
        in.Seek(entry.offset);
        while (in.Read(line) == BAM::LineReader::ReadStatus::Line &&
               !CheckLineAtTviOffset(line, entry, file)) {}
        CheckTviEntryIsFirstLine(ranges, entry, file, static_cast<int64_t>(size), mark);
    }
    CheckTviIndexReachesEnd(ranges, index, file, static_cast<int64_t>(size), mark);
    return index;
}

}  // namespace Transcript
}  // namespace Helvix
