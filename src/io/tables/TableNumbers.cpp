#include "io/tables/TableNumbers.h"

#include <charconv>
#include <cmath>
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
    const auto wide = static_cast<double>(value);
    if (std::isfinite(wide)) {
        // The same digits as "%f" (both round the exact binary value to
        // six places), at several times the speed of snprintf, which took
        // a tenth of the time of formatting a classification row.
        const auto result =
            std::to_chars(buffer, buffer + sizeof buffer, wide, std::chars_format::fixed, 6);
        out.append(buffer, result.ptr);
        return;
    }
    const int n = std::snprintf(buffer, sizeof buffer, "%f", wide);
    out.append(buffer, static_cast<std::size_t>(n));
}

}  // namespace Transcript
}  // namespace Helvix
