#include "io/tables/TableNumbers.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace Helvix {
namespace Transcript {

namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

int32_t ParseStoi(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) {
        ++i;
    }
    // std::from_chars takes a "-" but not a "+"; after a "+" a second sign
    // is as wrong as it is for std::stoi.
    if (i < text.size() && text[i] == '+') {
        ++i;
        if (i < text.size() && text[i] == '-') {
            throw std::invalid_argument{"stoi"};
        }
    }
    int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range) {
        throw std::out_of_range{"stoi"};
    }
    if (ec != std::errc{}) {
        throw std::invalid_argument{"stoi"};
    }
    return value;
}

float ParseStof(std::string_view text)
{
    // strtof needs a terminated text; cells are short, so the copy stays in
    // the string's own buffer.
    const std::string copy{text};
    char* end = nullptr;
    errno = 0;
    const float value = std::strtof(copy.c_str(), &end);
    if (end == copy.c_str()) {
        throw std::invalid_argument{"stof"};
    }
    if (errno == ERANGE) {
        throw std::out_of_range{"stof"};
    }
    return value;
}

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
