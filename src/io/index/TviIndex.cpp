#include "io/index/TviIndex.h"

#include <hxbam/text/LineReader.h>
#include <hxbam/text/TextFileWriter.h>
#include <hxcopper/logging/Logger.h>
#include <hxcopper/utility/ConversionError.h>
#include <hxcopper/utility/ErrnoText.h>
#include <hxcopper/utility/FileError.h>
#include <hxcopper/utility/StringUtils.h>
#include <hxcopper/utility/TextParsing.h>

#include <cerrno>
#include <cstdint>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <string_view>
#include <system_error>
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

// Reads the index text line by line from next (false at the end); source
// names the file in errors, if known.
template <typename NextLine>
TviIndex ReadTviLines(NextLine next, const std::string& source)
{
    TviIndex index;
    std::string line;
    std::vector<std::string_view> fields;
    int64_t lineNumber = 0;
    // The index has no header; its columns are named by number.
    const auto number = [&](const char* column, std::string_view text, auto convert) {
        try {
            return convert(text);
        } catch (const std::logic_error&) {
            Utility::RethrowConversionError(text, Utility::CellOrigin(column, source, lineNumber));
        }
    };
    while (next(line)) {
        ++lineNumber;
        Utility::SplitViews(line, '\t', fields);
        if (fields.size() != 3) {
            std::string message = "tarsel index ERROR: invalid TVI format";
            if (!source.empty()) {
                message += ": line " + std::to_string(lineNumber) +
                           " is not a name, an offset and a line count separated by tabs" +
                           "\n  file: " + source;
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
    const auto next = [&in](std::string& line) {
        if (std::getline(in, line)) return true;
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

bool CheckLineAtTviOffset(std::string_view line, const TviIndexEntry& entry,
                          const std::string& file)
{
    if (IsSkipped(line)) return false;
    const std::string_view name = line.substr(0, line.find_first_of("\t "));
    if (name == entry.name) return true;
    constexpr std::size_t kShown = 60;
    throw std::runtime_error{
        "index file " + Utility::VisibleText(file) + ".tvi does not match " +
        Utility::VisibleText(file) + ": it places reference '" + Utility::VisibleText(entry.name) +
        "' at byte offset " + std::to_string(entry.offset) + ", where the line read is '" +
        Utility::VisibleText(line, kShown) +
        "'; the file was changed after the index was made: make the index again with 'tarsel "
        "index " +
        Utility::VisibleText(file) + "'"};
}

TviIndex LoadCheckedTviIndex(const std::string& file)
{
    WarnIfTviIndexIsOlder(file);
    TviIndex index = LoadTviIndex(file + ".tvi");
    BAM::LineReader in;
    // A file that cannot be read is its reader's to report, in its words.
    if (!in.Open(file)) return index;
    std::string line;
    for (const auto& [name, entry] : index) {
        in.Seek(entry.offset);
        while (in.Read(line) == BAM::LineReader::ReadStatus::Line &&
               !CheckLineAtTviOffset(line, entry, file)) {}
    }
    return index;
}

}  // namespace Transcript
}  // namespace Helvix
