#include <hxbam/bam/file/BamFile.h>
#include <hxbam/bam/file/BamOpening.h>
#include <hxbam/bam/file/BamReader.h>
#include <hxbam/bam/header/HtslibHeader.h>
#include <hxcopper/utility/StringUtils.h>

#include <htslib/bgzf.h>
#include <htslib/hfile.h>
#include <htslib/hts.h>
#include <htslib/sam.h>
#include <htslib/thread_pool.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>

namespace Helvix {
namespace BAM {

namespace {

const std::string Prefix = "[hxbam] BAM reader ERROR: ";

std::string DescribeBamReaderInput(const std::string& filename)
{
    return filename == "-" ? " stdin" : "\n  file: " + Utility::VisibleText(filename);
}

// HX_BAMREADER_THREADS as std::stoi reads it: leading blanks and a sign
// allowed, anything after the number ignored. 0 when the variable is unset.
int ThreadsFromEnvironment()
{
    const char* text = std::getenv("HX_BAMREADER_THREADS");
    if (text == nullptr) return 0;
    int threads = 0;
    try {
        threads = std::stoi(text);
    } catch (const std::exception&) {
        throw std::runtime_error{
            Prefix + "environment variable HX_BAMREADER_THREADS is not a number:" + text};
    }
    if (threads < 1)
        throw std::runtime_error{
            Prefix +
            "environment variable HX_BAMREADER_THREADS is not a positive, non-negative number:" +
            text};
    return threads;
}

}  // namespace

// Members are destroyed in reverse order: the header, then the file, then
// the pool the file may still be using.
struct BamReaderPrivate
{
    std::string filename;
    HtsThreadPoolHandle pool;
    // What the file is handed: the pool and a queue size of 0, which leaves
    // the queue size to htslib. It lives here, beside the pool it names.
    htsThreadPool poolRecord{nullptr, 0};
    HtsFileHandle file;
    BamHeader header;
};

namespace {

std::unique_ptr<BamReaderPrivate> OpenBamReader(std::string filename)
{
    auto d = std::make_unique<BamReaderPrivate>();
    d->filename = std::move(filename);
    const std::string input = DescribeBamReaderInput(d->filename);

    OpenedBam opened = OpenBam(d->filename);
    if (opened.fault == BamOpenFault::CannotOpen)
        throw std::runtime_error{Prefix + "could not open for reading:" + input};
    d->file = std::move(opened.file);

    if (const int threads = ThreadsFromEnvironment(); threads > 0) {
        d->pool.reset(hts_tpool_init(threads));
        if (!d->pool)
            throw std::runtime_error{Prefix + "could not start " + std::to_string(threads) +
                                     " decompression threads for:" + input};
        d->poolRecord.pool = d->pool.get();
        if (hts_set_opt(d->file.get(), HTS_OPT_THREAD_POOL, &d->poolRecord) != 0)
            throw std::runtime_error{Prefix +
                                     "could not hand the decompression threads to:" + input};
    }

    // Only a BGZF stream holding BAM gives records and virtual offsets; an
    // empty input and plain text come as a plain stream.
    if (opened.fault == BamOpenFault::NotBgzf)
        throw std::runtime_error{Prefix + "could not read from empty input:" + input};
    if (opened.fault == BamOpenFault::NotBam)
        throw std::runtime_error{Prefix + "expected BAM, encountered different format:" + input};

    const SamHeaderHandle header{sam_hdr_read(d->file.get())};
    if (!header) throw std::runtime_error{Prefix + "could not read header from:" + input};
    d->header = BamHeaderFromHtslib(header.get());
    return d;
}

std::string CorruptionReason(int status, const std::string& filename)
{
    switch (status) {
        case -2:
            return "probably truncated";
        case -3:
            return "could not read BAM record's' core data";
        case -4:
            return "could not read BAM record's' variable-length data";
        default:
            return "unknown reason (status code = " + std::to_string(status) + ") (" +
                   Utility::VisibleText(filename) + ")";
    }
}

}  // namespace

BamReader::BamReader() : BamReader{std::string{"-"}} {}

BamReader::BamReader(std::string filename) : d_{OpenBamReader(std::move(filename))} {}

BamReader::BamReader(const BamFile& file) : BamReader{std::string{file.Filename()}} {}

BamReader::BamReader(BamReader&& other) noexcept = default;
BamReader& BamReader::operator=(BamReader&& other) noexcept = default;
BamReader::~BamReader() = default;

bool BamReader::GetNext(BamRecord& record)
{
    const int status = ReadRawData(d_->file.get(), record.Raw().HtslibRecord());
    if (status == -1) return false;
    if (status < 0)
        throw std::runtime_error{Prefix + "cannot read from corrupted file:\n  file: " +
                                 Utility::VisibleText(d_->filename) +
                                 "\n  reason: " + CorruptionReason(status, d_->filename)};
    record.Refresh();
    record.SetHeader(d_->header);
    return true;
}

int BamReader::ReadRawData(htsFile* file, bam1_t* record)
{
    return bam_read1(file->fp.bgzf, record);
}

std::int64_t BamReader::VirtualTell() const { return bgzf_tell(Bgzf()); }

void BamReader::VirtualSeek(std::int64_t virtualOffset)
{
    BGZF* bgzf = Bgzf();
    if (bgzf_seek(bgzf, virtualOffset, SEEK_SET) != 0) {
        // htslib's file layer keeps the error of a failed seek and would
        // then refuse to release the handle when the reader is closed; the
        // reader stays usable, so the error is forgotten here.
        hclearerr(bgzf->fp);
        throw std::runtime_error{Prefix +
                                 "failed to seek:\n  file: " + Utility::VisibleText(d_->filename) +
                                 "\n  vOffset: " + std::to_string(virtualOffset)};
    }
}

const std::string& BamReader::Filename() const { return d_->filename; }

const BamHeader& BamReader::Header() const { return d_->header; }

BGZF* BamReader::Bgzf() const { return d_->file->fp.bgzf; }

}  // namespace BAM
}  // namespace Helvix
