#pragma once

// A BamHeader to and from htslib's header object, sam_hdr_t: the BAM file
// layer reads every header through BamHeaderFromHtslib, and htslib writes
// files from the object HtslibHeaderFromBamHeader makes.
//
// The text is taken through sam_hdr_str/sam_hdr_length, never from the
// object's text field: htslib keeps the header as parsed records and
// rebuilds the text from them on request, so the field can lack lines (the
// @SQ lines of a header built from its reference arrays) or be stale after
// an edit.

#include <hxbam/bam/header/BamHeader.h>
#include <hxbam/text/HtslibHandles.h>

#include <htslib/sam.h>

#include <memory>

namespace Helvix {
namespace BAM {

// Throws on a null object and on whatever FromSamText refuses; an object
// without text and without references gives an empty header, one with
// references only their @SQ lines. Not const: htslib may rebuild the
// object's text.
BamHeader BamHeaderFromHtslib(sam_hdr_t* header);

// The header's ToSam text parsed by htslib, its text field set to a copy of
// that text; throws when htslib refuses the text.
std::shared_ptr<sam_hdr_t> HtslibHeaderFromBamHeader(const BamHeader& header);

}  // namespace BAM
}  // namespace Helvix
