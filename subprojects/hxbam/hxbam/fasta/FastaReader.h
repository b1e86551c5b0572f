#pragma once

// Reads a FASTA file once from start to end, record by record, without an
// index. IndexedFastaReader and WholeSequenceFetcher serve random access
// through a .fai; this reader is for files that are read in order and need
// none, such as the molecules FASTA of a deduplication step. It reads
// through LineReader: a byte-order mark at the start of the file is passed
// over, and text that is no UTF-8 with LF or CR LF line ends is refused
// (PlainText.h).

#include <hxbam/text/LineReader.h>
#include <hxbam/text/QueryBase.h>

#include <cstdint>
#include <string>

namespace Helvix {
namespace BAM {

struct FastaRecord
{
    // The header line after its ">", up to its line end, as it stands: the
    // name and any description after it. The CR of a CR LF line end is no
    // part of it, so that the last tag of a header reads as in an LF file.
    std::string header;
    // The sequence lines up to the next header, joined without their line
    // ends; a carriage return before a newline is dropped, as no base is
    // one. Empty for a header without sequence lines.
    std::string sequence;
};

// The file is read as plain text (a compressed file is not decompressed).
// Lines end at "\n" or "\r\n". Empty lines are skipped wherever they stand; any other
// line before the first header is refused, since a sequence without a header
// would otherwise be lost without a word.
//
// Every error is a std::runtime_error that names the file; a format error
// also names the line. `what` is the file's kind in those messages ("FASTA
// file" unless the caller has a more precise word, such as "dedup FASTA").
class FastaReader : public Utility::QueryBase<FastaRecord>
{
public:
    // Throws when the file cannot be opened, with the system's reason.
    explicit FastaReader(std::string filename, std::string what = "FASTA file");

    // Fills the record with the next one; false, and the record unchanged,
    // at the end of the file. Throws on text before the first header or
    // when the file cannot be read.
    bool GetNext(FastaRecord& record) override;

    const std::string& Filename() const { return filename_; }
    // The 1-based line of the header of the record GetNext returned last;
    // 0 before the first.
    int64_t HeaderLine() const { return headerLine_; }

private:
    // Reads the next line into line_ without its line end; false at the end.
    bool ReadLine();

    std::string filename_;
    std::string what_;
    LineReader in_;
    std::string line_;
    int64_t headerLine_ = 0;
    // The line of the header that line_ holds while it waits for the next
    // call, 0 when no header waits (at the end of the file).
    int64_t pendingHeaderLine_ = 0;
};

}  // namespace BAM
}  // namespace Helvix
