#pragma once

// The one place that turns an errno value into the system's words, for the
// "reason" lines of file errors.

#include <string>

namespace Helvix {
namespace Utility {

// The system's text for the error number, or "unknown" for 0 or a number
// without a text.
std::string ErrnoText(int error);

// The text for the thread's current errno; errno is left as it is.
std::string ErrnoText();

}  // namespace Utility
}  // namespace Helvix
