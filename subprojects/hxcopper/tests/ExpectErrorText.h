#pragma once

// Shared by the logging, system and utility tests: the fixed error texts are
// part of what these tests pin, so every check compares the whole text.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace Helvix {
namespace Testing {

// Expects call() to throw an Exception (or a type derived from it) whose
// text is exactly message.
template <typename Exception = std::runtime_error, typename Call>
void ExpectErrorText(Call&& call, const std::string& message)
{
    try {
        call();
        ADD_FAILURE() << "no exception, expected: " << message;
    } catch (const Exception& e) {
        EXPECT_EQ(std::string{e.what()}, message);
    }
}

}  // namespace Testing
}  // namespace Helvix
