/*
 * Cuts a SAM header line into tag and value views without copying, passing each to the callback as
 * soon as it is found.
 */
#include <hxbam/bam/header/SamHeaderFields.h>

#include <stdexcept>
#include <string>

namespace Helvix {
namespace BAM {

void ForEachSamHeaderField(std::string_view line,
                           const std::function<void(std::string_view, std::string_view)>& onField)
{
    if (line.size() < 4) {
        throw std::out_of_range{
            "[hxbam] BAM header ERROR: line too short for a header line:\n  line: " +
            std::string{line}};
    }
    std::string_view rest = line.substr(4);
    while (!rest.empty()) {
        const std::size_t tab = rest.find('\t');
        const std::string_view field = rest.substr(0, tab);
        if (field.size() < 3) {
            throw std::out_of_range{"[hxbam] BAM header ERROR: malformed field '" +
                                    std::string{field} +
                                    "' (expected TAG:value):\n  line: " + std::string{line}};
        }
        // "SN:chr1" gives "SN" and "chr1"; the shortest field, "SM:", gives an empty value.
        onField(field.substr(0, 2), field.substr(3));
        // Without this stop, npos + 1 would wrap to 0 and the last field would repeat forever.
        if (tab == std::string_view::npos) break;
        rest.remove_prefix(tab + 1);
    }
}

}  // namespace BAM
}  // namespace Helvix
