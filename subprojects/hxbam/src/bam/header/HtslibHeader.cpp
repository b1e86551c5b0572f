#include <hxbam/bam/header/HtslibHeader.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

namespace Helvix {
namespace BAM {

BamHeader BamHeaderFromHtslib(sam_hdr_t* header)
{
    if (!header) throw std::runtime_error{"[hxbam] BAM header ERROR: null BAM header"};
    // Neither parsed records nor text: htslib has nothing to build a text
    // from, and says so as it says for a failure.
    if (!header->hrecs && (!header->text || header->l_text == 0)) return BamHeader{};
    const std::size_t length = sam_hdr_length(header);
    if (length == std::numeric_limits<std::size_t>::max())
        throw std::runtime_error{
            "[hxbam] BAM header ERROR: htslib could not build the header text"};
    const char* text = sam_hdr_str(header);
    if (!text || length == 0) return BamHeader{};
    return BamHeader::FromSamText(std::string{text, length});
}

std::shared_ptr<sam_hdr_t> HtslibHeaderFromBamHeader(const BamHeader& header)
{
    const std::string text = header.ToSam();
    std::shared_ptr<sam_hdr_t> result{sam_hdr_parse(text.size(), text.c_str()),
                                      HtslibHeaderDeleter{}};
    if (!result) {
        throw std::runtime_error{"[hxbam] BAM header ERROR: htslib refused the header text:\n" +
                                 text};
    }
    // htslib frees the text with the object, so it is allocated the C way.
    char* copy = static_cast<char*>(std::calloc(text.size() + 1, 1));
    if (!copy) throw std::bad_alloc{};
    std::memcpy(copy, text.data(), text.size());
    std::free(result->text);
    result->text = copy;
    result->l_text = text.size();
    result->ignore_sam_err = 0;
    return result;
}

}  // namespace BAM
}  // namespace Helvix
