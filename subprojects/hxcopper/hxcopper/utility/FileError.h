#pragma once

// The one wording of a failed file operation, after samtools'
// print_error_errno: what could not be done, the file, and the system's
// reason on lines of their own, so that a long path never hides the reason:
//
//     [hxbam] line reader ERROR: could not open file:
//       file: /data/x.gtf
//       reason: No such file or directory
//
// The prefix names the part of the program that failed; the action says
// what it tried ("open file", "read TVI index", "write file").

#include <string>
#include <string_view>

namespace Helvix {
namespace Utility {

// "<prefix>could not <action>:\n  <label>: <path>\n  reason: <errno text>",
// the reason line left out for error 0, the path shown as VisibleText shows
// it. The prefix, when not empty, ends in the space or newline it needs.
std::string FileErrorText(std::string_view prefix, std::string_view action, std::string_view path,
                          int error, std::string_view label = "file");

// Throws std::runtime_error with that text.
[[noreturn]] void ThrowFileError(std::string_view prefix, std::string_view action,
                                 std::string_view path, int error, std::string_view label = "file");

}  // namespace Utility
}  // namespace Helvix
