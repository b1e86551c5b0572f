#include <hxbam/bam/header/HtslibHeader.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Helvix {
namespace BAM {
namespace {

std::size_t SqLines(std::string_view text)
{
    std::size_t count = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = std::min(text.find('\n', start), text.size());
        if (text.substr(start, end - start).starts_with("@SQ\t")) ++count;
        start = end + 1;
    }
    return count;
}

}  // namespace

BamHeader BamHeaderFromHtslib(sam_hdr_t* header)
{
    if (!header) throw std::runtime_error{"[hxbam] BAM header ERROR: null BAM header"};
    const std::string_view readText =
        header->text ? std::string_view{header->text, header->l_text} : std::string_view{};
    // Neither parsed records, nor text, nor references: htslib has nothing
    // to build a text from, and says so as it says for a failure.
    if (!header->hrecs && readText.empty() && header->n_targets == 0) return BamHeader{};
    // References the text has no @SQ lines for (a BAM whose header text
    // leaves them out, as htslib and several aligners write it): htslib adds
    // their lines only once it has parsed the text into records, which
    // sam_hdr_str does not do by itself; counting lines does.
    if (!header->hrecs && SqLines(readText) < static_cast<std::size_t>(header->n_targets) &&
        sam_hdr_count_lines(header, "SQ") < 0) {
        throw std::runtime_error{
            "[hxbam] BAM header ERROR: htslib could not build the header text"};
    }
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
    std::shared_ptr<sam_hdr_t> result{sam_hdr_parse(text.size(), text.c_str()), HtslibRelease{}};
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
