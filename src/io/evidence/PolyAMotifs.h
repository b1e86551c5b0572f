#pragma once

#include <string>
#include <vector>

namespace Helvix {
namespace Transcript {

// The ranked polyA motif list: one motif a line, best first, plain or gzip
// text. Lines are trimmed, blank ones skipped, letters upper-cased, and a
// motif written in the RNA alphabet is read as DNA ("U" becomes "T"). A
// repeated motif stays. A file that cannot be read throws the text reader's
// error; a line that is no motif (anything but A, C, G, T and N once
// read) throws std::runtime_error naming the file, the line and its text,
// and so does a list without any motif.
std::vector<std::string> ReadPolyAMotifs(const std::string& fileName);

}  // namespace Transcript
}  // namespace Helvix
