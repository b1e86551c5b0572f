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

// Scans a grouped file. Lines beginning with "#", "browser" or "track" are
// skipped without ending a run. Throws std::runtime_error when the file
// cannot be opened or a reference occurs in two separate runs (the file must
// then be sorted by reference first).
TviIndex MakeTviIndex(const std::filesystem::path& path);

void WriteTviIndex(const TviIndex& index, std::ostream& out);

// Writes through a temporary file moved into place on success, gzip when
// the name ends in ".gz" (which LoadTviIndex does not read); throws
// std::runtime_error naming the file when it cannot be written.
void SaveTviIndex(const TviIndex& index, const std::filesystem::path& path,
                  Utility::Publication* publication = nullptr);

// Throws std::runtime_error "tarsel index ERROR: invalid TVI format" for a
// line without exactly three tab-separated fields, and the standard
// conversion errors for fields that are not numbers.
TviIndex ReadTviIndex(std::istream& in);

// Throws std::runtime_error naming the file when it cannot be opened. A
// line of the wrong form is named with its number and the file, and, for a
// file named X.tvi, with TviRemakeAdvice for X.
TviIndex LoadTviIndex(const std::filesystem::path& path);

// The way to mend the index of `file`: "make the index again with 'tarsel
// index <file>'".
std::string TviRemakeAdvice(const std::string& file);

// Whether `file` and its ".tvi" beside it are both regular files: an input
// prepared for reading by reference, which can be read from any offset.
bool HasTviIndex(const std::string& file);

// An index made before its file was last changed may place references at
// offsets that now hold other lines; logs one warning when `file`'s ".tvi"
// is older than `file` (as htslib does for its indexes).
void WarnIfTviIndexIsOlder(const std::string& file);

// The index of `file` (its ".tvi") for reading `file` by offset: warns as
// WarnIfTviIndexIsOlder does, loads it as LoadTviIndex does, and checks it
// against the file with a few small reads per entry, so that an index that
// no longer describes its file fails the run before any reference is read,
// not only when (or if) one is. Each entry must place its reference at the
// reference's first line: the line there holds it (CheckLineAtTviOffset),
// starts a line, and the line before that holds another reference or none
// (a UTF-8 byte-order mark at the file's start is no line). And the index
// must reach the file's end: the reference of the file's last line is the
// one it places last. Header-like lines ("#", "browser", "track") and lines
// without a name are passed over, as MakeTviIndex passes over them, and so
// are entries that name such lines (prepare files a table's header lines
// under their first word). Each failure throws std::runtime_error naming
// the index, the file and TviRemakeAdvice. An offset past the end is left
// to the reader, which says what it lacks there.
TviIndex LoadCheckedTviIndex(const std::string& file);

// A reader that seeks to an entry's offset checks the first line it reads
// there that holds a reference (false: a header-like line the index passes
// over, so the next line is to be checked; true: checked). A line of
// another reference (or no line's start at all) means that the index no
// longer matches `file`, and reading on would take another reference's
// lines for this one, or fail on half a line: throws std::runtime_error
// naming the index and the way to make it again.
bool CheckLineAtTviOffset(std::string_view line, const TviIndexEntry& entry,
                          const std::string& file);

}  // namespace Transcript
}  // namespace Helvix
