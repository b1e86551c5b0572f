#pragma once

// Number texts as the tool's tables write them.

#include <cstdint>
#include <string>

namespace Helvix {
namespace Transcript {

// Decimal digits, "-" before a negative value.
void AppendInt(std::string& out, int64_t value);

// The C library's "%f" of the value widened to double: six digits after the
// point, "inf", "-inf", "nan" or "-nan" for the special values.
void AppendFixed(std::string& out, float value);

}  // namespace Transcript
}  // namespace Helvix
