/*
 * Opens a BAM by name, checks it, takes its header and closes it again; later questions are
 * answered from the stored name and header. Construction goes through OpenPrivate, which runs the
 * open, the end-of-file check and the header conversion in that order, and copying repeats it
 * except for standard input. HasEof and the index methods go back to the file system at each call,
 * so their answers can change while the header stays as first read. The two error text helpers
 * give the open, end-of-file and .bai failures one common form.
 */
#include <hxbam/bam/file/BamFile.h>
#include <hxbam/bam/file/BamOpening.h>
#include <hxbam/bam/file/BuildHxiForBamFile.h>
#include <hxbam/bam/header/HtslibHeader.h>
#include <hxbam/text/FileUtils.h>
#include <hxcopper/utility/StringUtils.h>

#include <htslib/bgzf.h>
#include <htslib/hts.h>
#include <htslib/sam.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace Helvix {
namespace BAM {

struct BamFilePrivate
{
    std::string filename;
    BamHeader header;
};

namespace {

// withReason is true only where a failed call may have left a cause in errno; a wrong format
// passes false, as errno says nothing about it.
std::string FileErrorText(const std::string& what, const std::string& filename, bool withReason)
{
    std::ostringstream text;
    text << "[hxbam] BAM file ERROR: " << what << ":\n  file: " << Utility::VisibleText(filename);
    if (withReason) MaybePrintErrnoReason(text);
    return text.str();
}

std::string StatusErrorText(const std::string& what, const std::string& filename, int status)
{
    return FileErrorText(what, filename, true) +
           "\n  htslib status code: " + std::to_string(status);
}

// Turns the fault found by OpenBam into an exception, so a handle that is returned holds BAM. Both
// format faults leave the switch and share one message.
HtsFileHandle OpenBamForReading(const std::string& filename)
{
    OpenedBam opened = OpenBam(filename);
    switch (opened.fault) {
        case BamOpenFault::None:
            // The file is a member of a local, which a return statement does not move by itself,
            // so the move must be written out.
            return std::move(opened.file);
        case BamOpenFault::CannotOpen:
            throw std::runtime_error{FileErrorText("could not open", filename, true)};
        case BamOpenFault::NotBgzf:
        case BamOpenFault::NotBam:
            break;
    }
    throw std::runtime_error{
        FileErrorText("expected BAM, encountered different format", filename, false)};
}

std::unique_ptr<BamFilePrivate> OpenPrivate(std::string filename)
{
    auto d = std::make_unique<BamFilePrivate>();
    d->filename = std::move(filename);
    const HtsFileHandle file = OpenBamForReading(d->filename);
    // Only a negative status is an error. 1 (marker found), 0 (no marker) and 2 (the stream cannot
    // seek) all go on to the header.
    const int status = bgzf_check_EOF(file->fp.bgzf);
    if (status < 0)
        throw std::runtime_error{
            StatusErrorText("unknown error encountered while checking EOF", d->filename, status)};
    const SamHeaderHandle header{sam_hdr_read(file.get())};
    d->header = BamHeaderFromHtslib(header.get());
    return d;
}

}  // namespace

BamFile::BamFile(std::string filename) : d_{OpenPrivate(std::move(filename))} {}

namespace {

// Standard input can be read once: a copy of its handle takes the header
// read then, where a file is opened again.
std::unique_ptr<BamFilePrivate> CopyPrivate(const BamFilePrivate& other)
{
    if (other.filename == "-") return std::make_unique<BamFilePrivate>(other);
    return OpenPrivate(other.filename);
}

}  // namespace

BamFile::BamFile(const BamFile& other) : d_{CopyPrivate(*other.d_)} {}

BamFile& BamFile::operator=(const BamFile& other)
{
    // The copy is complete before d_ is replaced, so a throw leaves the old state in place.
    // Self-assignment is skipped, as it would open the file again for nothing.
    if (this != &other) d_ = CopyPrivate(*other.d_);
    return *this;
}

// A moved-from handle has a null d_: it may be destroyed or assigned to, but the other methods,
// and copying from it, dereference d_.
BamFile::BamFile(BamFile&& other) noexcept = default;
BamFile& BamFile::operator=(BamFile&& other) noexcept = default;
BamFile::~BamFile() = default;

const std::string& BamFile::Filename() const { return d_->filename; }

const BamHeader& BamFile::Header() const { return d_->header; }

bool BamFile::IsHelvixBam() const { return !d_->header.HxVersion().empty(); }

bool BamFile::HasReference(const std::string& name) const { return d_->header.HasSequence(name); }

int32_t BamFile::ReferenceId(const std::string& name) const { return d_->header.SequenceId(name); }

uint64_t BamFile::ReferenceLength(int32_t id) const
{
    // Read whole and bounded: a BAM keeps reference lengths in a signed 32-bit
    // field and records their positions within it, so "-1" (as htslib shows
    // a negative binary length) or anything longer describes no reference
    // the records could lie on.
    const std::string text = d_->header.SequenceLength(id);
    // std::from_chars does not write to length when it fails, so the start value of -1 stays
    // outside the accepted range.
    std::int32_t length = -1;
    const char* end = text.data() + text.size();
    const auto parsed = std::from_chars(text.data(), end, length);
    // Each test catches another input: "12x" stops before the end, "2147483648" sets an
    // out-of-range error, and "-1" parses but is negative. "1000" passes them all and gives 1000.
    if (text.empty() || parsed.ec != std::errc{} || parsed.ptr != end || length < 0) {
        throw std::runtime_error{
            "[hxbam] BAM header ERROR: reference length is not a number from 0 to 2147483647:\n"
            "  file: " +
            d_->filename + "\n  reference: " + d_->header.SequenceName(id) + "\n  length: " + text};
    }
    return static_cast<uint64_t>(length);
}

uint64_t BamFile::ReferenceLength(const std::string& name) const
{
    // An unknown name throws from the ID lookup, before any length is read.
    return ReferenceLength(ReferenceId(name));
}

std::string BamFile::ReferenceName(int32_t id) const { return d_->header.SequenceName(id); }

bool BamFile::HasEof() const
{
    // Answered without touching standard input, whose data can be read only once.
    if (d_->filename == "-") return false;
    // The file is opened afresh, so this throws when it has gone or is no longer BAM since the
    // handle was made.
    const HtsFileHandle file = OpenBamForReading(d_->filename);
    return bgzf_check_EOF(file->fp.bgzf) == 1;
}

std::string BamFile::BaiFilename() const { return d_->filename + ".bai"; }

bool BamFile::BaiExists() const { return FileExists(BaiFilename()); }

bool BamFile::BaiIsCurrent() const
{
    const auto bamTime = LastModified(d_->filename);
    const auto indexTime = LastModified(BaiFilename());
    // Equal times count as current, so an index finished in the same second as its BAM file is
    // accepted.
    return indexTime >= bamTime;
}

void BamFile::CreateBai() const
{
    // Cleared so that a reason added to the error text comes from this build and not from an
    // earlier call.
    errno = 0;
    // A minimum shift of 0 makes htslib write a .bai; a positive one would ask for a .csi.
    const int status = sam_index_build(d_->filename.c_str(), 0);
    if (status != 0)
        throw std::runtime_error{
            StatusErrorText("could not create *.bai index", d_->filename, status)};
}

void BamFile::EnsureBaiExists() const
{
    if (!BaiExists()) CreateBai();
}

std::string BamFile::HxiFilename() const { return d_->filename + ".hxi"; }

bool BamFile::HxiExists() const { return FileExists(HxiFilename()); }

bool BamFile::HxiIsCurrent() const
{
    const auto bamTime = LastModified(d_->filename);
    const auto indexTime = LastModified(HxiFilename());
    return indexTime >= bamTime;
}

void BamFile::CreateHxi() const { BuildHxiForBamFile(*this, -1, 4); }

void BamFile::EnsureHxiExists() const
{
    if (!HxiExists()) CreateHxi();
}

BamHeader MergedBamHeader(const std::vector<std::string>& filenames)
{
    // The lambda returns by value, so the header is copied out before the temporary BamFile that
    // owns it is destroyed.
    return MergeBamHeaderFiles(filenames,
                               [](const std::string& name) { return BamFile{name}.Header(); });
}

}  // namespace BAM
}  // namespace Helvix
