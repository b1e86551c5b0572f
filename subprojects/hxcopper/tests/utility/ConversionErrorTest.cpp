#include "ErrorText.h"

#include <hxcopper/utility/ConversionError.h>
#include <hxcopper/utility/TextParsing.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace Helvix::Utility;
using Helvix::Testing::ErrorText;

namespace {

template <typename Convert>
void ConvertNaming(const std::string& text, const TextOrigin& origin, Convert convert)
{
    try {
        convert(text);
    } catch (...) {
        RethrowConversionError(text, origin);
    }
}

}  // namespace

TEST(ConversionError, NamesTheOriginAndKeepsTheStandardTextAndKind)
{
    struct Case
    {
        std::string text;
        TextOrigin origin;
        std::string message;
    };
    const Case cases[] = {
        {"abc", OptionOrigin("window"), "invalid value 'abc' for option 'window': stoi"},
        {"NA", CellOrigin("length"), "invalid value 'NA' in column 'length': stoi"},
        {"NA", CellOrigin("length", "t.txt", 3),
         "invalid value 'NA' in column 'length' (file 't.txt', line 3): stoi"},
        {"", CellOrigin("count", "t.txt"),
         "invalid value '' in column 'count' (file 't.txt'): stoi"},
        // Option, column and file names come from outside as the value does.
        {"x", OptionOrigin("w\x1b[2J"), "invalid value 'x' for option 'w\\x1b[2J': stoi"},
        {"x", CellOrigin("S\x1b[2J\r", std::string{"t\0\xff.txt", 7}, 2),
         "invalid value 'x' in column 'S\\x1b[2J\\r' (file 't\\0\\xff.txt', line 2): stoi"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorText<std::invalid_argument>([&] {
                      ConvertNaming(c.text, c.origin,
                                    [](const std::string& t) { return ToInt32(t); });
                  }),
                  c.message);
    }
    EXPECT_EQ(ErrorText<std::out_of_range>([] {
                  ConvertNaming("2147483648", CellOrigin("exons"),
                                [](const std::string& t) { return ToInt32(t); });
              }),
              "invalid value '2147483648' in column 'exons': stoi");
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
            ConvertNaming("x", CellOrigin("length"),
                          [](const std::string& t) { return ToInt32(t); });
        } catch (ConversionContext& error) {
            EXPECT_EQ(error.Value(), "x");
            error.SetPlace("table.txt", 12);
            throw;
        }
    });
    EXPECT_EQ(message, "invalid value 'x' in column 'length' (file 'table.txt', line 12): stoi");
}

TEST(ConversionError, OtherErrorsPassUnchanged)
{
    EXPECT_EQ(ErrorText<std::logic_error>([] {
                  ConvertNaming("x", OptionOrigin("j"),
                                [](const std::string&) { throw std::logic_error{"other"}; });
              }),
              "other");
}
