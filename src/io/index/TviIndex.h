#pragma once

// The ".tvi" index of a text file whose lines are grouped by reference: for
// every reference the byte offset of its first line and the number of its
// lines, so that readers can seek straight to one reference. The index of X
// is stored beside it as X + ".tvi".

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <map>
#include <string>
#include <string_view>

namespace Helvix {
namespace BAM {
class LineReader;
}
namespace Utility {
class Publication;
}

namespace Transcript {

struct TviIndexEntry
{
    std::string name;
    int64_t offset = 0;     // bytes from the start of the file to the first line
    int32_t lineCount = 0;  // indexed lines of the reference's run

    friend bool operator==(const TviIndexEntry&, const TviIndexEntry&) = default;
};

// Entries by reference name, in byte-wise name order (never file order).
class TviIndex
{
public:
    using Map = std::map<std::string, TviIndexEntry>;
    using const_iterator = Map::const_iterator;

    // Adds the entry under its name unless that name is already present;
    // returns whether it was added.
    bool Insert(TviIndexEntry entry);

    const Map& Entries() const { return entries_; }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    const_iterator find(const std::string& name) const { return entries_.find(name); }
    bool contains(const std::string& name) const { return entries_.contains(name); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    friend bool operator==(const TviIndex&, const TviIndex&) = default;

private:
    Map entries_;
};

// The one rule for which lines of a grouped file an index counts, kept by
// MakeTviIndex, prepare, the start-up check and every reader of an entry's
// lines alike, so that a count means the same lines to all of them.
//
// The reference of a line: its first field, up to the first tab or blank (a
// carriage return ending the line is no part of it).
std::string_view FirstField(std::string_view line);
// A header line of a BED or GTF file: one that begins with "#", or whose
// first field is the word "track" or "browser" (a reference named
// "tracker1" is a reference). It neither starts nor ends a run.
bool IsHeaderLine(std::string_view line);
// The reference a line is counted under: empty for a header line and for a
// line without a first field (a blank line), which ends a run.
std::string_view CountedReference(std::string_view line);

// Scans a grouped file. Header lines are skipped without ending a run. Throws std::runtime_error
// when the file cannot be opened or a reference occurs in two separate runs (the file must then be
// sorted by reference first).
TviIndex MakeTviIndex(const std::filesystem::path& path);

void WriteTviIndex(const TviIndex& index, std::ostream& out);

// Writes through a temporary file moved into place on success, gzip when
// the name ends in ".gz" (which LoadTviIndex does not read); throws
// std::runtime_error naming the file when it cannot be written.
void SaveTviIndex(const TviIndex& index, const std::filesystem::path& path,
                  Utility::Publication* publication = nullptr);

// Throws std::runtime_error "tarsel index ERROR: invalid TVI format" for a
// line without exactly three tab-separated fields, and the standard
// conversion errors for fields that are not numbers, or not whole numbers
// (digits only: "3junk" and "-1" are refused), or a line count of 0.
// Carriage returns ending a line are passed over; the text is judged as a
// file's (PlainText.h).
TviIndex ReadTviIndex(std::istream& in);

// Throws std::runtime_error naming the file when it cannot be opened. A
// line of the wrong form is named with its number and the file, and, for a
// file named X.tvi, with TviRemakeAdvice for X, which is also the advice
// for one that is no plain text (saved as UTF-16 by an editor).
TviIndex LoadTviIndex(const std::filesystem::path& path);

// The way to mend the index of `file`: "make the index again with 'tarsel
// index <file>'".
std::string TviRemakeAdvice(const std::string& file);

// What to do about an empty index of `file`: TviRemakeAdvice where the file
// holds a line of a reference; where it holds none (it is empty or has
// only header lines, whose index is empty as made), that it holds no
// record, as making the index again would change nothing.
std::string EmptyTviAdvice(const std::string& file);

// Whether the index file `index` lists no reference of its file: it is
// empty, or lists only the groups of header lines and of lines without a
// name that prepare lists. False where it cannot be read (its reader says
// why).
bool TviListsNoReference(const std::string& index);

// Whether `file` and its ".tvi" beside it are both regular files: an input
// prepared for reading by reference, which can be read from any offset.
bool HasTviIndex(const std::string& file);

// An index made before its file was last changed may place references at
// offsets that now hold other lines; logs one warning when `file`'s ".tvi"
// is older than `file` (as htslib does for its indexes).
void WarnIfTviIndexIsOlder(const std::string& file);

// The index of `file` (its ".tvi") for reading `file` by offset: warns as
// WarnIfTviIndexIsOlder does, loads it as LoadTviIndex does, and checks it
// against the file with one small read around each entry's offset (one read
// serves the entries close together), so that an index that no longer
// describes its file fails the run before any reference is read, not only
// when (or if) one is. Each entry must place its reference at the
// reference's first line: the first line there that is not a header line
// holds it, it starts a line, and the line before that holds another
// reference that the index lists, or none (a UTF-8 byte-order mark at the
// file's start is no line); where the reference's run ends within the read,
// the entry's count must be the run's. The first line is judged as the
// readers judge text (PlainText.h). And the index must reach the file's end: the reference
// of the file's last line is the one it places last. Header lines and lines
// without a name are passed over, as MakeTviIndex passes over them, and so
// are entries that name header lines (an older prepare filed a table's
// header lines under their first word). An index that lists none of the
// references before the file's last line must list that line's. Each
// failure throws std::runtime_error naming the index, the file and
// TviRemakeAdvice. An offset past the end is left to
// the reader, which says what it lacks there.
TviIndex LoadCheckedTviIndex(const std::string& file);

// The lines of one entry, read from `file` as the index counts them, for the
// readers that take an entry's lines by its count. Header lines are passed
// over; every other line that has a name must be of the entry's reference
// (one without is the reader's to refuse as its format says), up to the
// entry's count, and the first line after the last that is no header line
// must be of another reference (or the file's end): a run longer or shorter
// than its count, or a line of another reference among the counted ones,
// means that the index no longer matches the file, and reading on would
// drop the reference's own lines or take another's for them. That throws
// std::runtime_error naming the index and the way to make it again. The
// checks cost a comparison per line and the read of one more line, which
// the reader's buffer mostly holds already.
class TviEntryLines
{
public:
    // Seeks `in` (open on `file`) to the entry's offset. The entry and the
    // name are copied: callers pass temporaries (a path's string), and the
    // errors that name them come long after the call.
    TviEntryLines(BAM::LineReader& in, TviIndexEntry entry, std::string file);

    enum class Status
    {
        Line,    // the next counted line is in `line`
        Done,    // the entry's lines are all read
        Ended,   // the file ends before the entry's count (`line` is empty)
        Failed,  // a read failed, with errno as the system left it
    };
    Status Next(std::string& line);
    // The entry's lines read so far.
    int32_t LinesRead() const { return read_; }

private:
    BAM::LineReader& in_;
    const TviIndexEntry entry_;
    const std::string file_;
    int32_t read_ = 0;
};

}  // namespace Transcript
}  // namespace Helvix
