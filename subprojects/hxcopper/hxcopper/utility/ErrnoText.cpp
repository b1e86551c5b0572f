#include <hxcopper/utility/ErrnoText.h>

#include <cerrno>
#include <cstring>

namespace Helvix {
namespace Utility {

std::string ErrnoText(int error)
{
    if (error != 0) {
        // strerror_r in its GNU form returns the text, which may or may not
        // be the buffer; it is safe where threads report errors at once.
        char buffer[256];
        const char* text = ::strerror_r(error, buffer, sizeof buffer);
        if (text != nullptr && *text != '\0') {
            return text;
        }
    }
    return "unknown";
}

std::string ErrnoText() { return ErrnoText(errno); }

}  // namespace Utility
}  // namespace Helvix
