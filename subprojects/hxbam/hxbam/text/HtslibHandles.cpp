/*
 * Frees each kind of htslib handle with its own htslib function; the unique_ptr aliases choose the
 * overload by pointer type and skip null pointers.
 */
#include <hxbam/text/HtslibHandles.h>

#include <htslib/bgzf.h>
#include <htslib/faidx.h>
#include <htslib/hts.h>
#include <htslib/sam.h>
#include <htslib/thread_pool.h>

namespace Helvix {
namespace BAM {

void HtslibRelease::operator()(htsFile* file) const noexcept { hts_close(file); }
void HtslibRelease::operator()(BGZF* stream) const noexcept { bgzf_close(stream); }
void HtslibRelease::operator()(sam_hdr_t* header) const noexcept { sam_hdr_destroy(header); }
void HtslibRelease::operator()(bam1_t* record) const noexcept { bam_destroy1(record); }
void HtslibRelease::operator()(hts_idx_t* index) const noexcept { hts_idx_destroy(index); }
void HtslibRelease::operator()(hts_itr_t* iterator) const noexcept { hts_itr_destroy(iterator); }
void HtslibRelease::operator()(faidx_t* index) const noexcept { fai_destroy(index); }
// Files that use the pool must be closed before it is destroyed, so an owner of both declares the
// pool first.
void HtslibRelease::operator()(hts_tpool* pool) const noexcept { hts_tpool_destroy(pool); }
void HtslibRelease::operator()(hts_md5_context* context) const noexcept
{
    hts_md5_destroy(context);
}

}  // namespace BAM
}  // namespace Helvix
