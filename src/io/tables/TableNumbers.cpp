#include "io/tables/TableNumbers.h"

#include <hxcopper/utility/TextParsing.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace Helvix {
namespace Transcript {

int32_t ParseStoi(std::string_view text) { return Utility::ToInt32(text); }

float ParseStof(std::string_view text) { return Utility::ToFloat(text); }

void AppendInt(std::string& out, int64_t value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void AppendFixed(std::string& out, float value)
{
    // The largest float printed with "%f" has 39 digits before the point.
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(value));
    out.append(buffer, static_cast<std::size_t>(n));
}

}  // namespace Transcript
}  // namespace Helvix
