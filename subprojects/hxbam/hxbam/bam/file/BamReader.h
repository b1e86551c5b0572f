#pragma once

// The records of one BAM file, or of a BAM stream on standard input, in file
// order. Besides the records it tells and sets the BGZF virtual offset, so a
// caller can remember where a record starts (take VirtualTell right before
// the GetNext that reads it) and come back to it with VirtualSeek.
//
// Decompression runs on the calling thread unless HX_BAMREADER_THREADS names
// a thread count; then an htslib thread pool owned by the reader alone
// decompresses blocks ahead of it. The pool outlives the file that uses it:
// the file is closed first.
//
// What it guards against:
// - An input that is no BAM is refused at opening, not decoded as records:
//   empty input and text that is not BGZF ("could not read from empty
//   input"), and a bgzipped SAM or a CRAM, which htslib would otherwise
//   hand to bam_read1 as if its text were binary records.
// - A thread pool that cannot be made, or that the file refuses, fails at
//   opening instead of leaving the reader to run without it unnoticed.
// - A record cut off in the middle fails with the reason htslib gives; the
//   clean end of the input is false, and stays false.
//
// Errors read "[hxbam] BAM reader ERROR: ..." and name the file (or stdin);
// those of the header and record layers pass through.

#include <hxbam/bam/header/BamHeader.h>
#include <hxbam/bam/record/BamRecord.h>
#include <hxbam/text/QueryBase.h>

#include <cstdint>
#include <memory>
#include <string>

struct htsFile;
struct bam1_t;
struct BGZF;

namespace Helvix {
namespace BAM {

class BamFile;
struct BamReaderPrivate;

class BamReader : public Utility::QueryBase<BamRecord>
{
public:
    // Standard input ("-").
    BamReader();
    explicit BamReader(std::string filename);
    // Opens the handle's file again by name and reads its header anew.
    explicit BamReader(const BamFile& file);

    BamReader(BamReader&& other) noexcept;
    BamReader& operator=(BamReader&& other) noexcept;
    ~BamReader() override;

    // Fills the record (BamRecord::Refresh: nothing it cached from the
    // record read into it before survives) and shares the reader's header
    // with it; false at the end of the input.
    bool GetNext(BamRecord& record) override;

    // The virtual offset of the next byte to be read: block address << 16
    // | offset within the uncompressed block.
    std::int64_t VirtualTell() const;
    void VirtualSeek(std::int64_t virtualOffset);

    const std::string& Filename() const;
    const BamHeader& Header() const;
    BGZF* Bgzf() const;

protected:
    // bam_read1 on the file's BGZF stream; a derived reader may read its
    // records another way. Returns htslib's status: >= 0 a record, -1 the
    // end, below -1 a damaged input.
    virtual int ReadRawData(htsFile* file, bam1_t* record);

private:
    std::unique_ptr<BamReaderPrivate> d_;
};

}  // namespace BAM
}  // namespace Helvix
