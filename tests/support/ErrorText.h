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

}  // namespace Testing
}  // namespace Helvix
