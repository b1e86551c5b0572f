/*
 * Words a failed file operation as one text and, in the throwing form, sends that same text out as
 * a std::runtime_error.
 */
#include <hxcopper/utility/ErrnoText.h>
#include <hxcopper/utility/FileError.h>
#include <hxcopper/utility/StringUtils.h>

#include <stdexcept>

namespace Helvix {
namespace Utility {

std::string FileErrorText(std::string_view prefix, std::string_view action, std::string_view path,
                          int error, std::string_view label)
{
    std::string text;
    text.reserve(prefix.size() + action.size() + path.size() + label.size() + 64);
    text.append(prefix).append("could not ").append(action).append(":\n  ");
    text.append(label).append(": ").append(VisibleText(path));
    // Error 0 means there is no system reason to give; without this test the message would end in
    // "reason: unknown".
    if (error != 0) text.append("\n  reason: ").append(ErrnoText(error));
    return text;
}

void ThrowFileError(std::string_view prefix, std::string_view action, std::string_view path,
                    int error, std::string_view label)
{
    throw std::runtime_error{FileErrorText(prefix, action, path, error, label)};
}

}  // namespace Utility
}  // namespace Helvix
