#pragma once

// The one way a test reads an error: the exact text of the exception a call
// throws, compared whole with EXPECT_EQ. A call that returns gives "no error",
// which no message of ours reads like, so the comparison fails and shows it.

#include <exception>
#include <string>

namespace Helvix {
namespace Testing {

// The text of the Exception the call throws (its what(), or its Message()
// for the tool's alarms, which are no std::exception), or "no error". An
// exception of another type is not caught: it escapes and fails the test by
// its own type.
template <typename Exception = std::exception, typename Call>
std::string ErrorText(Call&& call)
{
    try {
        call();
    } catch (const Exception& e) {
        if constexpr (requires { e.what(); }) {
            return e.what();
        } else {
            return e.Message();
        }
    }
    return "no error";
}

// A text as messages show it where it holds tabs: each one as \t, so that
// a quoted line's fields stay told apart.
inline std::string ShownTabs(std::string text)
{
    for (std::size_t at = text.find('\t'); at != std::string::npos; at = text.find('\t', at + 2))
        text.replace(at, 1, "\\t");
    return text;
}

}  // namespace Testing
}  // namespace Helvix
