/*
 * Checks how a failed text-to-number conversion becomes a message that quotes the value, names
 * where it came from and gives the reason. ConvertNaming runs a conversion and hands whatever it
 * throws to RethrowConversionError, and ErrorText yields the message of the standard exception
 * type that each test expects. An error can also gain its file and line later, while it passes
 * through a handler further out. The wording of the reason is checked on its own through
 * ConversionReason.
 */
#include "ErrorText.h"

#include <hxcopper/utility/ConversionError.h>
#include <hxcopper/utility/TextParsing.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace Helvix::Utility;
using Helvix::Testing::ErrorText;

namespace {

// The converted value is dropped, since the tests look at the exception alone.
template <typename Convert>
void ConvertNaming(const std::string& text, const TextOrigin& origin, Convert convert)
{
    try {
        convert(text);
    } catch (...) {
        // The exception is not passed as an argument, so this call has to stay inside the handler,
        // where the callee can still get at the one being handled.
        RethrowConversionError(text, origin);
    }
}

}  // namespace

TEST(ConversionError, NamesTheOriginAndTheReasonAndKeepsTheStandardKind)
{
    struct Case
    {
        std::string text;
        TextOrigin origin;
        std::string message;
    };
    // The place grows with what is known: a column alone, then the file, then the line as well.
    // The explicit length 7 keeps the bytes after the NUL in the file name, which a plain literal
    // would lose.
    const Case cases[] = {
        {"abc", OptionOrigin("window"), "invalid value 'abc' for option 'window': not a number"},
        {"NA", CellOrigin("length"), "invalid value 'NA' in column 'length': not a number"},
        {"NA", CellOrigin("length", "t.txt", 3),
         "invalid value 'NA' in column 'length' (file 't.txt', line 3): not a number"},
        {"", CellOrigin("count", "t.txt"),
         "invalid value '' in column 'count' (file 't.txt'): not a number"},
        // Option, column and file names come from outside as the value does.
        {"x", OptionOrigin("w\x1b[2J"), "invalid value 'x' for option 'w\\x1b[2J': not a number"},
        {"x", CellOrigin("S\x1b[2J\r", std::string{"t\0\xff.txt", 7}, 2),
         "invalid value 'x' in column 'S\\x1b[2J\\r' (file 't\\0\\xff.txt', line 2): not a number"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorText<std::invalid_argument>([&] {
                      ConvertNaming(c.text, c.origin,
                                    [](const std::string& t) { return ToInt32(t); });
                  }),
                  c.message);
    }
    // 2147483648 is one above the largest 32-bit signed value, so the text is a number and the
    // failure has to stay an out_of_range.
    EXPECT_EQ(ErrorText<std::out_of_range>([] {
                  ConvertNaming("2147483648", CellOrigin("exons"),
                                [](const std::string& t) { return ToInt32(t); });
              }),
              "invalid value '2147483648' in column 'exons': out of range");
    EXPECT_EQ(ErrorText<std::runtime_error>([] {
                  ConvertNaming("x", OptionOrigin("j"),
                                [](const std::string&) { throw std::runtime_error{"own text"}; });
              }),
              "invalid value 'x' for option 'j': own text");
}

TEST(ConversionError, AReaderAddsTheFileAndLineToACellError)
{
    const auto message = ErrorText<std::invalid_argument>([] {
        try {
            // The origin holds only the column here; the file and line are filled in below.
            ConvertNaming("x", CellOrigin("length"),
                          [](const std::string& t) { return ToInt32(t); });
        } catch (ConversionContext& error) {
            EXPECT_EQ(error.Value(), "x");
            error.SetPlace("table.txt", 12);
            // A bare throw passes on the same object, so the place set above shows in the final
            // message, and the error can still be caught as std::invalid_argument.
            throw;
        }
    });
    EXPECT_EQ(message,
              "invalid value 'x' in column 'length' (file 'table.txt', line 12): not a number");
}

TEST(ConversionError, OtherErrorsPassUnchanged)
{
    // std::logic_error is the base of invalid_argument and out_of_range but is neither of them, so
    // its text comes out without the value or the option.
    EXPECT_EQ(ErrorText<std::logic_error>([] {
                  ConvertNaming("x", OptionOrigin("j"),
                                [](const std::string&) { throw std::logic_error{"other"}; });
              }),
              "other");
}

// A library function's name tells a user nothing: it is put in words, any
// other text kept.
TEST(ConversionError, ReasonNamesNoLibraryFunction)
{
    EXPECT_EQ(ConversionReason(std::invalid_argument{"stoull"}), "not a number");
    EXPECT_EQ(ConversionReason(std::out_of_range{"stoull"}), "out of range");
    EXPECT_EQ(ConversionReason(std::out_of_range{"stod"}), "out of range");
    EXPECT_EQ(ConversionReason(std::invalid_argument{"stoi"}), "not a number");
    EXPECT_EQ(ConversionReason(std::runtime_error{"not a whole number"}), "not a whole number");
    // The type alone does not decide the wording: this is an out_of_range too, but its text names
    // no number conversion and is kept.
    EXPECT_EQ(ConversionReason(std::out_of_range{"map::at"}), "map::at");
}
