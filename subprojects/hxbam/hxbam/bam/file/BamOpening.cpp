/*
 * Opens an input through htslib and sorts the result into one BamOpenFault, leaving it to the
 * caller to raise an error; after a format fault the handle is still open.
 */
#include <hxbam/bam/file/BamOpening.h>

#include <htslib/hts.h>

#include <cerrno>
#include <utility>

namespace Helvix {
namespace BAM {

namespace {

BamOpenFault FormatFault(const htsFormat& format)
{
    if (format.format == cram) return BamOpenFault::NotBam;
    if (format.compression != bgzf) return BamOpenFault::NotBgzf;
    if (format.format != bam) return BamOpenFault::NotBam;
    return BamOpenFault::None;
}

}  // namespace

OpenedBam OpenBam(const std::string& filename)
{
    OpenedBam opened;
    errno = 0;
    opened.file.reset(hts_open(filename.c_str(), "rb"));
    if (!opened.file || !opened.file->fp.bgzf) {
        // Kept across the reset, since closing a handle may overwrite the errno that the caller
        // reports.
        const int error = errno;
        opened.file.reset();
        errno = error;
        opened.fault = BamOpenFault::CannotOpen;
        return opened;
    }
    opened.fault = FormatFault(opened.file->format);
    return opened;
}

}  // namespace BAM
}  // namespace Helvix
