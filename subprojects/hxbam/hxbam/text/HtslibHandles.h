#pragma once

// One owner per kind of htslib handle, so that every file of the library
// releases a handle the same way and no handle lives bare: the deleter
// calls the release function htslib pairs with the handle's making.
//
// A close whose result matters (a file read to its end, where a failed
// close is a failed read) is not left to a deleter, which must drop the
// result: the owner is released and closed by hand, and the deleter only
// covers the paths that fail anyway.
//
// The handle types are only declared here and released in the .cpp, so a
// header that keeps a handle (a record keeps its bam1_t) does not pull
// htslib's headers into every file that includes it.

#include <htslib/kstring.h>

#include <memory>

struct BGZF;
struct bam1_t;
struct faidx_t;
struct hts_idx_t;
struct hts_itr_t;
struct hts_md5_context;
struct hts_tpool;
struct htsFile;
struct sam_hdr_t;

namespace Helvix {
namespace BAM {

struct HtslibRelease
{
    void operator()(htsFile* file) const noexcept;
    void operator()(BGZF* stream) const noexcept;
    void operator()(sam_hdr_t* header) const noexcept;
    void operator()(bam1_t* record) const noexcept;
    void operator()(hts_idx_t* index) const noexcept;
    void operator()(hts_itr_t* iterator) const noexcept;
    void operator()(faidx_t* index) const noexcept;
    void operator()(hts_tpool* pool) const noexcept;
    void operator()(hts_md5_context* context) const noexcept;
};

using HtsFileHandle = std::unique_ptr<htsFile, HtslibRelease>;
using BgzfHandle = std::unique_ptr<BGZF, HtslibRelease>;
using SamHeaderHandle = std::unique_ptr<sam_hdr_t, HtslibRelease>;
using BamRecordHandle = std::unique_ptr<bam1_t, HtslibRelease>;
using HtsIndexHandle = std::unique_ptr<hts_idx_t, HtslibRelease>;
using HtsIteratorHandle = std::unique_ptr<hts_itr_t, HtslibRelease>;
using FaidxHandle = std::unique_ptr<faidx_t, HtslibRelease>;
using HtsThreadPoolHandle = std::unique_ptr<hts_tpool, HtslibRelease>;
using Md5Handle = std::unique_ptr<hts_md5_context, HtslibRelease>;

// htslib's growable string, freed with its owner.
struct KString
{
    KString() = default;
    KString(const KString&) = delete;
    KString& operator=(const KString&) = delete;
    ~KString() { ks_free(&text); }

    kstring_t text = KS_INITIALIZE;
};

}  // namespace BAM
}  // namespace Helvix
