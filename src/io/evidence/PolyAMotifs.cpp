#include "io/evidence/PolyAMotifs.h"

#include <hxbam/text/TextFileReader.h>
#include <hxcopper/utility/TextParsing.h>

#include <algorithm>

namespace Helvix {
namespace Transcript {

std::vector<std::string> ReadPolyAMotifs(const std::string& fileName)
{
    std::vector<std::string> motifs;
    BAM::TextFileReader reader{fileName};
    std::string line;
    while (reader.GetNext(line)) {
        line = Utility::Trim(line);
        if (line.empty()) continue;
        std::transform(line.begin(), line.end(), line.begin(), [](char c) {
            const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
            // Motifs are matched against the genome, which has T where the
            // transcript has U.
            return upper == 'U' ? 'T' : upper;
        });
        motifs.push_back(line);
    }
    return motifs;
}

}  // namespace Transcript
}  // namespace Helvix
