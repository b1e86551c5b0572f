#pragma once

// The text of a FASTA file as htslib reads it, and the bytes it must not
// hold. htslib keeps the printable bytes of a sequence line as its bases
// and passes over every other byte without a word: a NUL, or a lone CR,
// where a base stood leaves the sequence one base short, and every base
// after it is then read one place early, by offset arithmetic that assumes
// full lines of bases. So each reader that holds a genome's bytes anyway
// judges them as every reader of text does (PlainText.h): the index
// builder the whole file, the sequence fetch each sequence's span. Such a
// byte is rare and is found at the speed of memchr; only then is its line
// counted, to name it.

#include <cstddef>
#include <cstdint>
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

// What the whole-file reading of a FASTA finds besides its text faults.
struct FastaTextSummary
{
    // The last '>' header when no base follows it (htslib then cannot
    // index the file), with its line; empty name otherwise.
    std::string emptyLastName;
    int64_t emptyLastLine = 0;
    bool emptyLast = false;
};

// Reads the whole text of a FASTA file (plain or BGZF) once, as htslib's
// index builder is about to: throws ThrowTextFault's error at the first
// byte no text may hold, and the errors of CheckTextStart for its first
// bytes (both naming the file and line); warns once when names repeat
// (the index keeps the first sequence of a name, and the others cannot be
// read), naming the file, the first such name and its lines. A file that
// cannot be read is left to the index builder, which fails on it.
FastaTextSummary CheckFastaText(const std::string& path);

}  // namespace BAM
}  // namespace Helvix
