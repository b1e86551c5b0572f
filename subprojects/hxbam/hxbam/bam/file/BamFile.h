#pragma once

// One BAM file named by a path: opened, checked and its header read when the
// handle is made, then closed again. The handle keeps only the name and the
// header; readers open the file anew by name, so a handle never holds an
// open file and may be copied or passed between threads freely.
//
// What it guards against:
// - A file that is no BAM (SAM text, CRAM, a bgzipped SAM) is refused by its
//   detected format, not by its name.
// - A missing BGZF end-of-file marker does not stop opening (a file still
//   being written has none), but HasEof tells it, so callers that need a
//   whole file can refuse it with a message of their own.
// - A reference length (@SQ LN, or the binary length htslib shows as LN
//   when the header has no @SQ text) that is not a number from 0 to
//   2^31 - 1 is refused instead of being cut to its low bits or wrapped
//   round from a negative number.

#include <hxbam/bam/header/BamHeader.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Helvix {
namespace BAM {

struct BamFilePrivate;

class BamFile
{
public:
    // "-" reads the header from standard input. Throws std::runtime_error
    // ("[hxbam] BAM file ERROR: ...") when the file cannot be opened, is not
    // BAM or its end-of-file check fails.
    explicit BamFile(std::string filename);
    // Opens the file again by name; the copy's header is its own. A copy of
    // "-" takes the header read from standard input, which is not read
    // again.
    BamFile(const BamFile& other);
    // Leaves the target unchanged when the file cannot be opened again.
    BamFile& operator=(const BamFile& other);
    BamFile(BamFile&& other) noexcept;
    BamFile& operator=(BamFile&& other) noexcept;
    ~BamFile();

    const std::string& Filename() const;
    const BamHeader& Header() const;

    // True when the header carries the maker's BAM format version (@HD hx).
    bool IsHelvixBam() const;

    bool HasReference(const std::string& name) const;
    int32_t ReferenceId(const std::string& name) const;
    // The @SQ LN of that reference. Anything but a number from 0 to
    // 2147483647 throws "[hxbam] BAM header ERROR: reference length is not
    // a number from 0 to 2147483647" with the file, reference and text; an
    // index without a reference throws std::out_of_range.
    uint64_t ReferenceLength(int32_t id) const;
    uint64_t ReferenceLength(const std::string& name) const;
    std::string ReferenceName(int32_t id) const;

    // Whether the file ends with the BGZF end-of-file block; false for "-",
    // for a stream that cannot seek and when the check fails.
    bool HasEof() const;

    std::string BaiFilename() const;
    bool BaiExists() const;
    // The index is not older than the BAM file (whole seconds); throws when
    // either file is missing.
    bool BaiIsCurrent() const;
    // Builds the .bai beside the file with htslib.
    void CreateBai() const;
    // Builds the .bai only when there is none: a stale one is left alone.
    void EnsureBaiExists() const;

    // The .hxi companion index beside the file.
    std::string HxiFilename() const;
    bool HxiExists() const;
    // As BaiIsCurrent.
    bool HxiIsCurrent() const;
    // Builds the .hxi (BuildHxiForBamFile, level -1, 4 compression
    // threads). A failure throws and leaves no .hxi behind.
    void CreateHxi() const;
    // Builds the .hxi only when there is none: a stale one is left alone.
    // An existing .hxi is always a whole one, as CreateHxi never leaves a
    // partial file under that name.
    void EnsureHxiExists() const;

private:
    std::unique_ptr<BamFilePrivate> d_;
};

// The header of every file, each read through BamFile, merged in order.
BamHeader MergedBamHeader(const std::vector<std::string>& filenames);

}  // namespace BAM
}  // namespace Helvix
