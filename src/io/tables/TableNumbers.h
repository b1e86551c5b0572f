#pragma once

// Number texts of the tool's tables, read the way the standard conversions
// read them (std::stoi, std::stof): leading white space and a sign accepted,
// anything after the number ignored. Failures raise the standard exceptions
// with the standard texts, "stoi" or "stof", which users of the tables see.

#include <cstdint>
#include <string>
#include <string_view>

namespace Helvix {
namespace Transcript {

// std::invalid_argument("stoi") without digits, std::out_of_range("stoi")
// outside int32.
int32_t ParseStoi(std::string_view text);

// std::invalid_argument("stof") without a number, std::out_of_range("stof")
// on overflow or underflow.
float ParseStof(std::string_view text);

// Decimal digits, "-" before a negative value.
void AppendInt(std::string& out, int64_t value);

// The C library's "%f" of the value widened to double.
void AppendFixed(std::string& out, float value);

}  // namespace Transcript
}  // namespace Helvix
