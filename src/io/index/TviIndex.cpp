#include "io/index/TviIndex.h"

#include <hxbam/text/TextFileWriter.h>
#include <hxcopper/utility/ConversionError.h>
#include <hxcopper/utility/ErrnoText.h>
#include <hxcopper/utility/TextParsing.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <string_view>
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

// Opens the file into the caller's stream. libstdc++ takes a buffer of its
// own only before the file is opened (afterwards pubsetbuf is ignored and the
// file is read in 8 KiB calls), so a buffer, when given, is set first; it
// must outlive the stream.
void OpenForReading(const std::filesystem::path& path, std::ifstream& in,
                    std::vector<char>* buffer = nullptr)
{
    if (buffer != nullptr) {
        in.rdbuf()->pubsetbuf(buffer->data(), static_cast<std::streamsize>(buffer->size()));
    }
    errno = 0;
    in.open(path, std::ios::in | std::ios::binary);
    if (!in) {
        throw std::runtime_error{"tarsel index ERROR: could not open file:\n  file: " +
                                 path.string() + "\n  reason: " + Utility::ErrnoText()};
    }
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
    // Declared before the stream, so that it outlives the stream's use of it.
    std::vector<char> buffer(1 << 20);
    std::ifstream in;
    OpenForReading(path, in, &buffer);

    TviIndex index;
    TviIndexEntry current;
    int64_t position = 0;
    int64_t lineNumber = 0;
    // The first line without a name after a reference's lines, and that
    // reference: lines of the same reference after it are split by that
    // line, not unsorted.
    int64_t gapLine = 0;
    std::string gapAfter;
    bool gapBlank = false;
    std::string line;
    while (std::getline(in, line)) {
        const int64_t lineStart = position;
        position += static_cast<int64_t>(line.size()) + (in.eof() ? 0 : 1);
        ++lineNumber;
        if (IsSkipped(line)) {
            continue;
        }
        const std::string_view name =
            std::string_view{line}.substr(0, std::string_view{line}.find_first_of("\t "));
        if (!current.name.empty() && current.name == name) {
            // The count is 32-bit in the index format; a wrapped count would
            // make readers take the reference for empty.
            if (current.lineCount == INT32_MAX) {
                throw std::runtime_error{
                    "tarsel index ERROR: reference " + current.name +
                    " has more lines than an index can count\n  file: " + path.string()};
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
                                     "\n  file: " + path.string()};
        }
        if (!current.name.empty()) {
            index.Insert(std::move(current));
        }
        // A reader seeks to the first line of a reference and stops at the
        // first line of another, so a second run would silently go missing.
        if (!name.empty() && index.contains(std::string{name})) {
            throw std::runtime_error{
                "tarsel index ERROR: lines of reference " + std::string{name} +
                " are not grouped together (again at line " + std::to_string(lineNumber) +
                "); sort the file by reference with 'tarsel sort' first\n  file: " + path.string()};
        }
        current = TviIndexEntry{std::string{name}, lineStart, 1};
    }
    if (in.bad()) {
        throw std::runtime_error{"tarsel index ERROR: could not read file:\n  file: " +
                                 path.string() + "\n  reason: " + Utility::ErrnoText()};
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

void SaveTviIndex(const TviIndex& index, const std::filesystem::path& path)
{
    BAM::TextFileWriter file{path.string()};
    for (const auto& [name, entry] : index) {
        file.Write(FormatEntry(entry));
    }
    file.Close();
}

namespace {

// Reads the index text; source names the file in read errors, if known.
TviIndex ReadTviLines(std::istream& in, const std::string& source)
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
    while (std::getline(in, line)) {
        ++lineNumber;
        Utility::SplitViews(line, '\t', fields);
        if (fields.size() != 3) {
            throw std::runtime_error{"tarsel index ERROR: invalid TVI format"};
        }
        TviIndexEntry entry;
        entry.name = fields[0];
        entry.offset = number("2", fields[1], Utility::ToInt64);
        entry.lineCount = number("3", fields[2], Utility::ToInt32);
        index.Insert(std::move(entry));
    }
    // A read error (a directory, a failing disk) is no end of input.
    if (in.bad()) {
        throw std::runtime_error{"tarsel index ERROR: could not read TVI index" +
                                 (source.empty() ? std::string{} : ":\n  file: " + source) +
                                 "\n  reason: " + Utility::ErrnoText()};
    }
    return index;
}

}  // namespace

TviIndex ReadTviIndex(std::istream& in) { return ReadTviLines(in, {}); }

TviIndex LoadTviIndex(const std::filesystem::path& path)
{
    std::ifstream in;
    OpenForReading(path, in);
    return ReadTviLines(in, path.string());
}

}  // namespace Transcript
}  // namespace Helvix
