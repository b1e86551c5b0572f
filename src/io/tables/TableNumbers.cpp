#include "io/tables/TableNumbers.h"

#include <charconv>
#include <cstdio>

namespace Helvix {
namespace Transcript {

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
