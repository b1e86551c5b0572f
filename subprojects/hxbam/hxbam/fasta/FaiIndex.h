#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Helvix {
namespace Utility {
class Publication;
}

namespace BAM {

// One line of a .fai index. Line bases and width are 64-bit, as in htslib,
// so a sequence written on a single line keeps its true figures.
struct FaiEntry
{
    uint64_t length = 0;
    uint64_t offset = 0;
    uint64_t lineBases = 0;
    uint64_t lineWidth = 0;
    // Byte offset of the first quality value (FASTQ); -1 for FASTA.
    int64_t qualityOffset = -1;
};

// The .fai index of a FASTA or FASTQ file, in memory: names in file order
// and one entry per distinct name.
//
// A file is read strictly, because htslib reads the same file its own way
// and must come to the same figures: every line holds five tab-separated
// fields (six for FASTQ) and nothing else, a name without blanks or NUL
// bytes that no earlier line used, and decimal numbers without sign or
// blank; bases per line are more than 0 (htslib divides by them) and fit
// 32 bits, as does the line width, which exceeds the bases per line. A line
// is at most 65534 bytes before its line feed: htslib reads longer ones as
// two lines. A byte-order mark before the first name, which htslib would
// read as part of it, and anything else is refused naming the file and the
// line.
class FaiIndex
{
public:
    FaiIndex();
    explicit FaiIndex(const std::string& filename);

    // The same from an open stream; filename only names it in errors, which
    // end in `remake`, the way to make the index again (by default, for a
    // file named X.fai, FaiRemakeAdvice for X).
    static FaiIndex Read(std::istream& in, const std::string& filename,
                         const std::string& remake = {});
    ~FaiIndex();

    FaiIndex(FaiIndex&&) noexcept;
    FaiIndex& operator=(FaiIndex&&) noexcept;
    FaiIndex(const FaiIndex&) = delete;
    FaiIndex& operator=(const FaiIndex&) = delete;

    const std::vector<std::string>& Names() const;
    bool HasSequence(const std::string& name) const;
    const FaiEntry& Entry(const std::string& name) const;
    const FaiEntry& Entry(uint32_t row) const;

    // A name added again is listed again, but keeps its first entry.
    void Add(std::string name, FaiEntry entry);

    void Save(std::ostream& out) const;
    // Writes through a temporary file, gzip when the name ends in ".gz" (which
    // htslib does not read as an index); throws when the file cannot be
    // written.
    void Save(const std::string& filename) const;

    // Has htslib write <fasta>.fai, and <fasta>.gzi for a BGZF-compressed
    // FASTA, as samtools faidx does (the same htslib call). The run's
    // publication (may be null) takes the files over when it lists them.
    // A FASTA whose text begins with a UTF-8 byte-order mark is refused,
    // naming the mark: htslib would index the bytes as they stand. So is
    // one holding a byte no text holds in a header, a byte htslib passes
    // over where it would read the bases after it at the wrong places, or
    // an empty line that bases follow (CheckFastaText), naming its line; a
    // name given twice is warned of.
    // A failure htslib gives no reason for is explained where the FASTA
    // says why (a last header without bases).
    static void Create(const std::string& fastaFilename,
                       Utility::Publication* publication = nullptr);

private:
    class FaiIndexPrivate;
    std::unique_ptr<FaiIndexPrivate> d_;
};

// How the text of a FASTA file is stored.
enum class FastaStorage
{
    PLAIN,
    BGZF
};

// A FASTA file's .fai read strictly (FaiIndex) and checked against the
// FASTA itself before htslib reads either: every sequence's bases lie inside
// the FASTA's text, which is the file's size for plain text and the
// uncompressed size for BGZF. Every reader of a genome starts from one of
// these, so the names, lengths and places they work with are the ones htslib
// reads from the same file.
struct CheckedFastaIndex
{
    std::string fastaFilename;
    std::string faiFilename;
    FaiIndex index;
    FastaStorage storage = FastaStorage::PLAIN;
    // Bytes of FASTA text.
    uint64_t textSize = 0;
};

// The way to mend the .fai of `fastaFilename`: "delete the index and make
// it again with 'samtools faidx <fasta>'".
std::string FaiRemakeAdvice(const std::string& fastaFilename);

// Reads <fasta>.fai (and for BGZF the .gzi beside it). Throws naming the
// FASTA and the index when either cannot be read or the FASTA is gzip but
// not BGZF, and naming the index and its line when a line is malformed,
// indexes a FASTQ file or points past the FASTA's text. Then checks, with
// bounded reads, that the FASTA is still laid out as its index
// says (each sequence's '>' header line, naming it as htslib names it,
// ending just before its offset, and its first line as long as the line
// width makes it), throwing naming both files otherwise; sequences close
// together are looked at through one read. A byte-order mark before the
// text is refused with the advice to remove it, which alone mends an index
// made before the mark was added. Logs a warning
// when the index is older than the FASTA. Errors and the warning end in
// `remake`, the way to make the index again (FaiRemakeAdvice when empty).
CheckedFastaIndex LoadCheckedFaiIndex(const std::string& fastaFilename,
                                      const std::string& remake = {});

// Removes spaces, tabs, line feeds, vertical tabs, form feeds and carriage
// returns.
std::string RemoveAllWhitespace(std::string text);

}  // namespace BAM
}  // namespace Helvix
