#include "io/evidence/PolyAMotifs.h"

#include <hxbam/text/TextFileReader.h>
#include <hxcopper/utility/StringUtils.h>
#include <hxcopper/utility/TextParsing.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Helvix {
namespace Transcript {

std::vector<std::string> ReadPolyAMotifs(const std::string& fileName)
{
    std::vector<std::string> motifs;
    BAM::TextFileReader reader{fileName};
    std::string line;
    while (reader.GetNext(line)) {
        const std::string_view written = Utility::Trim(line);
        if (written.empty()) continue;
        std::string motif{written};
        std::transform(motif.begin(), motif.end(), motif.begin(), [](char c) {
            const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
            // Motifs are matched against the genome, which has T where the
            // transcript has U.
            return upper == 'U' ? 'T' : upper;
        });
        // A file of another kind (an annotation, an index, a BED file)
        // would otherwise load as motifs that match nothing, and every
        // polyA column would be NA without a word.
        if (motif.find_first_not_of("ACGTN") != std::string::npos) {
            throw std::runtime_error{
                "line " + std::to_string(reader.LineNumber()) + " of the polyA motif list " +
                Utility::Quoted(fileName) + " is no motif: " + Utility::Quoted(written, '\'', 200) +
                " (allowed: one motif per line, of the bases A, C, G, T (U read as T) and N, "
                "such as AATAAA)"};
        }
        motifs.push_back(std::move(motif));
    }
    if (motifs.empty()) {
        throw std::runtime_error{"the polyA motif list " + Utility::Quoted(fileName) +
                                 " holds no motif, only blank lines (allowed: one motif per "
                                 "line, such as AATAAA)"};
    }
    return motifs;
}

}  // namespace Transcript
}  // namespace Helvix
