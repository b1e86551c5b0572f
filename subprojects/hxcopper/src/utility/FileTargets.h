#pragma once

#include <string>

namespace Helvix {
namespace Utility {

// True for an existing path that is neither a regular file nor a directory
// (a terminal, a pipe, /dev/null), and for any path under /dev/ or /proc/
// (/dev/stdout leads to whatever standard output is). Such a target is
// written in place: moving a finished temporary file onto it would replace
// the device, pipe or link by a plain file.
bool IsSpecialFile(const std::string& path);

// Puts the whole text into the file or throws std::runtime_error
// "<errorPrefix> <what>\n  file: <filename>[\n  reason: <errno text>]". The
// text goes to "<filename>.tmp" first and is moved onto the file only when
// it was written and closed without error, so a reader never meets half a
// file and a failure never replaces a good file from before. A special file
// is written in place.
void WriteFileAtomically(const std::string& filename, const std::string& text,
                         const std::string& errorPrefix);

}  // namespace Utility
}  // namespace Helvix
