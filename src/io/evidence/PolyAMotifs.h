#pragma once

#include <string>
#include <vector>

namespace Helvix {
namespace Transcript {

// The ranked polyA motif list: one motif a line, best first, plain or gzip
// text. Lines are trimmed, blank ones skipped, letters upper-cased, and a
// motif written in the RNA alphabet is read as DNA ("U" becomes "T"). A
// repeated motif stays. A file that cannot be read throws the text reader's
// error.
std::vector<std::string> ReadPolyAMotifs(const std::string& fileName);

}  // namespace Transcript
}  // namespace Helvix
