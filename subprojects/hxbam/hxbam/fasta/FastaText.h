#pragma once

// The text of a FASTA file as htslib reads it, and the bytes it must not
// hold. htslib keeps the printable bytes of a sequence line but the blank
// as its bases (isgraph), passes over every other byte without a word, and
// places a base by offset arithmetic that assumes every line but the last
// holds the bases of the first, then the same bytes up to its line end. So
// a byte it passes over is harmless after the bases of its line (a CR
// before the LF, a blank or a tab that ends every line), where the index
// places none; anywhere else (a NUL, a lone CR, a blank, a tab, DEL, a
// Latin-1 byte among the bases, or a line end longer than the first
// line's) every base after it is read one place early. Each reader that
// holds a genome's bytes anyway judges them: header lines as every reader
// judges text (PlainText.h), the lines of a sequence by where htslib
// places their bases; the index builder the whole file, the sequence fetch
// each sequence's span. Such a byte is rare and is found at the speed of a
// vector compare; only then is its line counted, to name it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Helvix {
namespace BAM {

// The name htslib gives the sequence of a header line (its text after the
// '>'): blanks, tabs and the other white space before it passed over, up
// to the next white space or NUL. "> chr1 x" names chr1.
std::string_view FastaSequenceName(std::string_view headerText) noexcept;

// Where the first byte of text[0, size) lies that no text may hold where
// it stands: a NUL, or a CR that neither a LF nor another CR follows (the
// last CR of a run before a LF ends the line as a CR LF does). `next` is
// the byte after the text ('\n' at the end of the file), so that a CR at
// its end is judged too. size when there is none.
std::size_t FindTextFault(const char* text, std::size_t size, char next) noexcept;

// Throws the error every reader of text throws for the fault at text[at]
// (found by FindTextFault), naming the file and `lineNumber`, the fault's
// 1-based line; `text` holds bytes of that line around it (cut anywhere
// but at the fault), `atFileStart` when they begin the file. A UTF-16 or
// UTF-32 genome is told to become UTF-8 without a byte-order mark, which
// no genome may begin with either.
[[noreturn]] void ThrowTextFault(std::string_view text, std::size_t at, bool atFileStart,
                                 const std::string& path, int64_t lineNumber);

// The error of the text judgement (PlainText.h) as a genome's reader
// gives it: a UTF-16 or UTF-32 genome is told to become UTF-8 without a
// byte-order mark, which no genome may begin with either (iconv writes the
// mark it was given); any other error as it is.
std::runtime_error AsGenomeTextError(const std::runtime_error& error);

// What htslib keeps of a sequence's line as its bases: the printable
// bytes but the blank (isgraph in the C locale).
constexpr bool IsFastaBase(char c) noexcept
{
    return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7f;
}

// Where the run of bases (IsFastaBase) from text[i] ends: the first byte
// from i on that is none, or size. Sixteen bytes are tested at once where
// the machine can.
std::size_t EndOfBaseRun(const char* text, std::size_t i, std::size_t size) noexcept;

// How long the line of a fault must be for the sequence's index to read
// it: `bases` (every line of a sequence but its last holds as many), or
// any length for its last line, or not known.
struct NeededLine
{
    enum class Kind
    {
        Bases,
        Last,
        Unknown
    };
    Kind kind = Kind::Unknown;
    uint64_t bases = 0;
};

// Throws for the byte at line[at], one htslib passes over where it moves
// the bases after it, on line `lineNumber` of the genome `path`, among the
// bases of `sequence`; `line`
// holds the line from its start (`lineStart`) or bytes of it around the
// fault. NUL bytes in the pattern of UTF-16 or UTF-32 text are told as
// that text (AsGenomeTextError); a UTF-8 byte-order mark that begins the
// line as where files were joined; any other byte as no base, with the
// advice to put the base it stands for in its place or remove it so that
// the line is as long as `needed`, or to give a fresh copy of the genome.
[[noreturn]] void ThrowNoBase(std::string_view line, std::size_t at, bool lineStart,
                              const std::string& path, std::string_view sequence,
                              int64_t lineNumber, NeededLine needed);

// What the whole-file reading of a FASTA finds besides its faults.
struct FastaTextSummary
{
    // The last '>' header when no base follows it (htslib then cannot
    // index the file), with its line; empty name otherwise.
    std::string emptyLastName;
    int64_t emptyLastLine = 0;
    bool emptyLast = false;
};

// The text of a FASTA file (plain or decompressed), fed to it in pieces
// as they are read, judged as htslib's index builder is about to read it:
// header lines as text (ThrowTextFault's errors at a NUL or lone CR, and a
// UTF-8 byte-order mark where the name begins, right after the '>' or the
// blanks after it, which would become part of the name, refused naming
// the line); the lines after a header as bases laid out as the index will
// read them (ThrowNoBase's errors for a byte htslib passes over where it
// moves bases, a line of another length than the first where only the
// bytes passed over tell it, and an empty line that bases follow, which
// htslib cannot index: each naming the sequence and the line); lines
// before the first header as text, a mark beginning one refused. Names
// given twice are warned of by Finish.
// The start of the file (its marks) is judged before, by CheckTextStart.
class FastaTextScanner
{
public:
    explicit FastaTextScanner(std::string path);
    ~FastaTextScanner();
    FastaTextScanner(const FastaTextScanner&) = delete;
    FastaTextScanner& operator=(const FastaTextScanner&) = delete;

    // The next bytes of the text; throws at the first fault, once the
    // line it needs is known (a fault's advice may need a line or two
    // after it).
    void Feed(std::string_view text);
    // The end of the text: throws a fault still waiting for the lines
    // after it, warns once when names repeat (the index keeps the first
    // sequence of a name, and the others cannot be read), naming the file,
    // the first such name and its lines, and says what else was found.
    FastaTextSummary Finish();

private:
    class State;
    std::unique_ptr<State> state_;
};

// Reads the whole text of a FASTA file (plain or BGZF) once through a
// FastaTextScanner, after the errors of CheckTextStart for its first
// bytes. A file that cannot be read is left to the index builder, which
// fails on it.
FastaTextSummary CheckFastaText(const std::string& path);

}  // namespace BAM
}  // namespace Helvix
